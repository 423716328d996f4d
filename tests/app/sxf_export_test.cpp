// The SXF export command on a window: the dialog's starting scale from the
// drawing scale, the writer chosen by extension or filter, the question
// before a file that the added extension names, and the result boxes.
#include <QAction>
#include <QCheckBox>
#include <QRadioButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/support/number_fields.h"
#include "app/sxf/sxf_export_controller.h"
#include "app/sxf/sxf_export_dialog.h"
#include "dxf/entities/factories.h"
#include "picking_support.h"
#include "tests/support/fake_dialog_host.h"

using namespace pelmio;

namespace {

// Holds one message box as the fake host received it. The buttons are dropped, so tests tell a
// question from a result by its text or icon.
struct ShownMessage {
    QMessageBox::Icon icon;
    QString title;
    QString text;
};

struct SxfWindow : picking_test::PickWindow {
    QTemporaryDir dir;
    // Boxes pile up in the order shown, across exports. A test that exports twice clears the list
    // first, so that the size check counts the new boxes alone.
    std::vector<ShownMessage> boxes;
    /// What the dialog showed when it opened: manual checked, field value, field enabled.
    struct Shown {
        bool manual;
        double value;
        bool enabled;
    };
    std::vector<Shown> shown;

    // The hook captures this fixture and reads `answer` when a box comes up, not when the hook is
    // set, so a test can change the reply between two exports.
    SxfWindow() {
        FakeDialogHost& fake = fake_dialogs(*w);
        fake.box = [this](QMessageBox::Icon icon, const QString& title, const QString& text,
                          QMessageBox::StandardButtons) {
            boxes.push_back({icon, title, text});
            return answer;
        };
    }
    QMessageBox::StandardButton answer = QMessageBox::Ok;

