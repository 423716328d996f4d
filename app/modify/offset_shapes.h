#pragma once
// The offset rules of the offset tool, as far as its clicks need them: a
// LINE moves parallel, a CIRCLE or ARC grows or shrinks about its centre, a
// straight-sided LWPOLYLINE moves edge by edge with its corners re-met. Every
// rule works in the entity's own coordinates; the caller gives the side.
#include <functional>
#include <optional>

#include "dxf/math/vec.h"
#include "dxf/model/entity.h"

namespace pelmio {

/// Which way an offset goes: to the left of a line's direction (outside of a
/// circle) or to the right (inside).
enum class OffsetSide { Left = 1, Right = -1 };

/// Shapes a copy of an entity into its offset.
using OffsetChange = std::function<void(const dxf::EntityPtr& copy)>;

/// The side of `point` (world coordinates) for the entity; none when the
/// entity has no offset rule.
std::optional<OffsetSide> offset_side_of(const dxf::Entity& entity, dxf::Vec2 point);

/// The change that turns a copy of `entity` into its offset by `distance` to
/// `side`; none when the entity has no offset rule or the offset vanishes (a
/// radius that would reach zero).
std::optional<OffsetChange> offset_change(const dxf::Entity& entity, double distance, OffsetSide side);

} // namespace pelmio
