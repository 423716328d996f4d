// Image export from the window: the dialog's choices and limits, the file
// written through the safe save with its format's extension, the clipboard,
// COPYIMAGE and the remembered choices.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>

#include "app/command_table/command_table.h"
#include "app/hiding/temp_hide_controller.h"
#include "app/printing/image_export_controller.h"
#include "app/printing/image_export_dialog.h"
#include "app/scene/scene_request.h"
#include "app/window/scene_controller.h"
#include "core/base/settings.h"
#include "dxf/entities/factories.h"
#include "input_support.h"
#include "platform/available_memory.h"
#include "render/qt_font_engine.h"
#include "tests/corpus_dir.h"
#include "tools_support.h"

using namespace pelmio;
namespace ie = pelmio::image_export;

namespace image_export_test {

// A choice that is remembered under a further key has to be listed here too, or it would carry
// over from one test to the next.
const char* const IMAGE_KEYS[] = {"image_export/range", "image_export/long_side", "image_export/white_bg",
                                  "image_export/format"};

// Clears at both ends: before, so that earlier choices do not steer the test, and after, so that
// the test leaves none behind. It works on the settings stored under the program's own
// organisation and application names.
struct CleanImageSettings {
    CleanImageSettings() { clear(); }
    ~CleanImageSettings() { clear(); }
    static void clear() {
        QSettings s(SETTINGS_ORGANISATION, SETTINGS_APPLICATION);
        for (const char* key : IMAGE_KEYS) s.remove(key);
    }
};

/// A window whose canvas shows the drawing as it really renders, with a
/// drawing 1000 × 500 of an ACI 7 outline and a red diagonal.
struct ImageWindow : tools_test::ToolWindow {
    // As a member it clears once the base window is built but before the constructor body runs,
    // and again before the base window is destroyed.
    CleanImageSettings clean;
    // Images handed to the clipboard hook, in order, so a test can look at them without the system
    // clipboard.
    std::vector<QImage> clipboard;
    // The path the file hook returns as the user's choice; it stays empty until a test sets it.
    QString picked;
    // Paths the export suggested to the file hook, one for each time it asked.
    QStringList proposed;
    ImageWindow() {
        // Has to be set before the rendering below, which would otherwise use the test window's
        // own builder.
        w->scene().scene_builder = default_scene_builder();
        auto& msp = doc().modelspace();
        dxf::add_lwpolyline(msp, {{0, 0}, {1000, 0}, {1000, 500}, {0, 500}}, "xy", true, {{"color", std::int64_t{7}}});
        dxf::add_line(msp, {0, 0}, {1000, 500}, {{"color", std::int64_t{1}}});
        w->scene().render_and_show(true);
        // Both hooks capture `this`, so the fixture has to stay at its address for as long as they
        // can be called.
        ie().clipboard_hook = [this](const QImage& image) {
            clipboard.push_back(image);
            return true;
        };
        ie().image_path_hook = [this](const QString& p, const QString&) {
            proposed << p;
            return picked;
        };
    }
    ImageExportController& ie() const { return w->image_export(); }
};

/// Answers the image dialog by clicking one of its buttons after `setup`.
void answer_image_dialog(tools_test::ToolWindow& win, const QString& button,
                         std::function<void(ImageExportDialog&)> setup = {}) {
    // The button text and the setup are captured by value because the handler runs after this
    // function has returned. It stays installed, so later commands in the same test get the same
    // answer. A dialog of another type is rejected.
    fake_dialogs(*win.w).dialog = [button, setup](QDialog& dialog) {
        auto* d = dynamic_cast<ImageExportDialog*>(&dialog);
        if (!d) return int(QDialog::Rejected);
        if (setup) setup(*d);
        // Buttons are matched by their exact text. With no match nothing is clicked, and the
        // dialog's own result is returned.
        for (QPushButton* b : d->findChildren<QPushButton*>())
            if (b->text() == button) b->click();
        return d->result();
    };
}

QColor pixel_near_centre(const QImage& image) { return image.pixelColor(image.width() / 2, image.height() / 2); }

} // namespace image_export_test

using namespace image_export_test;

