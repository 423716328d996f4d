// Removing entities: the selection as one undo step, the delete button that
// then enters the erase tool, and the erase tool's click, which removes the
// one entity under it at once. The canvas's erase-pick mode also carries the
// clicks of the polyline-vertex tools here; those are forwarded and never
// delete.
#include "app/main_window.h"
#include "app/pline/pline_tools.h"
#include "app/qt_text.h"
#include "app/status_bar.h"
#include "core/commands/delete_commands.h"
#include "modules/select_filter/select_filter.h"

namespace pelmio {
namespace {

const QString PAPER_SPACE_REFUSAL =
    QStringLiteral("紙空間は閲覧・プロット用です。作図/編集はモデルタブで行ってください。");

} // namespace

int MainWindow::_delete_selected() {
    _prune_dead_selection();
    DocumentContext* ctx = _ctx();
    dxf::Document* doc = _doc();
    if (!ctx || !doc || ctx->selected_entities.empty()) return 0;
    // The lock gate takes entities on locked layers out of the members before
    // the step runs, so the members left are what was deleted.
    auto cmd = std::make_shared<DeleteEntitiesCommand>(doc, ctx->selected_entities, "Delete");
    ctx->selected_entities.clear();
    const bool ran = _run_tool_command(cmd, QStringLiteral("削除できませんでした: "));
    _show_selection_visuals();
    if (ran) status->showMessage(QStringLiteral("削除完了"), 3000);
    return ran ? static_cast<int>(cmd->members().size()) : 0;
}

void MainWindow::_delete_button() {
    if (!has_open_drawing()) return;
    _prune_dead_selection();
    const DocumentContext* ctx = _ctx();
    const int deleted = ctx && !ctx->selected_entities.empty() ? _delete_selected() : 0;
    _set_tool(ToolMode::ERASE);
    const QString opening = deleted > 0 ? QStringLiteral("%1 個を削除 — ").arg(deleted) : QString();
    status->showMessage(
        opening + QStringLiteral("[削除モード] 続けて図形を右クリック / クリックで削除 | Ctrl+Z: 戻す | Esc: 終了"), 0);
}

void MainWindow::_on_erase_pick(double x, double y) {
    if (!has_open_drawing()) return;
    if (tool_mode == ToolMode::PLINE_ADD_VERTEX || tool_mode == ToolMode::PLINE_DEL_VERTEX) {
        _pline_vertex_click(*this, x, y);
        return;
    }
    if (_in_paperspace()) {
        status->showMessage(PAPER_SPACE_REFUSAL, 3000);
        return;
    }
    // The entity under the click alone: held keys and groups play no part,
    // so a Ctrl+click never adds to a selection and never takes group mates.
    const PickCandidate found = _find_pick_candidate(x, y);
    DocumentContext* ctx = _ctx();
    if (!found.hit()) {
        status->showMessage(QStringLiteral("[削除モード] 図形の上でクリック / 右クリック → その場で削除 | Esc: 終了"), 0);
        return;
    }
    const dxf::EntityPtr target = found.entity;
    const QString kind = q(entity_kind_name(target));
    // No description of its own: the step is named by its one member.
    auto cmd = std::make_shared<DeleteEntitiesCommand>(_doc(), std::vector<EntityPtr>{target});
    ctx->selected_entities.clear();
    _clear_selection_visuals();
    if (!_run_tool_command(cmd, QStringLiteral("削除できませんでした: "))) return;
    ++progress._erase_count;
    status->showMessage(QStringLiteral("[削除モード] %1を削除 (計 %2) — 続けてクリック / 右クリック | Ctrl+Z: 戻す | "
                                       "Esc: 終了")
                            .arg(kind)
                            .arg(progress._erase_count),
                        0);
}

} // namespace pelmio
