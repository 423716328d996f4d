// Templates from the window: a drawing written as a template keeps its own
// path, modified mark and title; the name dialog asks again for names that
// cannot be used; a template opens as a new untitled drawing with its
// images found; the picker lists, opens and deletes.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>

#include "app/documents/open_controller.h"
#include "app/documents/template_picker.h"
#include "app/documents/templates_controller.h"
#include "app/support/status_bar.h"
#include "documents_support.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/named/images.h"
#include "modules/io/files/file_steps.h"

using pelmio::MainWindow;
using pelmio::TemplatePickerDialog;
using namespace docs_test;
namespace fs = std::filesystem;
namespace dxf = pelmio::dxf;

namespace {

// The save flow gives this one title to its name refusal, its overwrite question and its failure
// box, so the tests tell them apart by text.
const QString SAVE_TITLE = QStringLiteral("今の図面をテンプレートとして保存");

/// A window whose template folder is `templates` below its own temporary
/// folder (not created), answering the name dialog from a queue.
struct TemplateWindow : SquareWindow {
    // A path and nothing more. Tests that need files in it go through touch or
    // write_drawing_with_image, which make the folder on the way.
    QString templates;
    // The variable's value from before this window, put back by the destructor so that one test's
    // folder does not leak into the next.
    QByteArray before;
    // Answers in the order they are given. A std::nullopt entry cancels the dialog at that point.
    std::deque<std::optional<QString>> names;
    // The text each name dialog was opened with. One entry is added per asking, so the size also
    // counts the askings.
    std::vector<QString> proposed;
    // The base is built first, so dir exists when templates is derived from it. The initialisers
    // run before the body, so before still reads the outside value. Unlike the recent-files
    // variable, which window_in clears again at once, this one stays set for the window's whole
    // life.
    TemplateWindow() : templates(dir.filePath(QStringLiteral("templates"))), before(qgetenv("PELMIO_TEMPLATE_DIR")) {
        qputenv("PELMIO_TEMPLATE_DIR", templates.toUtf8());
        // The hook holds this, so the object must stay where it was built.
        pelmio::fake_dialogs(*w).input = [this](const QString&, const QString&, const QString& shown,
                                                bool) -> std::optional<QString> {
            proposed.push_back(shown);
            // An empty queue counts as a cancel. A save that asks again after a refused name
            // therefore ends, instead of looping when a test queued too few answers.
            if (names.empty()) return std::nullopt;
            std::optional<QString> next = names.front();
            names.pop_front();
            return next;
        };
    }
    // This body runs before the base destroys the window, so the variable is already restored
    // while the window closes.
    ~TemplateWindow() {
        // qgetenv gives an empty array for an unset variable as well as for an empty one, so both
        // end up unset.
        if (before.isEmpty()) qunsetenv("PELMIO_TEMPLATE_DIR");
        else qputenv("PELMIO_TEMPLATE_DIR", before);
    }
    QString in_templates(const QString& file) const { return QDir(templates).filePath(file); }
    /// A saved drawing at `file` below the temporary folder, then changed.
    void open_changed_drawing(const QString& file) {
        // The order matters: the drawing is saved with one line, opened from disk so that it has a
        // path, and then given a second line by change(). Memory holds two entities while the file
        // holds one, which lets a test see which of them a template was written from.
        auto doc = dxf::new_document(dxf::R2010);
        dxf::add_line(doc->modelspace(), {0, 0, 0}, {1, 1, 0});
        const QString path = dir.filePath(file);
        // The file may lie in a subfolder such as work/, which has to exist before saving.
        QDir().mkpath(QFileInfo(path).absolutePath());
        dxf::saveas(*doc, pelmio::path_from_utf8(path.toStdString()));
        w->opening().open_path_sync(path);
        change();
    }
};

// QString::toStdString gives UTF-8. A std::filesystem::path built straight from such a string
// would read it in the system's narrow encoding on Windows and spoil the Japanese names.
fs::path fs_path(const QString& path) { return pelmio::path_from_utf8(path.toStdString()); }

// Makes a file that exists but is no drawing, whatever its ending says. Its three known bytes also
// serve as a mark: a test that still reads them knows the file was not overwritten. Earlier
// content is truncated.
void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("png");
}

