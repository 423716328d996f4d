/*
 * Turns drawing entities into chains of straight segments and true arcs in world XY, each with a
 * box for quick selection. PieceSource reads an entity on first demand, stores its pieces in one
 * run of a shared store and remembers the run in a hash table keyed by the entity's address. Block
 * references are expanded through a budget shared by the whole search, with block contents cached
 * by name. Simple content is placed straight from the cached values; the rest goes through a
 * placed copy. An entity that cannot be read is logged and skipped, so one bad entity does not end
 * the search.
 */
#include "modules/draw/hatch_boundary/pieces.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <string>

#include "core/base/log.h"
#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"
#include "dxf/document/tables.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/entities/types.h"
#include "dxf/geometry/attr_access.h"
#include "dxf/geometry/explode.h"
#include "dxf/geometry/make_path.h"
#include "dxf/geometry/upright.h"
#include "dxf/math/angles.h"
#include "dxf/math/matrix44.h"
#include "dxf/math/ocs.h"
#include "dxf/math/path.h"
#include "modules/geom/pick_geom/geometry.h"

namespace pelmio::hatch_boundary {

namespace {

namespace ids = dxf::type_ids;

bool finite2(Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

Vec2 xy(const dxf::Vec3& p) { return {p.x, p.y}; }

/// The diagonal of the XY box of the points; none without points.
std::optional<double> xy_diagonal(const std::vector<dxf::Vec3>& pts) {
    std::optional<Box> box;
    for (const dxf::Vec3& p : pts) extend_box(box, p.x, p.y);
    if (!box) return std::nullopt;
    return std::hypot(box->width(), box->height());
}

void add_arc_piece(const PieceArc& arc, std::vector<BoundaryPiece>& out) {
    BoundaryPiece p;
    p.arc = arc;
    // The box is that of the full circle even for a short arc: a quarter arc of radius 5 about the
    // origin gets -5 to 5 both ways. It may select too much but does not miss the arc.
    p.box = {arc.cx - arc.r, arc.cy - arc.r, arc.cx + arc.r, arc.cy + arc.r};
    out.push_back(std::move(p));
}

bool is_material_type(dxf::TypeId t) {
    switch (t) {
    case ids::LINE:
    case ids::ARC:
    case ids::CIRCLE:
    case ids::LWPOLYLINE:
    case ids::POLYLINE:
    case ids::ELLIPSE:
    case ids::SPLINE:
    case ids::INSERT:
        return true;
    default:
        return false;
    }
}

bool is_invisible(const dxf::Entity& e) { return e.attribs().get_int(dxf::ATTR_INVISIBLE).value_or(0) != 0; }

/// The entity's layer, "0" when missing or empty.
std::string_view layer_of(const dxf::Entity& e) {
    const std::string_view name = e.layer();
    return name.empty() ? std::string_view("0") : name;
}

/// The copies a column and row array stands for; 1 for a plain reference.
std::int64_t copy_count(const dxf::Entity& insert) {
    const std::int64_t rows = std::max<std::int64_t>(1, insert.get_int(dxf::keys::insert.ROW_COUNT, 1));
    const std::int64_t cols = std::max<std::int64_t>(1, insert.get_int(dxf::keys::insert.COLUMN_COUNT, 1));
    return rows * cols;
}

void ellipse_pieces(const dxf::Entity& e, std::vector<BoundaryPiece>& out) {
    const dxf::ConstructionEllipse ce = dxf::geometry_detail::construction_ellipse_of(e);
    // Brings the parameter span into one turn: from 3π/2 to π/2 the difference is -π, which
    // becomes π. Equal parameters stand for the whole ellipse, not for nothing.
    double span = std::fmod(ce.end_param - ce.start_param, dxf::TAU);
    if (span < 0) span += dxf::TAU;
    if (span <= 1e-12) span = dxf::TAU;
    const int n = std::max(8, static_cast<int>(std::ceil(span / dxf::TAU * ELLIPSE_SEGMENTS)));
    std::vector<Vec2> pts;
    pts.reserve(static_cast<std::size_t>(n) + 1);
    for (int k = 0; k <= n; ++k) pts.push_back(xy(ce.point(ce.start_param + span * k / n)));
    // On a whole ellipse the last computed point can differ from the first by rounding; copying it
    // closes the ring exactly.
    if (std::abs(span - dxf::TAU) < 1e-9) pts.back() = pts.front();
    const double major = ce.major_axis.magnitude();
    // The soft value bounds how far the curve bulges beyond its chords, with 5 % to spare. For a
    // major axis of 100, a quarter turn and n = 8, the half step is π/32, the height about 0.48
    // and the soft value about 0.51.
    chain_pieces(pts, out, major * (1.0 - std::cos(span / n / 2.0)) * 1.05);
}

void spline_pieces(const dxf::Spline& s, std::vector<BoundaryPiece>& out) {
    const std::vector<dxf::Vec3>& ref = s.control_points.empty() ? s.fit_points : s.control_points;
    if (ref.size() < 2) return;
    // The flattening distance follows the size of the spline, 0.2 for a diagonal of 1000. Each
    // result with too many points makes it four times coarser: 0.2, 0.8, 3.2, 12.8.
    double d = std::max(*xy_diagonal(ref) * 0.0002, 1e-9);
    const dxf::Path path = dxf::make_path(s);
    std::vector<dxf::Vec3> flat;
    for (int attempt = 0; attempt < 4; ++attempt) {
        flat = path.flattening(d, 4);
        if (flat.size() <= SPLINE_MAX_POINTS) break;
        d *= 4.0;
    }
    std::vector<Vec2> pts;
    if (flat.size() > SPLINE_MAX_POINTS) {
        // If four attempts were not enough, the points are thinned by a step rounded up, so 2.5
        // times the limit keeps every third point. The last point is added separately because the
        // step may jump over it.
        const std::size_t step = (flat.size() + SPLINE_MAX_POINTS - 1) / SPLINE_MAX_POINTS;
        for (std::size_t i = 0; i < flat.size(); i += step) pts.push_back(xy(flat[i]));
        pts.push_back(xy(flat.back()));
        // The distance between a curve and its chord grows about with the square of the chord's
        // length, so a step of 3 counts as 9 times the distance.
        d *= static_cast<double>(step * step);
    } else {
        for (const dxf::Vec3& p : flat) pts.push_back(xy(p));
    }
    // If the flattened curve already returns to its start, chain_pieces drops the repeated point.
    if (s.closed() && !pts.empty()) pts.push_back(pts.front());
    chain_pieces(pts, out, d * 1.05);
}

/// Pieces of an entity in world XY whose own coordinates are world XY (no
/// extrusion, +Z, or an upright copy).
void plain_pieces(const dxf::Entity& e, std::vector<BoundaryPiece>& out) {
    // Heights are dropped throughout, as the search works on the view from above. A type without a
    // case adds nothing, and INSERT is expanded by PieceSource before it can get here.
    switch (e.type_id()) {
    case ids::LINE: {
        const Vec2 ends[2] = {xy(e.get_point(dxf::keys::line.START)), xy(e.get_point(dxf::keys::line.END))};
        chain_pieces(ends, out);
        return;
    }
    case ids::CIRCLE: {
        const dxf::Vec3 c = e.get_point(dxf::keys::circle.CENTER);
        const double r = e.get_double(dxf::keys::circle.RADIUS, 0.0);
        if (r > 0 && std::isfinite(r) && std::isfinite(c.x) && std::isfinite(c.y))
            add_arc_piece(make_arc(c.x, c.y, r, 0.0, dxf::TAU), out);
        return;
    }
    case ids::ARC: {
        const dxf::Vec3 c = e.get_point(dxf::keys::arc.CENTER);
        const double r = e.get_double(dxf::keys::arc.RADIUS, 0.0);
        const double a0 = e.get_double(dxf::keys::arc.START_ANGLE, 0.0), a1 = e.get_double(dxf::keys::arc.END_ANGLE, 360.0);
        // The sweep runs counter-clockwise in degrees: from 270 to 90 gives -180 and then 180.
        // Equal angles, or 0 to 360, leave a remainder of 0 and mean a full circle.
        double sweep = std::fmod(a1 - a0, 360.0);
        if (sweep < 0) sweep += 360.0;
        if (sweep == 0.0) sweep = 360.0;
        const double a0r = a0 * dxf::PI / 180.0, sr = sweep * dxf::PI / 180.0;
        if (r > 0 && std::isfinite(r) && std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(a0r) &&
            std::isfinite(sr))
            add_arc_piece(make_arc(c.x, c.y, r, a0r, sr), out);
        return;
    }
    case ids::LWPOLYLINE: {
        const auto* lw = dynamic_cast<const dxf::LWPolyline*>(&e);
        if (!lw) return;
        std::vector<BulgeVertex> v;
        v.reserve(lw->vertices().size());
        for (const dxf::LwVertex& lv : lw->vertices()) v.push_back({{lv.x, lv.y}, lv.bulge});
        bulge_vertices_pieces(v, (e.get_int(dxf::keys::lwpolyline.FLAGS, 0) & 1) != 0, out);
        return;
    }
    case ids::POLYLINE: {
        const std::int64_t flags = e.get_int(dxf::keys::polyline.FLAGS, 0);
        const bool closed = (flags & 1) != 0;
        if (dxf::geometry_detail::is_2d_polyline(e)) {
            std::vector<BulgeVertex> v;
            for (const EntityPtr& sub : e.sub_entities()) {
                if (!sub || sub->type_id() != ids::VERTEX) continue;
                // Bit 16 marks a control point of the spline frame, which is not on the drawn line
                // and would pull the chain away from it.
                if (sub->get_int(dxf::keys::vertex.FLAGS, 0) & 16) continue;
                const dxf::Vec3 p = sub->get_point(dxf::keys::vertex.LOCATION);
                v.push_back({{p.x, p.y}, sub->get_double(dxf::keys::vertex.BULGE, 0.0)});
            }
            bulge_vertices_pieces(v, closed, out);
        } else if (flags & 8) {
            std::vector<Vec2> pts;
            for (const EntityPtr& sub : e.sub_entities()) {
                if (!sub || sub->type_id() != ids::VERTEX) continue;
                pts.push_back(xy(sub->get_point(dxf::keys::vertex.LOCATION)));
            }
            if (closed && !pts.empty()) pts.push_back(pts.front());
            chain_pieces(pts, out);
        }
        return;
    }
    case ids::ELLIPSE:
        ellipse_pieces(e, out);
        return;
    case ids::SPLINE:
        if (const auto* s = dynamic_cast<const dxf::Spline*>(&e)) spline_pieces(*s, out);
        return;
    default:
        return;
    }
}

/// The radius factor of `m` when it only turns, scales uniformly and moves
/// (seen from above, without a mirror): a circle stays a circle under it.
std::optional<double> circle_scale(const dxf::Matrix44& m) {
    // The images of the two axes must stay level, equally long and at right angles, with a
    // positive cross product. Scale 2 with a 30 degree turn gives (1.73, 1) and (-1, 1.73): cross
    // product 4, factor 2. Mirroring one axis makes the product negative, and a zero scale makes
    // it 0, so both are refused.
    const dxf::Vec3 ux = m.transform_direction(dxf::X_AXIS), uy = m.transform_direction(dxf::Y_AXIS);
    const double sx = std::hypot(ux.x, ux.y), sy = std::hypot(uy.x, uy.y);
    const bool turn_and_scale = std::abs(ux.z) < 1e-12 && std::abs(uy.z) < 1e-12 && std::abs(sx - sy) <= 1e-12 * sx &&
                                std::abs(ux.x * uy.x + ux.y * uy.y) <= 1e-12 * sx * sy && ux.x * uy.y - ux.y * uy.x > 0;
    if (!turn_and_scale) return std::nullopt;
    return sx;
}

} // namespace

/// A block content entity read for placing, once per block and search: the
/// common kinds (lines, straight polylines, circles) with the values their
/// placement needs, so that a reference costs no copy of its block and no
/// attribute read; any other entity is placed as a virtual entity.
struct BlockPartShape {
    enum Kind : std::uint8_t { SKIPPED, LINE, STRAIGHT, CIRCLE, COPIED };
    // Not owned: the entity belongs to the block, which must stay alive as long as the shape is
    // used.
    const dxf::Entity* source = nullptr;
    // Starts as COPIED, so a shape that is given up halfway through reading takes the general
    // route.
    Kind kind = COPIED;
    /// On layer "0", so that the reference's layer decides; else the own layer.
    bool inherits = false;
    // A view of the entity's layer name, valid as long as the entity keeps that name.
    std::string_view own_layer;
    bool closed = false;
    double radius = 0.0;
    /// LINE: the two ends; STRAIGHT: the vertices at the elevation; CIRCLE: the centre.
    std::vector<dxf::Vec3> pts;
};

namespace {

/// The shape of a block content entity for placing; COPIED when it is not
/// of a kind placed directly.
BlockPartShape read_shape(const dxf::Entity& src) {
    BlockPartShape shape;
    shape.source = &src;
    // Coordinates along an extrusion other than +Z are not yet in the block's own axes, so such an
    // entity needs the copy route.
    if (ocs_kind(src) != 0) return shape;
    switch (src.type_id()) {
    case ids::LINE:
        shape.kind = BlockPartShape::LINE;
        shape.pts = {src.get_point(dxf::keys::line.START), src.get_point(dxf::keys::line.END)};
        return shape;
    case ids::LWPOLYLINE: {
        const auto* lw = dynamic_cast<const dxf::LWPolyline*>(&src);
        if (!lw) return shape;
        // One bulged edge sends the whole polyline to the copy route, since an uneven scale would
        // turn its arcs into parts of ellipses.
        for (const dxf::LwVertex& v : lw->vertices())
            if (std::abs(v.bulge) > 1e-12) return shape;
        // The elevation is kept because a tilting matrix moves height into x and y.
        const double z = src.get_double(dxf::keys::lwpolyline.ELEVATION, 0.0);
        shape.pts.reserve(lw->vertices().size());
        for (const dxf::LwVertex& v : lw->vertices()) shape.pts.push_back({v.x, v.y, z});
        shape.closed = (src.get_int(dxf::keys::lwpolyline.FLAGS, 0) & 1) != 0;
        shape.kind = BlockPartShape::STRAIGHT;
        return shape;
    }
    case ids::CIRCLE:
        shape.pts = {src.get_point(dxf::keys::circle.CENTER)};
        shape.radius = src.get_double(dxf::keys::circle.RADIUS, 0.0);
        shape.kind = BlockPartShape::CIRCLE;
        return shape;
    default:
        return shape;
    }
}

/// The pieces of a shape placed by `m`; false when the entity must be
/// placed as a virtual entity first (nothing is added then).
bool place_shape(const BlockPartShape& shape, const dxf::Matrix44& m, std::vector<BoundaryPiece>& out) {
    const auto at = [&m](const dxf::Vec3& p) { return xy(m.transform(p)); };
    switch (shape.kind) {
    case BlockPartShape::LINE: {
        // Any placement keeps a line straight, also seen from above.
        const Vec2 ends[2] = {at(shape.pts[0]), at(shape.pts[1])};
        chain_pieces(ends, out);
        return true;
    }
    case BlockPartShape::STRAIGHT: {
        std::vector<BulgeVertex> placed;
        placed.reserve(shape.pts.size());
        for (const dxf::Vec3& p : shape.pts) placed.push_back({at(p), 0.0});
        bulge_vertices_pieces(placed, shape.closed, out);
        return true;
    }
    case BlockPartShape::CIRCLE: {
        const std::optional<double> scale = circle_scale(m);
        // Decided before anything is added, so the caller can place the entity by the other route
        // without getting it twice.
        if (!scale) return false;
        const Vec2 c = at(shape.pts[0]);
        const double r = shape.radius * *scale;
        // A radius that is not positive adds nothing but still returns true: the circle is dealt
        // with, and a copy would bound nothing either.
        if (r > 0 && std::isfinite(r) && finite2(c)) add_arc_piece(make_arc(c.x, c.y, r, 0.0, dxf::TAU), out);
        return true;
    }
    default:
        return false;
    }
}

} // namespace

PiecePoints& PiecePoints::operator=(const PiecePoints& other) {
    if (this == &other) return *this;
    // Emptied first, so that reserve does not copy points about to be overwritten, and so that a
    // failed allocation leaves an empty list. Room already present is used again.
    _size = 0;
    reserve(other._size);
    std::copy(other.begin(), other.end(), data());
    _size = other._size;
    return *this;
}

PiecePoints& PiecePoints::operator=(PiecePoints&& other) noexcept {
    if (this == &other) return *this;
    _heap = std::move(other._heap);
    _capacity = other._capacity;
    _size = other._size;
    // Points on the heap move with their pointer, but those held inside the object have to be
    // copied.
    if (!_heap) std::copy(other._in_place, other._in_place + other._size, _in_place);
    // The source has lost its heap block, so its capacity must fall back to the room inside the
    // object; otherwise later points would be written beyond it.
    other._capacity = IN_PLACE;
    other._size = 0;
    return *this;
}

void PiecePoints::reserve(std::size_t n) {
    if (n <= _capacity) return;
    // The new block is filled before it replaces the old one, which begin() and end() still read.
    // Capacity becomes exactly n, without spare room, so callers ask once for the full number.
    auto heap = std::make_unique_for_overwrite<Vec2[]>(n);
    std::copy(begin(), end(), heap.get());
    _heap = std::move(heap);
    _capacity = n;
}

const Vec2& PiecePoints::at(std::size_t i) const {
    if (i >= _size) throw std::out_of_range("a piece has no point " + std::to_string(i));
    return data()[i];
}

// Needs at least one point, since the first one starts the bounds. chain_pieces calls it with two
// or more, all finite.
Box points_box(std::span<const Vec2> pts, double grow) {
    // Read once per piece of every search: the bounds are kept inline.
    Box b{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
    for (const Vec2& p : pts.subspan(1)) {
        b.xmin = std::min(b.xmin, p.x);
        b.ymin = std::min(b.ymin, p.y);
        b.xmax = std::max(b.xmax, p.x);
        b.ymax = std::max(b.ymax, p.y);
    }
    return {b.xmin - grow, b.ymin - grow, b.xmax + grow, b.ymax + grow};
}

PieceArc make_arc(double cx, double cy, double r, double a0, double sweep, std::optional<std::pair<Vec2, Vec2>> ends) {
    PieceArc a{cx, cy, r, a0, sweep, {}, {}};
    // Known end points are taken as they are, so an arc meets its neighbours in exactly the same
    // coordinates; points computed from the angles could miss them by rounding.
    if (ends) {
        a.p0 = ends->first;
        a.p1 = ends->second;
    } else {
        a.p0 = {cx + r * std::cos(a0), cy + r * std::sin(a0)};
        a.p1 = {cx + r * std::cos(a0 + sweep), cy + r * std::sin(a0 + sweep)};
    }
    // On a full turn the computed end differs slightly from the start, as sin(2π) is not exactly 0
    // in floating point. Using the start for both closes the circle.
    if (std::abs(std::abs(sweep) - dxf::TAU) < 1e-12) a.p1 = a.p0;
    return a;
}

// Returns 0 for coordinates usable as they are, 1 for an extrusion along -Z and 2 for a tilted
// one. Only the four types listed are checked; the rest, references included, return 0.
int ocs_kind(const dxf::Entity& e) noexcept {
    switch (e.type_id()) {
    case ids::ARC:
    case ids::CIRCLE:
    case ids::LWPOLYLINE:
    case ids::POLYLINE:
        break;
    default:
        return 0;
    }
    try {
        const auto ext = e.attribs().get_point(dxf::keys::common.EXTRUSION.in(e.schema()));
        if (!ext) return 0;
        // The tolerance applies to the vector as stored, without bringing it to length 1. A zero
        // vector counts as +Z.
        if (std::abs(ext->x) < 1e-9 && std::abs(ext->y) < 1e-9) return ext->z >= 0 ? 0 : 1;
        return 2;
    } catch (const std::exception&) {
        return 0; // an extrusion that cannot be read counts as +Z
    }
}

void chain_pieces(std::span<const Vec2> pts, std::vector<BoundaryPiece>& out, double soft) {
    // Made in place: most chains are kept, and a piece is not small to move.
    BoundaryPiece& piece = out.emplace_back();
    piece.pts.reserve(pts.size());
    for (const Vec2& p : pts) {
        // A point that is not finite is left out and its neighbours are joined directly. Repeats
        // are dropped on exact equality, so (0,0), (0,0), (5,0) keeps two points.
        if (!finite2(p)) continue;
        if (!piece.pts.empty() && piece.pts.back().x == p.x && piece.pts.back().y == p.y) continue;
        piece.pts.push_back(p);
    }
    // Fewer than two distinct points bound nothing, so the piece added at the start is taken back
    // and out ends as it began.
    if (piece.pts.size() < 2) {
        out.pop_back();
        return;
    }
    piece.soft = soft;
    // The box is widened by soft so that it also holds the curve the chords stand for.
    piece.box = points_box(piece.pts, soft);
}

void bulge_vertices_pieces(const std::vector<BulgeVertex>& v, bool closed, std::vector<BoundaryPiece>& out) {
    const std::size_t n = v.size();
    if (n < 2) return;
    // A closed list has one more edge, from the last vertex to the first, reached through the
    // remainder below. Two vertices with bulge 1 thus give two half circles, a full circle
    // together.
    const std::size_t edges = closed ? n : n - 1;
    std::vector<Vec2> run;
    run.reserve(edges + 1);
    for (std::size_t i = 0; i < edges; ++i) {
        const Vec2 a = v[i].point, b = v[(i + 1) % n].point;
        const auto arc = std::abs(v[i].bulge) > 1e-12 ? bulge_arc(a, b, v[i].bulge) : std::nullopt;
        const bool usable = arc && arc->center.is_finite() && std::isfinite(arc->radius) && std::isfinite(arc->start) &&
                            std::isfinite(arc->sweep) && arc->radius > 0;
        // Straight edges collect in one run, and an arc ends it. A closed square v0 to v3 with a
        // bulge on v1 gives the chain v0-v1, the arc v1-v2 and the chain v2-v3-v0.
        if (!arc) {
            if (run.empty()) run.push_back(a);
            run.push_back(b);
            continue;
        }
        if (!run.empty()) chain_pieces(run, out);
        run.clear();
        if (usable)
            add_arc_piece(make_arc(arc->center.x, arc->center.y, arc->radius, arc->start, arc->sweep, std::pair{a, b}), out);
    }
    if (!run.empty()) chain_pieces(run, out);
}

void generic_pieces(const dxf::Entity& e, std::vector<BoundaryPiece>& out) {
    try {
        const dxf::Path path = dxf::make_path(e);
        const double ext = xy_diagonal(path.control_vertices()).value_or(1.0);
        // A ten-thousandth of the outline's diagonal, 0.02 for a diagonal of 200; the same
        // distance then serves as the soft value.
        const double d = std::max(ext * 0.0001, 1e-9);
        // Sub-paths are chained one by one, because a single chain would join separate loops with
        // a line that is not in the drawing.
        const std::vector<dxf::Path> loops =
            path.has_sub_paths() ? path.sub_paths() : std::vector<dxf::Path>{path};
        for (const dxf::Path& loop : loops) {
            std::vector<Vec2> pts;
            for (const dxf::Vec3& p : loop.flattening(d)) pts.push_back(xy(p));
            chain_pieces(pts, out, d);
        }
    } catch (const std::exception&) {
        log_caught("hatch", "an entity's outline could not be read and bounds nothing");
    }
}

void entity_pieces(const dxf::Entity& e, std::vector<BoundaryPiece>& out) {
    switch (ocs_kind(e)) {
    case 0:
        plain_pieces(e, out);
        return;
    case 1: {
        EntityPtr copy;
        try {
            // An extrusion along -Z is a mirrored view, which the upright copy turns into plain
            // coordinates so that arcs stay true arcs. The outline route would give them as
            // chords.
            copy = dxf::upright_copy(e);
        } catch (const std::exception&) {
            copy = nullptr; // read through its outline instead
        }
        if (copy) plain_pieces(*copy, out);
        else generic_pieces(e, out);
        return;
    }
    default:
        generic_pieces(e, out);
        return;
    }
}

LayerFilter layer_set(std::set<std::string, std::less<>> names) {
    // Names must match exactly, including case. An empty set accepts no layer, unlike an empty
    // LayerFilter, which layer_accepted treats as no restriction. The set's comparison takes a
    // string_view without building a string.
    return [names = std::move(names)](std::string_view layer) { return names.find(layer) != names.end(); };
}

std::set<std::string, std::less<>> visible_layers_of(const dxf::Document& doc) {
    std::set<std::string, std::less<>> out;
    const dxf::Table* table = doc.find_table("LAYER");
    if (!table) return out;
    for (const dxf::RowPtr& row : *table) {
        try {
            if (!row || row->dxftype() != "LAYER") continue;
            std::string_view name = row->attribs().get_text(0).value_or("");
            if (name.empty()) name = "0";
            // Bit 1 of the flags marks a frozen layer and a negative colour one that is switched
            // off; a layer without a colour counts as on.
            const bool frozen = (row->get_int(dxf::keys::layer_row.FLAGS, 0) & 1) != 0;
            const bool off = row->get_int(dxf::keys::layer_row.COLOR, 7) < 0;
            if (!frozen && !off) out.emplace(name);
        } catch (const std::exception&) {
            log_caught("hatch", "a layer entry could not be read and is left out");
        }
    }
    return out;
}

PieceSource::PieceSource(std::vector<EntityPtr> entities, QueryFn query, LayerFilter visible_layers,
                 std::size_t max_block_entities, std::size_t max_entities, std::vector<EntityPtr> extra)
    : _entities(std::move(entities)), _query(std::move(query)), _layers(std::move(visible_layers)),
      _budget(max_block_entities), _max_entities(max_entities), _extra(std::move(extra)) {}

bool PieceSource::layer_accepted(std::string_view layer) const {
    // The excluded names are compared without regard to case, but just the layer's letters are
    // raised, so the entries of EXCLUDED_LAYERS must be in capitals. They are refused whatever the
    // filter says.
    for (std::string_view excluded : EXCLUDED_LAYERS) {
        if (layer.size() != excluded.size()) continue;
        bool same = true;
        for (std::size_t i = 0; same && i < layer.size(); ++i)
            same = std::toupper(static_cast<unsigned char>(layer[i])) == excluded[i];
        if (same) return false;
    }
    return !_layers || _layers(layer);
}

void PieceSource::place_part(const dxf::BlockPart& part, std::string_view layer, int depth,
                             std::vector<BoundaryPiece>& out) {
    try {
        // The direct route comes first. When it declines, nothing has been added, so the placed
        // copy below cannot double the pieces.
        if (place_shape(read_shape(part.source), part.m, out)) return;
        const EntityPtr placed = part.place();
        if (!placed) return;
        // A nested reference passes on the layer already worked out for it, which its own content
        // on layer "0" then takes. The greater depth is what ends a chain of references.
        if (placed->type_id() == ids::INSERT) expand_insert(*placed, layer, depth + 1, out);
        else entity_pieces(*placed, out);
    } catch (const std::exception&) {
        log_caught("hatch", "a block content entity could not be read and bounds nothing");
    }
}

/// The content of one block as references place it, read once per search.
struct PieceSource::BlockContent {
    const dxf::Document* doc = nullptr;
    /// Null when the name names no block: its references give nothing.
    dxf::BlockLayoutPtr block;
    /// False when the block holds a reference: such content is expanded part
    /// by part, which also finds a block that inserts itself.
    bool readable = false;
    dxf::Vec3 base;
    /// One per entity of the block, in its order.
    std::vector<BlockPartShape> parts;
    /// The placement up to the insert point of the last reference placed,
    /// with its scales and turn: copies of one block mostly share them.
    struct Turned {
        double sx, sy, sz, rotation;
        dxf::Matrix44 m;
    };
    mutable std::optional<Turned> last_turned;
};

const PieceSource::BlockContent* PieceSource::content_of(const dxf::Entity& insert) {
    const dxf::Document* doc = insert.doc();
    if (!doc) return nullptr;
    const std::string_view name = insert.get_text(dxf::keys::insert.NAME);
    // Keyed by name alone. The document is compared on the way out, so a reference from another
    // document with the same block name is not given this content and is expanded part by part.
    auto it = _contents.find(name);
    if (it == _contents.end()) {
        auto content = std::make_shared<BlockContent>();
        content->doc = doc;
        content->block = doc->blocks().find(name);
        content->readable = true;
        try {
            if (content->block) {
                content->base = content->block->base_point();
                content->parts.reserve(content->block->size());
                for (const EntityPtr& e : *content->block) {
                    // One nested reference makes the whole block unfit for direct placing; the
                    // parts read so far are dropped below, while the entry stays, so the block is
                    // not examined again.
                    if (e->type_id() == ids::INSERT) {
                        content->readable = false;
                        break;
                    }
                    BlockPartShape shape;
                    shape.source = e.get();
                    // Skipped entities keep their place in the list, because they use up budget
                    // just as they do in expand_insert.
                    shape.kind = BlockPartShape::SKIPPED;
                    if (is_material_type(e->type_id()) && !is_invisible(*e)) {
                        const std::string_view own = layer_of(*e);
                        // An entity's own layer is judged here once for all references. Layer "0"
                        // has to wait, because each reference may bring another layer.
                        if (own == "0" || layer_accepted(own)) {
                            // A shape that cannot be read is placed as a copy,
                            // which tells why it bounds nothing.
                            try {
                                shape = read_shape(*e);
                            } catch (const std::exception&) {
                                shape = BlockPartShape{};
                                shape.source = e.get();
                            }
                            shape.inherits = own == "0";
                            shape.own_layer = own;
                        }
                    }
                    content->parts.push_back(std::move(shape));
                }
            }
        } catch (const std::exception&) {
            // Expanded part by part, which reports what cannot be read.
            content->readable = false;
        }
        if (!content->readable) content->parts = {};
        it = _contents.emplace(std::string(name), std::move(content)).first;
    }
    return it->second->doc == doc && it->second->readable ? it->second.get() : nullptr;
}

// True means the reference is dealt with, even if it added nothing; false means the caller must
// expand it. Both false returns come before budget or counter change, so the expansion does not
// count anything twice.
bool PieceSource::place_content(const dxf::Entity& insert, std::string_view inherited, int depth,
                                std::vector<BoundaryPiece>& out) {
    const BlockContent* content = content_of(insert);
    if (!content) return false;
    if (!content->block) return true;
    const std::size_t total = content->parts.size();
    // The budget reads the first parts and cuts the rest; once it is spent,
    // a reference costs neither its placement nor a look at its block.
    const std::size_t read = std::min(_budget, total);
    // A reference along a tilted extrusion is expanded part by part.
    if (read > 0 && !dxf::OCS(dxf::geometry_detail::extrusion_of(insert)).is_wcs()) return false;
    if (read < total) ++skipped_block_entities;
    if (read == 0) return true;
    // The placement a reference's expansion makes of its single cell, the
    // product taken in the same order, so that sharing its first factors
    // with the last reference changes no bit of it.
    const dxf::keys::InsertKeys& k = dxf::keys::insert;
    const double sx = insert.get_double(k.XSCALE, 1.0), sy = insert.get_double(k.YSCALE, 1.0),
                 sz = insert.get_double(k.ZSCALE, 1.0), rotation = insert.get_double(k.ROTATION, 0.0);
    std::optional<BlockContent::Turned>& turned = content->last_turned;
    // The base point goes to the origin, then come scale, turn and the move to the insert point.
    // With base (1,0), scale 2, a turn of 90 degrees and insert point (10,10), the point (3,0)
    // goes to (2,0), (4,0), (0,4) and (10,14).
    if (!turned || turned->sx != sx || turned->sy != sy || turned->sz != sz || turned->rotation != rotation)
        turned = BlockContent::Turned{sx, sy, sz, rotation,
                                      dxf::Matrix44::chain({dxf::Matrix44::translate(-content->base),
                                                            dxf::Matrix44::scale(sx, sy, sz),
                                                            dxf::Matrix44::z_rotate(rotation * dxf::DEG)})};
    const dxf::Matrix44 m = turned->m * dxf::Matrix44::translate(insert.get_point(dxf::keys::insert.INSERT));
    _budget -= read;
    // Asked for on the first part that needs it and then kept, so the layer filter runs at most
    // once here for the inherited layer.
    std::optional<bool> inherited_accepted;
    for (const BlockPartShape& shape : std::span(content->parts).first(read)) {
        if (shape.kind == BlockPartShape::SKIPPED) continue;
        if (shape.inherits) {
            if (!inherited_accepted) inherited_accepted = layer_accepted(inherited);
            if (!*inherited_accepted) continue;
        }
        try {
            if (place_shape(shape, m, out)) continue;
        } catch (const std::exception&) {
            log_caught("hatch", "a block content entity could not be read and bounds nothing");
            continue;
        }
        place_part(dxf::BlockPart{*shape.source, m, *content->block, total}, shape.inherits ? inherited : shape.own_layer,
                   depth, out);
    }
    return true;
}

void PieceSource::expand_insert(const dxf::Entity& insert, std::string_view inherited, int depth,
                            std::vector<BoundaryPiece>& out) {
    // Ends blocks that insert themselves, directly or through others, since each level adds to the
    // depth.
    if (depth > MAX_BLOCK_DEPTH) return;
    try {
        if (copy_count(insert) > 1) {
            // An array is split into single references, 3 rows by 2 columns into 6, and each then
            // takes the plain route below.
            for (const EntityPtr& single : dxf::multi_insert(insert))
                if (single) expand_insert(*single, inherited, depth + 1, out);
            return;
        }
        if (place_content(insert, inherited, depth, out)) return;
        bool cut_short = false;
        dxf::for_each_insert_part(insert, [&](const dxf::BlockPart& part) {
            // Returning false stops the walk. The budget is tested when a further part turns up,
            // so a block of 5 with a budget of 5 is read whole and not counted as cut short.
            if (_budget == 0) {
                cut_short = true;
                return false;
            }
            // Charged before the type, visibility and layer tests, so the budget limits the
            // entities looked at, not the pieces made.
            --_budget;
            const dxf::Entity& src = part.source;
            if (!is_material_type(src.type_id()) || is_invisible(src)) return true;
            const std::string_view own = layer_of(src);
            const std::string layer(own == "0" ? inherited : own);
            if (!layer_accepted(layer)) return true;
            place_part(part, layer, depth, out);
            return true;
        });
        if (cut_short) ++skipped_block_entities;
    } catch (const std::exception&) {
        log_caught("hatch", "a block reference could not be expanded");
    }
}

// Gives the slot where the search for an entity starts. The mask works because the table size is a
// power of two, and the table must not be empty.
std::size_t PieceSource::place(const dxf::Entity* e) const {
    // The address mixed, so that entities allocated side by side spread over the table.
    auto x = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(e));
    x ^= x >> 29;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 32;
    return static_cast<std::size_t>(x) & (_table.size() - 1);
}

void PieceSource::reserve(std::size_t n) {
    // Takes the smallest power of two that leaves at least half the slots free: 20 entries need 40
    // and get 64. The free slots are what end the probing loops.
    std::size_t want = 16;
    while (want < 2 * n) want *= 2;
    if (want <= _table.size()) return;
    std::vector<Read> old = std::move(_table);
    _table.assign(want, Read{});
    // Slots depend on the table size, so entries are placed anew. Slot numbers and Read references
    // from before this do not survive it.
    for (const Read& r : old) {
        if (!r.key) continue;
        std::size_t i = place(r.key);
        while (_table[i].key) i = (i + 1) & (_table.size() - 1);
        _table[i] = r;
    }
}

PieceSource::Read& PieceSource::read(const dxf::Entity* e) {
    // Room is made before the slot is looked up, as a rebuild afterwards would leave entry
    // pointing into the old table.
    if (2 * (_count + 1) > _table.size()) reserve(_count + 1);
    std::size_t i = place(e);
    while (_table[i].key && _table[i].key != e) i = (i + 1) & (_table.size() - 1);
    Read& entry = _table[i];
    if (entry.key) return entry;
    // Entered before the entity is read, so one that is filtered out or fails stays known with a
    // count of 0 and is not tried again.
    entry.key = e;
    ++_count;
    const std::size_t first = _pieces.size();
    entry.first = static_cast<std::uint32_t>(first);
    try {
        if (e->is_alive() && is_material_type(e->type_id()) && !is_invisible(*e)) {
            const std::string_view layer = layer_of(*e);
            if (layer_accepted(layer)) {
                if (e->type_id() == ids::INSERT) expand_insert(*e, layer, 0, _pieces);
                else entity_pieces(*e, _pieces);
            }
        }
    } catch (const std::exception&) {
        // Drops the pieces made before the failure, so that half an outline does not count as a
        // boundary.
        _pieces.resize(first);
        log_caught("hatch", "an entity could not be read and bounds nothing");
    }
    entry.count = static_cast<std::uint32_t>(_pieces.size() - first);
    return entry;
}

std::span<const BoundaryPiece> PieceSource::pieces_of(const EntityPtr& e) {
    if (!e) return {};
    const Read& r = read(e.get());
    // The span points into the shared store and holds until another entity is read, which may move
    // the store.
    return {_pieces.data() + r.first, r.count};
}

const std::vector<std::uint32_t>& PieceSource::all_entries() {
    if (!_all) {
        // Everything is read before slots are collected, because a rebuild of the table in between
        // would make earlier slot numbers wrong.
        reserve(_count + _entities.size());
        for (const EntityPtr& e : _entities)
            if (e) read(e.get());
        std::vector<std::uint32_t> all;
        for (const EntityPtr& e : _entities) {
            if (!e) continue;
            std::size_t i = place(e.get());
            while (_table[i].key != e.get()) i = (i + 1) & (_table.size() - 1);
            all.push_back(static_cast<std::uint32_t>(i));
        }
        _all = std::move(all);
    }
    return *_all;
}

std::optional<std::vector<const BoundaryPiece*>> PieceSource::pieces_in(const Box& r) {
    // Spans are kept as positions, not pointers, since reading a later entity may move the store.
    // Pointers are taken below, once reading is over.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
    if (_query) {
        _offered.clear();
        _query(r.xmin, r.ymin, r.xmax, r.ymax, [this](const EntityPtr& e) { _offered.push_back(e.get()); });
        // No value means too many candidates to look at, which find_boundary answers by narrowing;
        // an empty list means nothing is there. The extras are added afterwards and do not count.
        if (_offered.size() > _max_entities) return std::nullopt;
        // A new number per call marks the entities already taken, so one offered by both the query
        // and the extras is used once, without clearing marks between calls.
        ++_call;
        for (const EntityPtr& e : _extra) _offered.push_back(e.get());
        // Sized for all candidates at once, so the table is not rebuilt inside the loop and the
        // addresses asked for ahead stay right.
        reserve(_count + _offered.size());
        // Most entities give one piece: room for them up front spares moving
        // every piece read so far each time the store grows.
        _pieces.reserve(_pieces.size() + _offered.size() + _offered.size() / 4);
        spans.reserve(_offered.size());
        for (std::size_t k = 0; k < _offered.size(); ++k) {
            // The table place and the entity a few candidates ahead are
            // asked for now, and its values, which lie apart from it, once
            // the entity itself has come: all of them lie scattered in
            // memory, and waiting for them one by one is most of the time of
            // a large query.
            if (k + 16 < _offered.size() && _offered[k + 16]) {
                __builtin_prefetch(&_table[place(_offered[k + 16])]);
                __builtin_prefetch(_offered[k + 16]);
                __builtin_prefetch(&_offered[k + 16]->attribs());
            }
            if (k + 8 < _offered.size() && _offered[k + 8]) _offered[k + 8]->attribs().prefetch();
            const dxf::Entity* e = _offered[k];
            if (!e) continue;
            Read& entry = read(e);
            if (entry.offered == _call) continue;
            entry.offered = _call;
            if (entry.count) spans.push_back({entry.first, entry.count});
        }
    } else {
        for (const std::uint32_t i : all_entries())
            if (_table[i].count) spans.push_back({_table[i].first, _table[i].count});
    }
    std::vector<const BoundaryPiece*> out;
    for (const auto& [first, count] : spans)
        for (std::uint32_t k = first; k < first + count; ++k) {
            const BoundaryPiece& p = _pieces[k];
            // Tested per piece, since an entity near the rectangle may have pieces far from it.
            // Boxes that merely touch the rectangle are included.
            if (p.box.xmin <= r.xmax && p.box.xmax >= r.xmin && p.box.ymin <= r.ymax && p.box.ymax >= r.ymin)
                out.push_back(&p);
        }
    return out;
}

std::optional<Box> PieceSource::extent() {
    // With a query and no list, the entities cannot be gone through as a whole, so the extent is
    // unknown rather than empty.
    if (_query && _entities.empty()) return std::nullopt;
    std::optional<Box> box;
    // Reads the whole list on first use; the stages that follow find those entities already in the
    // table.
    for (const std::uint32_t i : all_entries())
        for (std::uint32_t k = _table[i].first; k < _table[i].first + _table[i].count; ++k) extend_box(box, _pieces[k].box);
    return box;
}

} // namespace pelmio::hatch_boundary
