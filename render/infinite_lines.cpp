/*
 * Finds the finite piece of an unbounded line that gets drawn. layout_extent looks up the layout
 * that owns the entity and has rough_extent build a box from a few points of each finite entity;
 * clip_to_box is pure geometry and cuts the line to such a box. The boxes are kept in one
 * process-wide cache behind a mutex, keyed by document and block record handle. An entry counts
 * only while the layout object and its entity count are the same, so after an edit that keeps the
 * count it takes forget_extents to have the box measured anew.
 */
#include "render/infinite_lines.h"

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "dxf/document/blocks.h"
#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/hatch.h"
#include "dxf/entities/types.h"
#include "dxf/geometry/attr_access.h"

namespace pelmio {
namespace {

using dxf::Vec2;
using dxf::Vec3;
using dxf::geometry_detail::stored_point;

// A point that is not stored is left out rather than taken as the origin, which would pull the box
// towards 0,0.
void take(std::vector<Vec2>& out, const std::optional<Vec3>& p) {
    if (p) out.push_back(p->xy());
}

double stored_double(const dxf::Entity& e, std::string_view name, double fallback) {
    return e.attribs().get_double(e.schema().index_of(name)).value_or(fallback);
}

/// A few points that stand for the entity, in its own coordinates.
std::vector<Vec2> representative_points(const dxf::Entity& e) {
    std::vector<Vec2> out;
    const std::string& t = e.dxftype();
    if (t == "LINE") {
        take(out, stored_point(e, "start"));
        take(out, stored_point(e, "end"));
    } else if (t == "CIRCLE" || t == "ARC") {
        // An arc is treated as its full circle, so its angles are not read: centre (10, 5) with
        // radius 2 gives the corners (8, 3) and (12, 7).
        const Vec3 c = stored_point(e, "center").value_or(Vec3{});
        const double r = std::abs(stored_double(e, "radius", 1.0));
        out.push_back({c.x - r, c.y - r});
        out.push_back({c.x + r, c.y + r});
    } else if (t == "ELLIPSE") {
        const Vec3 c = stored_point(e, "center").value_or(Vec3{});
        // The half length of the major axis is used in both directions, so neither the rotation
        // nor the ratio has to be worked out.
        const double r = stored_point(e, "major_axis").value_or(Vec3{1, 0, 0}).magnitude();
        out.push_back({c.x - r, c.y - r});
        out.push_back({c.x + r, c.y + r});
    } else if (t == "LWPOLYLINE") {
        if (const auto* lw = dynamic_cast<const dxf::LWPolyline*>(&e))
            for (const dxf::LwVertex& v : lw->vertices()) out.push_back({v.x, v.y});
    } else if (t == "POLYLINE") {
        for (const dxf::EntityPtr& v : e.sub_entities())
            if (v && v->dxftype() == "VERTEX") take(out, stored_point(*v, "location"));
    } else if (t == "SPLINE") {
        if (const auto* s = dynamic_cast<const dxf::Spline*>(&e)) {
            // The fit points serve only a spline without control points.
            const auto& pts = s->control_points.empty() ? s->fit_points : s->control_points;
            for (const Vec3& p : pts) out.push_back(p.xy());
        }
    } else if (t == "TEXT" || t == "MTEXT" || t == "INSERT" || t == "IMAGE" || t == "ATTDEF") {
        // Only the insertion point counts; how far the text, block or picture spreads from it is
        // not measured here.
        take(out, stored_point(e, "insert"));
    } else if (t == "POINT") {
        take(out, stored_point(e, "location"));
    } else if (t == "SOLID" || t == "TRACE" || t == "3DFACE") {
        for (const char* name : {"vtx0", "vtx1", "vtx2", "vtx3"}) take(out, stored_point(e, name));
    } else if (t == "DIMENSION" || t == "ARC_DIMENSION") {
        for (const char* name : {"defpoint", "defpoint2", "defpoint3", "text_midpoint"}) take(out, stored_point(e, name));
    } else if (t == "HATCH") {
        if (const auto* h = dynamic_cast<const dxf::Hatch*>(&e))
            for (const dxf::HatchPath& path : h->paths) {
                for (const dxf::HatchVertex& v : path.vertices) out.push_back({v.x, v.y});
                for (const dxf::HatchEdge& edge : path.edges) {
                    if (edge.type == dxf::HatchEdge::Line) {
                        out.push_back(edge.start);
                        out.push_back(edge.end);
                    } else if (edge.type == dxf::HatchEdge::Arc || edge.type == dxf::HatchEdge::Ellipse) {
                        out.push_back(edge.center);
                    }
                }
            }
    }
    // A type not listed above leaves the list empty and so has no influence on the box.
    return out;
}

struct CacheEntry {
    long long count = -1;
    std::optional<dxf::Box> box;
    // The layout itself: an entry whose document is gone (and whose address a
    // new document may reuse) is never found again.
    std::weak_ptr<dxf::BlockLayout> layout;
};

std::mutex cache_mutex;
// A static inside the function is built on first use, so it does not depend on the order in which
// other files' globals are set up. Callers hold cache_mutex while they use the map.
std::map<std::pair<const dxf::Document*, std::string>, CacheEntry>& extent_cache() {
    static std::map<std::pair<const dxf::Document*, std::string>, CacheEntry> cache;
    return cache;
}

} // namespace

bool is_infinite_type(const dxf::Entity& entity) {
    const std::string& t = entity.dxftype();
    return t == "XLINE" || t == "RAY";
}

std::optional<dxf::Box> rough_extent(const std::vector<dxf::EntityPtr>& entities) {
    constexpr double INF = std::numeric_limits<double>::infinity();
    // Starts inside out, so that the first point sets all four sides; `any` keeps this unfilled
    // box from being returned.
    dxf::Box box{INF, INF, -INF, -INF};
    bool any = false;
    for (const dxf::EntityPtr& e : entities) {
        if (!e || is_infinite_type(*e)) continue;
        std::vector<Vec2> pts;
        try {
            pts = representative_points(*e);
        } catch (const std::exception&) {
            continue; // a damaged entity gives no guide
        }
        for (const Vec2& p : pts) {
            // One infinite or NaN coordinate would spoil the box for the whole layout.
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
            box = box.united(p);
            any = true;
        }
    }
    if (!any) return std::nullopt;
    return box;
}

std::optional<dxf::Box> layout_extent(const dxf::Entity& entity) {
    const dxf::Document* doc = entity.doc();
    if (!doc) return std::nullopt;
    dxf::BlockLayoutPtr layout;
    try {
        layout = doc->blocks().by_record_handle(entity.owner_value());
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!layout) return std::nullopt;
    const std::string key = std::to_string(layout->record_handle());
    const long long count = static_cast<long long>(layout->size());
    {
        std::lock_guard lock(cache_mutex);
        auto it = extent_cache().find({doc, key});
        // `layout` is not null here, so an expired weak pointer, which locks to null, can never
        // match. A stored "no box" is a valid answer too and is returned without measuring again.
        if (it != extent_cache().end() && it->second.count == count && it->second.layout.lock() == layout)
            return it->second.box;
    }
    // Computed outside the lock: a duplicated computation is harmless.
    std::vector<dxf::EntityPtr> entities(layout->begin(), layout->end());
    std::optional<dxf::Box> box = rough_extent(entities);
    std::lock_guard lock(cache_mutex);
    extent_cache()[{doc, key}] = CacheEntry{count, box, layout};
    return box;
}

// Works on base + t * direction with the direction made unit length, so t is a distance in drawing
// units. Base (0, 5) with direction (2, 0) and a box from (10, 0) to (20, 10) gives t from 10 to
// 20, thus (10, 5) to (20, 5).
std::optional<std::pair<Vec2, Vec2>> clip_to_box(Vec2 base, Vec2 direction, const std::optional<dxf::Box>& box, bool ray) {
    const double bx = base.x, by = base.y;
    double dx = direction.x, dy = direction.y;
    if (!std::isfinite(bx) || !std::isfinite(by) || !std::isfinite(dx) || !std::isfinite(dy)) return std::nullopt;
    const double len = std::hypot(dx, dy);
    if (!(len > 1e-12)) return std::nullopt;
    dx /= len;
    dy /= len;
    auto at = [&](double t) { return Vec2{bx + t * dx, by + t * dy}; };
    if (!box) return std::make_pair(ray ? base : at(-FALLBACK_HALF), at(FALLBACK_HALF));

    constexpr double INF = std::numeric_limits<double>::infinity();
    // A ray starts at t = 0, which cuts off everything behind its base.
    double lo = ray ? 0.0 : -INF, hi = INF;
    bool missed = false;
    // Each row is one side of the box, written as p * t <= q: left, right, bottom, top.
    const double sides[4][2] = {{-dx, bx - box->xmin}, {dx, box->xmax - bx}, {-dy, by - box->ymin}, {dy, box->ymax - by}};
    for (const auto& [p, q] : sides) {
        // The line runs parallel to this side: it is either wholly within it (q >= 0) or misses
        // the box, and dividing by p would be meaningless.
        if (std::abs(p) < 1e-15) {
            if (q < 0) {
                missed = true;
                break;
            }
            continue;
        }
        const double t = q / p;
        // With p < 0 the line enters across this side, otherwise it leaves, so the largest entry
        // and the smallest exit bound the piece.
        if (p < 0) lo = std::max(lo, t);
        else hi = std::min(hi, t);
    }
    if (!missed && lo < hi && std::isfinite(lo) && std::isfinite(hi)) return std::make_pair(at(lo), at(hi));
    // Reached on a miss, which includes touching the box at a single point. A box around one point
    // has no diagonal, so the fixed length takes its place.
    double d = box->diag();
    if (d == 0) d = FALLBACK_HALF;
    if (ray) return std::make_pair(base, at(d));
    return std::make_pair(at(-d / 2), at(d / 2));
}

// The pointer is only compared and never followed.
void forget_extents(const dxf::Document* doc) {
    std::lock_guard lock(cache_mutex);
    if (!doc) {
        extent_cache().clear();
        return;
    }
    for (auto it = extent_cache().begin(); it != extent_cache().end();) {
        if (it->first.first == doc) it = extent_cache().erase(it);
        else ++it;
    }
}

} // namespace pelmio
