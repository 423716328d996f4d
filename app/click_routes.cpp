// The click dispatch: the gates every click passes, then the routing table
// from the active tool to its handler.
#include <algorithm>
#include <cmath>

#include "app/clipboard/window_clipboard.h"
#include "app/input/dynamic_input_controller.h"
#include "app/layers/layer_ops_controller.h"

#include "app/annotate/annotate_clicks.h"
#include "app/main_window.h"
#include "app/modify/modify_clicks.h"
#include "app/pline/pline_tools.h"
#include "app/status_bar.h"
#include "app/tools/tool_clicks.h"
#include "core/base/number_format.h"

namespace pelmio {
namespace {

using T = ToolMode;

// The window's own picks, in the form the table takes.
void select_click(MainWindow& w, ToolMode, double x, double y) { w._pick_entity_cycle(x, y); }
void erase_click(MainWindow& w, ToolMode, double x, double y) { w._on_erase_pick(x, y); }
// Two modes lead here and only the point is passed on, so the target is not told which of them is
// active.
void layer_pick_click(MainWindow& w, ToolMode, double x, double y) { w.layer_ops().on_layer_pick(x, y); }
void select_shape_click(MainWindow& w, ToolMode, double x, double y) { w._select_shape_click(x, y); }
void select_chain_click(MainWindow& w, ToolMode, double x, double y) { w._select_chain_click(x, y); }
void pline_vertex_click(MainWindow& w, ToolMode, double x, double y) { _pline_vertex_click(w, x, y); }

} // namespace

// The table is built on the first call and lives until the program ends, so a pointer to one of
// its rows stays valid. Each mode stands in one row only, and the handler receives the mode, so
// that one function can serve several: DIM_LINEAR and DIM_ALIGNED both reach dim_linear_click.
const std::vector<ClickRoute>& click_routes() {
    static const std::vector<ClickRoute> routes = {
        {{T::SELECT}, select_click},
        {{T::ERASE}, erase_click},
        {{T::LAYER_OFF_PICK, T::LAYER_CURRENT_PICK}, layer_pick_click},
        {{T::REVIEW_PICK}, review_pick_click},
        {{T::STRETCH}, stretch_click},
        {{T::SELECT_FENCE, T::SELECT_WPOLY, T::SELECT_CPOLY}, select_shape_click},
        {{T::SELECT_CHAIN}, select_chain_click},
        {{T::DIM_ANGULAR}, dim_angular_click},
        {{T::LEADER}, leader_click},
        {{T::COPY_BASE}, copy_base_click},
        {{T::PASTE_BASE}, paste_base_click},
        {{T::DIM_LINEAR}, dim_linear_click},
        {{T::DIM_ALIGNED}, dim_linear_click},
        {{T::DIM_RADIUS}, dim_radius_click},
        {{T::DIM_DIAMETER}, dim_radius_click},
        {{T::LENGTHEN}, lengthen_click},
        {{T::ALIGN}, align_click},
        {{T::OFFSET}, offset_click},
        {{T::TRIM}, trim_click},
        {{T::CHAMFER, T::CORNER}, corner_chamfer_click},
        {{T::PLINE_ADD_VERTEX, T::PLINE_DEL_VERTEX}, pline_vertex_click},
        {{T::FILLET}, fillet_click},
        {{T::ARRAY_POLAR}, array_polar_click},
    };
    return routes;
}

// Null means that no row names the mode; the click is then ignored without a message.
const ClickRoute* click_route_for(ToolMode mode) {
    for (const ClickRoute& route : click_routes())
        if (std::find(route.tools.begin(), route.tools.end(), mode) != route.tools.end()) return &route;
    return nullptr;
}

void MainWindow::_on_point_clicked(double wx, double wy) {
    if (!has_open_drawing()) return;
    if (dyn_input().dyn_visible()) dyn_input().dyn_cancel();
    // Paper space lets only SELECT through, and this stands before the tool lookup so that no
    // registered tool gets a press there.
    if (_in_paperspace() && tool_mode != ToolMode::SELECT) {
        status->showMessage(
            QStringLiteral("紙空間は閲覧・プロット用です。作図/編集はモデルタブで行ってください。"), 3000);
        return;
    }
    if (is_new_draw_tool(tool_mode) && !_new_drawing_allowed()) return;
    // A tool found in the registry takes the click and ends the dispatch, so the routing table
    // serves only the modes without one.
    if (Tool* tool = _tools.find(tool_mode)) {
        tool->press({wx, wy});
        return;
    }
    if (const ClickRoute* route = click_route_for(tool_mode)) route->handle(*this, tool_mode, wx, wy);
}

// Half a unit of the last decimal is the limit below which a value becomes plain zero. With one
// decimal the limit is 0.05, so -0.04 gives "0.0", while -0.06 keeps its sign and gives "-0.1".
QString number_text(double value, int decimals, bool grouped) {
    // A value that rounds to zero shows as zero, never "-0.0".
    if (std::abs(value) < 0.5 * std::pow(10.0, -decimals)) value = 0.0;
    if (!grouped) return QString::number(value, 'f', decimals);
    return QString::fromStdString(format_thousands(value, decimals));
}

} // namespace pelmio
