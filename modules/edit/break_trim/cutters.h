#pragma once
// The pieces of the entities around a curve that cut it: curves, old-style
// polylines, flattened ellipses and splines, and the contents of block
// references, under one piece budget per gathering so that a drawing full of
// large blocks cannot stall a click.
#include <cstdint>
#include <vector>

#include "dxf/model/entity.h"
#include "modules/edit/break_trim/curve.h"

namespace pelmio::break_trim {

/// The piece budget of one gathering, shared by every call of it (nested
/// references included). At or below 0 no further block contents are read;
/// it may end below 0, which tells the caller the gathering was cut short.
struct CutterBudget {
    std::int64_t left = BLOCK_PART_LIMIT;
};

/// The pieces other curves are intersected with; nothing for an entity that
/// cannot be read, has coordinates that are not numbers, or draws no curve
/// (text, dimensions, hatches, points, meshes, tilted entities).
std::vector<CurvePiece> cutter_segs(const dxf::Entity& entity, CutterBudget& budget, int depth = 0);
/// The same with a budget of its own.
std::vector<CurvePiece> cutter_segs(const dxf::Entity& entity);

} // namespace pelmio::break_trim