/// A drawing at `path` with one LINE and one IMAGE whose file is stored as `stored`.
void write_drawing_with_image(const QString& path, const std::string& stored) {
    // The line and the image make two entities, the count that the status text after opening
    // reports.
    auto doc = dxf::new_document(dxf::R2010);
    dxf::add_line(doc->modelspace(), {0, 0, 0}, {10, 0, 0});
    // The name goes in as given, so a caller can store a relative one with backslashes. The
    // definition must exist first, because the image entity refers to it.
    const dxf::ImageDefPtr def = dxf::add_image_def(*doc, stored, {40, 30}, "photo");
    dxf::add_image(doc->modelspace(), def, {0, 0, 0}, {40, 30});
    QDir().mkpath(QFileInfo(path).absolutePath());
    dxf::saveas(*doc, fs_path(path));
}

std::string first_image_name(const dxf::Document& doc) {
    const auto defs = dxf::image_defs(doc);
    // The placeholder makes a drawing without image definitions fail a comparison with readable
    // text, where front() on an empty list would be undefined.
    return defs.empty() ? std::string("(none)") : defs.front().second->filename();
}

// A file that cannot be opened reads as empty, which differs from the mark written by touch.
QByteArray bytes_of(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

} // namespace

// Takes the tab text, title, path, library file name and undo depth after the change, saves a
// template, and compares each of them again.
TEST(WindowTemplates, SavingATemplateLeavesTheDrawingModifiedAndItsTitleUnchanged) {
    TemplateWindow win;
    win.open_changed_drawing(QStringLiteral("work/平面.dxf"));
    ASSERT_TRUE(win->context()->is_modified());
    const QString tab = win->document_tabs()->tabText(0);
    const QString title = win->windowTitle();
    const std::optional<std::string> path = win->context()->filepath();
    // The document carries a file name of its own besides the context's path. Both must still
    // point at the drawing after the template is written.
    const fs::path library_name = win->document()->filename();
    const std::size_t undo_steps = win->context()->cmd_history.undo_stack().size();

    // Blanks around the name and a typed .DXF ending are dropped before the ending is added: "
    // 平面図 A3.DXF " becomes "平面図 A3.dxf".
    win.names = {QStringLiteral("  平面図 A3.DXF ")};
    ASSERT_TRUE(win->templates().save_as_template());
    ASSERT_EQ(win.proposed.size(), 1u);
    // The proposal is the drawing's file name without folder and ending: work/平面.dxf gives 平面.
    EXPECT_EQ(win.proposed[0], QStringLiteral("平面"));
    EXPECT_TRUE(win.boxes.seen.empty());

    const QString written = win.in_templates(QStringLiteral("平面図 A3.dxf"));
    ASSERT_TRUE(QFile::exists(written));
    // The interim file beside the target must be gone once the save has succeeded.
    EXPECT_FALSE(QFile::exists(written + QStringLiteral(".saving")));
    auto back = dxf::read_file(fs_path(written));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->modelspace().size(), 2u);  // the saved line and the change

    EXPECT_TRUE(win->context()->is_modified());
    EXPECT_EQ(win->document_tabs()->tabText(0), tab);
    EXPECT_EQ(win->windowTitle(), title);
    EXPECT_EQ(win->context()->filepath(), path);
    EXPECT_EQ(win->document()->filename(), library_name);
    EXPECT_EQ(win->context()->cmd_history.undo_stack().size(), undo_steps);
    EXPECT_EQ(win->status_line()->currentMessage(),
              QStringLiteral("テンプレート「平面図 A3」を保存しました — ファイル → テンプレートから新規 で使えます "
                             "(今の図面の保存先は変わりません)"));
}

