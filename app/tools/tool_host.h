#pragma once
// What a tool sees of the application: the active document and its history,
// the selection, the canvas's overlays and view, the status text, the number
// box and the other tools. The window is one host; a test drives a tool with a
// small fake of its own.
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "modules/hatch_boundary/hatch_boundary.h"
#include "app/canvas/canvas_interfaces.h"
#include "app/command_table/command_id.h"
#include "app/tools/tool_values.h"
#include "app/tools/tool_mode.h"
#include "core/history/command.h"
#include "dxf/math/vec.h"
#include "dxf/model/entity.h"
#include "modules/click_pick/click_pick.h"
#include "modules/clipboard/clipboard_state.h"
#include "modules/scale_hint/scale_hint.h"
#include "modules/layer_visibility/pick_scope.h"
#include "modules/pick_geom/geometry.h"

class QDialog;
class QPainterPath;
class QRectF;
class QWidget;

namespace pelmio {

class DocumentContext;
struct DimRequest;
struct LinePick;
struct PolygonParams;
class ToolPreview;
class AddDimensionCommand;

/// The dimension style and layer annotations go with (both made sure of in
/// the drawing) and the sizes they take.
struct AnnotationStyle {
    std::string dim_style;
    std::string layer;
    double text_height = 0.0;
    double arrow_size = 0.0;
};

/// A layer the layer-off tool hid: its name as the layer panel spells it, the
/// warning when it is the draw target (else empty) and how to take it back.
struct HiddenLayer {
    std::string name;
    QString note;
    QString undo_hint;
};

class ToolHost {
public:
    virtual ~ToolHost() = default;

    // Document and history --------------------------------------------------
    /// The active document; null while none is open.
    virtual DocumentContext* document() = 0;
    /// The unfinished points of the active tool, kept with the active document.
    virtual std::vector<dxf::Vec3>& tool_points() = 0;
    /// Runs `command` on the active document's history; false, with
    /// `failure` and the reason in the status bar, when it fails.
    virtual bool run_command(const CommandPtr& command, const QString& failure) = 0;

    // Selection ----------------------------------------------------------------
    /// The entity a click at `at` picks (layers, hiding and locks applied); null for none.
    virtual dxf::EntityPtr pick(dxf::Vec2 at) = 0;
    virtual void set_selection(const std::vector<dxf::EntityPtr>& entities, const QString& message) = 0;
    /// Brings the selection's highlights and grips up to date.
    virtual void show_selection() = 0;
    /// Drops from the selection what undo, redo or erase took out of the drawing.
    virtual void prune_selection() = 0;
    /// Picks at `at` as a click of the select tool does (groups, Ctrl to add).
    virtual void select_at(dxf::Vec2 at) = 0;
    /// The union box of the selection; none while nothing selected has extents.
    virtual std::optional<WorldBox> selection_box() = 0;

    // The selection tools: picking, the selection ways and the drag of the selection
    /// Ctrl was held at the press of the click being handled.
    virtual bool ctrl_held() = 0;
    /// The nearest pickable entity to `at`, measured against the pick
    /// threshold; with `collect` every measured candidate but images is listed.
    virtual PickCandidate find_pick(dxf::Vec2 at, std::vector<MeasuredPick>* collect) = 0;
    /// Applies a search result at `at` to the selection as a click does (Ctrl
    /// adds or removes, group mates come along), with its marks and status text.
    virtual void apply_pick(const PickCandidate& found, dxf::Vec2 at) = 0;
    /// In the pick scope, alive and not on a frozen layer.
    virtual bool selectable(const dxf::EntityPtr& entity) = 0;
    /// The same test with the scope taken once, for a walk over many entities;
    /// it stands for the scope of the moment it was asked.
    virtual std::function<bool(const dxf::EntityPtr&)> selectable_test() {
        return [this](const dxf::EntityPtr& entity) { return selectable(entity); };
    }
    /// The entities with the other members of their groups (while groups are picked whole).
    virtual std::vector<dxf::EntityPtr> with_group_mates(const std::vector<dxf::EntityPtr>& entities) = 0;
    /// The drawing length of one screen pixel, and the pick radius; 0 when the view cannot map.
    virtual double pixel_size() = 0;
    virtual double pick_radius() = 0;
    /// The selectable entities a fence (SELECT_FENCE) or polygon (SELECT_WPOLY,
    /// SELECT_CPOLY) through `points` takes; throws when they cannot be tested.
    virtual std::vector<dxf::EntityPtr> shape_hits(ToolMode way, const std::vector<dxf::Vec2>& points) = 0;
    /// The selectable lines, arcs and polylines joined end to end with `start`;
    /// throws when the chain cannot be traced.
    virtual std::vector<dxf::EntityPtr> trace_chain(const dxf::EntityPtr& start) = 0;
    /// Where the canvas's drag of the selection was pressed; none while no such drag is under way.
    virtual std::optional<dxf::Vec2> selection_drag_origin() = 0;

