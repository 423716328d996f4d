#pragma once
// The align tool: four clicks (source 1, target 1, source 2,
// target 2) move and turn the selection in one undo step, scaled too when the
// user agrees; between clicks the selection's boxes follow the cursor.
#include <QString>

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "app/tools/tool.h"
#include "dxf/math/vec.h"

namespace pelmio {

/// Above this many boxes the preview draws one box around them all.
inline constexpr std::size_t ALIGN_PREVIEW_MAX_BOXES = 300;
extern const QString ALIGN_NEED_SELECTION;
/// The prompt for the next point by the number of points collected.
extern const std::array<QString, 4> ALIGN_STEPS;

/// The prompt for `collected` points (clamped to 0 … 3) with the tail of the tool's keys.
QString align_step_text(std::size_t collected);
/// ALIGN: picks while nothing is selected; else source 1, target 1, source 2,
/// target 2, the fourth of which applies. The boxes of the preview are
/// measured once per use of the tool.
class AlignTool final : public Tool {
public:
    using Tool::Tool;
    void press(dxf::Vec2 at) override;
    /// The preview of the alignment with the cursor as the next point.
    bool move(dxf::Vec2 at) override;
    void cancel() override { boxes_.reset(); }
    /// The boxes the preview moves about, measured on first use.
    const std::vector<std::array<double, 4>>& preview_boxes();
    bool has_preview_boxes() const { return boxes_.has_value(); }

private:
    /// True when the selection is to be scaled too (asked only when the distances differ).
    bool ask_scale(dxf::Vec2 src1, dxf::Vec2 dst1, dxf::Vec2 src2, dxf::Vec2 dst2);
    /// Moves and turns (and scales) the selection in one undo step; true on success.
    bool apply(dxf::Vec2 src1, dxf::Vec2 dst1, dxf::Vec2 src2, dxf::Vec2 dst2, bool scale);

    std::optional<std::vector<std::array<double, 4>>> boxes_;
};

} // namespace pelmio
