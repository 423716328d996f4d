// The batch print dialog and the window's side: rows from files, folders and
// open tabs, the proposed PDF name, the remembered choices, a run into one
// PDF from the typed command, and the open tabs' own layers.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include "app/layers/layer_panel_controller.h"
#include "app/printing/batch_print_controller.h"
#include "app/printing/batch_print_dialog.h"
#include "app/scene/scene_request.h"
#include "app/support/number_fields.h"
#include "core/base/settings.h"
#include "dxf/document/writer.h"
#include "dxf/entities/factories.h"
#include "dxf/named/table_rows.h"
#include "input_support.h"
#include "modules/pdf/pdf_pages/pdf_pages.h"
#include "tools_support.h"

using namespace pelmio;
namespace bp = pelmio::batch_print;

namespace batch_print_test {

/// Clears the batch and single print keys the dialog reads, before and after.
struct CleanBatchSettings {
    // Clearing at both ends keeps values left by an earlier test or run out of this one, and this
    // one's out of the next, also when an assertion ends the test early.
    CleanBatchSettings() { clear(); }
    ~CleanBatchSettings() { clear(); }
    static void clear() {
        // QSettings::remove on a group name drops all keys below it, so batch_print goes as a
        // whole. The print keys are named singly because other settings under print/ have to stay.
        QSettings s(SETTINGS_ORGANISATION, SETTINGS_APPLICATION);
        s.remove(QStringLiteral("batch_print"));
        for (const char* key : {"print/margin_mm", "print/pen_width_table", "print/pen_width_enabled", "print/color_mode"})
            s.remove(key);
    }
};

// Saves a drawing with one line and returns its full path. The name goes through UTF-8 into a
// u8string because a std::filesystem::path built from a plain char string is read in the local
// code page on Windows, which would garble names such as 図面2.dxf.
QString write_drawing(const QDir& dir, const QString& name) {
    auto doc = dxf::new_document(dxf::R2010);
    dxf::add_line(doc->modelspace(), {0, 0}, {4000, 2000});
    const std::string path = dir.filePath(name).toStdString();
    dxf::saveas(*doc, std::filesystem::path(std::u8string(path.begin(), path.end())));
    return dir.filePath(name);
}

// A dialog with its file system, boxes and settings under the test's control. The member order
// matters: destruction runs backwards, so the dialog goes first, while the host, folder and boxes
// it was given still exist, and the settings are cleared last, after anything the dialog may have
// stored.
struct DialogFixture {
    CleanBatchSettings clean;
    docs_test::Boxes boxes;
    QTemporaryDir dir;
    FakeDialogHost host{nullptr};
    std::unique_ptr<BatchPrintDialog> dialog;
    /// `stored` writes remembered choices after the clean-up, before the dialog reads them.
    explicit DialogFixture(const std::function<void(const QDir&)>& stored = {}) {
        // This has to come after the member clean, which would wipe the values, and before the
        // dialog is made, which reads them in its constructor.
        if (stored) stored(QDir(dir.path()));
        host.box = boxes.hook();
        dialog = std::make_unique<BatchPrintDialog>(nullptr, host, nullptr, BatchPrintDialog::OpenDrawings{});
        // With no worker thread, a click on 実行 returns when the run is over, so the tests can
        // check the result on the next line.
        dialog->threaded = false;
        dialog->result_hook = [](const bp::BatchResult&) {};
    }
};

} // namespace batch_print_test

using namespace batch_print_test;