    // Viewport and overlays --------------------------------------------------------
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

    // Status text and the number box -------------------------------------------
    /// Shows `text` in the status bar; 0 keeps it until the next message.
    virtual void show_status(const QString& text, int timeout_ms = 0) = 0;
    /// Reads out distance, angle and deltas from `base` to `cursor` (marking
    /// the orthogonal lock), between `label` and `tail`.
    virtual void show_vector_status(const QString& label, dxf::Vec2 base, dxf::Vec2 cursor, const QString& tail) = 0;
    /// Opens the number box beside the cursor for the value of the next point.
    virtual void prompt_number() = 0;

    // Drawing ------------------------------------------------------------------------
    /// The layer new shapes go on: the current layer, or "0" once it is gone.
    virtual std::string draw_layer() = 0;
    /// The regular polygon's side count and kind, asked in a dialog; nothing when cancelled.
    virtual std::optional<PolygonParams> ask_polygon_params() = 0;
    /// The hatch's short question, asked only where its settings panel cannot
    /// be shown: a pattern of three and a scale, starting from `last`; nothing when cancelled.
    virtual std::optional<HatchParams> ask_hatch_params(const HatchParams& last) = 0;
    /// Floating tool windows can be built and shown.
    virtual bool tool_windows_available() { return true; }

    // Tools and commands ------------------------------------------------------------
    virtual void set_tool(ToolMode mode) = 0;
    /// Runs an operation of the command table; false while it is not built.
    virtual bool run(CommandId command) = 0;
    /// The parent of the dialogs a tool opens.
    virtual QWidget* dialog_parent() = 0;
    /// Asks the angle of ROTATE or the factor of SCALE in its dialog; none when cancelled.
    virtual std::optional<double> ask_transform_value(ToolMode mode) = 0;
    /// How the mirror treats its source (moved, or copied keeping it), as the prompts name it.
    virtual QString mirror_mode_text() = 0;
    /// Mirrors the selection about the axis p1–p2 in one undo step; the outcome as a status text.
    virtual QString mirror_selection(dxf::Vec2 p1, dxf::Vec2 p2) = 0;
    /// The outline the selection would have mirrored about p1–p2.
    virtual QPainterPath mirror_ghost(dxf::Vec2 p1, dxf::Vec2 p2) = 0;

