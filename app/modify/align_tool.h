#pragma once
// The align tool's window side: four clicks (source 1, target 1, source 2,
// target 2) move and turn the selection in one undo step, scaled too when the
// user agrees; between clicks the selection's boxes follow the cursor.
#include <QString>

#include <array>
#include <cstddef>
#include <vector>

#include "dxf/math/vec.h"

namespace pelmio {

class MainWindow;

/// Above this many boxes the preview draws one box around them all.
inline constexpr std::size_t _ALIGN_PREVIEW_MAX_BOXES = 300;
extern const QString _ALIGN_NEED_SELECTION;
/// The prompt for the next point by the number of points collected.
extern const std::array<QString, 4> _ALIGN_STEPS;

/// The prompt for `collected` points (clamped to 0 … 3) with the tail of the tool's keys.
QString _align_step_text(std::size_t collected);
/// One click: picks while nothing is selected; else source 1, target 1,
/// source 2, target 2, the fourth of which applies.
void _align_click(MainWindow& w, double x, double y);
/// True when the selection is to be scaled too (asked only when the distances differ).
bool _ask_align_scale(MainWindow& w, dxf::Vec2 src1, dxf::Vec2 dst1, dxf::Vec2 src2, dxf::Vec2 dst2);
/// Moves and turns (and scales) the selection in one undo step; true on success.
bool _align_apply(MainWindow& w, dxf::Vec2 src1, dxf::Vec2 dst1, dxf::Vec2 src2, dxf::Vec2 dst2, bool scale);
/// The boxes the preview moves about, computed once per use of the tool.
const std::vector<std::array<double, 4>>& _align_preview_boxes(MainWindow& w);
/// The live preview of the alignment with the cursor as the next point.
void _align_preview(MainWindow& w, double x, double y);

} // namespace pelmio
