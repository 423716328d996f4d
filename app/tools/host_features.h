#pragma once
// The tool's role of the window's other features a tool hands work to: the
// tool in use and the command table, the mirror, the clipboard and the
// hatch's region search.
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "app/command_table/command_id.h"
#include "app/tools/tool_mode.h"
#include "dxf/math/vec.h"
#include "modules/io/clipboard/clipboard_state.h"
#include "modules/draw/hatch_boundary/hatch_boundary.h"

class QPainterPath;

namespace pelmio {

class HostFeatures {
public:
    virtual ~HostFeatures() = default;

    virtual void set_tool(ToolMode mode) = 0;
    /// Runs an operation of the command table; false while it is not built.
    virtual bool run(CommandId command) = 0;
    /// The tool the window has entered; none where nobody keeps one.
    virtual std::optional<ToolMode> active_tool() { return std::nullopt; }

    /// How the mirror treats its source (moved, or copied keeping it), as the prompts name it.
    virtual QString mirror_mode_text() = 0;
    /// Mirrors the selection about the axis p1–p2 in one undo step; the outcome as a status text.
    virtual QString mirror_selection(dxf::Vec2 p1, dxf::Vec2 p2) = 0;
    /// The outline the selection would have mirrored about p1–p2.
    virtual QPainterPath mirror_ghost(dxf::Vec2 p1, dxf::Vec2 p2) = 0;

    /// Copies the selection into the clipboard, as Ctrl+C does.
    virtual void copy_selection() = 0;
    /// Pastes `specs` into the active drawing as one step reported under
    /// `label`; false when nothing was pasted.
    virtual bool paste_specs(const std::vector<clipboard::EntitySpec>& specs, const QString& label) = 0;

    /// The region enclosed around `at` among the entities a pick may take
    /// (shown layers, not temporarily hidden), searched from the view outwards.
    virtual hatch_boundary::BoundaryResult find_hatch_boundary(dxf::Vec2 at, bool keep_islands,
                                                               double gap_tolerance) = 0;
};

} // namespace pelmio