    // Dimensions, the leader and the base-point clipboard tools ---------------------
    /// Places a dimension as one undoable step; false after an error, shown
    /// as `error_prefix` and the reason.
    virtual bool place_dimension(const DimRequest& request, const QString& error_prefix) = 0;
    /// The style and layer of new annotations, made sure of; throws when they cannot be made.
    virtual AnnotationStyle annotation_style() = 0;
    /// Why dimensions cannot go on the dimension layer now (it is locked);
    /// empty while they can. The layer is never created by asking.
    virtual QString dim_layer_lock_note() = 0;
    /// A measured length as the dimension tools write it: times the length
    /// factor, with the settings' decimals and comma groups.
    virtual QString dim_value_text(double measured) = 0;
    /// Copies the selection into the clipboard, as Ctrl+C does.
    virtual void copy_selection() = 0;
    /// Pastes `specs` into the active drawing as one step reported under
    /// `label`; false when nothing was pasted.
    virtual bool paste_specs(const std::vector<clipboard::EntitySpec>& specs, const QString& label) = 0;
    // Offset, align, lengthen and the line-end tools -----------------------------------
    /// Runs a dialog of a tool modally (tests answer it instead); its result code.
    virtual int exec_dialog(QDialog& dialog) = 0;
    /// Asks a question with Yes and No over the window (No by default, closing it is No); true for Yes.
    virtual bool ask_yes_no(const QString& title, const QString& text) = 0;
    /// The nearest straight segment at `at` within the pick distance: a LINE or
    /// one edge of a polyline (the closing edge too) on a pickable layer.
    virtual std::optional<LinePick> pick_line(dxf::Vec2 at) = 0;
    /// Runs `command` on the active history with the lock notice bound, then
    /// refreshes. True when the history took it, false when the locked-layer
    /// gate refused it. Throws what the command threw (it has undone itself).
    virtual bool run_edit(const CommandPtr& command) = 0;
    /// Picks at `at` as the select tool does, replacing the selection whatever keys are held.
    virtual void select_only_at(dxf::Vec2 at) = 0;
    /// Where the button of the present click went down, with the snap of that moment.
    virtual std::optional<dxf::Vec2> press_point() = 0;
    /// Puts a tool's floating panel at the canvas's top-right corner.
    virtual void place_at_canvas_corner(QWidget& panel) = 0;
    // Erase and layer pick tools ---------------------------------------------------
    /// The paper space is shown, where nothing is drawn or edited.
    virtual bool in_paper_space() = 0;
    /// Empties the selection and takes its highlights, grips and properties
    /// away; the status text stays.
    virtual void clear_selection() = 0;
    /// The entity a click at `at` means, trying the raw cursor first when a
    /// snap moved the click there (so a crossing never picks the neighbour).
    virtual dxf::EntityPtr pick_unsnapped(dxf::Vec2 at) = 0;
    /// The status bar's present text.
    virtual QString status_text() = 0;
    /// Makes `layer` the draw target, its outcome in the status bar; false
    /// for a missing or frozen layer.
    virtual bool make_layer_current(const std::string& layer) = 0;
    /// Hides `layer`, remembered so that it can be shown again.
    virtual HiddenLayer hide_layer(const std::string& layer) = 0;

    // Polyline vertex tools (and `pick_radius` above) ----------------------------------
    /// The entities the spatial index files within `radius` of `at`; none
    /// while the index does not stand for the active drawing.
    virtual std::optional<std::vector<dxf::EntityPtr>> indexed_near(dxf::Vec2 at, double radius) = 0;
    /// The entities the spatial index files over `box`, each with the box it is
    /// filed under; none while the index does not stand for the active drawing.
    virtual std::optional<std::vector<std::pair<dxf::EntityPtr, Box>>> indexed_boxes(const WorldBox& box) {
        (void)box;
        return std::nullopt;
    }
    /// The layers a pick may take.
    virtual PickFilter pick_filter() = 0;
    /// When the raw pick at `at` ends a drag: where its press was and where
    /// it was let go (snapped); none for a plain click.
    virtual std::optional<std::pair<dxf::Vec2, dxf::Vec2>> pointer_drag(dxf::Vec2 at) = 0;
    /// Where the pointer is before any snap; `at` while that is unknown.
    virtual dxf::Vec2 raw_cursor(dxf::Vec2 at) = 0;
    /// Where a click searches the region around it: the pointer when a snap
    /// moved the click onto a line (a point on a line points inside nothing), else `at`.
    virtual dxf::Vec2 region_search_point(dxf::Vec2 at) { return at; }
    /// The region enclosed around `at` among the entities a pick may take
    /// (shown layers, not temporarily hidden), searched from the view outwards.
    virtual hatch_boundary::BoundaryResult find_hatch_boundary(dxf::Vec2 at, bool keep_islands,
                                                               double gap_tolerance) = 0;
    /// Turns the canvas's raw picks (clicks, right ones too, without snaps) on or off.
    virtual void set_raw_picks(bool on) = 0;
    /// Brings the canvas, the panels and the undo buttons up to date after a
    /// step the tool ran on the history itself.
    virtual void refresh() = 0;