TEST(ImageExportDialog, RangesSizeLineAndTheWantedLongSide) {
    std::optional<dxf::Box> whole = dxf::Box{0, 0, 1000, 500};
    std::optional<dxf::Box> view = dxf::Box{0, 0, 10000, 10};  // thin: the memory allows a smaller maximum
    // Captures by reference, so the test can empty `view` later and see whether the dialog asks
    // again. The frame gives no box, in line with has_frame being false.
    const auto ranges = [&](const QString& key) -> std::optional<dxf::Box> {
        if (key == QLatin1String("view")) return view;
        if (key == QLatin1String("whole")) return whole;
        return std::nullopt;
    };
    ImageExportSettings remembered{QStringLiteral("frame"), 20000, false, QStringLiteral("JPEG")};
    ImageExportDialog d(nullptr, ranges, /*has_frame=*/false, 40ull * 1024 * 1024, remembered);
    // A remembered frame without a frame opens as the whole drawing.
    EXPECT_EQ(d.range_key(), QStringLiteral("whole"));
    EXPECT_FALSE(d.range_button(QStringLiteral("frame"))->isEnabled());
    EXPECT_FALSE(d.white_background());
    EXPECT_EQ(d.image_format(), QStringLiteral("JPEG"));
    // The drawing of 1000 × 500 gets a margin of 20 on each side, a fiftieth of its long side,
    // hence 1040 × 540. The remembered 20000 is more than the memory allows, so the field starts
    // at the maximum.
    const int whole_top = ie::max_long_side(1040, 540, 40ull * 1024 * 1024);
    EXPECT_EQ(d.long_side(), whole_top);
    EXPECT_TRUE(d.limit_label()->text().contains(QStringLiteral("までにしているため")));

    d.long_side_field()->setValue(3000);
    // The height is 3000 × 540 / 1040 = 1557.7, rounded to 1,558. At four bytes a pixel that is
    // about 17.8 MiB, shown as 18.
    EXPECT_EQ(d.size_label()->text(), QStringLiteral("画像の大きさ: 幅 3,000 × 高さ 1,558 ピクセル（使うメモリ 約 18 MB）"));
    d.range_button(QStringLiteral("view"))->setChecked(true);
    EXPECT_EQ(d.long_side(), 3000);
    // The range is switched to the whole drawing and back, so that the dialog asks for the view's
    // box again and finds none.
    view = std::nullopt;
    d.range_button(QStringLiteral("whole"))->setChecked(true);
    d.range_button(QStringLiteral("view"))->setChecked(true);
    EXPECT_FALSE(d.save_button()->isEnabled());
    EXPECT_FALSE(d.copy_button()->isEnabled());
    EXPECT_EQ(d.size_label()->text(), QStringLiteral("この範囲には図形がありません。ほかの範囲を選んでください。"));
    // Passing through an empty range must not lose the wanted 3000, and the buttons must become
    // usable again.
    d.range_button(QStringLiteral("whole"))->setChecked(true);
    EXPECT_TRUE(d.save_button()->isEnabled());
    EXPECT_EQ(d.long_side(), 3000);
}

TEST(ImageExportDialog, AThinRangeLowersTheFieldAndANormalOneRestoresIt) {
    const auto ranges = [](const QString& key) -> std::optional<dxf::Box> {
        if (key == QLatin1String("view")) return dxf::Box{0, 0, 100000, 2000};
        return dxf::Box{0, 0, 100, 100};
    };
    // 2 MB allow a square of about 700 pixels but a thin strip far more.
    ImageExportDialog d(nullptr, ranges, true, 2000000, {QStringLiteral("view"), 5000, true, QStringLiteral("PNG")});
    EXPECT_EQ(d.long_side(), 5000);
    d.range_button(QStringLiteral("whole"))->setChecked(true);
    // The square of 100 grows by a margin of 2 on each side, hence 104. Its maximum is below 5000,
    // so the field is lowered.
    EXPECT_EQ(d.long_side(), ie::max_long_side(104, 104, 2000000));
    // The lowering must not replace the wanted value: if it did, the strip would now open with the
    // square's maximum and not with 5000.
    d.range_button(QStringLiteral("view"))->setChecked(true);
    EXPECT_EQ(d.long_side(), 5000);
}