// Three askings in a row. "site" is proposed and answered with a name holding a colon, which is
// refused and shown again for correction. "taken..." loses its trailing dots, meets the existing
// "taken" and is declined, so "taken" is proposed. The third answer cancels.
TEST(WindowTemplates, UnusableAndTakenNamesAreAskedAgain) {
    TemplateWindow win;
    win.open_changed_drawing(QStringLiteral("site.dxf"));
    touch(win.in_templates(QStringLiteral("taken.dxf")));
    // Both boxes get this answer, but it matters for the overwrite question, where No leads back
    // to the name dialog.
    win.boxes.answer = QMessageBox::No;
    win.names = {QStringLiteral("A3 横 1:100"), QStringLiteral("taken..."), std::nullopt};
    EXPECT_FALSE(win->templates().save_as_template());
    EXPECT_EQ(win.proposed,
              (std::vector<QString>{QStringLiteral("site"), QStringLiteral("A3 横 1:100"), QStringLiteral("taken")}));
    ASSERT_EQ(win.boxes.seen.size(), 2u);
    EXPECT_EQ(win.boxes.seen[0].title, SAVE_TITLE);
    EXPECT_EQ(win.boxes.seen[0].text, QStringLiteral("名前に次の文字は使えません:  \\ / : * ? \" < > |"));
    EXPECT_EQ(win.boxes.seen[1].title, SAVE_TITLE);
    EXPECT_EQ(win.boxes.seen[1].text,
              QStringLiteral("テンプレート「taken」は、もうあります。上書きしますか？\n\n「いいえ」= 名前を入れ直します。"));
    EXPECT_EQ(win.boxes.seen[1].buttons, QMessageBox::Yes | QMessageBox::No);
    // The declined overwrite left the bytes from touch in place.
    EXPECT_EQ(bytes_of(win.in_templates(QStringLiteral("taken.dxf"))), QByteArray("png"));
    EXPECT_EQ(win->status_line()->currentMessage(), QStringLiteral("テンプレートの保存をやめました"));
}

TEST(WindowTemplates, WithoutADrawingNothingIsAsked) {
    TemplateWindow win;
    EXPECT_FALSE(win->templates().save_as_template());
    // No name was asked for, so the missing drawing is noticed before the dialog opens.
    EXPECT_TRUE(win.proposed.empty());
    EXPECT_EQ(win->status_line()->currentMessage(),
              QStringLiteral("テンプレートにする図面がありません。図面を開くか、新規図面を作ってから選んでください"));
}

TEST(WindowTemplates, AFailedRenameKeepsTheEarlierTemplateAndNoSavingFile) {
    TemplateWindow win;
    win.open_changed_drawing(QStringLiteral("plan.dxf"));
    const QString earlier = win.in_templates(QStringLiteral("plan.dxf"));
    touch(earlier);
    win.boxes.answer = QMessageBox::Yes;  // overwrite
    // Replaces the step that puts the new file in the earlier template's place, so the failure
    // comes at the last moment at which the earlier content could be lost.
    win->templates().template_replace = [](const fs::path& s, const fs::path& d) {
        throw fs::filesystem_error("rename", s, d, std::make_error_code(std::errc::permission_denied));
    };
    win.names = {QStringLiteral("plan")};
    EXPECT_FALSE(win->templates().save_as_template());
    EXPECT_EQ(bytes_of(earlier), QByteArray("png"));
    EXPECT_FALSE(QFile::exists(earlier + QStringLiteral(".saving")));
    // The first box is the overwrite question, answered Yes; the second reports the failure.
    ASSERT_EQ(win.boxes.seen.size(), 2u);
    EXPECT_EQ(win.boxes.seen[1].title, SAVE_TITLE);
    // The reason is built from the same error code, because its wording depends on the platform.
    EXPECT_EQ(win.boxes.seen[1].text,
              QStringLiteral("テンプレート「plan」を保存できませんでした:\n\nテンプレートを保存できません: ") +
                  QString::fromStdString(std::make_error_code(std::errc::permission_denied).message()));
    EXPECT_EQ(win->status_line()->currentMessage(), QStringLiteral("テンプレート「plan」を保存できませんでした"));
    EXPECT_TRUE(win->context()->is_modified());
}

