// The main window's Save and Save As: the written file reads back, the
// second save leaves a ".bak", a refused save keeps the modified mark, and
// an untitled drawing asks for a name first.
#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>

#include "app/documents/save_controller.h"
#include "app/documents/recent_files_controller.h"
#include "app/support/status_bar.h"
#include "documents_support.h"
#include "core/commands/property_commands.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/entities/factories.h"
#include "dxf/io/tags.h"
#include "modules/io/dwg/dwg_discovery.h"
#include "modules/io/dwg/dwg_versions.h"

using pelmio::MainWindow;
using namespace docs_test;

namespace {

// Runs Save and Save As on a window whose dialogs are answered by the test, then reads the results
// back from a temporary folder. `SaveWindow` notes each save dialog and returns `answer`, where an
// empty one means Cancel. `fake_converter` puts a shell script in place of the DWG converter, and
// `TrueColorWindow` opens an R2000 file and gives it true colours in memory. The answers and the
// converter path are read during the save, so they must be set before it.
struct SaveWindow : SquareWindow {
    std::vector<QString> dialogs;   // titles of the save dialogs asked
    std::vector<QString> proposed;  // the paths they proposed
    QString answer;                 // what the save dialog answers
    SaveWindow() {
        // The hook reads `answer` when it is called, so a test can change it between two saves. It
        // also checks that DXF is the first filter offered and DWG the second.
        w->saving().save_dialog_hook = [this](const QString& title, const QString& path, const QString& filter) {
            dialogs.push_back(title);
            proposed.push_back(path);
            EXPECT_EQ(filter, QStringLiteral("DXF (*.dxf);;DWG (*.dwg)"));
            return answer;
        };
    }
};

/// An executable stand-in for the DWG converter running `script`.
QString fake_converter(const QTemporaryDir& dir, const char* script) {
    const QString path = dir.filePath("ODAFileConverter");
    // A second call replaces the script at the same path, so a window already pointed at it runs
    // the new one.
    QFile::remove(path);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(script);
    // The script must be written out and closed before it is started; a file still open for
    // writing may refuse to run.
    f.close();
    // Without the execute permission the script could not be started at all.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// Takes the output folder from argument 2, the format from 4 and the file name from 7. A name of
// plan.dxf loses its last suffix and becomes plan.dwg in that folder; for a format other than DWG
// nothing is written.
const char* const WRITES_A_DWG = "#!/bin/sh\nstem=${7%.*}\n[ \"$4\" = DWG ] && printf 'AC1027 DWG bytes' > \"$2/$stem.dwg\"\n";

} // namespace

TEST(WindowSave, SaveAsWritesADxfThatReadsBackAndUpdatesTitleAndRecent) {
    SaveWindow win;
    win->new_document();
    win.change();
    // A Japanese name shows that the path survives the way through QString, UTF-8 and the file
    // system.
    win.answer = win.dir.filePath("平面図.dxf");
    ASSERT_TRUE(win->saving().save_as());
    ASSERT_EQ(win.dialogs.size(), 1u);
    EXPECT_EQ(win.dialogs[0], QStringLiteral("名前を付けて保存"));
    EXPECT_TRUE(win.boxes.seen.empty());

    auto back = pelmio::dxf::read_file(std::filesystem::u8path(win.answer.toStdString()));
    ASSERT_TRUE(back);
    // Counts the lines read from disk: the one change made above must be there exactly once.
    int lines = 0;
    for (const auto& e : back->modelspace())
        if (e && e->dxftype() == "LINE") ++lines;
    EXPECT_EQ(lines, 1);

    // The context and the document each keep the path, and both have to follow the save.
    EXPECT_EQ(win->context()->filepath(), std::optional<std::string>(win.answer.toStdString()));
    EXPECT_EQ(win->document()->filename(), std::filesystem::u8path(win.answer.toStdString()));
    EXPECT_FALSE(win->context()->is_modified());
    EXPECT_EQ(win->document_tabs()->tabText(0), QStringLiteral("平面図.dxf"));
    // The recent list holds absolute paths, so the name is made absolute before the comparison.
    EXPECT_TRUE(win->recent_files().store().files().contains(QFileInfo(win.answer).absoluteFilePath()));
    EXPECT_EQ(win->status_line()->currentMessage(), QStringLiteral("保存完了: ") + win.answer);
}

TEST(WindowSave, ANameTypedWithoutSuffixIsSavedAsDxf) {
    SaveWindow win;
    win->new_document();
    win.change();
    win.answer = win.dir.filePath("plan");
    ASSERT_TRUE(win->saving().save_as());
    const QString written = win.dir.filePath("plan.dxf");
    EXPECT_TRUE(QFileInfo::exists(written));
    // The suffix has to be added before writing, not by a rename or a second file afterwards.
    EXPECT_FALSE(QFileInfo::exists(win.answer)) << "no file without its suffix";
    // The context must remember the completed name, or the next save would miss the file.
    EXPECT_EQ(win->context()->filepath(), std::optional<std::string>(written.toStdString()));
    // The next plain save writes the same file without asking again.
    win.change();
    ASSERT_TRUE(win->saving().save_file());
    EXPECT_EQ(win.dialogs.size(), 1u);
}

TEST(WindowSave, SecondSaveKeepsThePreviousContentAsBak) {
    SaveWindow win;
    win->new_document();
    win.answer = win.dir.filePath("plan.dxf");
    ASSERT_TRUE(win->saving().save_as());
    // ".bak" follows the full name: plan.dxf gives plan.dxf.bak.
    const QString bak = win.answer + QStringLiteral(".bak");
    // The first save has no earlier content to keep.
    EXPECT_FALSE(QFile::exists(bak));
    QFile first(win.answer);
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    // Read before the change, to compare with the backup byte for byte.
    const QByteArray before = first.readAll();
    first.close();

    win.change();
    ASSERT_TRUE(win->saving().save_file());
    EXPECT_EQ(win.dialogs.size(), 1u);  // a DXF with a path is saved without asking
    ASSERT_TRUE(QFile::exists(bak));
    QFile kept(bak);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), before);
    EXPECT_EQ(win->status_line()->currentMessage(),
              QStringLiteral("保存完了: ") + win.answer + QStringLiteral(" — 前の内容は plan.dxf.bak に残しました"));
}

