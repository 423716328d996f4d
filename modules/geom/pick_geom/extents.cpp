/*
 * Measures plan-view boxes of drawing entities and gives none where no usable extent exists.
 * entity_box enters entity_bbox, which picks a rule by type; block references and dimensions call
 * it again for the children of their block. A thread-local block path ends that recursion at
 * self-references. An optional ExtentCache keeps content boxes in block coordinates, which
 * insert_affine and the array offsets then carry to the place of the reference. Several rules fall
 * back to the dxf library's path or bounding box, and a logged failure becomes a missing box
 * instead of stopping the measurement.
 */
#include "modules/geom/pick_geom/extents.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <unordered_map>

#include "core/base/log.h"
#include "core/text/text_anchor.h"
#include "core/text/text_codes.h"
#include "dxf/dimensions/dim_override.h"
#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/entities/hatch.h"
#include "dxf/entities/types.h"
#include "dxf/geometry/attr_access.h"
#include "dxf/geometry/bbox.h"
#include "dxf/geometry/explode.h"
#include "dxf/geometry/make_path.h"
#include "dxf/math/angles.h"
#include "dxf/math/ocs.h"
#include "modules/geom/pick_geom/entity_reads.h"
#include "modules/geom/pick_geom/outline.h"

namespace pelmio {

namespace ids = dxf::type_ids;
using dxf::Entity;
using dxf::Vec3;

// Entries are keyed by block address and are not refreshed when a block's content changes, so the
// cache has to be cleared after such an edit or after a block is destroyed.
struct ExtentCache::Impl {
    /// Local content box per block, or none for a block that draws nothing.
    std::unordered_map<const dxf::BlockLayout*, std::optional<Box>> local;
};

ExtentCache::ExtentCache() : _impl(std::make_unique<Impl>()) {}
ExtentCache::~ExtentCache() = default;
void ExtentCache::clear() { _impl->local.clear(); }

namespace {

/// The blocks whose content is being measured on this thread, innermost last:
/// the guard against blocks that refer to themselves.
struct BlockPath {
    std::vector<const dxf::BlockLayout*> blocks;
    /// Raised whenever the guard leaves a block out, so that a content box
    /// measured under the guard is not kept as the block's own.
    std::size_t cut_count = 0;

