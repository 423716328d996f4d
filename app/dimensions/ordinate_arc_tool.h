#pragma once
// The ordinate and arc-length dimension tools, one class built for either
// mode: they share the click handler and the preview. The ordinate tool
// measures a clicked point's X or Y distance from a base point, the axis
// following the way the leader is pulled; the arc-length tool measures an ARC
// or one arc edge of a light-weight polyline. Each dimension is one undoable
// step; both keep running for the next one.
#include <optional>

#include "app/tools/tool.h"
#include "modules/annotate/dim_ordinate_arc/dim_ordinate_arc.h"

namespace pelmio {

/// DIM_ORDINATE or DIM_ARCLEN, by the mode it is built with.
class OrdinateArcTool final : public Tool {
public:
    OrdinateArcTool(ToolHost& host, ToolMode mode) : Tool(host), mode_(mode) {}
    void press(dxf::Vec2 at) override;
    bool move(dxf::Vec2 at) override;
    /// Enter in the ordinate tool: the next click chooses the base point.
    bool finish() override;
    /// A right click on nothing keeps the canvas menu: Enter alone chooses a new base.
    bool right_finish() override { return false; }
    /// The base goes back to the drawing's origin and the held arc is dropped.
    void cancel() override;

    /// Where ordinates are measured from.
    dxf::Vec2 base() const { return base_; }
    /// The next ordinate click sets the base point.
    bool picking_base() const { return pick_base_; }
    /// The arc the arc-length tool waits to dimension.
    const std::optional<ArcGeom>& held_arc() const { return arc_; }

private:
    QString label() const;
    /// Shows the dimension layer's lock note and answers true when it refuses the click.
    bool refused_by_lock();
    void ordinate_click(dxf::Vec2 at);
    bool create_ordinate(dxf::Vec2 feature, dxf::Vec2 leader_end);
    void arclen_click(dxf::Vec2 at);
    /// The arc or polyline arc edge nearest to `at` within the pick distance.
    std::optional<ArcGeom> pick_arc_like(dxf::Vec2 at);
    bool create_arclen(const ArcGeom& arc, dxf::Vec2 location);

    ToolMode mode_;
    dxf::Vec2 base_;
    bool pick_base_ = false;
    std::optional<ArcGeom> arc_;
};

/// Adds the ordinate and arc-length tools to `tools`, each seeing the application through `host`.
void add_ordinate_arc_tools(ToolRegistry& tools, ToolHost& host);

} // namespace pelmio