TEST(WindowSave, ReadOnlyTargetShowsTheErrorAndKeepsTheModifiedMark) {
    SaveWindow win;
    win->new_document();
    win.answer = win.dir.filePath("locked.dxf");
    // The file must exist under the drawing's name before it is made read-only, so that the plain
    // save below goes to it without asking.
    ASSERT_TRUE(win->saving().save_as());
    QFile original(win.answer);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray before = original.readAll();
    original.close();
    // The file's own write permission marks it read-only, whoever runs the test.
    QFile::setPermissions(win.answer, QFileDevice::ReadOwner | QFileDevice::ReadUser);

    win.change();
    ASSERT_TRUE(win->context()->is_modified());
    EXPECT_FALSE(win->saving().save_file());
    ASSERT_EQ(win.boxes.seen.size(), 1u);
    EXPECT_EQ(win.boxes.seen[0].title, QStringLiteral("保存エラー"));
    EXPECT_TRUE(win.boxes.seen[0].text.startsWith(QStringLiteral("保存できませんでした:\n") + win.answer +
                                                  QStringLiteral("\n\n")));
    EXPECT_TRUE(win.boxes.seen[0].text.contains(QStringLiteral("読み取り専用")));
    // The edit is still unsaved, so the mark in the context and the star on the tab must both
    // stay.
    EXPECT_TRUE(win->context()->is_modified());
    EXPECT_TRUE(win->document_tabs()->tabText(0).endsWith(QStringLiteral(" *")));
    EXPECT_EQ(win->document()->filename(), std::filesystem::u8path(win.answer.toStdString()));
    // The refusal comes before the backup step, so no copy is left beside the file.
    EXPECT_FALSE(QFile::exists(win.answer + QStringLiteral(".bak")));
    // Opening the file again starts at its beginning, so all of it is compared with the bytes from
    // before.
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(original.readAll(), before);
}

TEST(WindowSave, SaveOnAnUntitledDrawingAsksForANameAndCancelSavesNothing) {
    SaveWindow win;
    win->new_document();
    // An empty path is what a cancelled dialog returns.
    win.answer.clear();
    EXPECT_FALSE(win->saving().save_file());
    ASSERT_EQ(win.dialogs.size(), 1u);
    EXPECT_FALSE(win->context()->filepath());
    // Cancelling is the user's choice and no error, so no box appears.
    EXPECT_TRUE(win.boxes.seen.empty());

    win.answer = win.dir.filePath("named.dxf");
    EXPECT_TRUE(win->saving().save_file());
    // The cancelled save left the drawing untitled, so this one had to ask again.
    EXPECT_EQ(win.dialogs.size(), 2u);
    EXPECT_TRUE(QFile::exists(win.answer));
}

