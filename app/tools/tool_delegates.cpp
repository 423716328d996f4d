/*
 * Default behaviour behind the tool hooks: nearly every body forwards to the MainWindow held in
 * `w`, so a tool reaches picking, dialogs, the mirror panel and the dynamic input without knowing
 * the window. The hatch dialog is built here, and the two dimension steps change the window's
 * shared tool progress directly. Because the hooks are virtual, a subclass can replace one and
 * leave the rest on the window.
 */
#include "app/tools/tool_delegates.h"

#include <QInputDialog>

#include "app/layers/layer_ops_controller.h"
#include "app/main_window.h"
#include "app/status_bar.h"
#include "app/tools/draw_geometry.h"
#include "app/input/dyn_input_edit.h"
#include "core/base/log.h"
#include "core/entity_refs.h"
#include "core/lock_gate.h"
#include "core/type_names.h"

namespace pelmio {

dxf::EntityPtr ToolDelegates::pick_entity(double x, double y) {
    const PickCandidate found = w._find_pick_candidate(x, y);
    return found.hit() ? found.entity : nullptr;
}

void ToolDelegates::plain_pick(double x, double y) { w._pick_entity(x, y); }

bool ToolDelegates::selection_in_group() { return !w._group_names_of_selection().empty(); }

void ToolDelegates::pick_entity_cycle(double x, double y) { w._pick_entity_cycle(x, y); }

void ToolDelegates::layer_pick(double x, double y) { w.layer_ops().on_layer_pick(x, y); }

std::optional<PolygonParams> ToolDelegates::ask_polygon_params() { return w._ask_polygon_params(); }

void ToolDelegates::erase_pick(double x, double y) { w._on_erase_pick(x, y); }

bool ToolDelegates::ask_offset_distance() { return w._ask_offset_distance(); }

// An empty side stands for both sides; the distance has to be accepted in `ask_offset_distance`
// first.
void ToolDelegates::execute_offset_both_sides() { w._execute_offset(std::nullopt); }

std::optional<HatchParams> ToolDelegates::ask_hatch_params() {
    bool ok = false;
    const QString pattern =
        QInputDialog::getItem(&w, QStringLiteral("ハッチ"), QStringLiteral("パターン:"),
                              {QStringLiteral("ANSI31"), QStringLiteral("ANSI37"), QStringLiteral("SOLID")}, 0, false, &ok);
    // Cancelling must be told by `ok`, not by the returned text. The list is not editable, so an
    // accepted pattern is one of the three names, and the other hatch parameters keep their
    // defaults.
    if (!ok) return std::nullopt;
    HatchParams params;
    params.pattern = pattern.toStdString();
    return params;
}

void ToolDelegates::settle_tool_panels(ToolMode mode) {
    if (mode == ToolMode::MIRROR) w._show_mirror_panel();
    else w._hide_mirror_panel();
}

void ToolDelegates::dim_chain_finish() {
    // The chain is dropped before SELECT is entered, so the switch does not find it still in
    // progress.
    w.progress._dim_chain.reset();
    w._set_tool(ToolMode::SELECT);
}

void ToolDelegates::ord_pick_base_start() {
    w.progress._ord_pick_base = true;
    // Points, ortho anchor and preview belong to the measurement in hand; left in place, they
    // would mix with the click that sets the new base.
    w._tool_points().clear();
    w.viewport->set_ortho_anchor(std::nullopt);
    if (ToolPreview* preview = w.viewport->tool_preview()) preview->clear();
    w.status->showMessage(QStringLiteral("[座標寸法] 基準点をクリック (X・Y の距離をここから測ります) | Esc: 終了"), 0);
}

bool ToolDelegates::dynamic_input_visible() { return w._dyn_visible(); }

void ToolDelegates::close_dynamic_input() { w._dyn_cancel(); }

void ToolDelegates::prompt_dynamic_input() { w._prompt_dyn_input(); }

} // namespace pelmio
