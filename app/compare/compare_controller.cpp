/*
 * Offers the drawing comparison as an operation of the command table: it gathers the open drawings
 * and runs the comparison dialog over them, or shows a message when there are too few.
 */
#include "app/compare/compare_controller.h"

#include "app/command_table/command_table.h"
#include "app/compare/drawing_compare_dialog.h"
#include "app/host/dialog_host.h"
#include "app/host/document_list.h"
#include "render/frontend.h"

namespace pelmio {

CompareController::CompareController(DocumentList& documents, DialogHost& dialogs)
    : documents_(documents), dialogs_(dialogs) {}

void CompareController::register_commands(CommandTable& table) {
    table.add_run(CommandId::compare_drawings, [this] { compare_drawings(); });
}

void CompareController::compare_drawings() {
    std::vector<DocumentContext*> contexts;
    // Null contexts and those without a document don't count, so two contexts of which one is
    // empty still lead to the message.
    for (DocumentContext* ctx : documents_.open_contexts())
        if (ctx && ctx->doc()) contexts.push_back(ctx);
    if (contexts.size() < 2) {
        dialogs_.ask(QMessageBox::Information, QStringLiteral("図面比較"),
                     QStringLiteral("ファイル → 開くで新旧2つの図面（DXF・DWG・JWW）を開いてください。"), QMessageBox::Ok);
        return;
    }
    DrawingCompareDialog dialog(dialogs_, std::move(contexts), render_config("#ffffff"), dialogs_.dialog_parent());
    dialogs_.exec_dialog(dialog);
}

} // namespace pelmio
