#pragma once
// The unfinished progress of the tools, held by the window besides the
// active tool, and the rule that says which fields survive entering a tool:
// a field kept for tool M is left alone when M is entered (also again) and
// reset when any other tool is entered; every other field is reset on every
// entry. The unfinished points themselves belong to the active document.
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/tools/tool_mode.h"
#include "core/command.h"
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
    double scale = 10.0;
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

/// TOOL_PROGRESS_STATE: every tool-progress field with its empty value.
struct ToolProgress {

    /// Applies the entry rule for `mode` to every field.
    void enter(ToolMode mode);
    /// Resets every field to its empty value (a change of the active document).
    void reset_all();
};

/// One field (or group of fields) of the progress and the tools it is kept for.
struct ProgressRule {
    const char* field;
    std::vector<ToolMode> kept_for;
    void (*reset)(ToolProgress&);
};

/// The rule of every field, in the order of the table of the tool modes.
const std::vector<ProgressRule>& progress_rules();

} // namespace pelmio