// The template lies in another folder than the drawing, so "img\photo.png" would no longer lead to
// the picture from there. The written copy gets the full path, while the open drawing keeps the
// relative name.
TEST(WindowTemplates, AWrittenTemplateNamesItsImagesAbsolutelyAndTheDrawingKeepsItsOwn) {
    TemplateWindow win;
    const QString drawing = win.dir.filePath(QStringLiteral("work/plan.dxf"));
    touch(win.dir.filePath(QStringLiteral("work/img/photo.png")));
    write_drawing_with_image(drawing, "img\\photo.png");
    win->opening().open_path_sync(drawing);
    win.names = {QStringLiteral("with image")};
    ASSERT_TRUE(win->templates().save_as_template());
    EXPECT_EQ(first_image_name(*win->document()), "img\\photo.png");
    auto back = dxf::read_file(fs_path(win.in_templates(QStringLiteral("with image.dxf"))));
    ASSERT_TRUE(back);
    // Compared as paths, not as strings, so that the kind of separator does not decide the result
    // on Windows.
    EXPECT_EQ(fs::path(first_image_name(*back)), fs_path(win.dir.filePath(QStringLiteral("work/img/photo.png"))));
}

TEST(WindowTemplates, ATemplateOpensUntitledWithItsRelativeImageFound) {
    TemplateWindow win;
    const QString path = win.in_templates(QStringLiteral("衛生設備.dxf"));
    const QString image = win.in_templates(QStringLiteral("img/photo.png"));
    touch(image);
    write_drawing_with_image(path, "img\\photo.png");
    // Read before the first opening, as the reference for the check at the end.
    const QByteArray template_bytes = bytes_of(path);

    ASSERT_TRUE(win->templates().open_template(path));
    ASSERT_EQ(win->open_documents().size(), 1u);  // the empty untitled tab was used
    const pelmio::DocumentContext& ctx = *win->context();
    // Without a path the new drawing has no link back to the template, so saving has to ask for a
    // name.
    EXPECT_FALSE(ctx.filepath());
    EXPECT_TRUE(win->document()->filename().empty());
    EXPECT_FALSE(ctx.is_modified());
    EXPECT_FALSE(ctx.cmd_history.can_undo());
    const fs::path found(first_image_name(*win->document()));
    // The stored "img\photo.png" is resolved against the template's own folder, since an untitled
    // drawing has no folder to search from.
    EXPECT_EQ(found, fs_path(image));
    EXPECT_TRUE(fs::is_regular_file(found));
    EXPECT_EQ(win->status_line()->currentMessage(),
              QStringLiteral("テンプレート「衛生設備」から新規図面を開きました (無題・図形 2 個) — 保存は Ctrl+S "
                             "(名前を付けて保存)。テンプレートは書き換わりません"));

    // A second template goes into a tab of its own; the template file is never written.
    ASSERT_TRUE(win->templates().open_template(path));
    EXPECT_EQ(win->open_documents().size(), 2u);
    // The index counts from 0, so the second tab is the active one.
    EXPECT_EQ(win->active_document_index(), 1);
    EXPECT_EQ(bytes_of(path), template_bytes);
}

TEST(WindowTemplates, AnUnreadableTemplateOpensNothing) {
    TemplateWindow win;
    win->new_document();
    const QString path = win.in_templates(QStringLiteral("壊れた.dxf"));
    touch(path);
    // Cut to zero bytes, so the reader meets an empty file instead of the three marker bytes.
    QFile::resize(path, 0);
    EXPECT_FALSE(win->templates().open_template(path));
    EXPECT_EQ(win->open_documents().size(), 1u);
    ASSERT_EQ(win.boxes.seen.size(), 1u);
    EXPECT_EQ(win.boxes.seen[0].title, QStringLiteral("テンプレートから新規"));
    // Just the start is compared; the reader's own reason follows after the blank line.
    EXPECT_TRUE(win.boxes.seen[0].text.startsWith(QStringLiteral("テンプレート「壊れた」を読めませんでした:\n") + path +
                                                  QStringLiteral("\n\n")))
        << win.boxes.seen[0].text.toStdString();
    EXPECT_EQ(win->status_line()->currentMessage(), QStringLiteral("テンプレート「壊れた」を読めませんでした。新規図面は開いていません"));
}

