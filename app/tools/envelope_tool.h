#pragma once
// The envelope tool: two corners give a window around a wall junction, and
// the straight lines and polylines of the walls inside it become the walls'
// outline (T and cross junctions opened, L corners joined, overlaps merged).
// One window is one undo step; the tool stays for the next window.
#include <QString>

#include <array>

#include "app/tools/tool.h"

namespace pelmio {

/// The largest wall thickness, in millimetres.
inline constexpr double ENVELOPE_MAX_WALL_MM = 1000.0;

class EnvelopeTool final : public Tool {
public:
    using Tool::Tool;
    void press(dxf::Vec2 at) override { _envelope_click(at); }
    /// The rectangle from the first corner to the cursor.
    bool move(dxf::Vec2 at) override;

    /// One corner of the window; the second one cleans the window up.
    void _envelope_click(dxf::Vec2 at);
    /// Cleans up the walls inside `window` (x1, y1, x2, y2) as one undo step;
    /// true when the drawing changed. Every outcome is told in the status bar.
    bool _apply_envelope(const std::array<double, 4>& window);
    /// The largest spacing of two lines that still counts as a wall, in
    /// drawing units: 1000 mm in the drawing's unit, at most the window's
    /// longer side.
    double _envelope_max_wall(const std::array<double, 4>& window);
};

} // namespace pelmio
