// A large photograph in a window's drawing: the window shows the preview
// first and, once the worker has decoded the full pixels, the full picture in
// its place; a full decode that fails says so in Japanese on the status bar
// while the preview and the drawing stay as they were.
#include <QGraphicsPixmapItem>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/window/decoded_images.h"
#include "app/window/scene_controller.h"
#include "app/support/status_bar.h"
#include "documents_support.h"
#include "modules/state/image_attach/display_cache.h"
#include "modules/state/image_attach/image_attach.h"
#include "render/image_item.h"
#include "tests/support/fake_dialog_host.h"

using namespace pelmio;

// Named, not anonymous: the fixture is the base of the tests' classes.
namespace image_preview_window_test {

/// Above the preview threshold; its preview is a quarter across.
constexpr int PHOTO_WIDTH = 2400;
constexpr int PHOTO_HEIGHT = 2000;

struct PhotoWindow : ::testing::Test {
    QTemporaryDir dir;
    docs_test::Boxes boxes;
    std::unique_ptr<MainWindow> w;
    QString photo;

    void SetUp() override {
        w = docs_test::window_in(dir);
        pelmio::fake_dialogs(*w).box = boxes.hook();
        photo = dir.filePath(QStringLiteral("photo.jpg"));
        QImage picture(PHOTO_WIDTH, PHOTO_HEIGHT, QImage::Format_RGB32);
        picture.fill(QColor(30, 140, 90));
        ASSERT_TRUE(picture.save(photo, "JPG"));
        w->new_document();
        ASSERT_TRUE(w->document());
        add_image(w->document(), photo.toStdString(), {0, 0}, PHOTO_WIDTH);
        hold_display_decodes(true);
        w->scene().render_and_show(false);
    }
    void TearDown() override { hold_display_decodes(false); }

    /// The pixmap width of the shown scene's one image; 0 without one.
    int shown_width() const {
        const QList<QGraphicsItem*> items = image_items(w->scene().shown_scene().get());
        return items.size() == 1 ? static_cast<QGraphicsPixmapItem*>(items.front())->pixmap().width() : 0;
    }
};

} // namespace image_preview_window_test

using namespace image_preview_window_test;

TEST_F(PhotoWindow, TheFullPictureReplacesThePreview) {
    EXPECT_EQ(shown_width(), PHOTO_WIDTH / 4);
    hold_display_decodes(false);
    wait_for_display_decodes();
    EXPECT_TRUE(QTest::qWaitFor([this] { return shown_width() == PHOTO_WIDTH; }, 10000));
    EXPECT_TRUE(boxes.seen.empty());
}

TEST_F(PhotoWindow, AFailedFullDecodeIsToldAndThePreviewStays) {
    ASSERT_EQ(shown_width(), PHOTO_WIDTH / 4);
    const std::size_t entities = w->document()->layouts().modelspace()->space().size();
    const std::filesystem::path file = photo.toStdString(), away = file.parent_path() / "away.jpg";
    std::filesystem::rename(file, away);
    w->status_line()->clearMessage();
    hold_display_decodes(false);
    wait_for_display_decodes();
    std::filesystem::rename(away, file);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !w->status_line()->currentMessage().isEmpty(); }, 10000));
    const QString message = w->status_line()->currentMessage();
    EXPECT_EQ(message, preview_only_message(photo));
    EXPECT_TRUE(message.contains(QStringLiteral("photo.jpg")));
    EXPECT_TRUE(message.contains(QStringLiteral("縮小")));
    EXPECT_EQ(shown_width(), PHOTO_WIDTH / 4);
    EXPECT_EQ(w->document()->layouts().modelspace()->space().size(), entities);
    EXPECT_TRUE(boxes.seen.empty());
}