namespace image_export_test {

/// Word-wrapped labels of a shown dialog that get fewer lines than their text takes.
QStringList cut_notes(const QDialog& d) {
    // heightForWidth() tells how tall the wrapped text must be at the label's present width; a
    // label lower than that cuts lines off. Labels that are not visible are passed over, so the
    // dialog has to be on screen for the result to mean anything.
    QStringList cut;
    for (const QLabel* label : d.findChildren<QLabel*>())
        if (label->wordWrap() && label->isVisible() && !label->text().isEmpty() &&
            label->height() < label->heightForWidth(label->width()))
            cut << label->text();
    return cut;
}

} // namespace image_export_test

TEST(ImageExportDialog, EveryNoteShowsAllItsLines) {
    // A thin view range brings the long memory note; no frame brings the long frame note.
    const auto ranges = [](const QString& key) -> std::optional<dxf::Box> {
        if (key == QLatin1String("view")) return dxf::Box{0, 0, 100000, 2000};
        return dxf::Box{0, 0, 100, 100};
    };
    ImageExportDialog d(nullptr, ranges, /*has_frame=*/false, 2000000,
                        {QStringLiteral("whole"), 3000, true, QStringLiteral("PNG")});
    // Two passes: a rewritten note asks for a new layout, which the dialog's size then follows.
    const auto settle = [] {
        for (int i = 0; i < 2; ++i) QCoreApplication::processEvents();
    };
    // Without this no label would be visible, cut_notes() would return an empty list, and the test
    // would check nothing.
    d.show();
    settle();
    EXPECT_TRUE(cut_notes(d).isEmpty()) << cut_notes(d).join(QLatin1Char('\n')).toStdString();
    d.range_button(QStringLiteral("view"))->setChecked(true);
    settle();
    // Confirms that the long memory note has appeared, since the next check would prove little
    // with a short text.
    EXPECT_TRUE(d.limit_label()->text().contains(QStringLiteral("までにしているため")));
    EXPECT_TRUE(cut_notes(d).isEmpty()) << cut_notes(d).join(QLatin1Char('\n')).toStdString();
}

TEST(ImageExportWindow, WholeDrawingToPngWithWhiteGroundAndBlackAci7) {
    ImageWindow win;
    const QString path = win.dir.filePath("plan.png");
    ASSERT_TRUE(win.ie().export_image_to(path, QStringLiteral("whole"), 1200, true));
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), QByteArray("png"));
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 1200);
    // The asked size is the long side, here the width. The height follows from the range with its
    // margins: 1200 × 540 / 1040, about 623.
    EXPECT_EQ(image.height(), ie::pixel_size(1040, 540, 1200).second);
    // The border is white; the outline drawn in ACI 7 is black on white.
    EXPECT_EQ(image.pixelColor(2, 2), QColor(Qt::white));
    // The outline's left edge is the darkest grey of its row (a hairline blends into white).
    int darkest = 255;
    QColor edge;
    // A quarter of the way down, the diagonal has already reached the right half, so the left half
    // of this row crosses only the outline's left edge.
    for (int x = 0; x < image.width() / 2; ++x)
        if (const QColor c = image.pixelColor(x, image.height() / 4); c.lightness() < darkest) {
            darkest = c.lightness();
            edge = c;
        }
    EXPECT_LT(darkest, 140);
    EXPECT_LT(std::abs(edge.red() - edge.blue()), 20) << "ACI 7 is black, not a colour";
    // Upright: the red diagonal starts at the lower left corner, not the upper one.
    const auto reddish = [&image](int x, int y) {
        const QColor c = image.pixelColor(x, y);
        return c.red() > 150 && c.green() < 120;
    };
    // The margin in pixels: 20 × 1200 / 1040 = 23.08, so 23. The drawing's lower left corner
    // therefore lies about 23 pixels in from the left and from the bottom.
    const int m = static_cast<int>(std::lround(20 * image.width() / 1040.0));
    bool low = false, high = false;
    // The diagonal rises 500 over 1000, so each step to the right moves it half a pixel, hence dx
    // / 2. Two neighbouring rows are tried to allow for rounding. The second probe mirrors the
    // path down from the upper corner, where an image turned upside down would show red.
    for (int dx = 2; dx < 12; ++dx) {
        low = low || reddish(m + dx, image.height() - m - 1 - dx / 2) || reddish(m + dx, image.height() - m - dx / 2);
        high = high || reddish(m + dx, m + dx / 2);
    }
    EXPECT_TRUE(low);
    EXPECT_FALSE(high);
    EXPECT_TRUE(win.message().startsWith(QStringLiteral("画像を書き出しました: ") + path + QStringLiteral("（幅 1,200 × 高さ ")))
        << win.message().toStdString();
    // The safe save leaves no backup beside an image.
    ASSERT_TRUE(win.ie().export_image_to(path, QStringLiteral("whole"), 600, true));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".bak")));
    EXPECT_EQ(QImage(path).width(), 600);
}