    // Continued and baseline dimensions -------------------------------------------------
    /// The dimension layer of the dimension settings, created when missing.
    virtual std::string dimension_layer() = 0;
    /// The decimals of the dimension settings.
    virtual int dimension_precision() = 0;
    /// The newest linear, aligned, continued or baseline dimension placed in
    /// this window (also one the locked-layer gate refused); null for none and
    /// once the active document changed.
    virtual std::shared_ptr<AddDimensionCommand> last_dimension() = 0;
    virtual void set_last_dimension(std::shared_ptr<AddDimensionCommand> command) = 0;

    // The window tools (parametric stretch) ----------------------------------------
    /// The entities the spatial index files over `box`; the whole model space
    /// while the index does not stand for the active drawing.
    virtual std::vector<dxf::EntityPtr> indexed_in(const WorldBox& box) = 0;
    /// The entity's pick extents overlap `box`, borders included.
    virtual bool crosses_box(const dxf::EntityPtr& entity, const WorldBox& box) = 0;
    /// The DIMENSION and HATCH entities of the active layout (the model space
    /// by default), which a window takes by their points: the index keeps a
    /// list of them while it stands for the active drawing's model space.
    virtual std::vector<dxf::EntityPtr> dimensions_and_hatches() = 0;
    /// Tells the user of entities left out for their locked layers; `refused`
    /// when nothing else was done.
    virtual void tell_locked(const std::vector<dxf::EntityPtr>& left_out, bool refused) = 0;

    /// Activates the window and gives the keyboard focus back to the canvas
    /// (after a tool's floating panel took it).
    virtual void focus_canvas() {}
    /// The click being handled is a corner a right click picked: it is a
    /// point, never a pick of the shape under it.
    virtual bool click_from_right() { return false; }
    /// Fills the measuring result panel and shows it beside the canvas.
    virtual void show_measure_result(const QString& title, const QString& text, const QString& detail) {
        (void)title, (void)text, (void)detail;
    }

    // Centre lines ------------------------------------------------------------------------
    /// The drawing's scale denominator (100 for 1:100): the set or stored one, else the one
    /// its texts' heights suggest; none when neither is found.
    virtual std::optional<double> scale_denominator() { return std::nullopt; }
    /// Gives the layer panel rows for the table layers it does not list yet.
    virtual void list_new_layers() {}
    // Match properties -------------------------------------------------------------------
    /// The tool the window has entered; none where nobody keeps one.
    virtual std::optional<ToolMode> active_tool() { return std::nullopt; }
    /// The selectable entities a dragged rectangle takes: crossing ones too
    /// when `crossing`, else only those wholly inside.
    virtual std::vector<dxf::EntityPtr> area_targets(const dxf::Box& box, bool crossing) {
        (void)box, (void)crossing;
        return {};
    }
    /// Whether the layer panel shows `layer`; true while it restricts nothing.
    virtual bool layer_shown(const std::string& layer) {
        (void)layer;
        return true;
    }

    // The envelope ------------------------------------------------------------------------
    /// The unit of the active drawing when its header names one other than
    /// millimetres (as the symbol placement takes it); none for millimetres,
    /// an unknown unit or no drawing.
    virtual std::optional<scale_hint::DrawingUnit> symbol_drawing_unit() { return std::nullopt; }
};

} // namespace pelmio
