#pragma once
// What a tool sees of the application: the active document and its history,
// the selection, the canvas's overlays and view, the status text, the number
// box and the other tools. The window is one host; a test drives a tool with a
// small fake of its own.
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/canvas/canvas_interfaces.h"
#include "app/command_table/command_id.h"
#include "app/tools/tool_mode.h"
#include "core/command.h"
#include "dxf/math/vec.h"
#include "dxf/model/entity.h"
#include "modules/layer_visibility/pick_scope.h"

class QPainterPath;
class QRectF;
class QWidget;

namespace pelmio {

class DocumentContext;
struct PolygonParams;
class ToolPreview;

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
    /// The hatch pattern chosen among `patterns`; nothing when cancelled.
    virtual std::optional<QString> ask_hatch_pattern(const QStringList& patterns) = 0;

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

    // Polyline vertex tools -----------------------------------------------------------
    /// The pick distance: twice the snap radius in pixels, in drawing units at the present zoom.
    virtual double pick_radius() = 0;
    /// The entities the spatial index files within `radius` of `at`; none
    /// while the index does not stand for the active drawing.
    virtual std::optional<std::vector<dxf::EntityPtr>> indexed_near(dxf::Vec2 at, double radius) = 0;
    /// The layers a pick may take.
    virtual PickFilter pick_filter() = 0;
    /// When the raw pick at `at` ends a drag: where its press was and where
    /// it was let go (snapped); none for a plain click.
    virtual std::optional<std::pair<dxf::Vec2, dxf::Vec2>> pointer_drag(dxf::Vec2 at) = 0;
    /// Where the pointer is before any snap; `at` while that is unknown.
    virtual dxf::Vec2 raw_cursor(dxf::Vec2 at) = 0;
    /// Turns the canvas's raw picks (clicks, right ones too, without snaps) on or off.
    virtual void set_raw_picks(bool on) = 0;
    /// Brings the canvas, the panels and the undo buttons up to date after a
    /// step the tool ran on the history itself.
    virtual void refresh() = 0;
};

} // namespace pelmio