TEST(ImageExportWindow, TextIsDrawnWithTheFontsGlyphs) {
    // The program installs the Qt fonts at start, as here; without them every
    // character is the same filled stand-in box.
    install_render_fonts();
    ImageWindow win;
    // Each character is 100 high and starts at y = 200, one in the left part of the drawing and
    // one in the right.
    dxf::add_text(win.doc().modelspace(), "一", {{"insert", dxf::Vec3{100, 200, 0}}, {"height", 100.0}});
    dxf::add_text(win.doc().modelspace(), "田", {{"insert", dxf::Vec3{700, 200, 0}}, {"height", 100.0}});
    win->scene().render_and_show(true);
    const QString path = win.dir.filePath("text.png");
    ASSERT_TRUE(win.ie().export_image_to(path, QStringLiteral("whole"), 1040, true));
    const QImage image(path);
    ASSERT_FALSE(image.isNull());
    // Dark pixels inside each character's cell, away from the outline and the diagonal.
    const auto ink = [&image](double x0, double x1) {
        int n = 0;
        // Pixels per drawing unit. The range is 1040 units wide with its margins and the image
        // 1040 pixels, so the factor is 1 here.
        const double px = image.width() / 1040.0;
        // Image rows run downwards and drawing heights upwards. For heights 190 to 330 with the
        // margin of 20, the rows run from 540 - 20 - 330 = 190 to 540 - 20 - 190 = 330.
        for (int y = static_cast<int>((540 - 20 - 330) * px); y < static_cast<int>((540 - 20 - 190) * px); ++y)
            for (int x = static_cast<int>((x0 + 20) * px); x < static_cast<int>((x1 + 20) * px); ++x)
                if (const QColor c = image.pixelColor(x, y); c.lightness() < 128 && c.red() < 150) ++n;
        return n;
    };
    // Across the first cell the diagonal lies at heights 45 to 115, across the second at 345 to
    // 415, so it stays outside the rows counted, 190 to 330.
    const int one = ink(90, 230), field = ink(690, 830);
    EXPECT_GT(one, 0) << "一 is drawn";
    EXPECT_LT(2 * one, field) << "一 is one stroke, 田 a box of five: " << one << " against " << field;
}

TEST(ImageExportWindow, FormatDecidesTheExtensionAndABadFormatOnlyReports) {
    ImageWindow win;
    // The format wins over the extension in the path: "plan.png" with "jpeg" is written as
    // "plan.jpg". The format name is accepted in lower case, although the settings hold it in
    // capitals.
    ASSERT_TRUE(win.ie().export_image_to(win.dir.filePath("plan.png"), QStringLiteral("whole"), 400, true,
                                         QStringLiteral("jpeg")));
    EXPECT_TRUE(QFile::exists(win.dir.filePath("plan.jpg")));
    EXPECT_EQ(QImageReader(win.dir.filePath("plan.jpg")).format(), QByteArray("jpeg"));
    // An unknown format is refused with a status message, and no file appears under the given
    // name.
    EXPECT_FALSE(win.ie().export_image_to(win.dir.filePath("x.gif"), QStringLiteral("whole"), 400, true,
                                          QStringLiteral("gif")));
    EXPECT_EQ(win.message(), QStringLiteral("対応していない画像の形式: gif"));
    EXPECT_FALSE(QFile::exists(win.dir.filePath("x.gif")));
}

