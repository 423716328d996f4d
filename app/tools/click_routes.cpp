// The click dispatch: the gates every click passes, then the routing table
// from the active tool to its handler.
#include <algorithm>
#include <cmath>

#include "app/clipboard/window_clipboard.h"

#include "app/annotate/annotate_clicks.h"
#include "app/main_window.h"
#include "app/modify/modify_clicks.h"
#include "app/status_bar.h"
#include "app/tools/tool_clicks.h"
#include "core/base/number_format.h"

namespace pelmio {
namespace {

using T = ToolMode;

// Condition of the TEXT and MTEXT rows. While no text is pending both rows are passed over, and
// since no other row lists those two modes, click_route_for then finds nothing.
bool text_pending(const MainWindow& w) { return w.progress._text_pending.has_value(); }

// The member function is a template argument, so each use becomes an ordinary function with the
// same signature as free handlers such as line_click and fits in the same table. The mode is not
// passed on: a delegate shared by several tools, as layer_pick is, cannot learn the active one
// from its arguments.
template <void (ToolDelegates::*Op)(double, double)>
void delegated(MainWindow& w, ToolMode, double x, double y) {
    (w.tool_delegates.get()->*Op)(x, y);
}

template <void (ToolDelegates::*Op)(ToolMode, double, double)>
void delegated_with_tool(MainWindow& w, ToolMode mode, double x, double y) {
    (w.tool_delegates.get()->*Op)(mode, x, y);
}

} // namespace

// Each row holds the modes it serves, an optional condition (nullptr means the row applies
// whenever its mode is active) and the handler. No mode appears in two rows, so the order of rows
// has no effect now; it would count as soon as a mode were listed twice, because the search takes
// the first row that applies.
const std::vector<ClickRoute>& click_routes() {
    using D = ToolDelegates;
    // Built on the first call and kept for the life of the program, which is why click_route_for
    // may hand out pointers into it.
    static const std::vector<ClickRoute> routes = {
        {{T::SELECT}, nullptr, delegated<&D::pick_entity_cycle>},
        {{T::ERASE}, nullptr, delegated<&D::erase_pick>},
        {{T::LAYER_OFF_PICK, T::LAYER_CURRENT_PICK}, nullptr, delegated<&D::layer_pick>},
        {{T::REVIEW_PICK}, nullptr, review_pick_click},
        {{T::PARAMETRIC}, nullptr, delegated<&D::parametric_click>},
        {{T::STRETCH}, nullptr, stretch_click},
        {{T::MEASURE_AREA}, nullptr, delegated<&D::area_click>},
        {{T::MEASURE_ANGLE}, nullptr, delegated<&D::angle_click>},
        {{T::MATCH_PROP}, nullptr, delegated<&D::match_prop_click>},
        {{T::SELECT_FENCE, T::SELECT_WPOLY, T::SELECT_CPOLY}, nullptr, delegated<&D::select_shape_click>},
        {{T::SELECT_CHAIN}, nullptr, delegated<&D::select_chain_click>},
        {{T::POLYGON}, nullptr, polygon_click},
        {{T::ELLIPSE}, nullptr, ellipse_click},
        {{T::DIM_ANGULAR}, nullptr, dim_angular_click},
        {{T::LEADER}, nullptr, leader_click},
        {{T::HATCH}, nullptr, hatch_click},
        {{T::COPY_BASE}, nullptr, copy_base_click},
        {{T::PASTE_BASE}, nullptr, paste_base_click},
        {{T::SPLINE}, nullptr, spline_click},
        {{T::ENVELOPE}, nullptr, delegated<&D::envelope_click>},
        {{T::REVCLOUD}, nullptr, revcloud_click},
        {{T::POINT_DRAW}, nullptr, point_draw_click},
        {{T::IMAGE_PLACE}, nullptr, delegated<&D::image_place_click>},
        {{T::TEXT}, text_pending, text_place_click},
        {{T::MTEXT}, text_pending, text_place_click},
        {{T::BLOCK_INSERT}, nullptr, block_insert_click},
        {{T::LINE}, nullptr, line_click},
        {{T::POLYLINE}, nullptr, polyline_click},
        {{T::DOUBLE_LINE}, nullptr, delegated<&D::double_line_click>},
        {{T::CIRCLE}, nullptr, circle_click},
        {{T::ARC}, nullptr, arc_click},
        {{T::CIRCLE_2P, T::CIRCLE_3P, T::ARC_3P}, nullptr, circle_arc_click},
        {{T::RECTANGLE}, nullptr, rectangle_click},
        {{T::DIM_LINEAR}, nullptr, dim_linear_click},
        {{T::DIM_ALIGNED}, nullptr, dim_linear_click},
        {{T::DIM_CONTINUE, T::DIM_BASELINE}, nullptr, delegated<&D::dim_chain_click>},
        {{T::DIM_RADIUS}, nullptr, dim_radius_click},
        {{T::DIM_DIAMETER}, nullptr, dim_radius_click},
        {{T::DIM_ORDINATE, T::DIM_ARCLEN}, nullptr, delegated<&D::ord_arc_click>},
        {{T::MOVE}, nullptr, move_click},
        {{T::COPY}, nullptr, copy_click},
        {{T::ROTATE}, nullptr, rotate_click},
        {{T::MIRROR}, nullptr, mirror_click},
        {{T::SCALE}, nullptr, scale_click},
        {{T::LENGTHEN}, nullptr, lengthen_click},
        {{T::ALIGN}, nullptr, align_click},
        {{T::OFFSET}, nullptr, offset_click},
        {{T::CENTERLINE}, nullptr, centerline_click},
        {{T::CENTER_POINT}, nullptr, center_point_click},
        {{T::TRIM}, nullptr, trim_click},
        {{T::CHAMFER, T::CORNER}, nullptr, corner_chamfer_click},
        {{T::BREAK_SEG}, nullptr, delegated<&D::break_seg_click>},
        {{T::BREAK_2P}, nullptr, delegated<&D::break2p_click>},
        {{T::PLINE_ADD_VERTEX, T::PLINE_DEL_VERTEX}, nullptr, delegated<&D::pline_vertex_click>},
        {{T::FILLET}, nullptr, fillet_click},
        {{T::ARRAY_POLAR}, nullptr, array_polar_click},
    };
    return routes;
}

const ClickRoute* click_route_for(const MainWindow& window, ToolMode mode) {
    for (const ClickRoute& route : click_routes()) {
        if (std::find(route.tools.begin(), route.tools.end(), mode) == route.tools.end()) continue;
        // A condition that fails moves the search on instead of ending it, so a later row for the
        // same mode could serve as a fallback.
        if (route.applies && !route.applies(window)) continue;
        return &route;
    }
    return nullptr;
}

// The order of the gates matters: each may end the click, and the tool or route sees only what
// passes them all.
void MainWindow::_on_point_clicked(double wx, double wy) {
    if (!has_open_drawing()) return;
    // Closed before the click is handled, because the tool may open a new number input for its
    // next step.
    if (tool_delegates->dynamic_input_visible()) tool_delegates->close_dynamic_input();
    // Stands ahead of the paper space gate, so a print frame can be placed there too.
    if (tool_mode == ToolMode::PRINT_FRAME_PICK) {
        tool_delegates->place_print_frame(wx, wy);
        return;
    }
    // SELECT is let through, so picking still works in paper space while other tools get the
    // message.
    if (_in_paperspace() && tool_mode != ToolMode::SELECT) {
        status->showMessage(
            QStringLiteral("紙空間は閲覧・プロット用です。作図/編集はモデルタブで行ってください。"), 3000);
        return;
    }
    if (is_new_draw_tool(tool_mode) && !_new_drawing_allowed()) return;
    // A registered tool takes the click before the table is consulted. A row in click_routes() for
    // the same mode then has no effect, so a change to that tool belongs in its class.
    if (Tool* tool = _tools.find(tool_mode)) {
        tool->press({wx, wy});
        return;
    }
    if (const ClickRoute* route = click_route_for(*this, tool_mode)) route->handle(*this, tool_mode, wx, wy);
}

// With one decimal the cutoff is 0.5 * 0.1 = 0.05: -0.04 becomes 0.0 and shows as "0.0", while
// -0.06 stays and shows as "-0.1". The cutoff applies to the grouped form as well.
QString number_text(double value, int decimals, bool grouped) {
    // A value that rounds to zero shows as zero, never "-0.0".
    if (std::abs(value) < 0.5 * std::pow(10.0, -decimals)) value = 0.0;
    if (!grouped) return QString::number(value, 'f', decimals);
    return QString::fromStdString(format_thousands(value, decimals));
}

} // namespace pelmio
