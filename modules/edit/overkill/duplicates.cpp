/*
 * Picks out the entities that lie on top of an earlier one with the same attributes, within a
 * tolerance. Each readable entity becomes a shape record with an anchor point; its type and
 * attributes choose a group, and group plus grid cell of the anchor choose the few kept records it
 * is compared with. The first one stays and is filed in the grid, a later match goes into the
 * result, so the input order decides which entity survives. The attribute key, its hash and the
 * cell index also serve the joining of lines.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <unordered_map>
#include <variant>

#include "core/base/log.h"
#include "core/base/user_error.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/entities/factories.h"
#include "modules/edit/break_trim/curve.h"
#include "modules/state/cad_names/cad_names.h"
#include "modules/edit/overkill/overkill.h"
#include "modules/geom/pick_geom/entity_reads.h"

namespace pelmio::overkill {

namespace ids = dxf::type_ids;
using dxf::Vec2;
using dxf::Vec3;

namespace {

/// Rounded to 9 decimal places, halves to even.
double round9(double v) { return std::nearbyint(v * 1e9) / 1e9; }

// Only a to z change; bytes outside ASCII stay as they are, so other letters must agree in case to
// count as equal.
std::string upper_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

double dist2(Vec2 a, Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }
double dist3(Vec3 a, Vec3 b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)); }

// The values are normalised by text_record, so that same_text can compare them directly: rotation
// in [0, 360), style in upper case, width never 0.
struct TextData {
    Vec3 insert;
    double height = 0.0;
    std::string text;
    double rotation = 0.0;
    std::string style;
    double width = 1.0;
    double oblique = 0.0;
    std::int64_t halign = 0, valign = 0, generation = 0;
    std::optional<Vec3> align;
    bool mirrored = false;
};
struct CircleData {
    Vec2 c;
    double z = 0.0, r = 0.0;
};
// The ends alone cannot tell a tiny arc from an almost full turn, since both pairs of ends nearly
// coincide; the unsigned sweep, taken without direction, settles it.
struct ArcData {
    Vec2 c;
    double z = 0.0, r = 0.0;
    Vec2 p0, p1;
    double sweep = 0.0;
};
/// One edge of a polyline record: bulge, start width, end width, chord length.
struct Edge {
    double bulge = 0.0, w0 = 0.0, w1 = 0.0, chord = 0.0;
};
// Edge i starts at vertex i. A closed polyline has as many edges as vertices, an open one has one
// vertex more, the end of its last edge.
struct PolyData {
    std::vector<Vec2> vertices;
    std::vector<Edge> edges;
    bool closed = false;
    double z = 0.0;
    double const_width = 0.0;
};
struct LineData {
    Vec3 a, b;
};

/// The shape record of one examined entity.
struct Rec {
    // Tells which alternative `data` holds; same() reads the variant by it.
    dxf::TypeId kind = ids::NONE;
    Vec2 anchor;
    // Texts and polylines are large and rare next to lines; held apart, they
    // keep every record small.
    std::variant<LineData, Vec3, CircleData, ArcData, std::unique_ptr<TextData>, std::unique_ptr<PolyData>> data;
};

// A text for which mirrored() gives no answer is not examined.
std::optional<Rec> text_record(const dxf::Entity& e) {
    const std::optional<bool> mirror = break_trim::mirrored(e);
    if (!mirror) return std::nullopt;
    const dxf::keys::TextKeys& k = dxf::keys::text_keys(e.type_id());
    TextData t;
    t.insert = e.get_point(k.INSERT, {});
    t.height = e.get_double(k.HEIGHT, 0.0);
    t.text = std::string(e.get_text(k.TEXT, ""));
    // Brought into [0, 360): -90 becomes 270. A tiny negative angle plus 360 can round to exactly
    // 360, hence the last test.
    const double rot = std::fmod(e.get_double(k.ROTATION, 0.0), 360.0);
    t.rotation = rot < 0.0 ? rot + 360.0 : rot;
    if (t.rotation >= 360.0) t.rotation = 0.0;
    t.style = upper_ascii(e.has(k.STYLE) ? e.get_text(k.STYLE, "Standard") : std::string_view("Standard"));
    // A stored width factor of 0 counts as 1, like a missing one.
    const double width = e.get_double(k.WIDTH, 1.0);
    t.width = width == 0.0 ? 1.0 : width;
    t.oblique = e.get_double(k.OBLIQUE, 0.0);
    t.halign = e.get_int(k.HALIGN, 0);
    t.valign = e.get_int(k.VALIGN, 0);
    t.generation = e.get_int(k.TEXT_GENERATION_FLAG, 0);
    t.align = stored_point(e, k.ALIGN_POINT);
    t.mirrored = *mirror;
    const Vec2 anchor{t.insert.x, t.insert.y};
    return Rec{ids::TEXT, anchor, std::make_unique<TextData>(std::move(t))};
}

// Circles and arcs are read from the first segment of the curve, polylines from all of them. An
// entity without a curve or without segments is left out here, which keeps front(), back() and the
// division by the vertex count valid.
std::optional<Rec> curve_record(const dxf::Entity& e) {
    const auto [curve, reason] = break_trim::curve_from_entity(e);
    if (!curve || curve->segs().empty()) return std::nullopt;
    const auto& segs = curve->segs();
    const dxf::TypeId type = e.type_id();
    if (type == ids::CIRCLE) {
        const break_trim::CurvePiece& s = segs.front();
        return Rec{type, s.c(), CircleData{s.c(), curve->z0(), s.r()}};
    }
    if (type == ids::ARC) {
        const break_trim::CurvePiece& s = segs.front();
        return Rec{type, s.c(), ArcData{s.c(), curve->z0(), s.r(), s.p0(), s.p1(), std::abs(s.sweep())}};
    }
    PolyData p;
    p.closed = curve->closed();
    p.z = curve->z0();
    const std::optional<double> cw = curve->const_width();
    p.const_width = cw.value_or(0.0);
    for (const break_trim::CurvePiece& s : segs) {
        p.vertices.push_back(s.p0());
        Edge edge{s.bulge(), s.w0(), s.w1(), dist2(s.p0(), s.p1())};
        // With a constant width the edge widths are zeroed and const_width alone is compared;
        // without one const_width stays 0 and the edge widths count.
        if (cw) edge.w0 = edge.w1 = 0.0;
        p.edges.push_back(edge);
    }
    if (!p.closed) p.vertices.push_back(segs.back().p1());
    // Apart from rounding, the mean of the vertices depends neither on the start vertex nor on the
    // direction, so the same outline drawn differently gets the same anchor.
    Vec2 mean{0.0, 0.0};
    for (const Vec2& v : p.vertices) mean = {mean.x + v.x, mean.y + v.y};
    const double n = static_cast<double>(p.vertices.size());
    return Rec{type, {mean.x / n, mean.y / n}, std::make_unique<PolyData>(std::move(p))};
}

/// The shape record, or nothing for an entity that is not examined.
std::optional<Rec> record_of(const dxf::Entity& e) {
    switch (e.type_id()) {
    case ids::LINE: {
        const Vec3 a = e.get_point(dxf::keys::line.START, {});
        const Vec3 b = e.get_point(dxf::keys::line.END, {});
        // The midpoint does not change when the ends are swapped, which matters because same()
        // accepts lines drawn in either direction.
        return Rec{ids::LINE, {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0}, LineData{a, b}};
    }
    case ids::POINT: {
        const Vec3 p = e.get_point(dxf::keys::point.LOCATION, {});
        return Rec{ids::POINT, {p.x, p.y}, p};
    }
    case ids::TEXT:
        return text_record(e);
    case ids::CIRCLE:
    case ids::ARC:
    case ids::LWPOLYLINE:
        return curve_record(e);
    default:
        return std::nullopt;
    }
}

// Compares strictly by index; trying other directions and start vertices is left to same_polyline.
bool same_edges(const PolyData& a, const PolyData& b, double tol) {
    if (a.vertices.size() != b.vertices.size() || a.edges.size() != b.edges.size()) return false;
    for (std::size_t i = 0; i < a.vertices.size(); ++i)
        if (!le(dist2(a.vertices[i], b.vertices[i]), tol)) return false;
    // Example: over a chord of 10 the bulges 0.50 and 0.52 give arc heights of 2.5 and 2.6, a
    // difference of 0.1. The chord of `a` serves for both, as the vertices already agree within
    // the tolerance.
    for (std::size_t i = 0; i < a.edges.size(); ++i) {
        const Edge& x = a.edges[i];
        const Edge& y = b.edges[i];
        // The bulge difference times half the chord is the difference of the arc heights.
        if (!le(std::abs(x.bulge - y.bulge) * x.chord / 2.0, tol)) return false;
        if (!le(std::abs(x.w0 - y.w0), tol) || !le(std::abs(x.w1 - y.w1), tol)) return false;
    }
    return true;
}

/// The polyline run backwards; a closed one keeps its first vertex first.
PolyData reversed_poly(const PolyData& p) {
    PolyData r = p;
    std::reverse(r.edges.begin(), r.edges.end());
    for (Edge& e : r.edges) {
        // Seen from the other end an arc bends to the opposite side, and its start width becomes
        // its end width.
        e.bulge = -e.bulge;
        std::swap(e.w0, e.w1);
    }
    // Closed vertices v0 v1 v2 v3 become v0 v3 v2 v1 while the edges e0 e1 e2 e3 become e3 e2 e1
    // e0, so edge i still starts at vertex i. The closed case needs at least one vertex.
    if (p.closed) std::reverse(r.vertices.begin() + 1, r.vertices.end());
    else std::reverse(r.vertices.begin(), r.vertices.end());
    return r;
}

// For closed polylines, with k below the vertex count. Vertices and edges turn by the same amount,
// so that edge i keeps starting at vertex i.
PolyData rotated(const PolyData& p, std::size_t k) {
    PolyData r = p;
    std::rotate(r.vertices.begin(), r.vertices.begin() + static_cast<std::ptrdiff_t>(k), r.vertices.end());
    std::rotate(r.edges.begin(), r.edges.begin() + static_cast<std::ptrdiff_t>(k), r.edges.end());
    return r;
}

// An open polyline matches forwards or backwards. A closed one may also start elsewhere, so each
// vertex of `b` that meets the first vertex of `a` is tried as the start, in both directions;
// repeated vertices can offer several.
bool same_polyline(const PolyData& a, const PolyData& b, double tol) {
    if (a.closed != b.closed || a.vertices.size() != b.vertices.size()) return false;
    if (!le(std::abs(a.z - b.z), tol) || !le(std::abs(a.const_width - b.const_width), tol)) return false;
    if (!a.closed) return same_edges(a, b, tol) || same_edges(a, reversed_poly(b), tol);
    if (a.vertices.empty()) return true;
    for (const PolyData& dir : {b, reversed_poly(b)}) {
        for (std::size_t k = 0; k < dir.vertices.size(); ++k) {
            // Spares the copy made by rotated() for starts that cannot match.
            if (!le(dist2(dir.vertices[k], a.vertices.front()), tol)) continue;
            if (same_edges(a, rotated(dir, k), tol)) return true;
        }
    }
    return false;
}

bool same_text(const TextData& a, const TextData& b, double tol) {
    if (a.text != b.text || !le(dist3(a.insert, b.insert), tol) || !le(std::abs(a.height - b.height), tol))
        return false;
    // Measured around the circle: 359.9999999 and 0 differ by 0.0000001 degrees, not by almost
    // 360.
    const double d = std::abs(a.rotation - b.rotation);
    if (std::min(d, 360.0 - d) > 1e-6) return false;
    if (a.style != b.style || a.halign != b.halign || a.valign != b.valign || a.generation != b.generation ||
        a.mirrored != b.mirrored)
        return false;
    if (std::abs(a.width - b.width) > 1e-9 || std::abs(a.oblique - b.oblique) > 1e-9) return false;
    // An alignment point on one side only is a difference, even if the insertion points agree.
    if (a.align.has_value() != b.align.has_value()) return false;
    return !a.align || le(dist3(*a.align, *b.align), tol);
}

// Both records must be of one kind, or std::get throws. find_duplicates ensures this because the
// entity type is part of the group key.
bool same(const Rec& a, const Rec& b, double tol) {
    switch (a.kind) {
    case ids::LINE: {
        const auto& x = std::get<LineData>(a.data);
        const auto& y = std::get<LineData>(b.data);
        return (le(dist3(x.a, y.a), tol) && le(dist3(x.b, y.b), tol)) ||
               (le(dist3(x.a, y.b), tol) && le(dist3(x.b, y.a), tol));
    }
    case ids::POINT:
        return le(dist3(std::get<Vec3>(a.data), std::get<Vec3>(b.data)), tol);
    case ids::CIRCLE: {
        const auto& x = std::get<CircleData>(a.data);
        const auto& y = std::get<CircleData>(b.data);
        return le(dist2(x.c, y.c), tol) && le(std::abs(x.z - y.z), tol) && le(std::abs(x.r - y.r), tol);
    }
    case ids::ARC: {
        const auto& x = std::get<ArcData>(a.data);
        const auto& y = std::get<ArcData>(b.data);
        // Each end may be off by the tolerance, so the arc lengths, radius times sweep, may differ
        // by twice that.
        return le(dist2(x.c, y.c), tol) && le(std::abs(x.z - y.z), tol) && le(std::abs(x.r - y.r), tol) &&
               le(dist2(x.p0, y.p0), tol) && le(dist2(x.p1, y.p1), tol) &&
               le(std::abs(x.sweep - y.sweep) * std::max(x.r, y.r), 2.0 * tol);
    }
    case ids::TEXT:
        return same_text(*std::get<std::unique_ptr<TextData>>(a.data), *std::get<std::unique_ptr<TextData>>(b.data), tol);
    case ids::LWPOLYLINE:
        return same_polyline(*std::get<std::unique_ptr<PolyData>>(a.data), *std::get<std::unique_ptr<PolyData>>(b.data),
                              tol);
    default:
        return false;
    }
}

// The group number is part of the key, so entities of another type or with other attributes never
// meet, even at the same place.
struct CellKey {
    std::uint32_t group;
    std::int64_t cx, cy;
    bool operator==(const CellKey&) const = default;
};
// Spreads the bits so that neighbouring cells get unrelated slots. Each step can be undone, so two
// different inputs never give the same output.
std::uint64_t mix(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDULL;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ULL;
    return h ^ (h >> 33);
}

/// The kept records by grid cell: an open-addressed table from cell to the
/// newest record filed there, the others chained through `next`, so that a
/// million cells cost no allocation each. Most cells asked about hold
/// nothing, and at a million records each question to the table is a miss
/// in memory: a bit per hash in a small filter, which stays in the cache,
/// answers most of them without reading the table.
class CellTable {
public:
    static constexpr std::uint32_t NONE = UINT32_MAX;
    /// Sized for about `expected` cells.
    explicit CellTable(std::size_t expected) {
        // Both sizes are powers of two, since `size - 1` serves as a bit mask. Example: for 1000
        // expected cells the filter gets 16384 bits and the table 2048 slots.
        std::size_t bits = 1 << 12;
        while (bits < expected * 16 && bits < (std::size_t{1} << 30)) bits <<= 1;
        _filter.assign(bits / 64, 0);
        _filter_mask = bits - 1;
        std::size_t slots = 64;
        while (slots < expected * 2 && slots < (std::size_t{1} << 31)) slots <<= 1;
        _slots.assign(slots, Slot{});
        _mask = slots - 1;
        _next.reserve(expected);
    }
    // A clear filter bit proves that the cell was never filed; a set one may come from another
    // cell, so the table is still asked.
    std::uint32_t head(const CellKey& key) const {
        const std::uint64_t h = hash(key);
        if (!filtered(h)) return NONE;
        // Ends because add() keeps the table at most half full, so an empty slot is always
        // reached.
        for (std::size_t i = h & _mask;; i = (i + 1) & _mask) {
            if (_slots[i].head == NONE) return NONE;
            if (_slots[i].key == key) return _slots[i].head;
        }
    }
    std::uint32_t next(std::uint32_t record) const { return _next[record]; }
    /// Files record number `record` (the next one in order) in the cell.
    void add(const CellKey& key, std::uint32_t record) {
        if ((_used + 1) * 2 > _slots.size()) grow();
        const std::uint64_t h = hash(key);
        _filter[(h >> FILTER_SHIFT & _filter_mask) / 64] |= std::uint64_t{1} << (h >> FILTER_SHIFT & 63);
        std::size_t i = h & _mask;
        while (_slots[i].head != NONE && !(_slots[i].key == key)) i = (i + 1) & _mask;
        if (_slots[i].head == NONE) ++_used;
        // The former head becomes the successor of the new record, or NONE ends the chain for a
        // fresh cell. Chains therefore run from newest to oldest.
        _next.resize(std::max<std::size_t>(_next.size(), record + 1), NONE);
        _next[record] = _slots[i].head;
        _slots[i] = {key, record};
    }

private:
    struct Slot {
        CellKey key{};
        std::uint32_t head = NONE;
    };
    /// The filter takes its bit from higher bits of the hash than the slot.
    static constexpr int FILTER_SHIFT = 24;
    std::vector<Slot> _slots;
    std::vector<std::uint32_t> _next;
    std::vector<std::uint64_t> _filter;
    std::size_t _mask = 0;
    std::size_t _filter_mask = 0;
    std::size_t _used = 0;

    static std::uint64_t hash(const CellKey& k) {
        return mix(k.group * 0x9E3779B97F4A7C15ULL ^ mix(static_cast<std::uint64_t>(k.cx)) ^
                   (static_cast<std::uint64_t>(k.cy) * 0xC2B2AE3D27D4EB4FULL));
    }
    bool filtered(std::uint64_t h) const {
        return (_filter[(h >> FILTER_SHIFT & _filter_mask) / 64] >> (h >> FILTER_SHIFT & 63) & 1) != 0;
    }
    // Only the slots move. The filter bits depend on the hash and not on the slot count, and
    // `_next` is indexed by record, so both stay valid.
    void grow() {
        std::vector<Slot> old = std::move(_slots);
        _slots.assign(std::max<std::size_t>(64, old.size() * 2), Slot{});
        _mask = _slots.size() - 1;
        for (const Slot& s : old) {
            if (s.head == NONE) continue;
            // The old keys are all different, so the first empty slot will do without comparing
            // keys.
            std::size_t i = hash(s.key) & _mask;
            while (_slots[i].head != NONE) i = (i + 1) & _mask;
            _slots[i] = s;
        }
    }
};

} // namespace

// Throws a UserError for a coordinate that is not finite. A finite one too far out is held at the
// limit, so very distant places share a cell; that only adds candidates, which are still compared
// exactly.
std::int64_t cell_index(double v, double cell) {
    const double q = std::floor(v / cell);
    if (!std::isfinite(v) || std::isnan(q))
        throw UserError("座標が数値でない図形があるため、データ整理を計画できません。");
    // Held well inside the 64-bit range so that the neighbour cells ±1 never overflow.
    constexpr double LIMIT = 4.0e18;
    return static_cast<std::int64_t>(std::clamp(q, -LIMIT, LIMIT));
}

// A missing true colour or transparency gets a number beyond 32 bits, to keep it apart from a
// stored 0. Collisions cost time only, since the map compares whole keys.
std::size_t GroupKeyHash::operator()(const GroupKey& g) const noexcept {
    const AttributeKey& k = g.key;
    std::uint64_t h = mix(g.type + 0x9E3779B97F4A7C15ULL * static_cast<std::uint64_t>(g.step));
    const auto add = [&h](std::uint64_t v) { h = mix(h ^ (v + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2))); };
    add(std::hash<std::string>{}(k.layer));
    add(static_cast<std::uint64_t>(k.color));
    add(k.true_color ? static_cast<std::uint64_t>(*k.true_color) : 0xFFFFFFFFFFULL);
    add(std::hash<std::string>{}(k.linetype));
    add(static_cast<std::uint64_t>(k.lineweight));
    add(std::hash<double>{}(k.ltscale));
    add(k.transparency ? static_cast<std::uint64_t>(*k.transparency) : 0xFFFFFFFFFFULL);
    add(std::hash<double>{}(k.thickness));
    return static_cast<std::size_t>(h);
}

// For a single key: the layer cache lasts for this call only. Loops pass their own to the other
// overload.
AttributeKey attr_key(const dxf::Entity& e) {
    LayerKeys layers;
    return attr_key(e, layers);
}

// `layers` remembers the folded form of each raw layer name, so that a drawing with many entities
// on few layers folds each name once. An empty folded name counts as layer "0".
AttributeKey attr_key(const dxf::Entity& e, LayerKeys& layers) {
    const dxf::AttribStore& a = e.attribs();
    AttributeKey key;
    const std::string_view layer = e.layer();
    auto found = layers.find(std::string(layer));
    if (found == layers.end()) {
        std::string folded = cad_names::name_key(layer);
        if (folded.empty()) folded = "0";
        found = layers.emplace(std::string(layer), std::move(folded)).first;
    }
    key.layer = found->second;
    key.color = e.color();
    key.true_color = a.get_int(dxf::ATTR_TRUE_COLOR);
    key.linetype = upper_ascii(e.linetype());
    key.lineweight = a.get_int(dxf::ATTR_LINEWEIGHT).value_or(-1);
    // A stored scale of 0 counts as 1. Rounding lets 1.0000000001 and 1 share a key, which needs
    // exact equality.
    if (const std::optional<double> lt = a.get_double(dxf::ATTR_LTSCALE)) key.ltscale = *lt == 0.0 ? 1.0 : round9(*lt);
    key.transparency = a.get_int(dxf::ATTR_TRANSPARENCY);
    key.thickness = round9(e.get_double(dxf::keys::common.THICKNESS, 0.0));
    return key;
}

// Compares with kept records only, never with removed ones, so matches do not chain: of points at
// 0, 0.8 and 1.6 with a tolerance of 1, the second goes and the third stays.
std::vector<EntityPtr> find_duplicates(const std::vector<EntityPtr>& entities, double tol) {
    tol = std::max(tol, 0.0);
    const double cell = std::max(4.0 * tol, 1e-6);
    std::vector<Rec> kept;
    kept.reserve(entities.size());
    std::unordered_map<GroupKey, std::uint32_t, GroupKeyHash> groups;
    LayerKeys layers;
    CellTable grid(entities.size());
    std::vector<EntityPtr> out;
    for (const EntityPtr& entity : entities) {
        if (!entity) continue;
        std::optional<Rec> rec;
        std::uint32_t group = 0;
        // An entity that cannot be read is logged and skipped, neither kept nor removed. The
        // cell_index calls below stand outside the try, so a coordinate that is not finite ends
        // the whole search.
        try {
            rec = record_of(*entity);
            if (!rec) continue;
            const auto [it, fresh] = groups.try_emplace(GroupKey{entity->type_id(), attr_key(*entity, layers), 0},
                                                        static_cast<std::uint32_t>(groups.size()));
            (void)fresh;
            group = it->second;
        } catch (const std::exception&) {
            log_caught("overkill", "an entity could not be read for the duplicate search");
            continue;
        }
        const std::int64_t cx = cell_index(rec->anchor.x, cell);
        const std::int64_t cy = cell_index(rec->anchor.y, cell);
        // A match's anchor lies within the tolerance, a quarter of a cell, so
        // of the 3 x 3 block around the cell only the 2 x 2 on the anchor's
        // side can hold it.
        const std::int64_t sx = rec->anchor.x - (static_cast<double>(cx) + 0.5) * cell < 0.0 ? -1 : 1;
        // Example in one axis: tolerance 0.1 gives cell 0.4; an anchor at 0.9 lies in cell 2, left
        // of its centre 1.0, so cells 2 and 1 are searched. They cover 0.4 to 1.2, and a match can
        // only lie between 0.8 and 1.0.
        const std::int64_t sy = rec->anchor.y - (static_cast<double>(cy) + 0.5) * cell < 0.0 ? -1 : 1;
        bool duplicate = false;
        for (const std::int64_t dx : {std::int64_t{0}, sx}) {
            for (const std::int64_t dy : {std::int64_t{0}, sy}) {
                for (std::uint32_t k = grid.head(CellKey{group, cx + dx, cy + dy}); k != CellTable::NONE && !duplicate;
                     k = grid.next(k))
                    duplicate = same(*rec, kept[k], tol);
            }
        }
        if (duplicate) {
            out.push_back(entity);
            continue;
        }
        // The record number must be the index that push_back gives next, because the search reads
        // `kept` by the numbers from the grid.
        grid.add(CellKey{group, cx, cy}, static_cast<std::uint32_t>(kept.size()));
        kept.push_back(std::move(*rec));
    }
    return out;
}

} // namespace pelmio::overkill
