// Which polyline a vertex-tool click means: candidates near the point from
// the spatial index (with the polylines whose arcs reach beyond their index
// box), the nearest editable one by its edge or vertex in its own plane, and
// the words for a click that found none.
#include <cmath>
#include <exception>
#include <limits>
#include <string>
#include <unordered_set>

#include "app/modify/break_history.h"
#include "app/pline/pline_vertex_tools.h"
#include "app/support/qt_text.h"
#include "core/base/log.h"
#include "core/history/document_context.h"
#include "core/history/entity_refs.h"
#include "core/edit/transforms.h"
#include "dxf/document/entity_types.h"
#include "modules/state/layer_visibility/pick_scope.h"
#include "modules/geom/select_filter/select_filter.h"

namespace pelmio {
namespace {

namespace pe = pline_edit;
// Resolves a click to the closest editable polyline, or to a text saying why there is none. pick()
// takes the entities from candidates(), drops those out of scope, reads the rest through
// pline_state and keeps the smallest distance within the pick radius. Polylines it has to refuse
// are measured by pline_rough_distance, and the reason of the closest one stays in skip_why_.
// miss_text() reads that member, so it belongs after the pick() for the same click.
constexpr double INF = std::numeric_limits<double>::infinity();

bool is_polyline_type(const dxf::EntityPtr& e) {
    const dxf::TypeId id = e->type_id();
    return id == dxf::type_ids::LWPOLYLINE || id == dxf::type_ids::POLYLINE;
}

/// The world points of a polyline in order: LWPOLYLINE vertices or POLYLINE vertex locations.
std::vector<pe::Point> world_points(const dxf::EntityPtr& e) {
    // Vertices are stored in the entity's own plane, so each goes through to_wcs_xy before it can
    // be compared with a click.
    std::vector<pe::Point> points;
    if (const auto* lw = dynamic_cast<const dxf::LWPolyline*>(e.get())) {
        for (const dxf::LwVertex& v : lw->vertices()) points.push_back(to_wcs_xy(e, v.x, v.y));
        return points;
    }
    for (const dxf::EntityPtr& v : e->sub_entities()) {
        // Sub-entities of other types carry no corner of the outline and are passed over.
        if (!v || v->type_id() != dxf::type_ids::VERTEX) continue;
        const dxf::Vec3 at = std::get<dxf::Vec3>(v->get_or_default("location"));
        points.push_back(to_wcs_xy(e, at.x, at.y));
    }
    return points;
}

} // namespace

// Used for polylines that cannot be edited, so it needs no valid state. Infinity means no usable
// points and fails every radius test.
double pline_rough_distance(const dxf::EntityPtr& e, double x, double y) {
    try {
        const std::vector<pe::Point> points = world_points(e);
        if (points.empty()) return INF;
        const pe::Point q{x, y};
        if (points.size() == 1) return std::hypot(points[0].x - x, points[0].y - y);
        double best = INF;
        // Bulge 0 measures the straight chord even where the edge is an arc. For a half circle
        // from (0,0) to (10,0), a click at (5,0) gives 0 although the arc itself is 5 away.
        for (std::size_t i = 0; i + 1 < points.size(); ++i)
            best = std::min(best, pe::nearest_on_edge(points[i], points[i + 1], 0.0, q).distance);
        return best;
    } catch (const std::exception&) {  // boundary: an entity whose points cannot be read is no candidate
        return INF;
    }
}

std::vector<dxf::EntityPtr> PlineVertexTool::candidates(dxf::Vec2 at, double thr) {
    std::optional<std::vector<dxf::EntityPtr>> indexed = host_.indexed_near(at, thr);
    // Without an index answer the whole model space is offered; the distance test in pick() then
    // does the narrowing.
    if (!indexed) {
        std::vector<dxf::EntityPtr> all;
        for (const dxf::EntityPtr& e : host_.document()->doc()->modelspace()) all.push_back(e);
        return all;
    }
    std::vector<dxf::EntityPtr> out = std::move(*indexed);
    std::unordered_set<const dxf::Entity*> seen;
    for (const dxf::EntityPtr& e : out) seen.insert(e.get());
    for (const WideEntry& wide : break_wide_list(host_.document(), wide_)) {
        const Box& b = wide.box;
        // The box is widened by the radius on all sides: with xmax 10 and thr 2, a click at x 12
        // stays and one at 12.5 is dropped.
        if (at.x < b.xmin - thr || at.x > b.xmax + thr || at.y < b.ymin - thr || at.y > b.ymax + thr) continue;
        if (seen.insert(wide.entity.get()).second) out.push_back(wide.entity);
    }
    return out;
}

std::optional<PlinePick> PlineVertexTool::pick(dxf::Vec2 at, bool vertex) {
    // Cleared before any return, so a reason from an earlier click cannot be shown for this one.
    skip_why_.clear();
    const DocumentContext* ctx = host_.document();
    if (!ctx || !ctx->doc()) return std::nullopt;
    const double x = at.x;
    const double y = at.y;
    const double thr = host_.pick_radius();
    const PickFilter scope = host_.pick_filter();
    std::optional<PlinePick> best;
    double skipped_best = INF;
    std::unordered_set<const dxf::Entity*> seen;
    for (const dxf::EntityPtr& e : candidates(at, thr)) {
        if (!e || !seen.insert(e.get()).second) continue;
        if (!still_in_drawing(e) || !is_polyline_type(e) || !in_pick_scope(e, scope)) continue;
        PlineState state = pline_state(e);
        if (!state.editable()) {
            const double d = pline_rough_distance(e, x, y);
            // Of several refused polylines within the radius, the closest one supplies the reason.
            if (d <= thr && d < skipped_best) {
                skipped_best = d;
                skip_why_ = state.reason;
            }
            continue;
        }
        // The click is brought into the polyline's plane by the same call that maps vertices to
        // the world. That works because tilted planes were refused above, and a plane facing down
        // only mirrors x, which undoes itself: 5 becomes -5, and -5 becomes 5.
        const pe::Point q = to_wcs_xy(e, x, y);
        PlinePick hit;
        if (vertex) {
            hit.vertex = pe::nearest_vertex(state.vertices, q);
            if (!hit.vertex) continue;
            hit.distance = hit.vertex->distance;
        } else {
            hit.edge = pe::nearest_edge(state.vertices, state.closed, q);
            if (!hit.edge) continue;
            hit.distance = hit.edge->distance;
        }
        // The strict comparison lets the earlier candidate win a tie.
        if (best && !(hit.distance < best->distance)) continue;
        hit.entity = e;
        hit.vertices = std::move(state.vertices);
        hit.closed = state.closed;
        best = std::move(hit);
    }
    // Testing the radius once is enough: if the closest hit is too far, so are the others.
    if (!best || best->distance > thr) return std::nullopt;
    return best;
}

QString PlineVertexTool::miss_text(dxf::Vec2 at, bool vertex) {
    if (!skip_why_.isEmpty()) return skip_why_;
    try {
        // An editable polyline found here falls through to the closing hint. With a vertex wanted
        // on an edge from (0,0) to (100,0), a click at (50,0) lies on the line but 50 from either
        // end.
        if (const dxf::EntityPtr e = host_.pick(at)) {
            if (is_polyline_type(e)) {
                const PlineState state = pline_state(e);
                if (!state.editable()) return state.reason;
            } else {
                const dxf::TypeId id = e->type_id();
                const bool convertible = id == dxf::type_ids::LINE || id == dxf::type_ids::ARC;
                return q(entity_kind_name(e)) +
                       (convertible ? QStringLiteral("はポリラインではありません (先に選んで 変形 → ポリライン編集 → "
                                                     "線・円弧をポリラインにする)")
                                    : QStringLiteral("はポリラインではありません"));
            }
        }
    } catch (const std::exception& ex) {
        log_line("ポリライン編集", std::string("the general pick failed: ") + ex.what());
    }
    return vertex ? QStringLiteral("ポリラインの頂点の近くでクリックしてください")
                  : QStringLiteral("ポリラインの辺の上でクリックしてください");
}

} // namespace pelmio
