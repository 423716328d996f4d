#pragma once
// The two polyline vertex tools on the canvas. Adding a vertex takes two
// steps: an edge is picked with raw clicks (the canvas's raw picks), then the
// place is clicked with snapping on; the same place again or Enter puts the
// vertex on the edge without changing the shape. A drag from an edge does
// both at once. Deleting takes one click per vertex. Every change is one
// undo step, and a pick read before any other change of the drawing is
// never applied.
#include <QString>

#include <optional>
#include <vector>

#include "app/modify/break_history.h"
#include "app/pline/pline_tool_state.h"
#include "app/pline/pline_tools.h"
#include "app/tools/tool.h"

namespace pelmio {

class PlineVertexTool final : public Tool {
public:
    /// PLINE_ADD_VERTEX or PLINE_DEL_VERTEX.
    PlineVertexTool(ToolHost& host, ToolMode mode) : Tool(host), mode_(mode) {}
    /// A click: snapped from the click dispatch, raw from the canvas's raw picks.
    void press(dxf::Vec2 at) override;
    /// What the next click would do at the cursor; never changes the drawing.
    bool move(dxf::Vec2 at) override;
    /// Enter while the add tool waits for the place: the vertex goes on the edge.
    bool finish() override;
    void cancel() override;
    /// The edge the add tool picked and waits to place a vertex on; none while picking.
    const std::optional<PlineAddPick>& pending() const { return add_; }

private:
    /// True (with the reason in the status bar) without a drawing or in the paper space.
    bool refused(const QString& tag);
    /// The refusal for a polyline on a locked layer, else empty.
    QString locked_text(const dxf::EntityPtr& e);
    /// Back to picking an edge in the add-vertex tool.
    void add_restart();
    /// Step 1 of the add-vertex tool: the edge (and for a drag the vertex at once).
    void add_pick(dxf::Vec2 at);
    /// Step 2: the vertex at the world point, or on the picked edge without one (Enter).
    void add_commit(std::optional<dxf::Vec2> at);
    /// The delete-vertex tool's click.
    void delete_click(dxf::Vec2 at);
    /// Runs the edit "ポリライン編集 ({what})" as one undo step (see `pline_apply`).
    PlineApplied apply(const dxf::EntityPtr& e, const pline_edit::Vertices& new_vertices, bool closed,
                       const pline_edit::Vertices& old_vertices, const QString& what);
    /// The point of the pending pick in plane coordinates: nothing for on the
    /// edge (within the pick distance of the picked point), else the point itself.
    std::optional<pline_edit::Point> placement(const PlineAddPick& pick, std::optional<dxf::Vec2> at);
    /// The pending pick still stands for the drawing as it is.
    bool pick_current(const PlineAddPick& pick);
    /// The entities a pick at `at` within `thr` looks at, each once.
    std::vector<dxf::EntityPtr> candidates(dxf::Vec2 at, double thr);
    /// The editable polyline nearest to `at` within the pick distance, by its
    /// nearest vertex (`vertex`) or edge. Never changes the selection;
    /// remembers why the nearest unusable one was passed over.
    std::optional<PlinePick> pick(dxf::Vec2 at, bool vertex);
    /// Why a pick found nothing.
    QString miss_text(dxf::Vec2 at, bool vertex);
    /// Shows runs of plane points and a marker circle of the entity on the preview, solid.
    void show_runs(const dxf::EntityPtr& e, const std::vector<std::vector<pline_edit::Point>>& runs,
                   std::optional<pline_edit::Point> marker, double radius);
    void preview(dxf::Vec2 at);
    void clear_preview();

    ToolMode mode_;
    std::optional<PlineAddPick> add_;
    /// The vertices added or deleted since the tool was entered.
    int count_ = 0;
    /// Why the nearest unusable polyline of the last pick was passed over.
    QString skip_why_;
    /// The entities drawn beyond their index box, for the picks.
    BreakWideCache wide_;
};

/// Adds the two vertex tools to `tools`, each seeing the application through `host`.
void add_pline_vertex_tools(ToolRegistry& tools, ToolHost& host);

} // namespace pelmio
