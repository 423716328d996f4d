// Attaching a picture on a window: the width from a second click (straight
// above: through the aspect ratio) or typed as an expression, point entries
// left to the number box, a quarter-turned photograph placed upright, the
// refusals before anything is added (an R12 drawing before the file
// dialog, bad files with their messages), and the stored path relative to
// the drawing's folder.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>

#include "app/images/image_attach_controller.h"
#include "app/images/image_place_tool.h"
#include "app/documents/open_controller.h"
#include "app/documents/save_controller.h"
#include "modules/state/image_attach/image_attach.h"
#include "placement_fixtures.h"
#include "tests/modules/state/image_attach/image_fixtures.h"
#include "tests/support/fake_dialog_host.h"
#include "tools_support.h"

using namespace tools_test;
using pelmio::ToolMode;
namespace fs = std::filesystem;

namespace {

// Drives the image tool two ways: start() hands a file straight to the controller and skips the
// file dialog, while the window's command goes through choose_file. A test then clicks a corner
// and either clicks again or calls typed() for the width, and reads the result back from the
// drawing through images() and size_of().
struct PlaceImageWindow : ToolWindow {
    int dialogs_opened = 0;
    PlaceImageWindow() {
        pelmio::install_image_attach();
        w->image_attach().choose_file = [this](const QString&, const QString&, const QString&) {
            ++dialogs_opened;
            // An empty name is what a cancelled file dialog gives, so the command ends without a
            // picture.
            return QString();
        };
    }
    void start(const fs::path& file) const { w->image_attach().start_image_attach(QString::fromStdString(file.string())); }
    // The return value says whether the tool took the text; done is set by the call and says
    // whether that text finished the placement. The two differ for a refused width, which is taken
    // but finishes nothing.
    bool typed(const QString& text, bool& done) const { return w->image_attach().image_dyn_commit(text, done); }
    std::vector<pelmio::dxf::EntityPtr> images() const { return pelmio::iter_images(&doc()); }
    /// The placed image's width and height in drawing units.
    std::pair<double, double> size_of(const pelmio::dxf::EntityPtr& image) const {
        // The box is ordered min x, min y, max x, max y.
        const auto box = pelmio::image_bbox(*image);
        return {box[2] - box[0], box[3] - box[1]};
    }
};

} // namespace

TEST(ImagePlace, SecondClickStraightAboveGivesTheWidthThroughTheAspect) {
    PlaceImageWindow t;
    const fs::path dir(t.dir.path().toStdString());
    t.start(pelmio::test::write_png_header_only(dir / "big.png", 4000, 3000));
    ASSERT_EQ(t->tool_mode(), ToolMode::IMAGE_PLACE);
    EXPECT_EQ(t.message(), QStringLiteral("[画像の貼り付け] big.png (4000×3000 画素) — (1)置く位置 (画像の左下) をクリック | スナップ有効 | Esc: 中止"));
    t.click(10.0, 20.0);
    t.click(10.0, 20.0);  // the same point gives no width
    EXPECT_TRUE(t.images().empty());
    EXPECT_TRUE(t.message().contains(QStringLiteral("置く位置と同じ点です")));
    // Straight above the corner the horizontal distance is 0, so the 300 units upwards are read as
    // the height and the width follows as 300 × 4000 / 3000 = 400.
    t.click(10.0, 320.0);
    ASSERT_EQ(t.images().size(), 1u) << t.message().toStdString();
    const auto [w, h] = t.size_of(t.images()[0]);
    EXPECT_NEAR(w, 400.0, 1e-9);
    EXPECT_NEAR(h, 300.0, 1e-9);
    EXPECT_EQ(t->tool_mode(), ToolMode::SELECT);
    EXPECT_TRUE(t.message().startsWith(QStringLiteral("画像を貼り付けました: big.png (幅 400.0 × 高さ 300.0 mm)")))
        << t.message().toStdString();
    // One undo has to take back the whole placement.
    t->undo();
    EXPECT_TRUE(t.images().empty());
}

