// Alignment guides of a move drag: the levels of the other entities' straight
// sides, and the snap of the moved selection's box onto them.
#include <algorithm>
#include <cmath>

#include "app/hiding/temp_hide_controller.h"
#include "app/host/document_access.h"
#include "app/host/scene_access.h"
#include "app/host/selection_access.h"
#include "app/selection/selection_ways_controller.h"
#include "core/base/log.h"
#include "core/edit/transforms.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/attr_keys.h"
#include "modules/geom/canvas_aids/constraints.h"
#include "render/frontend.h"

namespace pelmio {
namespace {

/// More entities than this are not looked at: the levels come from the first ones.
constexpr std::size_t ALIGN_WALK_MAX = 5000;
/// A box edge snaps to a level within this many screen pixels.
constexpr double GUIDE_SNAP_PX = 8.0;

struct GuideLevels {
    std::vector<double> x, y;
    /// A horizontal side gives its y, a vertical one its x; slanted sides nothing.
    void add_side(dxf::Vec2 a, dxf::Vec2 b) {
        if (std::abs(b.y - a.y) < 1e-9) y.push_back(a.y);
        else if (std::abs(b.x - a.x) < 1e-9) x.push_back(a.x);
    }
};

/// The sides of a polyline with its vertices in world coordinates; an arc
/// side counts by its chord.
void add_polyline_sides(const EntityPtr& e, GuideLevels& levels) {
    const auto* poly = dynamic_cast<const dxf::LWPolyline*>(e.get());
    if (!poly) return;
    const std::vector<dxf::LwVertex>& vertices = poly->vertices();
    if (vertices.size() < 2) return;
    const bool mirrored = ocs_state_of(e) == 1;
    const auto wcs = [mirrored](const dxf::LwVertex& v) { return dxf::Vec2{mirrored ? -v.x : v.x, v.y}; };
    for (std::size_t i = 0; i + 1 < vertices.size(); ++i) levels.add_side(wcs(vertices[i]), wcs(vertices[i + 1]));
    if ((e->get_int(dxf::keys::lwpolyline.FLAGS, 0) & 1) != 0) levels.add_side(wcs(vertices.back()), wcs(vertices.front()));
}

/// Rounded to 6 decimals, distinct and ascending.
std::vector<double> settled(std::vector<double> values) {
    for (double& v : values) v = std::round(v * 1e6) / 1e6;
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

/// The edge (of `edges`, in order) whose moved position lies nearest to a
/// level within the tolerance; the first edge on equal distances.
struct EdgeSnap {
    double edge = 0.0;
    double level = 0.0;
};
std::optional<EdgeSnap> nearest_edge_snap(const std::vector<double>& levels, std::initializer_list<double> edges,
                                          double shift, double tolerance) {
    std::optional<EdgeSnap> best;
    double best_distance = 0.0;
    for (double edge : edges) {
        const std::optional<double> level = nearest_level(levels, edge + shift, tolerance);
        if (!level) continue;
        const double distance = std::abs(*level - (edge + shift));
        if (!best || distance < best_distance) {
            best = EdgeSnap{edge, *level};
            best_distance = distance;
        }
    }
    return best;
}

} // namespace

void SelectionWaysController::collect_align_levels(const std::unordered_set<const dxf::Entity*>& excluded) {
    CadViewport* viewport = &scene_.canvas();
    if (!viewport) return;
    GuideLevels levels;
    if (const dxf::Document* doc = documents_.document()) {
        const SharedHandleSet hidden = temp_hide_.temp_hidden();
        std::size_t examined = 0;
        try {
            for (const EntityPtr& e : doc->modelspace()) {
                if (!e || excluded.count(e.get()) != 0) continue;
                if (!hidden->empty() && handle_listed(*e, *hidden)) continue;
                const std::string_view type = e->dxftype();
                if (type == "LINE") {
                    const dxf::Vec3 a = e->get_point(dxf::keys::line.START), b = e->get_point(dxf::keys::line.END);
                    levels.add_side({a.x, a.y}, {b.x, b.y});
                } else if (type == "LWPOLYLINE") {
                    try {
                        add_polyline_sides(e, levels);
                    } catch (const std::exception& error) {
                        log_line("align", std::string("a polyline's sides could not be read: ") + error.what());
                    }
                }
                if (++examined > ALIGN_WALK_MAX) break;
            }
        } catch (const std::exception& error) {
            log_line("align", std::string("the levels were collected only in part: ") + error.what());
        }
    }
    viewport->_align_levels_x = settled(std::move(levels.x));
    viewport->_align_levels_y = settled(std::move(levels.y));
}

SelectionWaysController::MoveGuideAdjust SelectionWaysController::move_guide_adjust(double dx, double dy) {
    MoveGuideAdjust result{dx, dy, {}};
    const CadViewport* viewport = &scene_.canvas();
    try {
        const std::optional<WorldBox> box = selection_.selection_bbox();
        if (!box || !viewport) return result;
        const double tolerance = GUIDE_SNAP_PX * std::max(viewport->world_per_pixel(), 1e-12);
        if (const auto x = nearest_edge_snap(viewport->_align_levels_x, {box->xmin, box->xmax}, result.dx, tolerance)) {
            result.dx = x->level - x->edge;
            result.guides.push_back({false, x->level});
        }
        if (const auto y = nearest_edge_snap(viewport->_align_levels_y, {box->ymin, box->ymax}, result.dy, tolerance)) {
            result.dy = y->level - y->edge;
            result.guides.push_back({true, y->level});
        }
    } catch (const std::exception& error) {
        log_line("align", std::string("the move could not be snapped to the guides: ") + error.what());
    }
    return result;
}

} // namespace pelmio
