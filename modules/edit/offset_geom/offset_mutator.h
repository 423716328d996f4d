#pragma once
// The offset rules of the offset tool, per entity kind: a LINE gets a
// parallel copy, a CIRCLE or ARC a concentric one, a LWPOLYLINE an
// edge-by-edge offset that keeps its arcs. A rule is a mutator: a function
// that turns a copy of the entity into its offset, computed from the source
// before any command runs so that redo applies the very same change. Points
// come in world coordinates; entities drawn with an extrusion of exactly −Z
// are tested where they are seen.
#include <functional>
#include <optional>
#include <utility>

#include "core/base/value_error.h"
#include "dxf/math/vec.h"
#include "dxf/model/entity.h"

namespace pelmio {

/// Changes a copy of an entity into its offset, in place.
using OffsetMutator = std::function<void(const dxf::EntityPtr& copy)>;

/// An offset that cannot be made for one entity; the message is a complete
/// Japanese sentence shown to the user.
class OffsetError : public ValueError {
public:
    using ValueError::ValueError;
};

/// The mutator that offsets a copy of `entity` by `distance` towards the side
/// of `side_point`; nothing when the kind has no offset rule or the entity is
/// degenerate. Throws OffsetError when a circle or arc cannot be offset
/// inward ("半径 {r} から内側へ {d} は取れません").
std::optional<OffsetMutator> build_offset_mutator(const dxf::EntityPtr& entity, double distance,
                                                  dxf::Vec2 side_point);

/// Two world points on either side of the entity (for the offset on both
/// sides): building a mutator for each gives the two copies by the same side
/// rule as a click. Nothing for other kinds and degenerate entities.
std::optional<std::pair<dxf::Vec2, dxf::Vec2>> offset_side_probes(const dxf::EntityPtr& entity);

} // namespace pelmio