TEST(ImagePlace, TypedWidthsAndPointEntries) {
    PlaceImageWindow t;
    const fs::path dir(t.dir.path().toStdString());
    const fs::path file = pelmio::test::write_png_header_only(dir / "p.png", 400, 200);
    t.start(file);
    bool done = true;
    // A width means nothing until the corner is set, so the text is not taken.
    EXPECT_FALSE(t.typed(QStringLiteral("1000"), done)) << "no corner yet";
    t.click(0.0, 0.0);
    struct Case { const char* text; bool handled; bool done; };
    // The first two are point entries and come back untaken, for the number box to read as the
    // second point. The last three are taken but refused: no number, a negative width and a zero
    // width leave the tool waiting with nothing placed.
    for (const Case& c : {Case{"100,200", false, false}, Case{"500<30", false, false}, Case{"abc", true, false},
                          Case{"-5", true, false}, Case{"0", true, false}}) {
        EXPECT_EQ(t.typed(QString::fromUtf8(c.text), done), c.handled) << c.text;
        EXPECT_EQ(done, c.done) << c.text;
    }
    EXPECT_TRUE(t.images().empty());
    // The leading @ is accepted in front of a width, and 1820/2 is worked out to 910. At 400 × 200
    // pixels the height becomes 910 × 200 / 400 = 455.
    EXPECT_TRUE(t.typed(QStringLiteral("@1820/2"), done));
    EXPECT_TRUE(done);
    ASSERT_EQ(t.images().size(), 1u);
    EXPECT_NEAR(t.size_of(t.images()[0]).first, 910.0, 1e-9);
    EXPECT_NEAR(t.size_of(t.images()[0]).second, 455.0, 1e-9);
}

TEST(ImagePlace, QuarterTurnedPhotographIsPlacedUpright) {
    PlaceImageWindow t;
    const fs::path dir(t.dir.path().toStdString());
    ASSERT_TRUE(symbols_test::write_oriented_jpeg(dir / "turned.jpg", 64, 32, 6));
    t.start(dir / "turned.jpg");
    // Stored as 64 × 32 pixels but announced as 32 × 64: the turn is applied before the size is
    // shown or used.
    EXPECT_TRUE(t.message().contains(QStringLiteral("(32×64 画素)"))) << t.message().toStdString();
    t.click(0.0, 0.0);
    // The width of 100 belongs to the upright picture, so the height is 100 × 64 / 32 = 200; the
    // stored size would have given 50.
    t.click(100.0, 0.0);
    ASSERT_EQ(t.images().size(), 1u);
    const auto [w, h] = t.size_of(t.images()[0]);
    EXPECT_NEAR(w, 100.0, 1e-9);
    EXPECT_NEAR(h, 200.0, 1e-9);
}

TEST(ImagePlace, RefusalsAddNothing) {
    PlaceImageWindow t;
    const fs::path dir(t.dir.path().toStdString());
    pelmio::test::write_bytes(dir / "empty.png", "");
    pelmio::test::write_bytes(dir / "text.png", "not a picture at all");
    // The header is well formed, but with a width of 0 there is no aspect ratio to place it by.
    pelmio::test::write_png_header_only(dir / "zero.png", 0, 10);
    for (const char* name : {"missing.png", "empty.png", "text.png", "zero.png"}) {
        // Cleared on each pass, so the single box counted below belongs to this file.
        t.boxes.seen.clear();
        t.start(dir / name);
        EXPECT_EQ(t->tool_mode(), ToolMode::SELECT) << name;
        ASSERT_EQ(t.boxes.seen.size(), 1u) << name;
        EXPECT_EQ(t.boxes.seen[0].title, QStringLiteral("画像の貼り付け"));
        // The box and the status line must carry the same text.
        EXPECT_EQ(t.boxes.seen[0].text, t.message()) << name;
        EXPECT_FALSE(t.message().isEmpty()) << name;
    }
    EXPECT_TRUE(t.images().empty());
    // No file chosen.
    t->commands().call(pelmio::CommandId::start_image_attach)();
    // The four start() calls above opened no dialog, so this one comes from the command.
    EXPECT_EQ(t.dialogs_opened, 1);
    EXPECT_EQ(t.message(), QStringLiteral("画像の貼り付けをやめました (画像を選んでいません)"));
}