    /// Runs the command; the dialog is accepted (or not) and the save dialog
    /// answers `name` in the temporary folder with `filter`.
    void run(const QString& name, const QString& filter, bool accept = true) {
        // The fields are read inside the callback, before it returns the result, so `shown` holds
        // the state the dialog opened with.
        answer_dialogs<SxfExportDialog>(*w, [this, accept](SxfExportDialog& d) {
            shown.push_back({d.manual_choice()->isChecked(), d.denom_field()->value(), d.denom_field()->isEnabled()});
            return accept ? QDialog::Accepted : QDialog::Rejected;
        });
        w->sxf_export().save_dialog_hook = [this, name, filter](const QString&, const QString&, const QString&) {
            // An empty name becomes an empty path, not the folder's own path, which dir.filePath
            // would give. The filter is handed back either way.
            return std::make_pair(name.isEmpty() ? QString() : dir.filePath(name), filter);
        };
        w->sxf_export().export_sfc();
    }
    std::string read(const QString& name) const {
        // Binary mode keeps the bytes as written, which the ZIP signature check needs. A file that
        // cannot be opened reads as an empty string.
        std::ifstream is(dir.filePath(name).toStdString(), std::ios::binary);
        std::ostringstream ss;
        ss << is.rdbuf();
        return ss.str();
    }
};

const QString SFC_FILTER = QStringLiteral("SXF SFC (*.sfc)");
const QString P2Z_FILTER = QStringLiteral("SXF P2Z — P21のZIP梱包 (*.p2z)");

TEST(SxfExportWindow, DialogStartsFromTheDrawingScale) {
    struct Case {
        const char* scale;
        bool manual;
        double value;
    };
    // "1:50" opens with manual ticked and 50 in the field. "1:1" and the unreadable "A:B" both
    // open on automatic, with 100 in a disabled field.
    for (const Case& c : {Case{"1:50", true, 50.0}, Case{"1:1", false, 100.0}, Case{"A:B", false, 100.0}}) {
        SxfWindow win;
        win.w->context()->drawing_scale = c.scale;
        dxf::add_line(win.ms(), {0, 0, 0}, {1000, 0, 0});
        // The dialog is rejected, so the command has to end there: no box, and nothing in the
        // folder.
        win.run(QString(), SFC_FILTER, false);
        ASSERT_EQ(win.shown.size(), 1u) << c.scale;
        EXPECT_EQ(win.shown[0].manual, c.manual) << c.scale;
        EXPECT_EQ(win.shown[0].value, c.value) << c.scale;
        EXPECT_EQ(win.shown[0].enabled, c.manual) << c.scale;
        EXPECT_TRUE(win.boxes.empty());
        EXPECT_TRUE(QDir(win.dir.path()).isEmpty());
    }
}

TEST(SxfExportWindow, TheExtensionOrElseTheFilterPicksTheWriter) {
    SxfWindow win;
    win.w->context()->drawing_scale = "1:50";
    dxf::add_line(win.ms(), {0, 0, 0}, {10000, 5000, 0});
    // The typed name has no extension, so the filter decides, and "plan" is written as plan.p2z.
    win.run(QStringLiteral("plan"), P2Z_FILTER);
    ASSERT_EQ(win.boxes.size(), 1u);
    EXPECT_EQ(win.boxes[0].icon, QMessageBox::Information);
    EXPECT_EQ(win.boxes[0].title, QStringLiteral("SFCエクスポート完了"));
    // value(i) gives an empty string past the end, so a message that is too short fails a
    // comparison instead of stopping the test program.
    const QStringList lines = win.boxes[0].text.split(QLatin1Char('\n'));
    EXPECT_EQ(lines.value(0), QStringLiteral("✅ SXF(P2Z) エクスポート完了: plan.p2z"));
    EXPECT_EQ(lines.value(2), QStringLiteral("縮尺: 1:50"));
    // The line spans 10000 × 5000, which at 1:50 is 200 × 100 mm on paper and so fits within 297 ×
    // 210.
    EXPECT_EQ(lines.value(3), QStringLiteral("用紙: A4 297×210mm 横"));
    EXPECT_EQ(lines.value(4), QStringLiteral("図形: 1 要素 / レイヤ: 1"));
    EXPECT_EQ(lines.last(), QStringLiteral("※ 座標系: 部分図実寸座標系 (v2)。Jw_cad 等で開いて位置・文字をご確認ください。"));
    // rfind with position 0 can match at the very start only, so this is a prefix test. The four
    // bytes open a ZIP local file header.
    EXPECT_EQ(win.read(QStringLiteral("plan.p2z")).rfind("PK\x03\x04", 0), 0u);

    win.boxes.clear();
    // Here the two disagree: the typed .p21 has to win over the SFC filter.
    win.run(QStringLiteral("plan.p21"), SFC_FILTER);
    EXPECT_NE(win.read(QStringLiteral("plan.p21")).find("SCADEC level2 AP202_mode"), std::string::npos);
    // The exact list also shows that no second extension was added, as in plan.p21.sfc, and that
    // the first export is still there.
    EXPECT_EQ(QDir(win.dir.path()).entryList(QDir::Files), (QStringList{"plan.p21", "plan.p2z"}));
}

TEST(SxfExportWindow, AutomaticSfcInPaperModeSaysSoAndAsksBeforeAnAddedExtensionOverwrites) {
    SxfWindow win;
    dxf::add_line(win.ms(), {0, 0, 0}, {10000, 5000, 0});
    answer_dialogs<SxfExportDialog>(*win.w, [](SxfExportDialog& d) {
        d.sfig_box()->setChecked(false);
        return QDialog::Accepted;
    });
    win.w->sxf_export().save_dialog_hook = [&win](const QString&, const QString& proposed, const QString&) {
        EXPECT_EQ(proposed, QStringLiteral("drawing.sfc"));
        // The path goes back without an extension, so the command itself has to add .sfc. That
        // makes the second export land on a file the save dialog was never asked about.
        return std::make_pair(win.dir.filePath("plan"), SFC_FILTER);
    };
    win.w->sxf_export().export_sfc();
    ASSERT_EQ(win.boxes.size(), 1u);
    const QStringList lines = win.boxes[0].text.split(QLatin1Char('\n'));
    EXPECT_EQ(lines.value(0), QStringLiteral("✅ SXF(SFC) エクスポート完了: plan.sfc"));
    // This test sets no drawing scale, hence the automatic mark. At 1:20 the line measures 500 ×
    // 250 mm on paper.
    EXPECT_EQ(lines.value(2), QStringLiteral("縮尺: 1:20 (自動)"));
    EXPECT_TRUE(lines.last().contains(QStringLiteral("用紙座標系 (v1)")));

    // the name typed without extension now meets plan.sfc: asked, and No keeps it
    const std::string before = win.read(QStringLiteral("plan.sfc"));
    win.boxes.clear();
    win.answer = QMessageBox::No;
    // Both hooks are still in place, so the same dialog answer and the same bare name come back.
    // The one box now expected is the question, with no result box after it.
    win.w->sxf_export().export_sfc();
    ASSERT_EQ(win.boxes.size(), 1u);
    EXPECT_EQ(win.boxes[0].text, QStringLiteral("plan.sfc は既にあります。\n上書きしますか？"));
    EXPECT_EQ(win.read(QStringLiteral("plan.sfc")), before);
}

TEST(SxfExportWindow, NothingToWriteShowsTheCriticalBoxAndWritesNothing) {
    SxfWindow win;
    // An image is the sole entity, so the drawing is not empty and yet holds nothing that can be
    // exported.
    dxf::add_image(win.ms(), "", {0, 0, 0}, {10, 10}, {100, 100});
    win.run(QStringLiteral("only_images.sfc"), SFC_FILTER);
    ASSERT_EQ(win.boxes.size(), 1u);
    EXPECT_EQ(win.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(win.boxes[0].title, QStringLiteral("SXFエクスポート失敗"));
    EXPECT_EQ(win.boxes[0].text, QStringLiteral("書き出せる図形がありません"));
    EXPECT_TRUE(QDir(win.dir.path()).isEmpty());
}

TEST(SxfExportWindow, MenuEntryIsEnabled) {
    SxfWindow win;
    EXPECT_TRUE(win.w->commands().built(CommandId::export_sfc));
    EXPECT_TRUE(not_built_reason(CommandId::export_sfc).isEmpty());
    int entries = 0;
    for (QAction* a : win.w->findChildren<QAction*>()) {
        if (a->text() != QStringLiteral("SXF(SFC/P21/P2Z) 形式でエクスポート...")) continue;
        ++entries;
        EXPECT_TRUE(a->isEnabled());
    }
    // Without this count the loop would pass when no action has that text. More than one may carry
    // it, and each one found must be enabled.
    EXPECT_GE(entries, 1);
}

} // namespace
