#pragma once
// Exploding compound entities into simple ones: a block reference into its
// block's entities placed in WCS, polylines into lines and arcs, meshes into
// faces, a dimension into its picture, leaders and MLINE into their parts. The
// results are virtual: detached copies that belong to the entity's document
// but to no layout.
#include <functional>
#include <vector>

#include "dxf/document/blocks.h"
#include "dxf/math/matrix44.h"
#include "dxf/model/entity.h"

namespace pelmio::dxf {

/// The transform of a block reference: block coordinates (relative to the
/// block's base point) → WCS, through scale, rotation, insert point and OCS.
/// Uses the base point of the block when the document has it.
Matrix44 insert_matrix44(const Entity& insert);

/// The WCS offsets of the cells of a MINSERT, row after row (one zero offset
/// for a plain INSERT).
std::vector<Vec3> minsert_offsets(const Entity& insert);

/// True when the reference carries a clipping filter (ACAD_FILTER/SPATIAL in
/// its extension dictionary) that is switched on.
bool is_xclipped(const Entity& insert);

/// One entity of a reference's block before it is placed: what
/// virtual_entities would copy, and the matrix that places it.
struct BlockPart {
    const Entity& source;
    /// Block coordinates → WCS for this cell of the reference.
    const Matrix44& m;
    const BlockLayout& block;
    /// How many parts the reference has in all (block entities × cells).
    std::size_t total;
    /// The part as virtual_entities gives it; null when the placement cannot
    /// represent it (such a part is left out there too, with a log line).
    EntityPtr place() const;
};

/// Hands the entities of a reference's block to `visit` one at a time, in
/// the order virtual_entities gives the parts (every cell of a MINSERT),
/// without making them, so a caller that needs only some of them pays for
/// those alone; stops when `visit` returns false. Nothing for a missing
/// block; raises DxfError when the block inserts itself.
void for_each_insert_part(const Entity& insert, const std::function<bool(const BlockPart&)>& visit);

/// The parts of an entity as virtual entities in WCS:
/// - INSERT: the block's entities in block order (nested INSERTs kept as
///   references, a CIRCLE or ARC under unequal scale as an ELLIPSE), for every
///   cell of a MINSERT; nothing when the block does not exist. Raises DxfError
///   when the block inserts itself, directly or through other blocks.
/// - LWPOLYLINE, 2D POLYLINE: LINEs and ARCs; 3D POLYLINE: LINEs; polyface
///   and polygon mesh: 3DFACEs.
/// - DIMENSION: dimension_parts without rendering: its picture block (placed
///   at `insert`, through its OCS), else a detached copy's private picture;
///   nothing without either.
/// - LEADER: LINEs, or a SPLINE for a spline path, and its arrow;
///   MULTILEADER: its leader lines, arrows, text and block content;
///   MLINE: the LINEs of its elements.
/// Raises DxfTypeError for other types.
std::vector<EntityPtr> virtual_entities(const Entity& e);

/// The parts a dimension draws, as virtual entities in WCS: the entities of
/// its geometry block placed at `insert` (through its OCS); for a detached
/// copy without a block of its own, its private picture; else, when
/// `render_missing`, the dimension rendered through its style on the spot
/// (nothing is stored, the dimension and its drawing are not changed).
/// Empty when the dimension has no drawing or cannot be drawn. Raises
/// DxfError when its block inserts itself.
std::vector<EntityPtr> dimension_parts(const Entity& dim, bool render_missing = true);

/// The drawings that the dimensions package makes, for the types whose
/// parts geometry cannot draw alone; that package sets them once at
/// start-up (geometry sits below it and does not include it). Unset, those
/// types have no parts.
struct DrawnParts {
    /// A dimension without a picture rendered through its style, in its
    /// block's coordinates; the dimension itself is left as it is.
    std::vector<EntityPtr> (*dimension_picture)(const Entity& dim) = nullptr;
    /// LEADER: LINEs, or a SPLINE for a spline path, and its arrow.
    std::vector<EntityPtr> (*leader)(const Entity& leader) = nullptr;
    /// MULTILEADER: its leader lines, arrows, text and block content.
    std::vector<EntityPtr> (*mleader)(const Entity& mleader) = nullptr;
};
void set_drawn_parts(const DrawnParts& parts);

/// One INSERT per cell of a MINSERT (with its ATTRIBs moved along); a plain
/// INSERT gives one copy.
std::vector<EntityPtr> multi_insert(const Entity& insert);

/// A TEXT with the geometry and properties of an ATTRIB (or ATTDEF).
EntityPtr attrib_to_text(const Entity& attrib);

/// Explodes the entity in place: its parts (for an INSERT one per block
/// entity, then its ATTRIBs as TEXT) are added to `layout`, with layer "0",
/// colour and linetype BYBLOCK taken from the reference, and the entity is
/// deleted. Raises before anything changes when the parts cannot be made
/// (a missing block raises DxfKeyError). Returns the new entities.
std::vector<EntityPtr> explode(const EntityPtr& e, BlockLayout& layout);

} // namespace pelmio::dxf
