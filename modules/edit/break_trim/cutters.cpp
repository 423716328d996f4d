#include "modules/edit/break_trim/cutters.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

#include "core/base/log.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/entities/types.h"
#include "dxf/geometry/attr_access.h"
#include "dxf/geometry/explode.h"
#include "dxf/geometry/make_path.h"
#include "dxf/geometry/transform.h"
#include "modules/geom/pick_geom/entity_reads.h"
#include "modules/geom/pick_geom/extents.h"

namespace pelmio::break_trim {

namespace {

namespace ids = dxf::type_ids;

/// Straight pieces between consecutive points, a point equal to the one before skipped.
std::vector<CurvePiece> flatten_lines(const std::vector<dxf::Vec3>& points) {
    std::vector<CurvePiece> out;
    if (points.empty()) return out;
    out.reserve(points.size());
    Vec2 last{points.front().x, points.front().y};
    for (std::size_t i = 1; i < points.size(); ++i) {
        const Vec2 p{points[i].x, points[i].y};
        if (p == last) continue;
        out.push_back(CurvePiece::line(last, p));
        last = p;
    }
    return out;
}

std::vector<CurvePiece> polyline_segs(const dxf::Entity& e) {
    const std::int64_t flags = attr_int(e, dxf::keys::polyline.FLAGS, 0);
    if (flags & (16 | 64)) return {}; // polygon and polyface meshes bound no curve
    const bool closed = (flags & 1) != 0;
    if (flags & 8) {
        std::vector<dxf::Vec3> points = polyline_locations(e);
        if (points.size() < 2) return {};
        if (closed) points.push_back(points.front());
        return flatten_lines(points);
    }
    if (ext_state(e) == 2) return {};
    const std::vector<BulgeVertex> v = polyline_vertices(e);
    if (v.size() < 2) return {};
    const std::size_t n = v.size();
    std::vector<CurvePiece> out;
    for (std::size_t i = 0; i < (closed ? n : n - 1); ++i) {
        const BulgeVertex& p = v[i];
        const BulgeVertex& q = v[(i + 1) % n];
        CurvePiece s = CurvePiece::from_bulge({p.x, p.y}, {q.x, q.y}, p.bulge);
        if (s.length() > 0) out.push_back(s);
    }
    return out;
}

std::vector<CurvePiece> ellipse_segs(const dxf::Entity& e) {
    const dxf::ConstructionEllipse ellipse = dxf::geometry_detail::construction_ellipse_of(e);
    const double size = std::hypot(ellipse.major_axis.x, ellipse.major_axis.y);
    return flatten_lines(ellipse.flattening(std::max(size * FLATTEN_RATIO, 1e-09), 16));
}

std::vector<CurvePiece> spline_segs(const dxf::Entity& e) {
    const auto* spline = dynamic_cast<const dxf::Spline*>(&e);
    if (!spline) return {};
    const std::vector<dxf::Vec3>& frame = spline->control_points.empty() ? spline->fit_points : spline->control_points;
    if (frame.empty()) return {};
    Box box{frame.front().x, frame.front().y, frame.front().x, frame.front().y};
    for (const dxf::Vec3& p : frame)
        box = {std::min(box.xmin, p.x), std::min(box.ymin, p.y), std::max(box.xmax, p.x), std::max(box.ymax, p.y)};
    const double size = box.diag();
    return flatten_lines(dxf::make_path(e).flattening(std::max(size * FLATTEN_RATIO, 1e-09), 8));
}

/// The pieces of one entity that is not a block reference.
std::vector<CurvePiece> simple_segs(const dxf::Entity& e) {
    switch (e.type_id()) {
    case ids::LINE:
    case ids::ARC:
    case ids::CIRCLE:
    case ids::LWPOLYLINE: {
        auto [curve, reason] = curve_from_entity(e);
        if (!curve) return {};
        return curve->segs();
    }
    case ids::POLYLINE:
        return polyline_segs(e);
    case ids::ELLIPSE:
        return ellipse_segs(e);
    case ids::SPLINE:
        return spline_segs(e);
    default:
        return {};
    }
}

/// The piece a placed LINE cuts with, read from where its ends land, as
/// curve_from_entity reads the placed copy: nothing for a line of length 0
/// or with a coordinate that is not a number.
std::optional<CurvePiece> placed_line_seg(const dxf::BlockPart& part) {
    const auto [a, b] = dxf::transformed_line_ends(part.source, part.m);
    const CurvePiece s = CurvePiece::line({a.x, a.y}, {b.x, b.y});
    if (!std::isfinite(a.z) || !std::isfinite(b.z) || !s.is_finite() || !(s.length() > 0)) return std::nullopt;
    return s;
}

std::vector<CurvePiece> insert_segs(const dxf::Entity& insert, CutterBudget& budget, int depth) {
    std::vector<CurvePiece> out;
    if (depth >= BLOCK_DEPTH_LIMIT) return out;
    // The parts are placed one at a time and only until the budget is spent,
    // and a line (the bulk of most blocks) is read through its placed ends
    // without making the copy: a large block costs what the budget reads.
    dxf::for_each_insert_part(insert, [&](const dxf::BlockPart& part) {
        if (budget.left <= 0) return false;
        if (out.capacity() == 0)
            out.reserve(std::min<std::size_t>(part.total, static_cast<std::size_t>(budget.left)));
        if (part.source.type_id() == ids::LINE) {
            if (const std::optional<CurvePiece> s = placed_line_seg(part)) {
                out.push_back(*s);
                budget.left -= 1;
            }
            return true;
        }
        if (const dxf::EntityPtr placed = part.place())
            for (const CurvePiece& s : cutter_segs(*placed, budget, depth + 1)) out.push_back(s);
        return true;
    });
    return out;
}

} // namespace

std::vector<CurvePiece> cutter_segs(const dxf::Entity& entity, CutterBudget& budget, int depth) {
    try {
        if (entity.type_id() == ids::INSERT) return insert_segs(entity, budget, depth);
        std::vector<CurvePiece> segs = simple_segs(entity);
        // A damaged file can hold coordinates that are not numbers: such an entity cuts nothing.
        if (!std::all_of(segs.begin(), segs.end(), [](const CurvePiece& s) { return s.is_finite(); })) segs.clear();
        budget.left -= static_cast<std::int64_t>(segs.size());
        return segs;
    } catch (const std::exception&) {
        log_caught("break_trim", "an entity could not be read for cutting: " + entity.dxftype());
        return {};
    }
}

std::vector<CurvePiece> cutter_segs(const dxf::Entity& entity) {
    CutterBudget budget;
    return cutter_segs(entity, budget);
}

} // namespace pelmio::break_trim