TEST(WindowSave, DwgWithoutTheConverterWarnsAndSavesNothing) {
    // With a real converter present the save would succeed, and the warning could not be tested.
    if (pelmio::dwg_converters().has_oda()) GTEST_SKIP() << "ODA File Converter is installed";
    SaveWindow win;
    win->new_document();
    win.answer = win.dir.filePath("plan.dwg");
    EXPECT_FALSE(win->saving().save_as());
    ASSERT_EQ(win.boxes.seen.size(), 1u);
    EXPECT_EQ(win.boxes.seen[0].title, QStringLiteral("DWG出力"));
    // The reading converter cannot write DWG: the box says what writing needs.
    EXPECT_TRUE(win.boxes.seen[0].text.startsWith(QStringLiteral("DWG の書き出しには ODA File Converter")))
        << win.boxes.seen[0].text.toStdString();
    EXPECT_FALSE(QFile::exists(win.answer));
    // The drawing must not take the name of a file that was never written.
    EXPECT_FALSE(win->context()->filepath());
}

// Save As starts beside the drawing, under its name as DXF.
TEST(WindowSave, DrawingsNotFromDxfGoThroughSaveAs) {
    // Only the last suffix is exchanged, so plan.DXF.old gives plan.DXF.dxf.
    const std::pair<const char*, const char*> cases[] = {
        {"plan.dwg", "plan.dxf"}, {"plan.jww", "plan.dxf"}, {"plan.DXF.old", "plan.DXF.dxf"}};
    for (const auto& [name, proposed] : cases) {
        SaveWindow win;
        win->new_document();
        // Only the path is set; no such file lies on disk, and none is needed for the proposal.
        win->context()->set_filepath(win.dir.filePath(QString::fromLatin1(name)).toStdString());
        win.answer = win.dir.filePath("saved.dxf");
        EXPECT_TRUE(win->saving().save_file()) << name;
        // A plain save opens the dialog here, since writing DXF content under the old name would
        // spoil that file.
        ASSERT_EQ(win.dialogs.size(), 1u) << name;
        EXPECT_EQ(win.proposed[0], win.dir.filePath(QString::fromLatin1(proposed))) << name;
        // From here on the drawing belongs to the DXF and no longer to the file it came from.
        EXPECT_EQ(win->context()->filepath(), std::optional<std::string>(win.answer.toStdString())) << name;
    }
}

TEST(WindowSave, FileMenuHoldsSaveAndSaveAsWithTheirShortcuts) {
    SaveWindow win;
    std::map<QString, QString> shortcuts;
    // The search covers all nested children, and the key is the full text with its "&S". An action
    // that is missing reads as an empty shortcut and fails the checks below. Portable text spells
    // "Ctrl" alike on all platforms.
    for (QAction* action : win->findChildren<QAction*>())
        shortcuts[action->text()] = action->shortcut().toString(QKeySequence::PortableText);
    EXPECT_EQ(shortcuts[QStringLiteral("保存(&S)")], QStringLiteral("Ctrl+S"));
    EXPECT_EQ(shortcuts[QStringLiteral("名前を付けて保存")], QStringLiteral("Ctrl+Shift+S"));
}

TEST(WindowSave, DwgSaveAsGoesThroughTheConverterAndNamesTheVersion) {
    SaveWindow win;
    // The override sends the save to the script, so the test needs no installed converter.
    win->saving().odafc_override = fake_converter(win.dir, WRITES_A_DWG).toStdString();
    win->new_document();
    win.change();
    win.answer = win.dir.filePath("plan.dwg");
    // On failure the text of the first box is printed, as it tells why the save was refused.
    ASSERT_TRUE(win->saving().save_as()) << (win.boxes.seen.empty() ? QString() : win.boxes.seen[0].text).toStdString();
    QFile written(win.answer);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // These are the script's bytes, so the file did come from the converter.
    EXPECT_EQ(written.readAll(), QByteArray("AC1027 DWG bytes"));
    EXPECT_EQ(win->context()->filepath(), std::optional<std::string>(win.answer.toStdString()));
    EXPECT_FALSE(win->context()->is_modified());
    EXPECT_TRUE(win->document()->filename().empty());  // the temporary DXF is not remembered
    EXPECT_EQ(win->status_line()->currentMessage(), QStringLiteral("保存完了: ") + win.answer + QStringLiteral(" (DWG・") +
                                                 QString::fromStdString(pelmio::version_label("AC1027")) +
                                                 QStringLiteral(" 形式)"));

    // A converter that writes nothing: the error box, the DWG as it was.
    fake_converter(win.dir, "#!/bin/sh\nexit 1\n");
    win.change();
    EXPECT_FALSE(win->saving().save_as());
    // The successful save showed no box, so the one counted here belongs to the failure.
    ASSERT_EQ(win.boxes.seen.size(), 1u);
    EXPECT_EQ(win.boxes.seen[0].title, QStringLiteral("保存エラー"));
    EXPECT_TRUE(win->context()->is_modified());
    // The file is still open from the first check, so the position goes back to the start before
    // reading again.
    ASSERT_TRUE(written.seek(0));
    EXPECT_EQ(written.readAll(), QByteArray("AC1027 DWG bytes"));
}