// Adds one drawing by file and then its whole folder, to show that a drawing already listed is
// skipped and counted in the note.
TEST(BatchPrintDialog, FilesAndTheirFolderAddEachDrawingOnce) {
    DialogFixture f;
    const QDir dir(f.dir.path());
    const QString a = write_drawing(dir, QStringLiteral("図面2.dxf"));
    write_drawing(dir, QStringLiteral("図面10.dxf"));
    // memo.txt is never written to disk; the note still counts it as a file of another type, so
    // one unsuitable name does not hold up the drawing chosen with it.
    f.dialog->open_files_hook = [&](const QString&) { return QStringList{a, dir.filePath(QStringLiteral("memo.txt"))}; };
    f.dialog->button(QStringLiteral("ファイルを追加..."))->click();
    EXPECT_EQ(f.dialog->items().size(), 1u);
    EXPECT_EQ(f.dialog->note_label()->text(),
              QStringLiteral("1 枚\u3000（1 枚を足しました・DXF・DWG・JWW でないファイル 1 個は足していません）"));
    f.dialog->folder_hook = [&](const QString&, const QString& start) {
        EXPECT_EQ(start, dir.path());  // the last folder files came from
        return dir.path();
    };
    // The folder now holds 図面2 and 図面10. 図面2 is in the list already, so one is added and one is
    // reported as a duplicate.
    f.dialog->button(QStringLiteral("フォルダから追加..."))->click();
    ASSERT_EQ(f.dialog->items().size(), 2u);
    // The new drawing goes behind the earlier one, at index 1.
    EXPECT_EQ(f.dialog->items()[1].name(), "図面10.dxf");
    EXPECT_EQ(f.dialog->note_label()->text(), QStringLiteral("2 枚\u3000（1 枚を足しました・すでに一覧にある 1 枚は足していません）"));
    // Rows are numbered from 1 for the user, while item() counts from 0.
    EXPECT_TRUE(f.dialog->list()->item(0)->text().startsWith(QStringLiteral("1.  図面2.dxf\u3000—\u3000")));
}

TEST(BatchPrintDialog, AFolderWithDrawingsOnlyBelowExplains) {
    DialogFixture f;
    QDir dir(f.dir.path());
    dir.mkpath(QStringLiteral("sub"));
    // The one drawing lies a level below the chosen folder, which is not searched, so the list
    // stays empty and a box explains why.
    write_drawing(QDir(dir.filePath(QStringLiteral("sub"))), QStringLiteral("a.dxf"));
    f.dialog->folder_hook = [&](const QString&, const QString&) { return dir.path(); };
    f.dialog->button(QStringLiteral("フォルダから追加..."))->click();
    EXPECT_TRUE(f.dialog->items().empty());
    ASSERT_EQ(f.boxes.seen.size(), 1u);
    // The start and end of the text are compared and the middle is left free.
    EXPECT_TRUE(f.boxes.seen[0].text.startsWith(QStringLiteral("このフォルダの直下に DXF・DWG・JWW はありませんでした。")));
    EXPECT_TRUE(f.boxes.seen[0].text.endsWith(QStringLiteral("下のフォルダの中は見ません。図面のあるフォルダを選んでください。")));
}

