// The save in another DXF version from the window: the dialogs it asks, the
// status text with the backup note, the report box, and a source document
// that keeps its path, modified mark, title and history.
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QTabBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "app/documents/save_controller.h"
#include "app/documents/recent_files_controller.h"
#include "app/support/status_bar.h"
#include "documents_support.h"
#include "dxf/document/loader.h"
#include "dxf/entities/factories.h"
#include "dxf/errors.h"

using pelmio::MainWindow;
using namespace docs_test;

namespace {

struct VersionSaveWindow : SquareWindow {
    std::vector<std::pair<QString, QString>> dialogs; // (title, filter) of the save dialogs asked
    std::vector<QString> proposed;                   // the paths they proposed
    QString answer;                                  // what the save dialog answers
    std::optional<QString> entry = QStringLiteral("R2000");
    int version_dialogs = 0;
    VersionSaveWindow() {
        w->saving().save_dialog_hook = [this](const QString& title, const QString& path, const QString& filter) {
            dialogs.emplace_back(title, filter);
            proposed.push_back(path);
            return answer;
        };
        pelmio::fake_dialogs(*w).dialog = [this](QDialog& dialog) {
            // The version dialog: its list takes the entry that starts with `entry`.
            ++version_dialogs;
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("DXFバージョン指定で保存"));
            if (!entry) return static_cast<int>(QDialog::Rejected);
            auto* versions = dialog.findChild<QComboBox*>();
            const int at = versions ? versions->findText(*entry, Qt::MatchStartsWith) : -1;
            EXPECT_GE(at, 0) << "the list offers " << entry->toStdString();
            if (at < 0) return static_cast<int>(QDialog::Rejected);
            versions->setCurrentIndex(at);
            return static_cast<int>(QDialog::Accepted);
        };
    }
};

} // namespace

TEST(WindowSaveVersion, WithoutADrawingOnlyTheStatusSpeaks) {
    VersionSaveWindow win;
    win->saving().save_as_version();
    EXPECT_EQ(win.version_dialogs, 0);
    EXPECT_EQ(win->status_line()->currentMessage(), QStringLiteral("図面がありません"));
}

TEST(WindowSaveVersion, CancelInEitherDialogWritesNothing) {
    VersionSaveWindow win;
    win->new_document();
    win.entry.reset();
    win->saving().save_as_version();
    EXPECT_TRUE(win.dialogs.empty());
    win.entry = QStringLiteral("R12 (最小互換・一部図形非対応)");
    win.answer.clear();
    win->saving().save_as_version();
    ASSERT_EQ(win.dialogs.size(), 1u);
    EXPECT_EQ(win.dialogs[0].first, QStringLiteral("DXF R12 で保存"));
    EXPECT_EQ(win.dialogs[0].second, QStringLiteral("DXF Files (*.dxf)"));
    EXPECT_TRUE(QDir(win.dir.path()).entryList(QStringList{QStringLiteral("*.dxf")}).isEmpty());
    EXPECT_TRUE(win.boxes.seen.empty());
}

// The copy is proposed beside the drawing with the version in its name, so
// that the drawing itself is never what the dialog offers to replace.
TEST(WindowSaveVersion, TheDialogProposesTheDrawingsNameWithTheVersion) {
    VersionSaveWindow win;
    win->new_document();
    win->context()->set_filepath(win.dir.filePath("room.dxf").toStdString());
    win.answer.clear();
    win->saving().save_as_version();
    ASSERT_EQ(win.proposed.size(), 1u);
    EXPECT_EQ(win.proposed[0], win.dir.filePath("room_R2000.dxf"));
}

TEST(WindowSaveVersion, SavingOverAnOlderFileNamesTheBackupAndLeavesTheDocumentAsItWas) {
    VersionSaveWindow win;
    win->new_document();
    win.change();
    const QString title = win->document_tabs()->tabText(0);
    const auto path_before = win->context()->filepath();
    win.answer = win.dir.filePath("平面図.dxf");
    {
        QFile old(win.answer);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("older content");
    }
    win->saving().save_as_version();

    EXPECT_EQ(win->status_line()->currentMessage(),
              QStringLiteral("💾 平面図.dxf を DXF R2000 (AC1015) で保存しました — 前の内容は 平面図.dxf.bak に残しました"));
    EXPECT_TRUE(win.boxes.seen.empty()) << "nothing was dropped";
    EXPECT_TRUE(QFileInfo::exists(win.answer + ".bak"));
    auto back = pelmio::dxf::read_file(std::filesystem::u8path(win.answer.toStdString()));
    EXPECT_EQ(back->dxfversion(), pelmio::dxf::R2000);
    EXPECT_TRUE(win->context()->is_modified());
    EXPECT_EQ(win->context()->filepath(), path_before);
    EXPECT_EQ(win->document_tabs()->tabText(0), title);
    EXPECT_FALSE(win->recent_files().store().files().contains(QFileInfo(win.answer).absoluteFilePath()));
}