TEST(WindowSave, ADwgWhoseDrawingCannotBeWrittenKeepsTheDrawingsOwnName) {
    SaveWindow win;
    win->saving().odafc_override = fake_converter(win.dir, WRITES_A_DWG).toStdString();
    win->new_document();
    win.change();
    // A pointer at no object: the write check of the test run refuses the DXF for the converter.
    win->document()->modelspace()[0]->set_xdata("ACAD", {pelmio::dxf::Tag(1005, "FFFF")});
    win.answer = win.dir.filePath("plan.dwg");
    // Keeps the complaint of the failed write out of the test output.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(win->saving().save_as());
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(win.boxes.seen.size(), 1u);
    EXPECT_EQ(win.boxes.seen[0].title, QStringLiteral("保存エラー"));
    // The temporary DXF for the converter must not stay behind as the drawing's name when the save
    // fails midway.
    EXPECT_TRUE(win->document()->filename().empty()) << win->document()->filename();
    EXPECT_FALSE(win->context()->filepath());
    EXPECT_TRUE(win->context()->is_modified());
    EXPECT_FALSE(QFile::exists(win.answer));
}

namespace {

/// An R2000 drawing with one LINE and the layer "WALL", opened in the window,
/// whose line and layer then get true colours by an edit.
struct TrueColorWindow : SaveWindow {
    QString path;
    TrueColorWindow() {
        // The file is written first and then opened in the window, so the drawing has a path and a
        // plain save asks for no name.
        path = dir.filePath("r2000.dxf");
        auto doc = pelmio::dxf::new_document(pelmio::dxf::R2000);
        doc->layers().add("WALL");
        pelmio::dxf::add_line(doc->modelspace(), {0, 0, 0}, {10, 0, 0}, {{"layer", std::string("WALL")}});
        pelmio::dxf::saveas(*doc, std::filesystem::u8path(path.toStdString()));
        w->opening().open_path_sync(path);
        pelmio::DocumentContext* ctx = w->context();
        // Set after the open, so the colours exist in memory only and the file on disk has none
        // yet.
        line()->set("true_color", std::int64_t{0xFF0000});
        ctx->doc()->find_layer("WALL")->set("true_color", std::int64_t{0x00FF00});
        // The values are set directly and not by a command, so the drawing has to be marked as
        // modified by hand.
        ctx->mark_unsaved();
    }
    // Looks the line up anew at each call; the drawing must hold at least one entity.
    pelmio::dxf::EntityPtr line() const { return *w->document()->modelspace().begin(); }
    // Reads the file from disk each time, so it shows what was saved and not what is in memory.
    std::unique_ptr<pelmio::dxf::Document> written() const {
        return pelmio::dxf::read_file(std::filesystem::u8path(path.toStdString()));
    }
};

pelmio::dxf::EntityPtr first_entity(const pelmio::dxf::Document& doc) { return *doc.modelspace().begin(); }

} // namespace

TEST(WindowSave, TrueColoursBeforeR2004AskAndCancelWritesNothing) {
    TrueColorWindow win;
    QFile before(win.path);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    // The bytes from before the question, to show that Cancel leaves the file alone.
    const QByteArray bytes = before.readAll();
    before.close();
    win.boxes.answer = QMessageBox::Cancel;
    EXPECT_FALSE(win->saving().save_file());
    ASSERT_EQ(win.boxes.seen.size(), 1u);
    EXPECT_EQ(win.boxes.seen[0].title, QStringLiteral("RGB の色の保存"));
    // The box counts entities and layers apart: one line and the layer WALL.
    EXPECT_TRUE(win.boxes.seen[0].text.contains(QStringLiteral("図形 1 個・レイヤ 1 個")));
    EXPECT_EQ(win.boxes.seen[0].buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    QFile after(win.path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), bytes);
    EXPECT_TRUE(win->context()->is_modified());
    // Save As to a DXF asks the same.
    win.answer = win.dir.filePath("copy.dxf");
    EXPECT_FALSE(win->saving().save_as());
    // The answer is still Cancel, so the second box ends Save As too, before the copy is created.
    EXPECT_EQ(win.boxes.seen.size(), 2u);
    EXPECT_FALSE(QFile::exists(win.answer));
}