TEST(BatchPrintDialog, ProposedNameAndTypedNameGetThePdfExtension) {
    // The output folder has to be stored before the dialog exists, since the proposed path is
    // built from it.
    DialogFixture g([](const QDir& dir) { set_setting(QStringLiteral("batch_print/last_out_dir"), dir.path()); });
    const QDir dir(g.dir.path());
    g.dialog->add_paths({write_drawing(dir, QStringLiteral("図面10.dxf"))});
    QStringList proposed;
    // The hook stands in for the save dialog: it records the proposal and answers with a name that
    // has no extension, as a user may type it.
    g.dialog->save_pdf_hook = [&](const QString& p) {
        proposed << p;
        return dir.filePath(QStringLiteral("out"));
    };
    // The file in the way is out.pdf, not out. The overwrite question can come up only if the
    // extension is added before the check for an existing file.
    QFile existing(dir.filePath(QStringLiteral("out.pdf")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("older");
    existing.close();
    // Answering No has to stop before anything is printed, which shows as a last_result() that is
    // still empty.
    g.boxes.answer = QMessageBox::No;
    g.dialog->button(QStringLiteral("実行"))->click();
    ASSERT_EQ(proposed.size(), 1);
    // With one drawing in the list the proposal is its base name plus _まとめ.pdf, in the remembered
    // folder.
    EXPECT_EQ(proposed[0], dir.filePath(QStringLiteral("図面10_まとめ.pdf")));
    ASSERT_EQ(g.boxes.seen.size(), 1u);
    EXPECT_EQ(g.boxes.seen[0].text, QStringLiteral("out.pdf は既にあります。\n上書きしますか？"));
    EXPECT_FALSE(g.dialog->last_result());

    g.boxes.answer = QMessageBox::Yes;
    g.dialog->button(QStringLiteral("実行"))->click();
    ASSERT_TRUE(g.dialog->last_result());
    EXPECT_TRUE(g.dialog->last_result()->ok());
    // One page can be counted only if the five bytes of text in out.pdf gave way to a real PDF.
    EXPECT_EQ(pdf_pages::page_count(dir.filePath(QStringLiteral("out.pdf")).toStdString()), 1);
}

TEST(BatchPrintDialog, RememberedChoicesFallBackOneByOne) {
    CleanBatchSettings clean;
    // The batch margin is no number, so the margin of the single print, 7.5, takes its place.
    set_setting(QStringLiteral("batch_print/margin_mm"), QStringLiteral("wide"));
    set_setting(QStringLiteral("print/margin_mm"), 7.5);
    // This value is valid and has to survive next to the bad ones: a choice that cannot be used
    // must not reset the rest.
    set_setting(QStringLiteral("batch_print/output"), QStringLiteral("per_file_pdf"));
    // B4 is not accepted and the paper becomes A3.
    set_setting(QStringLiteral("batch_print/paper"), QStringLiteral("B4"));
    // Qt converts "inf" to a double without an error, so testing for a number is not enough; the
    // value must also be finite. The scale falls back to 100.
    set_setting(QStringLiteral("batch_print/denom"), QStringLiteral("inf"));
    set_setting(QStringLiteral("batch_print/use_pen_table"), true);
    FakeDialogHost host{nullptr};
    BatchPrintDialog d(nullptr, host, nullptr, {});
    const bp::BatchSettings s = d.settings();
    EXPECT_DOUBLE_EQ(s.margin_mm, 7.5);
    EXPECT_EQ(s.output, "per_file_pdf");
    EXPECT_EQ(s.paper, "A3");
    EXPECT_DOUBLE_EQ(s.denom, 100.0);
    // No pen table: the box is off and disabled, and the stored choice stays.
    EXPECT_FALSE(d.pen_table_box()->isEnabled());
    EXPECT_FALSE(d.pen_table_box()->isChecked());
    EXPECT_FALSE(s.pen_widths_mm);
    // Closing stores the choices: the margin is now 7.5 instead of "wide". The unticked pen table
    // box is not written back as false, because it is off for want of a table and not by the
    // user's choice.
    d.button(QStringLiteral("閉じる"))->click();
    EXPECT_TRUE(setting_bool(QStringLiteral("batch_print/use_pen_table"), false));
    EXPECT_EQ(setting_value(QStringLiteral("batch_print/margin_mm")).toDouble(), 7.5);
}

// Runs the whole path from the typed command to the finished PDF, with three files and the open
// tab in one list.
TEST(BatchPrintWindow, PublishPrintsFilesAndAnOpenTabIntoOnePdf) {
    CleanBatchSettings clean;
    tools_test::ToolWindow win;
    win->scene().scene_builder = default_scene_builder();
    const QDir dir(win.dir.path());
    // The open tab has a layer unticked in its panel; it prints without it.
    win.doc().layers().add("家具");
    dxf::add_line(win.doc().modelspace(), {0, 0}, {1000, 500});
    dxf::add_line(win.doc().modelspace(), {0, 0}, {500, 1000}, {{"layer", std::string("家具")}});
    win->scene().render_and_show(true);
    win->layer_panel().set_layer_checked("家具", false);
    // What the tab shows is handed to printing as a set of layer names: 家具 is missing from it
    // after the untick, and layer 0 is still there.
    const std::optional<ShownLayers> shown = win->batch_print().shown_layers_of_ctx(*win->context());
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->contains("家具"));
    EXPECT_TRUE(shown->contains("0"));

    QStringList files;
    for (const char* name : {"a.dxf", "b.dxf", "c.dxf"}) files << write_drawing(dir, QString::fromUtf8(name));
    const QString out = dir.filePath(QStringLiteral("all.pdf"));
    // The result is copied out by the hook, since the dialog is at hand only inside dialog_hook.
    std::optional<bp::BatchResult> result;
    // The callback plays the user's whole session. The hooks are set before the clicks, because a
    // click asks for its files or its PDF name at once.
    win->batch_print().dialog_hook = [&](BatchPrintDialog& d) {
        d.threaded = false;
        d.open_files_hook = [&](const QString&) { return files; };
        d.save_pdf_hook = [&](const QString&) { return out; };
        d.result_hook = [&](const bp::BatchResult& r) { result = r; };
        d.button(QStringLiteral("ファイルを追加..."))->click();
        d.button(QStringLiteral("開いている図面を追加"))->click();
        d.button(QStringLiteral("実行"))->click();
    };
    // Stands in for showing the dialog modally: it returns the dialog's present result at once, so
    // the test does not wait for a user.
    fake_dialogs(*win.w).dialog = [](QDialog& dialog) { return dialog.result(); };
    input_test::type_into(win->command_bar().edit(), QStringLiteral("RENZOKU"));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->ok()) << result->report_text();
    // Three files and the open tab make four, with one page for each in the PDF.
    EXPECT_EQ(result->done.size(), 4u);
    EXPECT_EQ(pdf_pages::page_count(out.toStdString()), 4);
    EXPECT_TRUE(win.message().startsWith(QStringLiteral("連続印刷: 4 枚のうち 4 枚を PDF にしました")));
    EXPECT_TRUE(win->commands().built(CommandId::show_batch_print_dialog));
}