TEST(TemplatePicker, ListsTemplatesByNameWithTheirPaths) {
    TemplateWindow win;
    // Created out of order to show the sorting. A.DXF is listed despite its capital ending, and
    // notes.txt is left out.
    for (const char* name : {"b.dxf", "A.DXF", "c.dxf", "notes.txt"}) touch(win.in_templates(QString::fromUtf8(name)));
    // A folder whose name ends in .dxf is not a template, so three of the five entries remain.
    QDir(win.templates).mkdir(QStringLiteral("sub.dxf"));
    TemplatePickerDialog dialog(nullptr, win.templates);
    ASSERT_EQ(dialog.list->topLevelItemCount(), 3);
    EXPECT_EQ(dialog.list->topLevelItem(0)->text(0), QStringLiteral("A"));
    EXPECT_EQ(dialog.list->topLevelItem(1)->text(0), QStringLiteral("b"));
    EXPECT_EQ(dialog.list->topLevelItem(2)->text(0), QStringLiteral("c"));
    EXPECT_EQ(fs_path(dialog.list->topLevelItem(0)->toolTip(0)), fs_path(win.in_templates(QStringLiteral("A.DXF"))));
    EXPECT_FALSE(dialog.list->topLevelItem(0)->text(1).isEmpty());
    // The first row is selected from the start, so opening and deleting work without a click.
    EXPECT_EQ(dialog.list->currentItem(), dialog.list->topLevelItem(0));
    EXPECT_EQ(dialog.lead->text(), TemplatePickerDialog::LEAD_TEXT);
    // The dialog is not shown in this test, so isVisible() would be false for its children in any
    // case. isHidden() tells whether a widget was hidden on purpose.
    EXPECT_FALSE(dialog.list->isHidden());
    EXPECT_TRUE(dialog.btn_open->isEnabled());
    EXPECT_TRUE(dialog.btn_delete->isEnabled());
    EXPECT_TRUE(dialog.btn_open->isDefault());
    // Qt makes an autoDefault button the default while it has the focus. With this off, Enter does
    // not move from opening to deleting.
    EXPECT_FALSE(dialog.btn_delete->autoDefault());
    EXPECT_FALSE(dialog.btn_cancel->autoDefault());
    EXPECT_TRUE(dialog.notice->isHidden());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("テンプレートから新規"));
}

TEST(TemplatePicker, AMissingFolderShowsTheEmptyTextAndDisablesBothButtons) {
    TemplateWindow win;
    TemplatePickerDialog dialog(nullptr, win.templates);
    EXPECT_EQ(dialog.lead->text(), TemplatePickerDialog::EMPTY_TEXT);
    EXPECT_TRUE(dialog.list->isHidden());
    EXPECT_FALSE(dialog.btn_open->isEnabled());
    EXPECT_FALSE(dialog.btn_delete->isEnabled());
    EXPECT_EQ(dialog.folder_label->text(), QStringLiteral("置き場所: ") + win.templates);
    // Both actions are called directly, past the disabled buttons. Without a selected row they
    // must do nothing, and must not create the folder either.
    dialog._accept_selected();
    dialog._delete_selected();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(QDir(win.templates).exists());
}

TEST(TemplatePicker, ATemplateRemovedMeanwhileKeepsThePickerOpen) {
    TemplateWindow win;
    touch(win.in_templates(QStringLiteral("gone.dxf")));
    touch(win.in_templates(QStringLiteral("kept.dxf")));
    TemplatePickerDialog dialog(nullptr, win.templates);
    // Removed after the dialog read the folder, so the selected first row now names a file that no
    // longer exists.
    QFile::remove(win.in_templates(QStringLiteral("gone.dxf")));
    dialog._accept_selected();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.notice->text(), QStringLiteral("「gone」は、もうありません。一覧を読み直しました"));
    EXPECT_FALSE(dialog.notice->isHidden());
    // Accepting read the folder again, so the stale row is gone and the user can choose another.
    ASSERT_EQ(dialog.list->topLevelItemCount(), 1);
    EXPECT_EQ(dialog.list->topLevelItem(0)->text(0), QStringLiteral("kept"));
}

