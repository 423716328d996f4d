// The pick scope of the window: the one filter through which picking,
// selecting and snapping leave out what the user cannot see (layers off in
// the panel, frozen layers and the entities hidden for the moment).
#include <cmath>

#include "app/hiding/temp_hide_controller.h"
#include "app/layers/layer_panel_controller.h"
#include "app/main_window.h"
#include "app/status_bar.h"
#include "core/base/log.h"
#include "core/entity_refs.h"
#include "modules/layer_visibility/pick_scope.h"
#include "modules/select_filter/select_filter.h"

namespace pelmio {

// Only the layer panel decides here; entities hidden for the moment are added by
// _with_temp_hidden.
PickFilter MainWindow::_pick_layers_only() const {
    if (!_doc()) return {};
    return PickFilter(layer_panel().shown_layers());
}

PickFilter MainWindow::_with_temp_hidden(const PickFilter& layers) const {
    // The qualifier is needed: inside the class the plain name finds this member, which takes one
    // argument, and hides the free function.
    return pelmio::_with_temp_hidden(layers, temp_hide().temp_hidden(), _doc());
}

// Snapping, selecting and the clean-up of the selection all build on this one filter, so a change
// here reaches all three.
PickFilter MainWindow::_pick_layer_filter() const { return _with_temp_hidden(_pick_layers_only()); }

PickFilter MainWindow::_snap_layer_filter() const { return snap_filter_of(_pick_layer_filter(), _doc()); }

// Only x and y of the last tool point are used. No point, or one with NaN or infinity, gives
// nullopt, so callers never get an unusable position.
std::optional<dxf::Vec2> MainWindow::_snap_from_point() const {
    const DocumentContext* ctx = _ctx();
    if (!ctx || ctx->tool_points.empty()) return std::nullopt;
    const dxf::Vec3& last = ctx->tool_points.back();
    if (!std::isfinite(last.x) || !std::isfinite(last.y)) return std::nullopt;
    return dxf::Vec2{last.x, last.y};
}

void MainWindow::_drop_hidden_from_selection() {
    DocumentContext* ctx = _ctx();
    if (!ctx || ctx->selected_entities.empty()) return;
    try {
        const PickFilter scope = _pick_layer_filter();
        // Without a filter nothing counts as hidden and the selection stays as it is.
        if (!scope) return;
        std::vector<EntityPtr> kept;
        kept.reserve(ctx->selected_entities.size());
        // Order is kept, and entities no longer in the drawing fall out too.
        for (const EntityPtr& e : ctx->selected_entities)
            if (_in_drawing(e) && _in_pick_scope(e, scope)) kept.push_back(e);
        const std::size_t dropped = ctx->selected_entities.size() - kept.size();
        // Nothing dropped means no redraw and no message. With 5 selected and 3 kept, dropped is
        // 2, and the message below gives 2 removed and 3 left, since the size is read after the
        // swap.
        if (dropped == 0) return;
        ctx->selected_entities.swap(kept);
        if (ctx->selected_entities.empty()) _clear_selection_visuals();
        else _show_selection_visuals();
        status->showMessage(QStringLiteral("非表示にしたレイヤの図形 %1 個を選択から外しました (残り %2 個)")
                                .arg(dropped)
                                .arg(ctx->selected_entities.size()),
                            4000);
    } catch (const std::exception& e) {
        log_line("hide", std::string("the selection could not follow the shown layers: ") + e.what());
    }
}

std::pair<PickFilter, std::set<std::string>> MainWindow::_selection_scope() const {
    return {_pick_layer_filter(), frozen_layers(_doc())};
}

} // namespace pelmio
