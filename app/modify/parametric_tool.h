#pragma once
// The parametric stretch tool: two corners give a window and the entities
// touching it; a base point and a target (or a typed dx,dy) then move every
// point inside the window, as one undo step. The window, its candidates and
// the drawing they were taken in belong to the tool and go when it is left
// or the active document changes.
#include <QPainterPath>

#include <optional>
#include <vector>

#include "app/tools/tool.h"
#include "dxf/document/document.h"
#include "modules/edit/parametric/parametric.h"

namespace pelmio {

/// The ghost stops taking candidates once it holds more pieces than this.
inline constexpr int PARAM_GHOST_LIMIT = 3000;

/// PARAMETRIC: corner, opposite corner, base point, target.
class ParametricTool final : public Tool {
public:
    using Tool::Tool;
    void press(dxf::Vec2 at) override { _parametric_click(at); }
    bool move(dxf::Vec2 at) override { return _parametric_preview(at); }
    void cancel() override;

    /// One click of the tool.
    void _parametric_click(dxf::Vec2 at);
    /// Stretches the stored window's candidates by (dx, dy); the tool then
    /// waits for a first corner whatever the outcome.
    void _parametric_apply(double dx, double dy);
    /// Draws the window, and after the base point the ghost of the stretch; false when nothing shows.
    bool _parametric_preview(dxf::Vec2 at);

    /// The entities the window (x0, y0, x1, y1) takes, in the order found, before the lock split.
    std::vector<dxf::EntityPtr> _collect_candidates(const parametric::Window& window);
    /// The ghost of the candidates stretched by (dx, dy), the window's outline included.
    QPainterPath _ghost(dxf::Vec2 shift, int* pieces = nullptr) const;

    const std::optional<parametric::Window>& window() const { return _param_win; }
    const std::vector<dxf::EntityPtr>& candidates() const { return _param_cands; }

private:
    std::optional<parametric::Window> _param_win;
    std::vector<dxf::EntityPtr> _param_cands;
    /// The drawing the window was taken in, compared by identity only.
    const dxf::Document* _param_doc = nullptr;

    void take_window(dxf::Vec2 a, dxf::Vec2 b);
    void forget();
};

} // namespace pelmio
