// Removing the selection as one undo step, and the delete button that then
// enters the erase tool (app/erase/erase_tool.h), which removes the one
// entity under each click.
#include "app/erase/erase_controller.h"

#include "app/command_table/command_table.h"
#include "app/host/document_access.h"
#include "app/host/selection_access.h"
#include "app/host/status_sink.h"
#include "app/host/tool_switch.h"
#include "core/commands/delete_commands.h"

namespace pelmio {

EraseController::EraseController(DocumentAccess& documents, SelectionAccess& selection, ToolSwitch& tools,
                                 StatusSink& status)
    : documents_(documents), selection_(selection), tools_(tools), status_(status) {}

void EraseController::register_commands(CommandTable& table) {
    table.add_run(CommandId::delete_selected, [this] { delete_selected(); });
    table.add_run(CommandId::delete_button, [this] { delete_button(); });
}

int EraseController::delete_selected() {
    selection_.prune_dead_selection();
    DocumentContext* ctx = documents_.context();
    dxf::Document* doc = documents_.document();
    if (!ctx || !doc || ctx->selected_entities.empty()) return 0;
    // The lock gate takes entities on locked layers out of the members before
    // the step runs, so the members left are what was deleted.
    auto cmd = std::make_shared<DeleteEntitiesCommand>(doc, ctx->selected_entities, "Delete");
    ctx->selected_entities.clear();
    const bool ran = documents_.run_tool_command(cmd, QStringLiteral("削除できませんでした: "));
    selection_.show_selection_visuals();
    if (ran) status_.show_status(QStringLiteral("削除完了"), 3000);
    return ran ? static_cast<int>(cmd->members().size()) : 0;
}

void EraseController::delete_button() {
    if (!documents_.document()) return;
    selection_.prune_dead_selection();
    const DocumentContext* ctx = documents_.context();
    const int deleted = ctx && !ctx->selected_entities.empty() ? delete_selected() : 0;
    tools_.set_tool(ToolMode::ERASE);
    const QString opening = deleted > 0 ? QStringLiteral("%1 個を削除 — ").arg(deleted) : QString();
    status_.show_status(
        opening + QStringLiteral("[削除モード] 続けて図形を右クリック / クリックで削除 | Ctrl+Z: 戻す | Esc: 終了"), 0);
}

} // namespace pelmio
