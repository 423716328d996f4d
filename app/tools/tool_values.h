#pragma once
// Small values the tools hand to their host and back: the polygon's and the
// hatch's parameters and a picked line segment. Each tool keeps its own
// unfinished progress; the unfinished points belong to the active document.
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "dxf/math/vec.h"
#include "dxf/model/entity.h"

namespace pelmio {

/// Side count and inscribed flag of the polygon tool.
struct PolygonParams {
    int sides = 6;
    bool inscribed = true;
    bool operator==(const PolygonParams&) const = default;
};

/// Pattern, scale and angle of the hatch tool.
struct HatchParams {
    std::string pattern = "ANSI31";
    double scale = 50.0;
    double angle = 0.0;
};

/// A picked line of the trim, chamfer and fillet tools: the entity, the
/// picked segment in world coordinates, which end moves (0 start, 1 end) and,
/// for a polyline edge, the index of the segment's first vertex.
struct LinePick {
    dxf::EntityPtr entity;
    dxf::Vec2 seg_start;
    dxf::Vec2 seg_end;
    int moving_end = 0;
    std::size_t segment = 0;
};

} // namespace pelmio