// Presses Esc twice, during a run and after it, to show that the same key first cancels and later
// closes.
TEST(BatchPrintDialog, EscDuringARunCancelsAndKeepsTheDialogOpen) {
    DialogFixture f;
    const QDir dir(f.dir.path());
    f.dialog->add_paths({write_drawing(dir, QStringLiteral("a.dxf")), write_drawing(dir, QStringLiteral("b.dxf"))});
    // Counts the finished signal, which QDialog sends when it closes, so both a wrong close and a
    // double one would show.
    int closed = 0;
    QObject::connect(f.dialog.get(), &QDialog::finished, [&closed] { ++closed; });
    // Esc arrives while the run pumps the window's events.
    QTimer::singleShot(0, f.dialog.get(), [&f] {
        // These checks run inside run_batch(). The timer was queued before the call, so it fires
        // when the run first processes events, and 閉じる has to be disabled by then.
        EXPECT_TRUE(f.dialog->running());
        EXPECT_FALSE(f.dialog->button(QStringLiteral("閉じる"))->isEnabled());
        QTest::keyClick(f.dialog.get(), Qt::Key_Escape);
    });
    const auto result = f.dialog->run_batch(std::nullopt, dir.filePath(QStringLiteral("out.pdf")).toStdString(), {});
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->cancelled);
    // Esc arrives before the first drawing is done, so both files are listed as not run and the
    // label reads 0 of 2 with 2 left.
    EXPECT_EQ(result->not_run, (std::vector<std::string>{"a.dxf", "b.dxf"}));
    EXPECT_EQ(closed, 0) << "Esc during the run only cancels";
    EXPECT_TRUE(f.dialog->button(QStringLiteral("閉じる"))->isEnabled());
    EXPECT_EQ(f.dialog->progress_label()->text(), QStringLiteral("2 枚のうち 0 枚を PDF にしました・中止（残り 2 枚は出していません）"));
    // Idle again, Esc closes it.
    QTest::keyClick(f.dialog.get(), Qt::Key_Escape);
    EXPECT_EQ(closed, 1);
}
