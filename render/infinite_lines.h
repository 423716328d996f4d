#pragma once
// Construction lines (XLINE) and rays (RAY) drawn inside the rough extent of
// the drawing without its infinite lines, so that fitting the view or the
// print range is not widened by them. The extent uses a few representative
// points per entity and is cached per layout, checked by the entity count.
#include <optional>
#include <utility>
#include <vector>

#include "dxf/math/shapes.h"
#include "dxf/math/vec.h"
#include "dxf/model/entity.h"

namespace pelmio::dxf {
class Document;
}

namespace pelmio {

/// Half length of an infinite line drawn where there is no box.
inline constexpr double FALLBACK_HALF = 1000.0;

/// True for XLINE and RAY.
bool is_infinite_type(const dxf::Entity& entity);

/// The box of the representative points of `entities` (infinite lines passed
/// over); nothing when no entity gives a finite point.
std::optional<dxf::Box> rough_extent(const std::vector<dxf::EntityPtr>& entities);

/// The cached rough extent of the layout (model space, paper layout or block)
/// that holds `entity`; nothing when it belongs to none or has no points.
std::optional<dxf::Box> layout_extent(const dxf::Entity& entity);

/// The piece of an infinite line to draw: clipped to `box` (Liang–Barsky), or
/// one box diagonal long near the base when it misses the box, or 1000 units
/// each way (forward only for a ray) without a box. Nothing when the direction
/// is zero or a value is not finite. Only X and Y are used.
std::optional<std::pair<dxf::Vec2, dxf::Vec2>> clip_to_box(dxf::Vec2 base, dxf::Vec2 direction,
                                                           const std::optional<dxf::Box>& box, bool ray);

/// Drops the cached extents of `doc`, or all of them when it is null.
void forget_extents(const dxf::Document* doc);

} // namespace pelmio
