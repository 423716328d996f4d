#pragma once
// Bounding boxes of entities in WCS.
//
// Exact mode measures what is drawn: curves by their extreme points, text
// by its laid-out outline (0.9 × height per character when it cannot be
// laid out), block references by their placed content, dimensions by their
// picture. Fast mode measures defining points (control points of curves,
// insertion points of text). Entities without extent (XLINE, RAY, empty
// blocks, broken data) add nothing; an empty result has no data.
#include <vector>

#include "dxf/math/bbox.h"
#include "dxf/model/entity.h"

namespace pelmio::dxf {

BoundingBox bbox(const std::vector<EntityPtr>& entities, bool fast = false);
BoundingBox bbox(const Entity& e, bool fast = false);

} // namespace pelmio::dxf
