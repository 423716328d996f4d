#pragma once
// The tool's role of the canvas: its preview and overlays, the view, where
// the pointer is and how the present click came, and the spatial index of
// what the canvas shows.
#include <optional>
#include <utility>
#include <vector>

#include "app/canvas/canvas_interfaces.h"
#include "dxf/math/shapes.h"
#include "dxf/math/vec.h"
#include "dxf/model/entity.h"

class QRectF;
class QWidget;

namespace pelmio {

class ToolPreview;

class HostCanvas {
public:
    virtual ~HostCanvas() = default;

    /// The active tool's live preview; null while the canvas has no scene.
    virtual ToolPreview* preview() = 0;
    /// The point the orthogonal lock and the distance label measure from.
    virtual void set_ortho_anchor(std::optional<dxf::Vec2> anchor) = 0;
    /// Shows `window` (world coordinates) filling the canvas, after keeping
    /// the present view for "zoom previous".
    virtual void zoom_to(const QRectF& window) = 0;
    /// Arms or disarms the canvas's drag of the selection.
    virtual void arm_drag_move(bool on) = 0;
    /// While the canvas drags the selection, shows where it would land and
    /// answers true; false when no such drag is under way.
    virtual bool show_selection_drag(dxf::Vec2 at) = 0;
    /// Where the canvas's drag of the selection was pressed; none while no such drag is under way.
    virtual std::optional<dxf::Vec2> selection_drag_origin() = 0;
    /// The drawing length of one screen pixel, and the pick radius; 0 when the view cannot map.
    virtual double pixel_size() = 0;
    virtual double pick_radius() = 0;

    /// Where the button of the present click went down, with the snap of that moment.
    virtual std::optional<dxf::Vec2> press_point() = 0;
    /// When the raw pick at `at` ends a drag: where its press was and where
    /// it was let go (snapped); none for a plain click.
    virtual std::optional<std::pair<dxf::Vec2, dxf::Vec2>> pointer_drag(dxf::Vec2 at) = 0;
    /// Where the pointer is before any snap; `at` while that is unknown.
    virtual dxf::Vec2 raw_cursor(dxf::Vec2 at) = 0;
    /// Where a click searches the region around it: the pointer when a snap
    /// moved the click onto a line (a point on a line points inside nothing), else `at`.
    virtual dxf::Vec2 region_search_point(dxf::Vec2 at) { return at; }
    /// Turns the canvas's raw picks (clicks, right ones too, without snaps) on or off.
    virtual void set_raw_picks(bool on) = 0;
    /// The click being handled is a corner a right click picked: it is a
    /// point, never a pick of the shape under it.
    virtual bool click_from_right() { return false; }
    /// Activates the window and gives the keyboard focus back to the canvas
    /// (after a tool's floating panel took it).
    virtual void focus_canvas() {}
    /// Puts a tool's floating panel at the canvas's top-right corner.
    virtual void place_at_canvas_corner(QWidget& panel) = 0;

    /// The entities the spatial index files within `radius` of `at`; none
    /// while the index does not stand for the active drawing.
    virtual std::optional<std::vector<dxf::EntityPtr>> indexed_near(dxf::Vec2 at, double radius) = 0;
    /// The entities the spatial index files over `box`, each with the box it is
    /// filed under; none while the index does not stand for the active drawing.
    virtual std::optional<std::vector<std::pair<dxf::EntityPtr, dxf::Box>>> indexed_boxes(const WorldBox& box) {
        (void)box;
        return std::nullopt;
    }
    /// The entities the spatial index files over `box`; the whole model space
    /// while the index does not stand for the active drawing.
    virtual std::vector<dxf::EntityPtr> indexed_in(const WorldBox& box) = 0;
    /// The entity's pick extents overlap `box`, borders included.
    virtual bool crosses_box(const dxf::EntityPtr& entity, const WorldBox& box) = 0;
    /// The DIMENSION and HATCH entities of the active layout (the model space
    /// by default), which a window takes by their points: the index keeps a
    /// list of them while it stands for the active drawing's model space.
    virtual std::vector<dxf::EntityPtr> dimensions_and_hatches() = 0;
};

} // namespace pelmio
