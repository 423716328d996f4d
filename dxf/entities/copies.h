#pragma once
// Detached copies and attribute snapshots of entities.
#include <memory>
#include <string>

#include "dxf/entity.h"

namespace pelmio::dxf {

/// A detached copy: no owner, no handle, the same document; sub-entities,
/// XDATA and app data come along, reactors and the extension dictionary do
/// not (so a copy never joins a group). Adding it to a layout gives it and its
/// sub-entities new handles. DxfTypeError for types kept as tags only.
EntityPtr copy(const Entity& entity);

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
