#pragma once
// The window's entry to the batch PDF conversion: the command, the PDFs
// dropped several at once, and the close request the window makes of the
// batch dialog, which has no parent and would otherwise outlive it.
#include <QStringList>

#include <functional>
#include <memory>

namespace pelmio {

class BatchPdfConvertDialog;
class CommandTable;
class DialogHost;

class BatchPdfController {
public:
    explicit BatchPdfController(DialogHost& dialogs);
    ~BatchPdfController();

    void register_commands(CommandTable& table);
    /// The command: the dialog without files.
    void batch_convert_pdf();
    /// A visible dialog takes the PDFs not listed yet and comes to the
    /// front; otherwise a new dialog (replacing a closed one) is shown
    /// with them.
    BatchPdfConvertDialog& show_batch_pdf_dialog(const QStringList& pdf_paths = {});
    /// The window's close request: true unless a visible dialog refuses to close.
    bool close_dialog();
    /// The remembered dialog, or null.
    BatchPdfConvertDialog* dialog() const { return dialog_.get(); }

    /// Called with each new dialog before it is shown (tests put their seams in).
    std::function<void(BatchPdfConvertDialog&)> configure_dialog;

private:
    DialogHost& dialogs_;
    std::unique_ptr<BatchPdfConvertDialog> dialog_;
};

} // namespace pelmio
