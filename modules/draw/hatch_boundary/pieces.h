#pragma once
// The pieces of boundary material a search reads from the drawing: every
// entity that may bound a region, as exact straight chains, exact arcs or
// polylines that approximate a curve within a known distance, all in world
// XY with mirrored and tilted extrusions resolved.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "dxf/model/entity.h"
#include "modules/draw/hatch_boundary/bulge_path.h"

namespace pelmio::dxf {
class Document;
struct BlockPart;
}

namespace pelmio::hatch_boundary {

using dxf::EntityPtr;

/// Layers whose content never bounds a hatch (the reserved layers of the
/// area take-off data), compared with the upper-cased layer name.
inline constexpr std::array<std::string_view, 3> EXCLUDED_LAYERS = {"PELMIO_REGION", "PELMIO_BRIDGE",
                                                                     "PELMIO_SHOTPOINT"};
/// The only entity types read as material.
inline constexpr std::array<std::string_view, 8> MATERIAL_TYPES = {"LINE",       "ARC",      "CIRCLE",  "LWPOLYLINE",
                                                                   "POLYLINE",   "ELLIPSE",  "SPLINE",  "INSERT"};
/// Block-content entities read per search.
inline constexpr std::size_t MAX_BLOCK_ENTITIES = 5000;
/// Deepest nesting of block references expanded.
inline constexpr int MAX_BLOCK_DEPTH = 8;
/// Chords of a full ellipse.
inline constexpr int ELLIPSE_SEGMENTS = 128;
/// Most points of one flattened spline.
inline constexpr std::size_t SPLINE_MAX_POINTS = 2000;

/// The box of the points (at least one) grown by `grow` on every side.
Box points_box(std::span<const Vec2> pts, double grow = 0.0);

/// One exact circular arc in world coordinates.
struct PieceArc {
    double cx = 0.0;
    double cy = 0.0;
    double r = 0.0;
    /// Start angle and counter-clockwise-positive sweep, radians.
    double a0 = 0.0;
    double sweep = 0.0;
    /// The end points: the caller's exact values when given (arcs of
    /// polyline bulges meet their neighbours exactly), else on the circle;
    /// p1 == p0 for a full circle.
    Vec2 p0;
    Vec2 p1;
};

/// An arc from its circle and span; `ends` are taken as they are when given.
PieceArc make_arc(double cx, double cy, double r, double a0, double sweep,
              std::optional<std::pair<Vec2, Vec2>> ends = std::nullopt);

/// The points of a piece. A search reads tens of thousands of lines: their
/// two ends are held in place, so that a line costs no allocation of its own;
/// longer chains keep theirs on the heap.
class PiecePoints {
public:
    static constexpr std::size_t IN_PLACE = 2;
    PiecePoints() = default;
    PiecePoints(const PiecePoints& other) { *this = other; }
    PiecePoints(PiecePoints&& other) noexcept { *this = std::move(other); }
    PiecePoints& operator=(const PiecePoints& other);
    PiecePoints& operator=(PiecePoints&& other) noexcept;
    ~PiecePoints() = default;

    /// Room for `n` points without moving them.
    void reserve(std::size_t n);
    void push_back(Vec2 p) {
        if (_size == _capacity) reserve(2 * _capacity);
        data()[_size++] = p;
    }
    Vec2* data() { return _heap ? _heap.get() : _in_place; }
    const Vec2* data() const { return _heap ? _heap.get() : _in_place; }
    std::size_t size() const { return _size; }
    bool empty() const { return _size == 0; }
    const Vec2* begin() const { return data(); }
    const Vec2* end() const { return data() + _size; }
    const Vec2& operator[](std::size_t i) const { return data()[i]; }
    /// The i-th point; throws std::out_of_range past the end.
    const Vec2& at(std::size_t i) const;
    const Vec2& front() const { return data()[0]; }
    const Vec2& back() const { return data()[_size - 1]; }
    operator std::span<const Vec2>() const { return {data(), _size}; }

private:
    std::unique_ptr<Vec2[]> _heap;
    std::size_t _size = 0;
    std::size_t _capacity = IN_PLACE;
    Vec2 _in_place[IN_PLACE];
};

/// One piece of boundary material: a polyline (`pts`, at least 2 points) or an arc.
struct BoundaryPiece {
    PiecePoints pts;
    std::optional<PieceArc> arc;
    /// 0 for exact straight segments; else the largest distance between the
    /// polyline and the curve it approximates.
    double soft = 0.0;
    /// The whole circle's box for an arc; the points' box grown by `soft` for a polyline.
    Box box;
};

/// 0: no extrusion or +Z; 1: exactly −Z (own X runs against world X); 2:
/// any other direction. Read only for ARC, CIRCLE, LWPOLYLINE and POLYLINE.
int ocs_kind(const dxf::Entity& e) noexcept;

/// Appends the pieces of one entity that is not an INSERT.
void entity_pieces(const dxf::Entity& e, std::vector<BoundaryPiece>& out);
/// Appends the pieces of (x, y, bulge) vertices in world coordinates.
void bulge_vertices_pieces(const std::vector<BulgeVertex>& vertices, bool closed, std::vector<BoundaryPiece>& out);
/// Appends one polyline piece, without non-finite points and exact repeats,
/// when at least 2 points remain.
void chain_pieces(std::span<const Vec2> pts, std::vector<BoundaryPiece>& out, double soft = 0.0);
/// Appends the entity's flattened world outline, one piece per loop.
void generic_pieces(const dxf::Entity& e, std::vector<BoundaryPiece>& out);

/// Which layers are material: empty means every layer; else a membership
/// test (the shown-layers set passes its own, which ignores case).
using LayerFilter = std::function<bool(std::string_view layer)>;
/// A filter of exactly these names.
LayerFilter layer_set(std::set<std::string, std::less<>> names);
/// The names of the drawing's layers that are on and not frozen.
std::set<std::string, std::less<>> visible_layers_of(const dxf::Document& doc);

/// Hands `take` each entity whose index box overlaps (xmin, ymin, xmax,
/// ymax). The drawing keeps them alive through the search: the collector
/// holds no count of its own on the tens of thousands a large query offers.
using QueryFn = std::function<void(double xmin, double ymin, double xmax, double ymax,
                                   const std::function<void(const EntityPtr&)>& take)>;

/// The collector of one search: hands out the pieces of the entities near a
/// rectangle, applying the layer rules, the invisible flag and the block
/// budget, each entity read at most once.
class PieceSource {
public:
    PieceSource(std::vector<EntityPtr> entities, QueryFn query, LayerFilter visible_layers,
            std::size_t max_block_entities, std::size_t max_entities, std::vector<EntityPtr> extra);

