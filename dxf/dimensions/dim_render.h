#pragma once
// Drawing a dimension's picture. render() commits the overrides, draws a new
// anonymous block "*D<n>", points the entity's `geometry` at it and keeps the
// previous block (undo and other holders may still point at it).
#include <optional>

#include "dxf/dimensions/dim_override.h"

namespace pelmio::dxf {

/// Renders the dimension of `ovr`. With `user_location` the text stands
/// there: `text_midpoint` takes it and flag 128 is set; without it the text
/// takes its default place and flag 128 is cleared. Returns the new block name.
std::string render(DimStyleOverride& ovr, std::optional<Vec3> user_location = std::nullopt);

/// The entities of the dimension's picture (not stored), as render() would
/// draw them; without `user_location` the default text place is written to
/// the dimension's `text_midpoint`.
std::vector<EntityPtr> dimension_picture(DimStyleOverride& ovr, std::optional<Vec3> user_location = std::nullopt);

} // namespace pelmio::dxf