TEST(ImageExportWindow, FailuresReportAndWriteNothing) {
    ImageWindow win;
    // A missing folder.
    const QString missing = win.dir.filePath("none/plan.png");
    EXPECT_FALSE(win.ie().export_image_to(missing, QStringLiteral("whole"), 400, true));
    EXPECT_EQ(win.message(), QStringLiteral("画像を保存できませんでした: ") + missing);
    // A failed save is reported twice, in the status line and in a message box that names the
    // path.
    ASSERT_FALSE(win.boxes.seen.empty());
    EXPECT_TRUE(win.boxes.seen.back().text.startsWith(QStringLiteral("画像を保存できません。\n") + missing));
    // No frame yet: the frame range has no range.
    EXPECT_FALSE(win.ie().export_image_to(win.dir.filePath("f.png"), QStringLiteral("frame"), 400, true));
    EXPECT_EQ(win.boxes.seen.back().text,
              QStringLiteral("この図面には印刷枠がありません。ファイル →「印刷 / PDF出力」を開くと印刷枠ができます。"));
    EXPECT_FALSE(QFile::exists(win.dir.filePath("f.png")));
}

TEST(ImageExportWindow, FrameImagePrintsAtTheFramesScale) {
    ImageWindow win;
    auto frame = std::make_shared<print_frame::PrintFrame>();
    frame->paper = "A3 横";
    frame->set_denom(100);
    // The centre of the 1000 × 500 drawing.
    frame->move_center_to(500, 250);
    print_frame::attach_frame(&win.doc(), print_frame::MODEL_LAYOUT, frame);
    const RenderedImage made = win.ie().render_image(QStringLiteral("frame"), 4000, true);
    ASSERT_TRUE(made.reason.isEmpty()) << made.reason.toStdString();
    // 400 mm of paper inside the margins, 4000 pixels: 10,000 dots per metre.
    EXPECT_EQ(made.image.width(), 4000);
    EXPECT_NEAR(made.image.dotsPerMeterX(), 10000, 1);
    // The way back from the image: 4000 pixels at 10 dots per millimetre are 400 mm, so printing
    // at the stored density keeps the frame's scale.
    EXPECT_NEAR(made.image.width() / (made.image.dotsPerMeterX() / 1000.0), 400.0, 0.1);
}

TEST(ImageExportWindow, MemoryScarcityLowersTheImage) {
    ImageWindow win;
    // The probe answers 2,000,000 bytes in place of the real reading. It is set for the whole
    // program, so it is put back right after the rendering, before an ASSERT could leave the test.
    platform::set_memory_probe([] { return std::optional<std::uint64_t>(2000000); });
    const RenderedImage made = win.ie().render_image(QStringLiteral("whole"), 12000, true);
    platform::set_memory_probe({});
    ASSERT_TRUE(made.reason.isEmpty());
    // Scarce memory makes the image smaller and is no failure: the reason stays empty, and the
    // size obeys the limit worked out from the same number of bytes.
    EXPECT_LE(ie::image_bytes(made.image.width(), made.image.height()), ie::memory_limit(2000000.0));
    EXPECT_LT(made.image.width(), 12000);
}

