#pragma once
// Detached copies and attribute snapshots of entities.
#include <memory>
#include <string>

#include "dxf/model/entity.h"

namespace pelmio::dxf {

class Document;

/// A detached copy: no owner, no handle, the same document; sub-entities,
/// XDATA and app data come along, reactors and the extension dictionary do
/// not (so a copy never joins a group). Adding it to a layout gives it and its
/// sub-entities new handles. DxfTypeError for types kept as tags only.
///
/// A dimension's copy never shares the geometry block of its source: it has
/// no `geometry` and holds the source's parts as its private picture (the
/// parts of its block, else its own picture, else the dimension rendered on
/// the spot), which bind_geometry_block turns into a block of its own.
EntityPtr copy(const Entity& entity);

/// Gives a dimension stored in a drawing that holds a private picture a new
/// anonymous block "*D<n>" made of the picture's parts, points `geometry` at
/// it and drops the picture. Returns the block's name; "" when there was
/// nothing to bind: no picture, not stored in a drawing, or a block of its own
/// already (drawn after the copy was made; the older picture is dropped).
std::string bind_geometry_block(Entity& dimension);

/// bind_geometry_block for every entity of every layout and block of the
/// drawing; returns how many dimensions received their block.
int bind_geometry_blocks(Document& doc);

/// Every stored attribute of an object and its type data (vertices, paths,
/// knots...), without handle and owner.
struct Snapshot {
    std::string dxftype;
    AttribStore attribs;
    /// A detached copy holding the type data; null for types without any.
    ObjectPtr data;
};

Snapshot snapshot(const DxfObject& obj);
/// Puts a snapshot back: attributes set after it are removed, the others get
/// their old values. DxfTypeError when the snapshot is of another type.
void restore(DxfObject& obj, const Snapshot& snap);

} // namespace pelmio::dxf