TEST(WindowSaveVersion, ForcedCopyFailuresAppearInTheWarningBox) {
    VersionSaveWindow win;
    win->new_document();
    win->document()->layers().add("壁");
    win.change();
    win->saving().version_save_steps.copy_tables = [](pelmio::dxf::Importer&, const pelmio::dxf::Document&,
                                             pelmio::dxf::Document&) { throw pelmio::dxf::DxfValueError("forced"); };
    win->saving().version_save_steps.copy_xdata = [](pelmio::TrackingImporter&, const pelmio::dxf::Document&,
                                            pelmio::dxf::Document&,
                                            const std::vector<pelmio::LayoutPair>&) -> pelmio::XDataCopy {
        return {0, 2};
    };
    win.entry = QStringLiteral("R2010 (推奨・既定)");
    win.answer = win.dir.filePath("forced.dxf");
    win->saving().save_as_version();

    ASSERT_EQ(win.boxes.seen.size(), 1u);
    EXPECT_EQ(win.boxes.seen[0].title, QStringLiteral("一部を保存できませんでした"));
    const QString text = win.boxes.seen[0].text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("DXF R2010 では、次のものを保存していません: ")));
    EXPECT_TRUE(text.contains(QStringLiteral("表の行（写せなかったもの）×")));
    EXPECT_TRUE(text.contains(QStringLiteral("拡張データ（写せなかったもの）×2")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("すべて残すには、ふつうの保存（上書き保存・名前を付けて保存）を使ってください。")));
    EXPECT_TRUE(QFileInfo::exists(win.answer));
    EXPECT_TRUE(win->context()->is_modified());
}

TEST(WindowSaveVersion, AFailedWriteShowsTheCriticalBoxAndKeepsTheTarget) {
    VersionSaveWindow win;
    win->new_document();
    win.answer = win.dir.filePath("missing_folder/x.dxf");
    win->saving().save_as_version();
    ASSERT_EQ(win.boxes.seen.size(), 1u);
    EXPECT_EQ(win.boxes.seen[0].title, QStringLiteral("バージョン指定保存エラー"));
    EXPECT_FALSE(QFileInfo::exists(win.answer));
}

TEST(WindowSaveVersion, AnR12CopyTellsWhichLayersItRenamed) {
    VersionSaveWindow win;
    win->new_document();
    win->document()->layers().add("Tschüss");
    win.entry = QStringLiteral("R12 (最小互換・一部図形非対応)");
    win.answer = win.dir.filePath("r12.dxf");
    win->saving().save_as_version();
    ASSERT_EQ(win.boxes.seen.size(), 1u);
    EXPECT_EQ(win.boxes.seen[0].title, QStringLiteral("レイヤ名を変えて保存しました"));
    EXPECT_EQ(win.boxes.seen[0].text,
              QStringLiteral("R12 のレイヤ名に使えない文字を「_」に変えて保存しました (1 個): Tschüss → Tsch_ss"));
    auto back = pelmio::dxf::read_file(std::filesystem::u8path(win.answer.toStdString()));
    EXPECT_TRUE(back->find_layer("Tsch_ss"));
    // The drawing keeps its name for the layer.
    EXPECT_TRUE(win->document()->find_layer("Tschüss"));
}

// A polyline and a construction line drawn into an R12 drawing are not left
// out of its file unsaid by the plain save: the polyline goes in as an R12
// polyline, and the line R12 cannot hold is named in the warning.
TEST(WindowSaveVersion, ThePlainSaveOfAnR12DrawingKeepsOrNamesNewerEntities) {
    VersionSaveWindow win;
    open_lines(win, 2);
    ASSERT_LT(win->document()->dxfversion(), pelmio::dxf::R2000);
    pelmio::dxf::BlockLayout& ms = win->document()->modelspace();
    pelmio::dxf::add_lwpolyline(ms, {{0, 0, 0, 0, 0}, {100, 0, 0, 0, 0}, {100, 50, 0, 0, 0}}, "xyseb", true);
    pelmio::dxf::add_xline(ms, {0, 0, 0}, {1, 0, 0});
    ASSERT_TRUE(win->saving().save_file());
    ASSERT_EQ(win.boxes.seen.size(), 1u);
    EXPECT_EQ(win.boxes.seen[0].title, QStringLiteral("一部を保存できませんでした"));
    EXPECT_TRUE(win.boxes.seen[0].text.contains(QStringLiteral("R12 の図形に置き換えて保存しました")))
        << win.boxes.seen[0].text.toStdString();
    auto back = pelmio::dxf::read_file(win->document()->filename());
    std::map<std::string, int> types;
    for (const pelmio::dxf::EntityPtr& e : back->modelspace()) ++types[e->dxftype()];
    EXPECT_EQ(types["LINE"], 2);
    EXPECT_EQ(types["POLYLINE"], 1);
    EXPECT_EQ(types["LWPOLYLINE"], 0);
    // The drawing in the window keeps what it holds.
    EXPECT_EQ(win->document()->modelspace().size(), 4u);
}

// An R12 drawing holding only what R12 can is written as it is, with no box.
TEST(WindowSaveVersion, ThePlainSaveOfAnR12DrawingOfR12EntitiesSaysNothing) {
    VersionSaveWindow win;
    open_lines(win, 2);
    pelmio::dxf::add_circle(win->document()->modelspace(), {0, 0, 0}, 5);
    ASSERT_TRUE(win->saving().save_file());
    EXPECT_TRUE(win.boxes.seen.empty());
    auto back = pelmio::dxf::read_file(win->document()->filename());
    EXPECT_EQ(back->modelspace().size(), 3u);
}
