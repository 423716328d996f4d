#pragma once
// The axis-parallel box of what an entity draws, in WCS XY: arcs by their
// sweep, bulges by their arcs, ellipses exactly, hatches by their boundary,
// block references by their content under the placement, dimensions by what
// they draw. Also the block transforms (insert matrix, MINSERT cells) that
// the outlines share. Nothing here changes the drawing.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "dxf/document/blocks.h"
#include "dxf/model/entity.h"
#include "modules/geom/pick_geom/geometry.h"

namespace pelmio {

/// Primitives allowed when a rotated block reference is measured on its outline.
inline constexpr std::size_t ROTATED_EXTENT_BUDGET = 5000;
/// Deepest nesting of block references (and exploded entities) resolved.
inline constexpr std::size_t BLOCK_DEPTH = 8;

/// 0: no extrusion or +Z; 1: exactly −Z; 2: any other direction.
int ext_state(const dxf::Entity& e) noexcept;

using ChildExtent = std::function<std::optional<Box>(const dxf::Entity&)>;

/// Boxes of block contents kept while a drawing does not change, so that many
/// references to one block measure its content once. One cache per build and
/// thread; it holds block pointers, so drop it with the drawing.
class ExtentCache {
public:
    ExtentCache();
    ~ExtentCache();
    ExtentCache(const ExtentCache&) = delete;
    ExtentCache& operator=(const ExtentCache&) = delete;
    void clear();

    struct Impl;
    Impl& impl() { return *_impl; }

private:
    std::unique_ptr<Impl> _impl;
};

/// The box of the entity's visible shape; none for XLINE, RAY, VIEWPORT,
/// ATTDEF, entities that draw nothing and unreadable ones. Never throws.
std::optional<Box> entity_box(const dxf::Entity& e) noexcept;
/// The same, with block contents taken from (and kept in) `cache`.
std::optional<Box> entity_box(const dxf::Entity& e, ExtentCache& cache) noexcept;

/// An ordinate DIMENSION or an ARC_DIMENSION boxed on its own points; none otherwise.
std::optional<Box> ordinate_or_arcdim_bbox(const dxf::Entity& e) noexcept;

/// The arc of a CIRCLE or ARC in WCS; none when oblique. Raises on unreadable data.
std::optional<dxf::Arc> arc_entity_arc(const dxf::Entity& e);
std::optional<Box> circle_arc_extent(const dxf::Entity& e) noexcept;
std::optional<Box> ellipse_extent(const dxf::Entity& e) noexcept;
/// The exact box of the entity's WCS path.
std::optional<Box> path_extent(const dxf::Entity& e) noexcept;
std::optional<Box> hatch_extent(const dxf::Entity& e) noexcept;
std::optional<Box> polyline_extent(const dxf::Entity& e) noexcept;
/// The filled outline of a SOLID or TRACE in WCS; none when oblique.
std::optional<std::vector<Vec2>> solid_ring(const dxf::Entity& e);
std::vector<Vec2> face3d_ring(const dxf::Entity& e);
std::optional<Box> leader_extent(const dxf::Entity& e) noexcept;
/// The library's quick extents.
std::optional<Box> generic_extent(const dxf::Entity& e) noexcept;
/// The box of the drawn text of a TEXT, MTEXT, ATTRIB or ATTDEF.
std::optional<Box> text_box(const dxf::Entity& e) noexcept;
/// Whether the entity of a block definition is drawn when the block is inserted.
bool drawn_in_block(const dxf::Entity& e) noexcept;

/// Block coordinates → the coordinates the reference stands in.
OptAffine insert_affine(const dxf::Entity& insert, const dxf::BlockLayout* block = nullptr) noexcept;
/// The cell offsets of a MINSERT; none when the cells exceed `limit` (0: no limit).
std::optional<std::vector<Vec2>> minsert_offsets(const dxf::Entity& insert, std::size_t limit = 0);
/// The offsets of the four corner cells (enough for boxes: the cells form a parallelogram).
std::vector<Vec2> minsert_corner_offsets(const dxf::Entity& insert);


/// The block a reference or a dimension names, looked up in its own drawing
/// or else in `fallback`; null when there is none.
dxf::BlockLayoutPtr block_named(const dxf::Entity& e, const char* attribute, const dxf::Document* fallback);

} // namespace pelmio