TEST(ImageExportWindow, CopyImageCopiesTheViewWithTheRememberedChoices) {
    ImageWindow win;
    set_setting(QStringLiteral("image_export/long_side"), 800);
    // The remembered range is the whole drawing, yet the message below names the visible part:
    // COPYIMAGE takes size and background from the settings but not the range.
    set_setting(QStringLiteral("image_export/range"), QStringLiteral("whole"));
    // Stored as text, which has to be read back as a boolean; the message confirms the screen
    // background.
    set_setting(QStringLiteral("image_export/white_bg"), QStringLiteral("false"));
    set_setting(QStringLiteral("image_export/format"), QStringLiteral("JPEG"));
    input_test::type_into(win->command_bar().edit(), QStringLiteral("COPYIMAGE"));
    ASSERT_EQ(win.clipboard.size(), 1u);
    const QImage& image = win.clipboard[0];
    // The remembered 800 applies to the longer side, whichever that is for the shape of the view.
    EXPECT_EQ(std::max(image.width(), image.height()), 800);
    EXPECT_NE(pixel_near_centre(image), QColor(Qt::white));  // the canvas's background
    EXPECT_TRUE(win.message().startsWith(QStringLiteral("今見えている範囲を画像としてコピーしました（幅 ")))
        << win.message().toStdString();
    EXPECT_TRUE(win.message().contains(QStringLiteral("背景 画面の色")));

    // A clipboard that refuses the image only reports.
    win.ie().clipboard_hook = [](const QImage&) { return false; };
    // A refusal by the clipboard comes back as false together with a message.
    EXPECT_FALSE(win.ie().copy_image_to_clipboard());
    EXPECT_TRUE(win.message().startsWith(QStringLiteral("画像をコピーできませんでした: "))) << win.message().toStdString();
}

TEST(ImageExportWindow, HiddenEntitiesAreExportedAndNamed) {
    ImageWindow win;
    auto& msp = win.doc().modelspace();
    std::vector<dxf::EntityPtr> far;
    // Three upright lines at x = 3000, 3001 and 3002, far to the right of the drawing, so that
    // including them visibly widens the whole range.
    for (int i = 0; i < 3; ++i) far.push_back(dxf::add_line(msp, {3000.0 + i, 0}, {3000.0 + i, 100}));
    win->scene().render_and_show(true);
    win->context()->selected_entities.assign(far.begin(), far.end());
    win->temp_hide().hide_selected_objects();
    // The whole drawing reaches the hidden lines although the canvas leaves them out.
    const auto whole = win.ie().image_whole_rect();
    ASSERT_TRUE(whole);
    // The right edge is that of the last hidden line, so the rectangle is still without its margin
    // here.
    EXPECT_NEAR(whole->xmax, 3002, 1e-6);
    ASSERT_TRUE(win.ie().export_image_to(win.dir.filePath("h.png"), QStringLiteral("whole"), 400, true));
    EXPECT_TRUE(win.message().endsWith(QStringLiteral(" — 一時的に隠した図形 3 個も書き出されます")))
        << win.message().toStdString();
}