    /// The pieces of one entity, from the cache when it was read before;
    /// valid until the next read.
    std::span<const BoundaryPiece> pieces_of(const EntityPtr& e);
    /// The pieces whose box overlaps the rectangle (edges included); none
    /// (the too-many signal) when the query offers more than max_entities
    /// candidates, before any of them is read. Valid until the next read.
    std::optional<std::vector<const BoundaryPiece*>> pieces_in(const Box& rect);
    /// The union of all piece boxes of the entity list; none with a query
    /// only or without pieces.
    std::optional<Box> extent();

    /// Block references whose contents were cut short by the budget.
    std::size_t skipped_block_entities = 0;
    /// Entities read so far.
    std::size_t entities_read() const { return _count; }

private:
    /// What was read of one entity: its pieces `first` … `first + count` in
    /// `_pieces`, and the pieces_in call that last offered it.
    struct Read {
        const dxf::Entity* key = nullptr;
        std::uint32_t first = 0;
        std::uint32_t count = 0;
        std::uint32_t offered = 0;
    };
    bool layer_accepted(std::string_view layer) const;
    /// The content of a block read once for the whole search, then placed by
    /// each reference to it (see pieces.cpp).
    struct BlockContent;
    /// The content of the block a plain reference names, read on first use;
    /// null when the reference must be expanded part by part.
    const BlockContent* content_of(const dxf::Entity& insert);
    /// The pieces of a reference whose block content is read: false (nothing
    /// added) when it must be expanded part by part.
    bool place_content(const dxf::Entity& insert, std::string_view inherited, int depth,
                       std::vector<BoundaryPiece>& out);
    /// The pieces of one part of a reference on `layer`, placed as the part says.
    void place_part(const dxf::BlockPart& part, std::string_view layer, int depth, std::vector<BoundaryPiece>& out);
    void expand_insert(const dxf::Entity& insert, std::string_view inherited, int depth,
                       std::vector<BoundaryPiece>& out);
    /// The entry of `e`, its pieces read when it is new.
    Read& read(const dxf::Entity* e);
    /// Room for `n` entries without growing the table.
    void reserve(std::size_t n);
    std::size_t place(const dxf::Entity* e) const;
    const std::vector<std::uint32_t>& all_entries();

    std::vector<EntityPtr> _entities;
    QueryFn _query;
    LayerFilter _layers;
    std::size_t _budget;
    std::size_t _max_entities;
    std::vector<EntityPtr> _extra;
    /// The entities the last query offered.
    std::vector<const dxf::Entity*> _offered;
    /// Open addressing by entity address, linear probing; a null key is a free place.
    std::vector<Read> _table;
    std::size_t _count = 0;
    std::vector<BoundaryPiece> _pieces;
    std::uint32_t _call = 0;
    /// Block contents by the name references give (as they spell it).
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, std::shared_ptr<const BlockContent>, NameHash, std::equal_to<>> _contents;
    /// The table places of the entity list's entries, once they are all read.
    std::optional<std::vector<std::uint32_t>> _all;
};

} // namespace pelmio::hatch_boundary
