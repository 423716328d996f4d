// A large photograph on the canvas: shown at once as a reduced preview, its
// full pixels decoded on a worker and shown in its place at the next render;
// a full decode that fails is told once, and the preview stays.
#include <gtest/gtest.h>

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>

#include <cmath>
#include <filesystem>
#include <mutex>
#include <unistd.h>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "modules/state/image_attach/display_cache.h"
#include "modules/state/image_attach/image_attach.h"
#include "render/frontend.h"
#include "render/image_item.h"

using namespace pelmio;

namespace {

/// 2400 × 2000 pixels, above the preview threshold: its preview is a quarter across.
constexpr int WIDTH = 2400;
constexpr int HEIGHT = 2000;

struct Photo {
    std::filesystem::path dir;
    std::filesystem::path file;
    std::unique_ptr<dxf::Document> doc = dxf::new_document(dxf::R2010);
    explicit Photo(const std::string& name) {
        dir = std::filesystem::temp_directory_path() / ("pelmio_preview_" + std::to_string(::getpid()) + "_" + name);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        file = dir / "photo.jpg";
        // Left half green, right half red: what the preview shows must be the picture.
        cv::Mat m(HEIGHT, WIDTH, CV_8UC3, cv::Scalar(0, 200, 0));
        m(cv::Rect(WIDTH / 2, 0, WIDTH / 2, HEIGHT)).setTo(cv::Scalar(0, 0, 200));
        cv::imwrite(file.string(), m, {cv::IMWRITE_JPEG_QUALITY, 90});
        set_drawing_path(doc.get(), (dir / "plan.dxf").string());
        add_image(doc.get(), file.string(), {0, 0}, WIDTH);
    }
    ~Photo() { std::filesystem::remove_all(dir); }
};

/// The one image item of a scene's render; null when there is none.
QGraphicsPixmapItem* image_of(const QGraphicsScene& scene) {
    const QList<QGraphicsItem*> items = image_items(&scene);
    return items.size() == 1 ? static_cast<QGraphicsPixmapItem*>(items.front()) : nullptr;
}

/// Records what the decoding worker tells.
struct Told {
    std::mutex mutex;
    std::vector<DisplayImageReady> heard;
    std::size_t number = add_display_ready_listener([this](const DisplayImageReady& ready) {
        std::lock_guard lock(mutex);
        heard.push_back(ready);
    });
    ~Told() { remove_display_ready_listener(number); }
    std::vector<DisplayImageReady> all() {
        std::lock_guard lock(mutex);
        return heard;
    }
};

/// Holds the full decodes; lets them go however the test ends.
struct Held {
    Held() { hold_display_decodes(true); }
    ~Held() { hold_display_decodes(false); }
    void release() { hold_display_decodes(false); }
};

} // namespace

TEST(ImagePreview, TheFullPixelsReplaceThePreviewInTheSamePlace) {
    Photo photo("full");
    Told told;
    Held held;
    const std::unique_ptr<QGraphicsScene> first = render_to_scene(*photo.doc, "#FFFFFF");
    QGraphicsPixmapItem* preview = image_of(*first);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->pixmap().width(), WIDTH / 4);
    EXPECT_EQ(preview->pixmap().height(), HEIGHT / 4);
    EXPECT_TRUE(preview->data(IMAGE_KEY_ROLE).toString().endsWith(QString::fromLatin1(PREVIEW_KEY_MARK)));
    const QImage small = preview->pixmap().toImage();
    EXPECT_GT(QColor(small.pixel(10, 10)).green(), 150);
    EXPECT_GT(QColor(small.pixel(small.width() - 10, 10)).red(), 150);
    // A render before the full pixels came shows the same preview again.
    const std::unique_ptr<QGraphicsScene> again = render_to_scene(*photo.doc, "#FFFFFF");
    ASSERT_TRUE(image_of(*again));
    EXPECT_EQ(image_of(*again)->pixmap().width(), WIDTH / 4);

    held.release();
    wait_for_display_decodes();
    ASSERT_EQ(told.all().size(), 1u);
    EXPECT_TRUE(told.all().front().ok);
    const std::unique_ptr<QGraphicsScene> later = render_to_scene(*photo.doc, "#FFFFFF");
    QGraphicsPixmapItem* full = image_of(*later);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->pixmap().width(), WIDTH);
    EXPECT_EQ(full->pixmap().height(), HEIGHT);
    // Both cover the image's place in the drawing, to a preview pixel.
    const QRectF a = full->sceneBoundingRect(), b = preview->sceneBoundingRect();
    for (double d : {a.left() - b.left(), a.top() - b.top(), a.width() - b.width(), a.height() - b.height()})
        EXPECT_LE(std::abs(d), 4.0);
}

TEST(ImagePreview, AFailedFullDecodeIsToldOnceAndThePreviewStays) {
    Photo photo("failed");
    Told told;
    Held held;
    const std::unique_ptr<QGraphicsScene> first = render_to_scene(*photo.doc, "#FFFFFF");
    ASSERT_TRUE(image_of(*first));
    // Gone while the worker waits; back afterwards as it was (same time, same size).
    const std::filesystem::path away = photo.dir / "away.jpg";
    std::filesystem::rename(photo.file, away);
    held.release();
    wait_for_display_decodes();
    std::filesystem::rename(away, photo.file);
    ASSERT_EQ(told.all().size(), 1u);
    EXPECT_FALSE(told.all().front().ok);
    EXPECT_EQ(std::filesystem::path(told.all().front().path).filename(), "photo.jpg");

    const std::unique_ptr<QGraphicsScene> later = render_to_scene(*photo.doc, "#FFFFFF");
    ASSERT_TRUE(image_of(*later));
    EXPECT_EQ(image_of(*later)->pixmap().width(), WIDTH / 4);
    wait_for_display_decodes();
    EXPECT_EQ(told.all().size(), 1u) << "a failed decode is not tried again for the same file";
}

TEST(ImagePreview, SmallPicturesAndOtherFormatsAreShownWholeAtOnce) {
    const auto dir = std::filesystem::temp_directory_path() / ("pelmio_preview_" + std::to_string(::getpid()) + "_whole");
    std::filesystem::create_directories(dir);
    struct Case { const char* name; int w, h; };
    for (const Case& c : {Case{"small.jpg", 1600, 1200}, Case{"large.png", 2400, 2000}}) {
        const auto path = dir / c.name;
        cv::imwrite(path.string(), cv::Mat(c.h, c.w, CV_8UC3, cv::Scalar(40, 80, 120)));
        const DisplayImagePtr image = display_image_for_canvas(path.string());
        ASSERT_TRUE(image) << c.name;
        EXPECT_FALSE(image->preview) << c.name;
        EXPECT_EQ(image->cols, c.w) << c.name;
    }
    std::filesystem::remove_all(dir);
}
