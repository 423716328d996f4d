#pragma once
// Transforms of single entities in world coordinates, and the Japanese type
// names that status texts and undo labels use.
#include <string>
#include <string_view>

#include "dxf/model/entity.h"

namespace pelmio {

using dxf::EntityPtr;

/// The Japanese name of an entity type for messages ("線" for a LINE).
std::string _type_ja(std::string_view dxftype);
/// Shifts an entity in the drawing plane; never raises.
void _move_entity(const EntityPtr& e, double dx, double dy);

} // namespace pelmio
