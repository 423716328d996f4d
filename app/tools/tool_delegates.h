#pragma once
// What the tools hand to subsystems that are built on their own: picking and
// selection, the modify, dimension, text, layer, print-frame, symbol and
// review work, the draw tools' own finishers and dialogs, the panels and the
// dynamic input. Each operation is one narrow virtual; the base gives the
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
    virtual void parametric_click(double, double) {}
    virtual void match_prop_click(double, double) {}
    virtual void lengthen_click(double, double) {}
    virtual void align_click(double, double) {}
    virtual void break_seg_click(double, double) {}
    virtual void break2p_click(double, double) {}
    /// A click of the two polyline vertex tools.
    virtual void pline_vertex_click(double x, double y);
    /// The click branches of COPY_BASE and PASTE_BASE.
    virtual void modify_click(ToolMode, double, double) {}
    /// OFFSET entered with a selection: the distance dialog; true when accepted.
    virtual bool ask_offset_distance();
    /// The offset on both sides that an accepted distance dialog asked for.
    virtual void execute_offset_both_sides();

    // Dimension, text and placement tools --------------------------------------
    virtual void dim_chain_click(double, double) {}
    virtual void ord_arc_click(double, double) {}
    /// Starts a chain from the dimension entered last; true when it did (it shows its prompt).
    virtual bool dim_chain_begin_from_last() { return false; }
    /// The text input dialog of TEXT or MTEXT; nothing when cancelled or empty.
    virtual std::optional<TextPending> ask_text(ToolMode) { return std::nullopt; }
    /// The block browser; nothing when no block was chosen.
    virtual std::optional<BlockPending> choose_block() { return std::nullopt; }
    /// The image placement: file dialog, then the tool; true when it entered.
    virtual bool start_image_place() { return false; }
    virtual void image_place_click(double, double) {}

    // Draw tools -------------------------------------------------------------
    virtual void double_line_click(double, double) {}
    virtual void envelope_click(double, double) {}
    virtual void area_click(double, double) {}
    virtual void angle_click(double, double) {}
    /// Searches the boundary enclosing the point and fills it; true when it filled.
    virtual bool hatch_fill_enclosed(double, double) { return false; }
    /// Draws the cross of centre lines of the entity; the number of lines drawn.
    virtual int centerline_apply_entity(const dxf::EntityPtr&) { return 0; }
    /// Draws the centre line between two lines; the number of lines drawn.
    virtual int centerline_pair(const dxf::EntityPtr&, const dxf::EntityPtr&) { return 0; }
    /// The regular-polygon dialog (the window's `_ask_polygon_params`); nothing when cancelled.
    virtual std::optional<PolygonParams> ask_polygon_params();
    /// The hatch settings dialog; nothing when cancelled.
    virtual std::optional<HatchParams> ask_hatch_params();
    /// Finishes the double line of the points (closed or open); false when it cannot.
    virtual bool finalize_double_line(bool) { return false; }
    /// Line count and settings text of the double line (its prompt shows them).
    virtual int double_line_count() { return 2; }
    virtual QString double_line_setting_text() { return {}; }

    // Layers, print frame, view history ------------------------------------------
    /// A click of the two layer pick tools.
    virtual void layer_pick(double x, double y);
    virtual void place_print_frame(double, double) {}
    /// Puts the print frame back where it was before its placement started.
    virtual void restore_print_frame() {}
    virtual void hide_print_frame() {}
    virtual bool print_dialog_open() { return false; }
    /// Remembers the view before a jump (the window's view history).
    virtual void push_view_history();

    // Live previews of the tools built on their own: the pointer moved to (x, y)
    // and the tool's own subsystem draws what its next click would do.
    virtual void print_frame_preview(ToolMode, double, double) {}
    virtual void parametric_preview(ToolMode, double, double) {}
    virtual void align_preview(ToolMode, double, double) {}
    virtual void block_preview(ToolMode, double, double) {}
    virtual void dim_chain_preview(ToolMode, double, double) {}
    virtual void ord_arc_preview(ToolMode, double, double) {}
    virtual void text_preview(ToolMode, double, double) {}
    virtual void image_frame_preview(ToolMode, double, double) {}
    virtual void area_preview(ToolMode, double, double) {}
    virtual void select_shape_preview(ToolMode, double x, double y);
    virtual void angle_preview(ToolMode, double, double) {}
    virtual void break_preview(ToolMode, double, double) {}
    virtual void double_line_preview(ToolMode, double, double) {}
    virtual void pline_vertex_preview(ToolMode, double x, double y);

    // Panels, guides and dynamic input -----------------------------------------
    /// Shows or hides the floating panels tied to tools (hatch, mirror, double
    /// line, match properties, lengthen, symbol library, measurement result).
    virtual void settle_tool_panels(ToolMode mode);
    virtual bool dynamic_input_visible();
    /// Closes the dynamic input box without taking its text.
    virtual void close_dynamic_input();
    /// Shows the empty dynamic input box beside the cursor.
    virtual void prompt_dynamic_input();
    /// The image placement takes a number typed after its first corner as the
    /// width; true when it took `text`.
    virtual bool image_place_width(const QString&) { return false; }
    /// Closes the measured area (Enter on the empty box); false when it cannot yet.
    virtual bool area_close() { return false; }
    /// Finishes a fence or polygon selection; false when it needs more points.
    virtual bool select_shape_finish();

    // Keys, double click and the context menu -------------------------------
    /// A character typed before the double line's first point goes to the
    /// spacing field of its settings; true when that field took it.
    virtual bool double_line_type_width(const QString&) { return false; }
    /// Forgets the dimension chain and asks for a new source dimension.
    virtual void dim_chain_reselect() {}
    /// Ends the dimension chain; here the return to SELECT.
    virtual void dim_chain_finish();
    /// The next click of DIM_ORDINATE sets its base point.
    virtual void ord_pick_base_start();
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