TEST(ImageExportWindow, DialogSavesUnderTheFormatsNameAndAsksBeforeReplacingIt) {
    ImageWindow win;
    // The proposed name comes from the drawing's path: "plan.dxf" with JPEG chosen leads to
    // "plan.jpg" in the same folder.
    win->context()->set_filepath(win.dir.filePath("plan.dxf").toStdString());
    QFile old(win.dir.filePath("plan.jpg"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // Known content that shows later whether the file was replaced.
    old.write("old");
    old.close();
    answer_image_dialog(win, QStringLiteral("ファイルに保存..."), [](ImageExportDialog& d) {
        d.jpeg_button()->setChecked(true);
        d.long_side_field()->setValue(500);
    });
    // The user picks a PNG name although JPEG is chosen. The question must then be about
    // "plan.jpg", the file that would really be written.
    win.picked = win.dir.filePath("plan.png");
    win.boxes.answer = QMessageBox::No;
    input_test::type_into(win->command_bar().edit(), QStringLiteral("JPGOUT"));
    ASSERT_EQ(win.proposed.size(), 1);
    EXPECT_EQ(win.proposed[0], win.dir.filePath("plan.jpg"));
    ASSERT_FALSE(win.boxes.seen.empty());
    EXPECT_EQ(win.boxes.seen.back().text, QStringLiteral("plan.jpg は既にあります。\n上書きしますか？"));
    // The answer was No, so the old bytes must still be there.
    QFile kept(win.dir.filePath("plan.jpg"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("old"));
    kept.close();
    // The choices were remembered before the save.
    EXPECT_EQ(setting_value(QStringLiteral("image_export/format")).toString(), QStringLiteral("JPEG"));
    EXPECT_EQ(setting_value(QStringLiteral("image_export/long_side")).toInt(), 500);

    win.boxes.answer = QMessageBox::Yes;
    // The dialog handler from above still answers, so JPEG and 500 are chosen again; only the
    // answer to the question differs, and the old file is replaced.
    input_test::type_into(win->command_bar().edit(), QStringLiteral("IMAGEOUT"));
    EXPECT_EQ(QImageReader(win.dir.filePath("plan.jpg")).size().width(), 500);
    // Nothing may appear under the name that was picked, because the format changed it.
    EXPECT_FALSE(QFile::exists(win.dir.filePath("plan.png")));
}

TEST(ImageExportWindow, CommandsAreBuilt) {
    ImageWindow win;
    EXPECT_TRUE(win->commands().built(CommandId::export_image));
    EXPECT_TRUE(win->commands().built(CommandId::copy_view_image));
}

TEST(ImageExportWindow, WithoutADrawingOnlyMessages) {
    // This test does not use ImageWindow, so it has to clear the remembered choices itself.
    CleanImageSettings clean;
    tools_test::ToolWindow win(false);
    win->image_export().export_image();
    // Exporting without a drawing opens a message box, while copying the view reports in the
    // status line.
    ASSERT_EQ(win.boxes.seen.size(), 1u);
    EXPECT_EQ(win.boxes.seen[0].text, QStringLiteral("ファイルが開かれていません。"));
    win->image_export().copy_view_image();
    EXPECT_EQ(win.message(), QStringLiteral("ファイルが開かれていません"));
}

// Real drawings as a user exports them: the whole drawing on white at 3000
// pixels, the image the planned size and carrying ink of the drawing's colours.
TEST(ImageExportCorpus, RealDrawingsExportAtThePlannedSize) {
    PELMIO_REQUIRE_CORPUS();
    install_render_fonts(); // as the program does, so that kept images show the texts as the window does
    for (const char* name : {"dxf/colors.dxf", "dxf/hatches_1.dxf", "dxf/VP4.dxf", "dxf/valid_lineweights.dxf"}) {
        // Settings and window are made anew for each drawing, so nothing carries over from the one
        // before.
        CleanImageSettings clean;
        tools_test::ToolWindow win(false);
        // Set before the file is opened, so that the drawing is rendered by the real builder.
        win->scene().scene_builder = default_scene_builder();
        win->opening().open_path_sync(QString::fromStdString(test::corpus_file(name).string()));
        ASSERT_NE(win->document(), nullptr) << name;
        const std::optional<dxf::Box> whole = win->image_export().image_export_rect(QStringLiteral("whole"));
        ASSERT_TRUE(whole) << name;
        const QString path = win.dir.filePath("out.png");
        ASSERT_TRUE(win->image_export().export_image_to(path, QStringLiteral("whole"), 3000, true)) << name;
        const QImage image(path);
        // The plan is worked out from the same range, long side and margin ratio as the export, so
        // the expected size fits each drawing's own proportions.
        const ie::ExportPlan plan = ie::make_plan(whole, 3000, ie::WHOLE_MARGIN_RATIO);
        EXPECT_EQ(image.size(), QSize(plan.width_px, plan.height_px)) << name;
        int ink = 0;
        // Looks at one pixel in 49, which is enough to find ink in an image 3000 pixels long
        // without reading all of it.
        for (int y = 0; y < image.height(); y += 7)
            for (int x = 0; x < image.width(); x += 7)
                if (image.pixelColor(x, y) != QColor(Qt::white)) ++ink;
        EXPECT_GT(ink, 10) << name << " shows nothing";
        // PELMIO_KEEP_IMAGES names a folder that keeps the images for a look.
        if (const QString keep = qEnvironmentVariable("PELMIO_KEEP_IMAGES"); !keep.isEmpty()) {
            // Named after the drawing without its folder: "dxf/colors.dxf" is kept as
            // "colors.png".
            const QString kept = QDir(keep).filePath(QFileInfo(name).completeBaseName() + QStringLiteral(".png"));
            QFile::remove(kept); // the copy would keep an image of an earlier run
            QFile::copy(path, kept);
        }
    }
}
