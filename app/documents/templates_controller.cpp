/*
 * Two flows meet here: a template file becomes a new untitled drawing, and the active drawing is
 * written out as a template. The first runs the picker, loads the chosen file, cuts its tie to the
 * template's file name and hands the document over to a new tab. The second asks for a name until
 * one is usable, then writes to a temporary file and moves it into place. In both, relative image
 * names are made absolute, because the drawing ends up away from the folder they were meant from.
 * Saving undoes that change on the open drawing afterwards, while opening keeps it.
 */
#include "app/documents/templates_controller.h"

#include <QFileInfo>

#include <utility>

#include "app/command_table/command_table.h"
#include "app/documents/open_controller.h"
#include "app/documents/template_picker.h"
#include "app/host/document_access.h"
#include "app/host/scene_access.h"
#include "app/host/status_sink.h"
#include "app/support/qt_text.h"
#include "core/base/log.h"
#include "dxf/document/writer.h"
#include "modules/io/files/file_steps.h"
#include "modules/state/print_frame/print_frame.h"
#include "modules/io/templates/template_images.h"
#include "modules/io/templates/templates.h"

namespace pelmio {

namespace {

const QString SAVE_TITLE = QStringLiteral("今の図面をテンプレートとして保存");

// For the name "A3" this gives テンプレート「A3」, the subject that the messages below continue as a
// sentence.
QString quoted(const QString& name) { return QStringLiteral("テンプレート「") + name + QStringLiteral("」"); }

/// The folder relative image names of a document are meant from: its file,
/// else the file it was autosaved from, else the file the library last
/// read or wrote.
std::optional<std::string> image_folder_of(const DocumentContext& ctx) {
    std::filesystem::path file;
    // The first source that is set decides, even if its text is empty; later ones are not tried
    // then. With the file path /work/plan/a.dxf the result is /work/plan, whatever the autosave
    // origin says.
    if (ctx.filepath()) file = path_from_utf8(*ctx.filepath());
    else if (ctx.autosave_origin()) file = path_from_utf8(*ctx.autosave_origin());
    else if (ctx.doc()) file = ctx.doc()->filename();
    // Tested before absolute(), so that a drawing without a file is not given a folder derived
    // from the working directory.
    if (file.empty()) return std::nullopt;
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::absolute(file, error).parent_path();
    if (error || folder.empty()) return std::nullopt;
    return utf8_from_path(folder);
}

} // namespace

// The references are kept without ownership, so the objects behind them must outlive this
// controller.
TemplatesController::TemplatesController(DocumentAccess& docs, StatusSink& status, DialogHost& dialogs,
                                         SceneAccess& scene, OpenController& opening, Calls calls)
    : docs_(docs),
      status_(status),
      dialogs_(dialogs),
      scene_(scene),
      opening_(opening),
      calls_(std::move(calls)) {}

void TemplatesController::new_from_template() {
    if (const std::optional<QString> path = pick_template()) open_template(*path);
}

std::optional<QString> TemplatesController::pick_template() {
    TemplatePickerDialog dialog(dialogs_.dialog_parent(), QString::fromStdString(templates::templates_dir()));
    // The picker's own question stands over the picker.
    dialog.question_hook = [this, &dialog](const QString& title, const QString& text) {
        // Capturing the local dialog by reference is sound because the hook is a member of that
        // same dialog and ends with it.
        return ask_yes_no_over(dialogs_, &dialog, title, text);
    };
    const int result = dialogs_.exec_dialog(dialog);
    if (result != QDialog::Accepted || dialog.selected_path().isEmpty()) return std::nullopt;
    return dialog.selected_path();
}

bool TemplatesController::open_template(const QString& path) {
    // Only the last suffix is cut: "frame.a3.dxf" is named "frame.a3" in the messages.
    const QString name = QFileInfo(path).completeBaseName();
    std::shared_ptr<dxf::Document> doc;
    try {
        doc = opening_.load_busy(path.toStdString());
        // A null document is turned into an exception so that it takes the same message path as a
        // failed load.
        if (!doc) throw std::runtime_error("図面を読み込めませんでした。");
    } catch (const std::exception& e) {  // boundary: the failure is a message box
        dialogs_.ask(QMessageBox::Critical, QStringLiteral("テンプレートから新規"),
                     quoted(name) + QStringLiteral("を読めませんでした:\n") + path + QStringLiteral("\n\n") +
                         QString::fromUtf8(e.what()),
                     QMessageBox::Ok);
        status_.show_status(quoted(name) + QStringLiteral("を読めませんでした。新規図面は開いていません"), 0);
        return false;
    }
    // The new drawing is untitled: nothing may write back into the template.
    doc->set_filename({});
    // An untitled drawing has no folder its relative image names could be
    // found from; the template's folder is the one they were meant from.
    try {
        // The folder comes from the path argument, since the document's own file name has just
        // been cleared. A failure here is only logged, and the drawing still opens with whatever
        // image names it has by then.
        templates::absolutize_template_images(*doc, utf8_from_path(path_from_utf8(path.toStdString()).parent_path()));
    } catch (const std::exception&) {
        log_caught("templates", "the image locations of a template could not be made absolute");
    }
    // Counted before the next statement moves doc away; after that the pointer is null.
    const long long count = modelspace_count(*doc);
    // Ownership passes to the window here, and the new drawing becomes the active one. The view,
    // undo state and titles are therefore brought up to date only after this call.
    calls_.add_document(std::make_unique<DocumentContext>(std::move(doc)));
    scene_.render_and_show(true);
    docs_.update_undo_redo_state();
    calls_.sync_titles();
    status_.show_status(quoted(name) + QStringLiteral("から新規図面を開きました (無題・図形 ") +
                            with_thousands(count) +
                            QStringLiteral(" 個) — 保存は Ctrl+S (名前を付けて保存)。テンプレートは書き換わりません"),
                        0);
    return true;
}

std::optional<QString> TemplatesController::ask_template_name(const QString& proposed) {
    return dialogs_.ask_text(SAVE_TITLE, QStringLiteral("テンプレートの名前:"), proposed);
}

bool TemplatesController::save_as_template() {
    const DocumentContext* ctx = docs_.context();
    if (!ctx || !ctx->doc()) {
        status_.show_status(
            QStringLiteral("テンプレートにする図面がありません。図面を開くか、新規図面を作ってから選んでください"), 5000);
        return false;
    }
    // A drawing saved as /work/plan.dxf proposes "plan"; one without a path starts with an empty
    // field.
    QString proposed = ctx->filepath() ? QFileInfo(QString::fromStdString(*ctx->filepath())).completeBaseName() : QString();
    // The loop ends with a cancel or with one attempt to write. A refused name or a declined
    // overwrite sets proposed and asks again, so the user corrects the last entry instead of
    // starting over.
    for (;;) {
        const std::optional<QString> typed = ask_template_name(proposed);
        if (!typed) {
            status_.show_status(QStringLiteral("テンプレートの保存をやめました"), 3000);
            return false;
        }
        if (const std::optional<std::string> problem = templates::name_problem(typed->toStdString())) {
            dialogs_.ask(QMessageBox::Warning, SAVE_TITLE, QString::fromStdString(*problem), QMessageBox::Ok);
            proposed = *typed;
            continue;
        }
        // From here on the cleaned name counts, not the typed text: the same string is checked for
        // an existing template, shown in the question and written.
        const QString name = QString::fromStdString(templates::clean_name(typed->toStdString()));
        if (templates::exists(name.toStdString())) {
            const QString text = quoted(name) + QStringLiteral("は、もうあります。上書きしますか？\n\n「いいえ」= 名前を入れ直します。");
            if (dialogs_.ask(QMessageBox::Question, SAVE_TITLE, text, QMessageBox::Yes | QMessageBox::No,
                             QMessageBox::No) != QMessageBox::Yes) {
                proposed = name;
                continue;
            }
        }
        // A failed write is not retried with another name; its false goes straight to the caller.
        return write_template(name);
    }
}

bool TemplatesController::write_template(const QString& name) {
    DocumentContext* ctx = docs_.context();
    if (!ctx || !ctx->doc()) return false;
    dxf::Document& doc = *ctx->doc();
    // A copy, because saveas() changes the document's file name and PutBack needs the earlier one.
    const std::filesystem::path remembered = doc.filename();
    // Declared outside the try block so that the handler can discard the file. It stays empty if
    // preparing the folder or the final path throws, and then there is nothing to discard.
    std::optional<std::string> temporary;
    // Runs ahead of saveas() so that what it puts into the document is part of the written
    // template.
    print_frame::store_print_frame(doc);
    try {
        const std::string folder = templates::ensure_dir();
        const std::string final_path = templates::template_path(name.toStdString(), folder);
        temporary = templates::saving_path(final_path);
        // The template lies in another folder, where relative image names
        // would no longer find their files.
        {
            // Whatever the write does, the drawing gets its own image names
            // and its file name (which the library's save-as takes) back.
            struct PutBack {
                dxf::Document& doc;
                const std::filesystem::path& file;
                templates::ImageNameChanges changed;
                // Runs at the end of the inner block, both after a normal write and while an
                // exception from saveas() is on its way to the handler. The open drawing is thus
                // back to its own names before the commit or any error box.
                ~PutBack() {
                    templates::restore_template_images(changed);
                    doc.set_filename(file);
                }
            } put_back{doc, remembered, templates::absolutize_template_images(doc, image_folder_of(*ctx))};
            dxf::saveas(doc, path_from_utf8(*temporary));
        }
        // Reached only when the temporary file was written completely, so a failed write leaves an
        // existing template of this name as it was.
        templates::commit_saved(*temporary, final_path, template_replace);
    } catch (const std::exception& e) {  // boundary: the failure is a message box
        if (temporary) templates::discard_saving(*temporary);
        dialogs_.ask(QMessageBox::Critical, SAVE_TITLE,
                     quoted(name) + QStringLiteral("を保存できませんでした:\n\n") + QString::fromUtf8(e.what()),
                     QMessageBox::Ok);
        status_.show_status(quoted(name) + QStringLiteral("を保存できませんでした"), 0);
        return false;
    }
    status_.show_status(quoted(name) + QStringLiteral("を保存しました — ファイル → テンプレートから新規 で使えます "
                                                      "(今の図面の保存先は変わりません)"),
                        0);
    return true;
}

void TemplatesController::register_commands(CommandTable& table) {
    // The lambdas keep this controller's address, so it must live as long as the table can run
    // them.
    table.add_run(CommandId::new_from_template, [this] { new_from_template(); });
    table.add_run(CommandId::save_as_template, [this] { save_as_template(); });
}

} // namespace pelmio
