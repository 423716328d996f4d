/*
 * Keeps one batch conversion dialog at a time: the registered command ends in
 * show_batch_pdf_dialog, which reuses a visible dialog or builds and configures a fresh one, and
 * close_dialog passes on the answer of a dialog that may refuse to close.
 */
#include "app/pdf_batch/batch_pdf_controller.h"

#include "app/command_table/command_table.h"
#include "app/pdf_batch/batch_pdf_convert_dialog.h"

namespace pelmio {

BatchPdfController::BatchPdfController(DialogHost& dialogs) : dialogs_(dialogs) {}

BatchPdfController::~BatchPdfController() = default;

void BatchPdfController::register_commands(CommandTable& table) {
    table.add_run(CommandId::batch_convert_pdf, [this] { batch_convert_pdf(); });
}

void BatchPdfController::batch_convert_pdf() { show_batch_pdf_dialog(); }

BatchPdfConvertDialog& BatchPdfController::show_batch_pdf_dialog(const QStringList& pdf_paths) {
    if (!dialog_ || !dialog_->isVisible()) {
        dialog_ = std::make_unique<BatchPdfConvertDialog>(dialogs_);
        if (configure_dialog) configure_dialog(*dialog_);
    }
    // add_file skips empty and already listed paths and leaves the count label alone, so
    // update_count follows once.
    for (const QString& path : pdf_paths) dialog_->add_file(path);
    dialog_->update_count();
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
    return *dialog_;
}

bool BatchPdfController::close_dialog() {
    if (!dialog_ || !dialog_->isVisible()) return true;
    return dialog_->close();
}

} // namespace pelmio