    // Has to be asked before a PathEntry is made for the block, since afterwards the block would
    // find itself on the path. The depth limit also ends long chains of blocks that never repeat.
    bool refuses(const dxf::BlockLayout* b) {
        if (blocks.size() >= BLOCK_DEPTH || std::find(blocks.begin(), blocks.end(), b) != blocks.end()) {
            ++cut_count;
            return true;
        }
        return false;
    }
};

BlockPath& block_path() {
    // With a path per thread, two threads measuring the same block do not mistake each other's
    // work for a self-reference.
    thread_local BlockPath path;
    return path;
}

// Keeps a block on the path for the length of a scope, so it is taken off even when measuring
// throws. A copy would pop the path twice, hence no copying.
class PathEntry {
public:
    explicit PathEntry(const dxf::BlockLayout* b) { block_path().blocks.push_back(b); }
    ~PathEntry() { block_path().blocks.pop_back(); }
    PathEntry(const PathEntry&) = delete;
    PathEntry& operator=(const PathEntry&) = delete;
};

// Stops NaN and infinite coordinates here, because one such box merged into a union would spoil
// the result for its neighbours.
std::optional<Box> finite_or_none(const std::optional<Box>& b) {
    if (!b || !b->is_finite()) return std::nullopt;
    return b;
}

std::optional<Box> from_bbox(const dxf::BoundingBox& b) {
    if (!b.has_data()) return std::nullopt;
    return finite_or_none(Box{b.extmin().x, b.extmin().y, b.extmax().x, b.extmax().y});
}

Box around(Vec2 p, double r) { return Box{p.x - r, p.y - r, p.x + r, p.y + r}; }

void log_failure(const Entity& e, const char* what, const std::exception& ex) {
    log_line("pick_geom", std::string(what) + " " + e.dxftype() + ": " + ex.what());
}

std::optional<Box> entity_bbox(const Entity& e, ExtentCache* cache);

// Works in two stages: the union of the children in block coordinates, cached if possible, then
// that box carried through the reference's matrix and array offsets. The callbacks decide how
// children and attributes are measured; an empty attribute_extent leaves attributes out.
std::optional<Box> insert_extent_impl(const Entity& insert, const dxf::BlockLayout& block, const ChildExtent& child,
                                      const ChildExtent& attribute_extent, ExtentCache* cache) {
    BlockPath& path = block_path();
    std::optional<Box> local;
    // Kept apart from local because a cached none is a valid answer: the block draws nothing and
    // need not be walked again.
    bool known = false;
    if (cache) {
        auto it = cache->impl().local.find(&block);
        if (it != cache->impl().local.end()) {
            local = it->second;
            known = true;
        }
    }
    if (!known && !path.refuses(&block)) {
        // If A holds B and B holds A, measuring A cuts the inner A and raises the count from 0 to
        // 1. Both B and A then see a changed count and stay uncached, as B's box lacks what A
        // would add when B is measured by itself.
        const std::size_t cuts_before = path.cut_count;
        {
            PathEntry entry(&block);
            for (const dxf::EntityPtr& c : block) {
                if (!c || !drawn_in_block(*c)) continue;
                // Caught per child, so that one unreadable entity costs its own share and not the
                // box of the whole block.
                try {
                    if (auto b = child(*c)) extend_box(local, *b);
                } catch (const std::exception& ex) {
                    log_failure(*c, "a block child could not be measured:", ex);
                }
            }
        }
        if (cache && path.cut_count == cuts_before) cache->impl().local.emplace(&block, local);
    }

    const OptAffine m = insert_affine(insert, &block);
    // The corner cells of an array are enough for a box, since the other cells lie between them.
    const std::vector<Vec2> offsets = minsert_corner_offsets(insert);
    std::optional<Box> result;
    if (local && m) {
        result = transform_box(*local, m, offsets);
        const double scale = mscale(m);
        // Off-diagonal terms mean the axes are turned or sheared. They are compared with the
        // matrix scale, so rounding noise in a strongly scaled reference does not trigger the
        // costlier outline.
        if (std::abs(m->b) > 1e-12 * scale || std::abs(m->c) > 1e-12 * scale) {
            // The rotated box of rotated content is too large (a circle turned
            // by 30° would be boxed 1.37 times as wide), so measure the outline.
            const double tol = std::max(0.0001 * result->diag(), 1e-9);
            const Outline o = world_outline(insert, tol, ROTATED_EXTENT_BUDGET);
            // An outline cut short by the budget could miss content, so the larger transformed box
            // stays in that case.
            if (o.complete)
                if (auto ob = outline_extent(o)) result = ob;
        }
    }
    if (attribute_extent) {
        for (const dxf::EntityPtr& a : insert.sub_entities()) {
            // Flag bit 1 marks an invisible attribute.
            if (!a || a->type_id() != ids::ATTRIB || (attr_int(*a, dxf::keys::attrib.FLAGS, 0) & 1)) continue;
            try {
                // Attributes already stand in the coordinates of the reference and not in those of
                // the block, so they get the array offsets but no matrix.
                if (auto ab = attribute_extent(*a)) result = box_union(result, transform_box(*ab, std::nullopt, offsets));
            } catch (const std::exception& ex) {
                log_failure(*a, "an attribute could not be measured:", ex);
            }
        }
    }
    return finite_or_none(result);
}

// Boxes the drawn block of a dimension. Its content is taken at the coordinates it is stored with,
// apart from the insertion shift at the end, so no matrix is built. None tells dimension_bbox to
// try its next source.
std::optional<Box> dimension_extent_impl(const Entity& dim, const ChildExtent& child) {
    dxf::BlockLayoutPtr block = block_named(dim, "geometry", nullptr);
    if (!block) return std::nullopt;
    // The shift below assumes an upright dimension; mirrored and tilted ones go to the library's
    // box.
    if (ext_state(dim) != 0) return generic_extent(dim);
    BlockPath& path = block_path();
    if (path.refuses(block.get())) return std::nullopt;
    std::optional<Box> box;
    {
        PathEntry entry(block.get());
        for (const dxf::EntityPtr& c : *block) {
            // POINT entities in the block are left out, so definition points away from the visible
            // dimension do not widen the box.
            if (!c || c->type_id() == ids::POINT || !drawn_in_block(*c)) continue;
            try {
                if (auto b = child(*c)) extend_box(box, *b);
            } catch (const std::exception& ex) {
                log_failure(*c, "a dimension part could not be measured:", ex);
            }
        }
    }
    if (!box) return std::nullopt;
    if (auto ins = stored_point(dim, dxf::keys::dimension_keys(dim.type_id()).INSERT); ins && (ins->x != 0.0 || ins->y != 0.0)) {
        box->xmin += ins->x;
        box->xmax += ins->x;
        box->ymin += ins->y;
        box->ymax += ins->y;
    }
    return finite_or_none(box);
}

/// The box of an IMAGE as the renderer places it: the insertion point and the pixel
/// vectors times the size in pixels span its four corners.
std::optional<Box> image_extent(const Entity& e) {
    const dxf::keys::ImageKeys& k = dxf::keys::image_keys(e.type_id());
    const Vec3 o = attr_point(e, k.INSERT, {});
    const Vec3 u = attr_point(e, k.U_PIXEL, dxf::X_AXIS), v = attr_point(e, k.V_PIXEL, dxf::Y_AXIS);
    const Vec3 size = attr_point(e, k.IMAGE_SIZE, {1, 1, 0});
    // A 200 by 100 pixel image at (10, 20) with pixel vectors (0.5, 0) and (0, 0.5) gets sides of
    // 100 and 50, so its box runs from (10, 20) to (110, 70). Rotated or skewed vectors work the
    // same way.
    const Vec3 du = u * size.x, dv = v * size.y;
    std::optional<Box> box;
    for (const Vec3& p : {o, o + du, o + du + dv, o + dv}) extend_box(box, p.x, p.y);
    return finite_or_none(box);
}

std::optional<Box> lwpolyline_extent(const Entity& e) {
    // An arc seen on a tilted plane is no longer circular in x and y, so the bulge arithmetic
    // holds only for states 0 and 1.
    if (ext_state(e) == 2) return path_extent(e);
    // Flag bit 1 means closed, which adds the edge from the last vertex back to the first together
    // with its bulge.
    return bulge_extent(lw_vertices(e), (attr_int(e, dxf::keys::lwpolyline.FLAGS, 0) & 1) != 0);
}

std::optional<Box> spline_extent(const Entity& e) {
    if (auto b = path_extent(e)) return b;
    const auto* s = dynamic_cast<const dxf::Spline*>(&e);
    if (!s) return std::nullopt;
    std::optional<Box> box;
    // A spline with positive weights stays within the hull of its control points, so this box may
    // be too large but does not cut the curve.
    for (const Vec3& p : s->control_points) extend_box(box, p.x, p.y);
    return finite_or_none(box);
}

std::optional<Box> insert_bbox(const Entity& e, ExtentCache* cache) {
    const Vec3 ins = attr_point(e, dxf::keys::insert.INSERT, {});
    const Vec2 at = ext_state(e) == 1 ? Vec2{-ins.x, ins.y} : Vec2{ins.x, ins.y};
    dxf::BlockLayoutPtr block = block_named(e, "name", nullptr);
    if (!block) return around(at, 1.0);
    // A reference inside a block already being measured adds nothing: it
    // would only repeat what the outer reference measures.
    const BlockPath& path = block_path();
    if (path.blocks.size() >= BLOCK_DEPTH ||
        std::find(path.blocks.begin(), path.blocks.end(), block.get()) != path.blocks.end()) {
        ++block_path().cut_count;
        return std::nullopt;
    }
    try {
        const ChildExtent child = [cache](const Entity& c) { return entity_bbox(c, cache); };
        const ChildExtent attr = [](const Entity& a) { return text_box(a); };
        if (auto b = insert_extent_impl(e, *block, child, attr, cache)) return b;
    } catch (const std::exception& ex) {
        log_failure(e, "a block reference could not be measured:", ex);
    }
    return around(at, 1.0);
}

// Tries the sources in a fixed order: the definition points of ordinate and arc dimensions, then
// the geometry block, and for a plain DIMENSION a box reaching 10 units around its definition
// point.
std::optional<Box> dimension_bbox(const Entity& e, ExtentCache* cache) {
    if (auto b = ordinate_or_arcdim_bbox(e)) return b;
    const ChildExtent child = [cache](const Entity& c) { return entity_bbox(c, cache); };
    if (auto b = dimension_extent_impl(e, child)) return b;
    if (e.type_id() == ids::DIMENSION)
        if (auto p = stored_point(e, dxf::keys::dimension.DEFPOINT)) return around({p->x, p->y}, 10.0);
    return std::nullopt;
}

// Chooses the rule for a type and may throw; entity_bbox supplies the catch and the final finite
// check. Rules that recurse pass the cache on.
std::optional<Box> entity_bbox_unchecked(const Entity& e, ExtentCache* cache) {
    switch (e.type_id()) {
    case ids::IMAGE: return image_extent(e);
    // XLINE and RAY run to infinity, and a box for them would swamp the union of a whole block.
    case ids::XLINE:
    case ids::RAY:
    case ids::VIEWPORT:
    case ids::ATTDEF: return std::nullopt;
    case ids::LINE: {
        const Vec3 a = attr_point(e, dxf::keys::line.START, {}), b = attr_point(e, dxf::keys::line.END, {});
        return Box{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    }
    case ids::CIRCLE:
    case ids::ARC: return circle_arc_extent(e);
    case ids::SPLINE: return spline_extent(e);
    case ids::ELLIPSE: return ellipse_extent(e);
    case ids::LWPOLYLINE: return lwpolyline_extent(e);
    case ids::POLYLINE: return polyline_extent(e);
    case ids::TEXT:
    case ids::MTEXT: return text_box(e);
    case ids::INSERT: return insert_bbox(e, cache);
    case ids::POINT: {
        const Vec3 p = attr_point(e, dxf::keys::point.LOCATION, {});
        // A point has no size, so it gets a box 0.2 units wide that can be hit and merged like the
        // others.
        return around({p.x, p.y}, 0.1);
    }
    case ids::HATCH:
    case ids::MPOLYGON: return hatch_extent(e);
    case ids::DIMENSION:
    case ids::ARC_DIMENSION: return dimension_bbox(e, cache);
    case ids::LEADER: return leader_extent(e);
    case ids::SOLID:
    case ids::TRACE:
    case ids::FACE3D: return path_extent(e);
    case ids::WIPEOUT: // the library has no path of a wipeout; its quick extents span the frame
        if (auto b = path_extent(e)) return b;
        return generic_extent(e);
    default: return generic_extent(e);
    }
}

// The single entry for top-level entities and block children alike. The noexcept entity_box
// functions rely on it to turn exceptions into a logged none.
std::optional<Box> entity_bbox(const Entity& e, ExtentCache* cache) {
    // Every rule reads an entity stored with extrusion −Z through its
    // extrusion state (x negated), which gives the same WCS geometry as an
    // upright copy without making one per entity.
    try {
        return finite_or_none(entity_bbox_unchecked(e, cache));
    } catch (const std::exception& ex) {
        log_failure(e, "the box could not be measured of", ex);
        return std::nullopt;
    }
}

// Looks for dimtxt first in the entity's own overrides, then in its dimension style. An override
// that is present ends the search even if unusable: a height of 0 there gives 2.5, not the height
// of the style.
double dimension_text_height(const Entity& e) {
    double h = 0.0;
    const dxf::DimOverrideMap over = dxf::read_dstyle(e);
    auto read = [&h](const dxf::DxfValue& v) {
        if (const double* d = std::get_if<double>(&v)) h = *d;
        else if (const std::int64_t* i = std::get_if<std::int64_t>(&v)) h = static_cast<double>(*i);
    };
    if (auto it = over.find("dimtxt"); it != over.end()) {
        read(it->second);
    } else if (const dxf::Document* doc = e.doc()) {
        const std::string_view style = e.get_text(dxf::keys::common.DIMSTYLE, "Standard");
        if (dxf::RowPtr row = doc->table("DIMSTYLE").find(style); row && row->is_supported("dimtxt"))
            if (auto v = row->get("dimtxt")) read(*v);
    }
    return (std::isfinite(h) && h > 0.0) ? h : 2.5;
}

} // namespace

// Sorts the extrusion into 0 for upright, 1 for −Z and 2 for tilted. (0, 0, -1) gives 1, and (0,
// 0.6, 0.8) gives 2. An absent or non-finite extrusion counts as upright, and so does a zero
// vector.
int ext_state(const Entity& e) noexcept {
    const std::optional<Vec3> ext = stored_point(e, dxf::keys::common.EXTRUSION);
    if (!ext || !ext->is_finite()) return 0;
    if (std::abs(ext->x) < 1e-9 && std::abs(ext->y) < 1e-9) return ext->z < 0 ? 1 : 0;
    return 2;
}

// Resolves a block through the entity's own document and uses the fallback document only for an
// entity that has none. Callers have to handle null, which also covers an unsupported attribute
// and an empty name.
dxf::BlockLayoutPtr block_named(const Entity& e, const char* attribute, const dxf::Document* fallback) {
    const dxf::Document* doc = e.doc() ? e.doc() : fallback;
    if (!doc || !e.is_supported(attribute)) return nullptr;
    const auto name = e.get(attribute);
    const std::string* s = name ? std::get_if<std::string>(&*name) : nullptr;
    if (!s || s->empty()) return nullptr;
    return doc->blocks().find(*s);
}

// Without a cache, a block used by many references is measured again for each of them; the
// overload below avoids that over a series of calls.
std::optional<Box> entity_box(const Entity& e) noexcept { return entity_bbox(e, nullptr); }

std::optional<Box> entity_box(const Entity& e, ExtentCache& cache) noexcept { return entity_bbox(e, &cache); }

// Gives a circle or arc as centre, radius, start and counterclockwise sweep in radians. A tilted
// one yields none, because its plan view is an ellipse.
std::optional<dxf::Arc> arc_entity_arc(const Entity& e) {
    const int state = ext_state(e);
    if (state == 2) return std::nullopt;
    const dxf::keys::CircleKeys& k = dxf::keys::circle_keys(e.type_id());
    const Vec3 c = attr_point(e, k.CENTER, {});
    const double r = std::abs(attr_double(e, k.RADIUS, 1.0));
    dxf::Arc arc{{c.x, c.y}, r, 0.0, dxf::TAU};
    if (e.type_id() == ids::ARC) {
        const double s = attr_double(e, k.START_ANGLE, 0.0), en = attr_double(e, k.END_ANGLE, 360.0);
        arc.start = s * dxf::PI / 180.0;
        // Normalizing handles arcs that pass 0°: from 350° to 10° the difference of -340° becomes
        // a sweep of 20°.
        arc.sweep = dxf::normalize_rad((en - s) * dxf::PI / 180.0);
        // Equal angles, or 0° and 360°, normalize to 0 and stand for the full circle.
        if (arc.sweep <= 1e-12) arc.sweep = dxf::TAU;
    }
    if (state == 1) {
        arc.center.x = -arc.center.x;
        // Mirroring x maps an angle t to π − t and swaps the two ends, so the old end becomes the
        // new start. An arc from 0° to 90° turns into one from 90° to 180° with the sweep
        // unchanged.
        arc.start = dxf::PI - arc.start - arc.sweep;
    }
    return arc;
}

// Tilted arcs take the path of the library, whereas an arc that fails to read ends with none.
std::optional<Box> circle_arc_extent(const Entity& e) noexcept {
    try {
        if (auto arc = arc_entity_arc(e)) return finite_or_none(arc_extent(*arc));
    } catch (const std::exception& ex) {
        log_failure(e, "the arc could not be read of", ex);
        return std::nullopt;
    }
    return path_extent(e);
}

// Evaluates the ellipse at its ends and at the parameters where x or y is extreme, which gives the
// exact box without flattening the curve. If that yields nothing finite, the path of the library
// is tried.
std::optional<Box> ellipse_extent(const Entity& e) noexcept {
    try {
        const dxf::ConstructionEllipse ce = dxf::geometry_detail::construction_ellipse_of(e);
        const Vec3 c = ce.center, M = ce.major_axis, N = ce.minor_axis();
        const double s = ce.start_param;
        double sweep = dxf::normalize_rad(ce.end_param - s);
        // Equal end parameters, or a distance of a full turn, would normalize to a sweep near 0
        // and are read as the whole ellipse.
        const bool whole = sweep <= 1e-12 || std::abs(ce.end_param - s) >= dxf::TAU - 1e-12;
        if (whole) sweep = dxf::TAU;
        std::vector<double> ts = {s, s + sweep};
        // x(t) = c.x + M.x·cos t + N.x·sin t peaks at atan2(N.x, M.x) and is lowest half a turn
        // later; y works likewise. With M = (2, 0), N = (0, 1) and parameters 0 to π/2, the
        // candidates 0 and π/2 lie in the sweep, so the box offsets are 0 to 2 and 0 to 1.
        for (double t0 : {std::atan2(N.x, M.x), std::atan2(N.y, M.y)})
            for (double t : {t0, t0 + dxf::PI})
                if (whole || dxf::normalize_rad(t - s) <= sweep) ts.push_back(t);
        std::optional<Box> box;
        for (double t : ts) {
            const Vec3 p = c + M * std::cos(t) + N * std::sin(t);
            extend_box(box, p.x, p.y);
        }
        if (auto b = finite_or_none(box)) return b;
    } catch (const std::exception& ex) {
        log_failure(e, "the ellipse could not be read of", ex);
    }
    return path_extent(e);
}

// Boxes the path the library builds. None covers types without a path, an empty path and a
// failure, so callers can chain their own fallback after it.
std::optional<Box> path_extent(const Entity& e) noexcept {
    try {
        if (!dxf::has_path(e)) return std::nullopt;
        return from_bbox(dxf::make_path(e).bbox());
    } catch (const std::exception& ex) {
        log_failure(e, "the path could not be made of", ex);
        return std::nullopt;
    }
}

// Prefers the library's path. The fallback takes the stored polyline corners and the ends of line
// edges, with x negated for −Z; curved edges add nothing there.
std::optional<Box> hatch_extent(const Entity& e) noexcept {
    if (auto b = path_extent(e)) return b;
    try {
        const auto* h = dynamic_cast<const dxf::Hatch*>(&e);
        if (!h) return std::nullopt;
        const double sx = ext_state(e) == 1 ? -1.0 : 1.0;
        std::optional<Box> box;
        for (const dxf::HatchPath& p : h->paths) {
            for (const dxf::HatchVertex& v : p.vertices) extend_box(box, sx * v.x, v.y);
            for (const dxf::HatchEdge& edge : p.edges) {
                if (edge.type != dxf::HatchEdge::Line) continue;
                extend_box(box, sx * edge.start.x, edge.start.y);
                extend_box(box, sx * edge.end.x, edge.end.y);
            }
        }
        return finite_or_none(box);
    } catch (const std::exception& ex) {
        log_failure(e, "the hatch boundary could not be read of", ex);
        return std::nullopt;
    }
}

// A 2D polyline needs its bulges and extrusion. The other kinds are boxed from their vertex
// locations as stored, without the face records of a mesh, whose locations are not corners.
std::optional<Box> polyline_extent(const Entity& e) noexcept {
    try {
        if (dxf::geometry_detail::is_2d_polyline(e)) {
            if (ext_state(e) == 2) return path_extent(e);
            return finite_or_none(bulge_extent(polyline_vertices(e), (attr_int(e, dxf::keys::polyline.FLAGS, 0) & 1) != 0));
        }
        std::optional<Box> box;
        for (const Vec3& p : polyline_locations(e)) extend_box(box, p.x, p.y);
        return finite_or_none(box);
    } catch (const std::exception& ex) {
        log_failure(e, "the polyline could not be read of", ex);
        return std::nullopt;
    }
}

// Gives the corners of a SOLID or TRACE in drawing order, with x negated for −Z. None means either
// a tilted entity or one that stores no corner.
std::optional<std::vector<Vec2>> solid_ring(const Entity& e) {
    const int state = ext_state(e);
    if (state == 2) return std::nullopt;
    std::vector<Vec2> ring;
    const dxf::keys::FaceKeys& fk = dxf::keys::face_keys(e.type_id());
    // The third and fourth corners are swapped because these types store them crosswise: (0,0),
    // (10,0), (0,10), (10,10) becomes the ring (0,0), (10,0), (10,10), (0,10). In stored order the
    // sides would cross.
    for (const dxf::AttrKey* k : {&fk.VTX0, &fk.VTX1, &fk.VTX3, &fk.VTX2}) {
        if (auto p = stored_point(e, *k)) ring.emplace_back(state == 1 ? -p->x : p->x, p->y);
    }
    // A triangle is stored with its last two corners equal, and this leaves three.
    ring = drop_repeated_corners(std::move(ring));
    if (ring.empty()) return std::nullopt;
    return ring;
}

// A 3DFACE stores its corners in ring order and in WCS, so there is neither a swap nor a mirror.
// Unlike solid_ring, it returns an empty ring when no corner is stored.
std::vector<Vec2> face3d_ring(const Entity& e) {
    std::vector<Vec2> ring;
    const dxf::keys::FaceKeys& fk = dxf::keys::face3d;
    for (const dxf::AttrKey* k : {&fk.VTX0, &fk.VTX1, &fk.VTX2, &fk.VTX3}) {
        if (auto p = stored_point(e, *k)) ring.emplace_back(p->x, p->y);
    }
    return drop_repeated_corners(std::move(ring));
}

// Covers the leader's own vertices; an annotation attached to it is a separate entity.
std::optional<Box> leader_extent(const Entity& e) noexcept {
    const auto* l = dynamic_cast<const dxf::Leader*>(&e);
    if (!l) return std::nullopt;
    std::optional<Box> box;
    for (const Vec3& p : l->vertices) extend_box(box, p.x, p.y);
    return finite_or_none(box);
}

std::optional<Box> generic_extent(const Entity& e) noexcept {
    try {
        return from_bbox(dxf::bbox(e, true));
    } catch (const std::exception& ex) {
        log_failure(e, "the quick extents failed for", ex);
        return std::nullopt;
    }
}

// Tries three sources from best to roughest: the outline from text_anchor, the library's full
// bounding box, then an estimate from height and character count that ignores rotation and
// alignment.
std::optional<Box> text_box(const Entity& e) noexcept {
    try {
        const bool mtext = e.type_id() == ids::MTEXT;
        std::string content;
        if (mtext) {
            const auto* mt = dynamic_cast<const dxf::MText*>(&e);
            content = mt ? mt->text() : dxf::geometry_detail::string_attr(e, "text");
        } else {
            content = dxf::geometry_detail::string_attr(e, "text");
        }
        // MTEXT uses the anchor outline only if mtext_to_plain yields a result for its content;
        // other MTEXT goes straight to the library.
        if (!mtext || mtext_to_plain(content)) {
            std::optional<Box> box;
            for (const Vec2& p : text_anchor::outline(e)) extend_box(box, p.x, p.y);
            if (auto b = finite_or_none(box)) return b;
        }
        if (auto b = from_bbox(dxf::bbox(e, false))) return b;
        const dxf::keys::TextKeys& tk = dxf::keys::text_keys(e.type_id());
        const Vec3 ins = attr_point(e, mtext ? dxf::keys::mtext.INSERT : tk.INSERT, {});
        double h = mtext ? attr_double(e, dxf::keys::mtext.CHAR_HEIGHT, 2.5) : attr_double(e, tk.HEIGHT, 2.5);
        if (!(h != 0.0) || !std::isfinite(h)) h = 2.5;
        std::size_t chars = 0; // an empty text counts as one character, as "A" would
        for (unsigned char c : content)
            if ((c & 0xC0) != 0x80) ++chars;
        // Allows 0.9 of the height per character, so four characters of height 2.5 are taken to be
        // 9 units wide.
        const double w = h * static_cast<double>(std::max<std::size_t>(chars, 1)) * 0.9;
        return finite_or_none(Box{ins.x, ins.y, ins.x + w, ins.y + h});
    } catch (const std::exception& ex) {
        log_failure(e, "the text could not be measured:", ex);
        return std::nullopt;
    }
}

// Tells whether a block child shows up in a reference. An entity whose flags cannot be read counts
// as not drawn.
bool drawn_in_block(const Entity& e) noexcept {
    try {
        // Flag bit 2 marks a constant attribute definition, whose text belongs to the block
        // itself. The others are templates; their values come from the ATTRIBs attached to the
        // reference.
        if (e.type_id() == ids::ATTDEF && !(attr_int(e, dxf::keys::attdef.FLAGS, 0) & 2)) return false;
        return e.attribs().get_int(dxf::ATTR_INVISIBLE).value_or(0) == 0;
    } catch (const std::exception& ex) {
        log_failure(e, "the flags could not be read of", ex);
        return false;
    }
}

// Builds the map from block to outer coordinates as x' = a·x + b·y + e and y' = c·x + d·y + f. The
// base point is included when the block is given, so callers must not subtract it again.
OptAffine insert_affine(const Entity& insert, const dxf::BlockLayout* block) noexcept {
    try {
        const int state = ext_state(insert);
        if (state == 2) {
            const dxf::Matrix44 m = dxf::insert_matrix44(insert);
            // Matrix44 multiplies row vectors and keeps the translation in row 3, so its indices
            // appear transposed here. The z parts are dropped for the plan view.
            Affine a{m.get(0, 0), m.get(1, 0), m.get(0, 1), m.get(1, 1), m.get(3, 0), m.get(3, 1)};
            if (block && !block_named(insert, "name", nullptr)) {
                // The library could not find the block, so its matrix lacks the base point.
                const Vec3 bp = block->base_point();
                a.e -= a.a * bp.x + a.b * bp.y;
                a.f -= a.c * bp.x + a.d * bp.y;
            }
            return a;
        }
        const dxf::keys::InsertKeys& k = dxf::keys::insert;
        const double sx = attr_double(insert, k.XSCALE, 1.0), sy = attr_double(insert, k.YSCALE, 1.0);
        const double rho = attr_double(insert, k.ROTATION, 0.0) * dxf::PI / 180.0;
        const Vec3 ins = attr_point(insert, k.INSERT, {});
        const Vec3 bp = block ? block->base_point() : Vec3{};
        Affine a;
        a.a = sx * std::cos(rho);
        a.b = -sy * std::sin(rho);
        a.c = sx * std::sin(rho);
        a.d = sy * std::cos(rho);
        // Chooses the shift that puts the base point on the insertion point. With insertion (100,
        // 50), scale 2, rotation 90° and base point (10, 0), e is 100 and f is 50 − 20 = 30, so
        // (10, 0) lands on (100, 50).
        a.e = ins.x - (a.a * bp.x + a.b * bp.y);
        a.f = ins.y - (a.c * bp.x + a.d * bp.y);
        // Extrusion −Z negates the finished x, so the whole x row changes sign, including its
        // shift.
        if (state == 1) return Affine{-a.a, -a.b, a.c, a.d, -a.e, a.f};
        return a;
    } catch (const std::exception& ex) {
        log_failure(insert, "the insert matrix could not be made of", ex);
        return std::nullopt;
    }
}

namespace {

struct CellGrid {
    std::int64_t rows = 1;
    std::int64_t cols = 1;
    double row_spacing = 0.0;
    double col_spacing = 0.0;
};

CellGrid cell_grid(const Entity& insert) {
    CellGrid g;
    // Counts of zero or below are read as 1, so a reference keeps at least its own cell and the
    // loops over cells run.
    g.rows = std::max<std::int64_t>(attr_int(insert, dxf::keys::insert.ROW_COUNT, 1), 1);
    g.cols = std::max<std::int64_t>(attr_int(insert, dxf::keys::insert.COLUMN_COUNT, 1), 1);
    g.row_spacing = attr_double(insert, dxf::keys::insert.ROW_SPACING, 0.0);
    g.col_spacing = attr_double(insert, dxf::keys::insert.COLUMN_SPACING, 0.0);
    return g;
}

/// A cell offset in the reference's own coordinates carried into the
/// coordinates the reference stands in.
class CellPlacer {
public:
    explicit CellPlacer(const Entity& insert)
        : _state(ext_state(insert)), _ocs(dxf::geometry_detail::extrusion_of(insert)) {
        const double rho = attr_double(insert, dxf::keys::insert.ROTATION, 0.0) * dxf::PI / 180.0;
        _cos = std::cos(rho);
        _sin = std::sin(rho);
    }
    // Turns the offset by the rotation of the reference, then applies its extrusion: (100, 0) at
    // 90° becomes (0, 100), and at 0° with −Z becomes (-100, 0). The order matters because the
    // rotation is defined before the mirror. Block scales do not stretch the spacing.
    Vec2 place(double x, double y) const {
        Vec2 p{x * _cos - y * _sin, x * _sin + y * _cos};
        if (_state == 1) p.x = -p.x;
        if (_state == 2) {
            const Vec3 w = _ocs.to_wcs(Vec3{p.x, p.y, 0.0});
            p = {w.x, w.y};
        }
        return p;
    }

private:
    int _state;
    dxf::OCS _ocs;
    double _cos = 1.0;
    double _sin = 0.0;
};

} // namespace

// Lists the shift of each distinct cell row by row, beginning with (0, 0). None means the grid
// exceeds the limit, and a limit of 0 switches that check off.
std::optional<std::vector<Vec2>> minsert_offsets(const Entity& insert, std::size_t limit) {
    const CellGrid g = cell_grid(insert);
    if (g.rows == 1 && g.cols == 1) return std::vector<Vec2>{Vec2{}};
    // Multiplied as doubles, since huge stored counts could overflow a 64-bit product. The limit
    // is compared with the stored grid, before axes without spacing are reduced.
    const double cells = static_cast<double>(g.rows) * static_cast<double>(g.cols);
    if (limit > 0 && cells > static_cast<double>(limit)) return std::nullopt;
    // Equal offsets arise only along an axis whose spacing is 0, so such an
    // axis contributes its first cell alone.
    const std::int64_t rows = g.row_spacing == 0.0 ? 1 : g.rows;
    const std::int64_t cols = g.col_spacing == 0.0 ? 1 : g.cols;
    const CellPlacer placer(insert);
    std::vector<Vec2> out;
    out.reserve(static_cast<std::size_t>(rows * cols));
    for (std::int64_t r = 0; r < rows; ++r)
        for (std::int64_t c = 0; c < cols; ++c)
            out.push_back(placer.place(static_cast<double>(c) * g.col_spacing, static_cast<double>(r) * g.row_spacing));
    return out;
}

// Gives the four extreme cells, enough for a box whatever the size of the grid, so no limit is
// needed. A grid of 1 row and 5 columns yields two equal pairs, which a union absorbs.
std::vector<Vec2> minsert_corner_offsets(const Entity& insert) {
    const CellGrid g = cell_grid(insert);
    if (g.rows == 1 && g.cols == 1) return {Vec2{}};
    const CellPlacer placer(insert);
    std::vector<Vec2> out;
    for (std::int64_t r : {std::int64_t{0}, g.rows - 1})
        for (std::int64_t c : {std::int64_t{0}, g.cols - 1})
            out.push_back(placer.place(static_cast<double>(c) * g.col_spacing, static_cast<double>(r) * g.row_spacing));
    return out;
}

// Boxes ordinate and arc dimensions from their definition points without opening the geometry
// block. Other types return none, which sends dimension_bbox on to the block.
std::optional<Box> ordinate_or_arcdim_bbox(const Entity& e) noexcept {
    try {
        std::vector<Vec3> pts;
        if (e.type_id() == ids::DIMENSION) {
            // The low three bits hold the kind and higher bits hold flags, so 70 = 64 + 6 is still
            // an ordinate dimension.
            if ((attr_int(e, dxf::keys::dimension.DIMTYPE, 0) & 7) != 6) return std::nullopt;
            const dxf::keys::DimensionKeys& dk = dxf::keys::dimension;
            for (const dxf::AttrKey* k : {&dk.DEFPOINT2, &dk.DEFPOINT3, &dk.TEXT_MIDPOINT})
                if (auto p = stored_point(e, *k)) pts.push_back(*p);
        } else if (e.type_id() == ids::ARC_DIMENSION) {
            const dxf::keys::DimensionKeys& dk = dxf::keys::arc_dimension;
            const auto c = stored_point(e, dk.DEFPOINT4), on = stored_point(e, dk.DEFPOINT);
            const auto p2 = stored_point(e, dk.DEFPOINT2), p3 = stored_point(e, dk.DEFPOINT3);
            if (!c || !on || !p2 || !p3) return std::nullopt;
            const double r = std::hypot(on->x - c->x, on->y - c->y);
            const double a1 = std::atan2(p2->y - c->y, p2->x - c->x);
            const double a2 = std::atan2(p3->y - c->y, p3->x - c->x);
            // The arc runs counterclockwise from the second to the third definition point around
            // the fourth, at the radius of the first. Coinciding directions are taken as a full
            // turn.
            double span = dxf::normalize_rad(a2 - a1);
            if (span == 0.0) span = dxf::TAU;
            // Seventeen samples include both ends. Over a full turn they are 22.5° apart, so an
            // extreme is missed by less than 2% of the radius.
            for (int i = 0; i <= 16; ++i) {
                const double a = a1 + span * i / 16.0;
                pts.push_back(Vec3{c->x + r * std::cos(a), c->y + r * std::sin(a), 0.0});
            }
            pts.push_back(*p2);
            pts.push_back(*p3);
            if (auto t = stored_point(e, dk.TEXT_MIDPOINT)) pts.push_back(*t);
        } else {
            return std::nullopt;
        }
        // Also guards the margin below, which dereferences a box that would not exist without
        // points.
        if (pts.empty()) return std::nullopt;
        // Leaves room for text and arrows, which the points do not cover: a text height of 2.5
        // widens the box by 5 units on each side.
        const double margin = 2.0 * std::max(dimension_text_height(e), 1e-6);
        std::optional<Box> box;
        for (const Vec3& p : pts) extend_box(box, p.x, p.y);
        box->xmin -= margin;
        box->ymin -= margin;
        box->xmax += margin;
        box->ymax += margin;
        return finite_or_none(box);
    } catch (const std::exception& ex) {
        log_failure(e, "the dimension points could not be read of", ex);
        return std::nullopt;
    }
}

} // namespace pelmio
