#pragma once
// What the tools hand to subsystems that are built on their own: picking and
// selection, the modify, layer and view work, the draw tools' dialogs, the
// panels and the dynamic input. Each operation is one narrow virtual; the base gives the
// least working behaviour (the window's own picking, the polygon and hatch
// dialogs) or does nothing, and the owners of those subsystems override it.
#include <QString>

#include <optional>

#include "app/tools/tool_progress.h"
#include "dxf/math/vec.h"
#include "dxf/model/entity.h"
#include "modules/canvas_aids/grips.h"

namespace pelmio {

class MainWindow;

class ToolDelegates {
public:
    explicit ToolDelegates(MainWindow& window) : w(window) {}
    virtual ~ToolDelegates() = default;

    // Picking and selection --------------------------------------------------
    /// The nearest pickable model-space entity within the pick distance, or null.
    virtual dxf::EntityPtr pick_entity(double x, double y);
    /// The pick without cycling (the window's `_pick_entity`).
    virtual void plain_pick(double x, double y);
    /// SELECT's click, cycling through overlapping candidates.
    virtual void pick_entity_cycle(double x, double y);
    /// A point of a fence or polygon way, and the click of the chain way.
    virtual void select_shape_click(double x, double y);
    virtual void select_chain_click(double x, double y);

    // Modify tools -------------------------------------------------------------
    /// A click of the erase-pick mode (the window's `_on_erase_pick`).
    virtual void erase_pick(double x, double y);
    /// A click of the two polyline vertex tools.
    virtual void pline_vertex_click(double x, double y);
    /// OFFSET entered with a selection: the distance dialog; true when accepted.
    virtual bool ask_offset_distance();
    /// The offset on both sides that an accepted distance dialog asked for.
    virtual void execute_offset_both_sides();

    // Draw tools -------------------------------------------------------------
    /// Searches the boundary enclosing the point and fills it; true when it filled.
    virtual bool hatch_fill_enclosed(double, double) { return false; }
    /// The regular-polygon dialog (the window's `_ask_polygon_params`); nothing when cancelled.
    virtual std::optional<PolygonParams> ask_polygon_params();
    /// The hatch settings dialog; nothing when cancelled.
    virtual std::optional<HatchParams> ask_hatch_params();

    // Layers and view history -------------------------------------------------
    /// A click of the two layer pick tools.
    virtual void layer_pick(double x, double y);
    /// Remembers the view before a jump (the window's view history).
    virtual void push_view_history();

    // Live previews of the tools built on their own: the pointer moved to (x, y)
    // and the tool's own subsystem draws what its next click would do.
    virtual void select_shape_preview(ToolMode, double x, double y);
    virtual void pline_vertex_preview(ToolMode, double x, double y);

    // Panels, guides and dynamic input -----------------------------------------
    /// Shows or hides the floating panels tied to tools (the mirror's).
    virtual void settle_tool_panels(ToolMode mode);
    virtual bool dynamic_input_visible();
    /// Closes the dynamic input box without taking its text.
    virtual void close_dynamic_input();
    /// Shows the empty dynamic input box beside the cursor.
    virtual void prompt_dynamic_input();
    /// Finishes a fence or polygon selection; false when it needs more points.
    virtual bool select_shape_finish();

    // Keys, double click and the context menu -------------------------------
    /// Puts the pending vertex of PLINE_ADD_VERTEX on its edge (Enter).
    virtual void pline_add_vertex_commit();
    /// Edits a text's content, or a dimension's value (double click).
    virtual void edit_text_entity(const dxf::EntityPtr&) {}
    virtual void edit_dimension_entity(const dxf::EntityPtr&) {}
    /// Whether the selection belongs to a group.
    virtual bool selection_in_group();

protected:
    MainWindow& w;
};

} // namespace pelmio