TEST(WindowSave, KeepingTrueColoursSavesAsR2004FromThenOn) {
    TrueColorWindow win;
    // Yes keeps the colours, which calls for a newer format: R2000 has no place for them, R2004
    // has.
    win.boxes.answer = QMessageBox::Yes;
    ASSERT_TRUE(win->saving().save_file());
    ASSERT_EQ(win.boxes.seen.size(), 1u);
    auto back = win.written();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->dxfversion(), pelmio::dxf::R2004);
    EXPECT_EQ(first_entity(*back)->get("true_color"), pelmio::dxf::DxfValue(std::int64_t{0xFF0000}));
    EXPECT_EQ(back->find_layer("WALL")->get("true_color"), pelmio::dxf::DxfValue(std::int64_t{0x00FF00}));
    EXPECT_FALSE(win->context()->is_modified());
    EXPECT_TRUE(win->status_line()->currentMessage().startsWith(QStringLiteral("保存完了: ") + win.path +
                                                         QStringLiteral(" (DXF R2004 形式・RGB の色をそのまま保存)")))
        << win->status_line()->currentMessage().toStdString();
    // The drawing in memory is untouched; the next save keeps the choice without asking.
    EXPECT_EQ(win.line()->get("true_color"), pelmio::dxf::DxfValue(std::int64_t{0xFF0000}));
    // A new colour, so the second file can be told from the first: blue in it proves that it was
    // written again.
    win.line()->set("true_color", std::int64_t{0x0000FF});
    win->context()->mark_unsaved();
    ASSERT_TRUE(win->saving().save_file());
    // Still the one box from the first save.
    EXPECT_EQ(win.boxes.seen.size(), 1u);
    back = win.written();
    EXPECT_EQ(back->dxfversion(), pelmio::dxf::R2004);
    EXPECT_EQ(first_entity(*back)->get("true_color"), pelmio::dxf::DxfValue(std::int64_t{0x0000FF}));
}

TEST(WindowSave, NearestColourNumbersReplaceTrueColoursAsAnUndoableStep) {
    TrueColorWindow win;
    // No keeps the old format and gives up the exact colours.
    win.boxes.answer = QMessageBox::No;
    ASSERT_TRUE(win->saving().save_file());
    ASSERT_EQ(win.boxes.seen.size(), 1u);
    auto back = win.written();
    ASSERT_TRUE(back);
    // The version is unchanged; only the colours were adapted to it.
    EXPECT_EQ(back->dxfversion(), pelmio::dxf::R2000);
    // Pure red and green are colour numbers 1 and 3.
    EXPECT_EQ(first_entity(*back)->get("color"), pelmio::dxf::DxfValue(std::int64_t{1}));
    EXPECT_EQ(back->find_layer("WALL")->get("color"), pelmio::dxf::DxfValue(std::int64_t{3}));
    EXPECT_TRUE(win->status_line()->currentMessage().contains(
        QStringLiteral("RGB の色 図形 1 個・レイヤ 1 個 を近い色番号にしました")))
        << win->status_line()->currentMessage().toStdString();
    EXPECT_FALSE(win->context()->is_modified());
    // What the file holds is what the drawing now holds; nothing to ask on the next save.
    EXPECT_FALSE(win.line()->get("true_color"));
    ASSERT_TRUE(win->saving().save_file());
    EXPECT_EQ(win.boxes.seen.size(), 1u);
    // Undo brings the true colours back, and the next save asks again.
    win->context()->cmd_history.undo();
    EXPECT_EQ(win.line()->get("true_color"), pelmio::dxf::DxfValue(std::int64_t{0xFF0000}));
    EXPECT_EQ(win->document()->find_layer("WALL")->get("true_color"), pelmio::dxf::DxfValue(std::int64_t{0x00FF00}));
    win.boxes.answer = QMessageBox::Cancel;
    EXPECT_FALSE(win->saving().save_file());
    // One box from the first save and one after the undo; the save between them asked nothing.
    EXPECT_EQ(win.boxes.seen.size(), 2u);
}

TEST(WindowSave, ADrawingWithoutTrueColoursIsSavedWithoutTheQuestion) {
    TrueColorWindow win;
    // Both the line and the layer must lose their colour, since either alone would bring up the
    // question.
    win.line()->discard("true_color");
    win->document()->find_layer("WALL")->discard("true_color");
    ASSERT_TRUE(win->saving().save_file());
    EXPECT_TRUE(win.boxes.seen.empty());
    // Without true colours there is no reason to raise the version.
    EXPECT_EQ(win.written()->dxfversion(), pelmio::dxf::R2000);
}