TEST(ImagePlace, OldVersionRefusedBeforeTheFileDialog) {
    PlaceImageWindow t;
    const QString path = t.dir.filePath(QStringLiteral("old.dxf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
               "0\nLINE\n8\n0\n10\n0\n20\n0\n11\n1\n21\n1\n0\nENDSEC\n0\nEOF\n");
    file.close();
    t->opening().open_path_sync(path);
    // The refusal below is about the version, so the drawing must really have been read as R12.
    ASSERT_EQ(t.doc().dxfversion(), pelmio::dxf::DxfVersion::AC1009);
    t->commands().call(pelmio::CommandId::start_image_attach)();
    // The version is checked first, so nobody picks a file only to be refused.
    EXPECT_EQ(t.dialogs_opened, 0);
    EXPECT_EQ(t.message(), QString::fromUtf8(pelmio::MESSAGE_OLD_VERSION));
    ASSERT_EQ(t.boxes.seen.size(), 1u);
    EXPECT_EQ(t->tool_mode(), ToolMode::SELECT);
}

TEST(ImagePlace, BesideTheDrawingTheStoredPathIsRelative) {
    PlaceImageWindow t;
    const fs::path dir(t.dir.path().toStdString());
    // Only the path is set and plan.dxf is not written: its folder is what the stored name is
    // measured against.
    pelmio::set_drawing_path(&t.doc(), (dir / "plan.dxf").string());
    t.start(pelmio::test::write_png_header_only(dir / "photo.png", 40, 30));
    t.click(0.0, 0.0);
    t.click(40.0, 0.0);
    ASSERT_EQ(t.images().size(), 1u);
    EXPECT_EQ(pelmio::stored_name_of(*t.images()[0]), "photo.png");
    EXPECT_TRUE(t.message().contains(QStringLiteral("図面のフォルダからの相対パス")));
}

TEST(ImagePlace, SavingAsR12AsksForEveryImageAndNoStops) {
    PlaceImageWindow t;
    const fs::path dir(t.dir.path().toStdString());
    const std::string file = pelmio::test::write_png_header_only(dir / "p.png", 40, 30).string();
    pelmio::add_image(&t.doc(), file, {0, 0}, 40);
    pelmio::add_image(&t.doc(), file, {100, 0}, 40);
    // One in a block: it is lost as well, and counted.
    pelmio::dxf::BlockLayoutPtr block = t.doc().blocks().new_block("PIC");
    // PIC is not inserted anywhere, yet the count below is 2 in the model space + 1 here = 3.
    pelmio::add_image(&t.doc(), file, {0, 0}, 40, "0", std::nullopt, block.get());
    // The version dialog answers R12.
    pelmio::fake_dialogs(*t.w).dialog = [](QDialog& dialog) {
        auto* versions = dialog.findChild<QComboBox*>();
        // A dialog without a combo box is not the version choice and is turned down.
        if (!versions) return static_cast<int>(QDialog::Rejected);
        versions->setCurrentIndex(versions->findText(QStringLiteral("R12"), Qt::MatchStartsWith));
        return static_cast<int>(QDialog::Accepted);
    };
    int save_dialogs = 0;
    t->saving().save_dialog_hook = [&](const QString&, const QString&, const QString&) {
        ++save_dialogs;
        // An empty name cancels the save, so even the Yes pass ends at the file dialog and writes
        // no drawing.
        return QString();
    };
    t.boxes.answer = QMessageBox::No;
    t->saving().save_as_version();
    EXPECT_EQ(save_dialogs, 0) << "No writes nothing: the file dialog is not even shown";
    ASSERT_EQ(t.boxes.seen.size(), 1u);
    EXPECT_EQ(t.boxes.seen[0].title, QStringLiteral("画像は保存されません"));
    EXPECT_TRUE(t.boxes.seen[0].text.startsWith(QStringLiteral("この図面には画像が 3 個あります。")));
    // The second pass shows that the question was what held the file dialog back.
    t.boxes.answer = QMessageBox::Yes;
    t->saving().save_as_version();
    EXPECT_EQ(save_dialogs, 1);
}