TEST(TemplatePicker, DeletesAfterYesAndReportsATemplateAlreadyGone) {
    TemplateWindow win;
    for (const char* name : {"a.dxf", "b.dxf", "c.dxf"}) touch(win.in_templates(QString::fromUtf8(name)));
    TemplatePickerDialog dialog(nullptr, win.templates);
    std::vector<QString> asked;
    QMessageBox::StandardButton answer = QMessageBox::No;
    // Captures answer by reference, so changing the variable below changes the reply to the next
    // question.
    dialog.question_hook = [&](const QString& title, const QString& text) {
        asked.push_back(title + QStringLiteral("|") + text);
        return answer;
    };
    dialog._delete_selected();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], QStringLiteral("テンプレートの削除|テンプレート「a」を削除しますか？\n\nテンプレートのファイルを消します "
                                       "(元に戻せません)。\nこのテンプレートから作って保存した図面は、消えません。"));
    EXPECT_TRUE(QFile::exists(win.in_templates(QStringLiteral("a.dxf"))));

    answer = QMessageBox::Yes;
    dialog._delete_selected();
    EXPECT_FALSE(QFile::exists(win.in_templates(QStringLiteral("a.dxf"))));
    EXPECT_EQ(dialog.notice->text(), QStringLiteral("テンプレート「a」を削除しました"));
    ASSERT_EQ(dialog.list->topLevelItemCount(), 2);

    // With a deleted, b is the selected row. Removing its file here makes the confirmed deletion
    // find nothing, which is reported and followed by a fresh list.
    QFile::remove(win.in_templates(QStringLiteral("b.dxf")));
    dialog._delete_selected();
    EXPECT_EQ(dialog.notice->text(), QStringLiteral("このテンプレートは、もうありません (一覧を開き直してください)"));
    ASSERT_EQ(dialog.list->topLevelItemCount(), 1);
    EXPECT_EQ(dialog.list->topLevelItem(0)->text(0), QStringLiteral("c"));
    EXPECT_NE(dialog.result(), QDialog::Accepted);
}

TEST(WindowTemplates, NewFromTemplateOpensTheRowChosenInThePicker) {
    TemplateWindow win;
    // "A3 枠" sorts before "zz" and is therefore preselected. The other file is no drawing, so
    // opening the wrong row would fail. frame.png is not created, and the template must open all
    // the same.
    write_drawing_with_image(win.in_templates(QStringLiteral("A3 枠.dxf")), "frame.png");
    touch(win.in_templates(QStringLiteral("zz.dxf")));
    QString shown_folder;
    // Acts on the picker in place of a user: it reads the folder label, accepts the selected row
    // and passes the result on.
    pelmio::answer_dialogs<TemplatePickerDialog>(*win.w, [&](TemplatePickerDialog& picker) {
        shown_folder = picker.folder_label->text();
        picker._accept_selected();
        return picker.result();
    });
    win->templates().new_from_template();
    EXPECT_EQ(shown_folder, QStringLiteral("置き場所: ") + win.templates);
    ASSERT_TRUE(win->document());
    EXPECT_FALSE(win->context()->filepath());
    EXPECT_TRUE(win->status_line()->currentMessage().startsWith(QStringLiteral("テンプレート「A3 枠」から新規図面を開きました")));

    // Replaces the accepting answer. A rejected picker must leave the one open document as it is
    // and add no tab.
    pelmio::answer_dialogs<TemplatePickerDialog>(*win.w, [](TemplatePickerDialog&) { return static_cast<int>(QDialog::Rejected); });
    win->templates().new_from_template();
    EXPECT_EQ(win->open_documents().size(), 1u);
}
