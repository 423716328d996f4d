// Entering a tool: the window's `set_tool` with its steps in order, the
// dialog-first entry `activate_tool`, the pressed toolbar button, the
// draw-target layer and its lock, the lock notices of one event, and the run
// of a tool's command through the active history.
#include <QAction>
#include <QLabel>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>

#include "app/annotate/leader_tool.h"
#include "app/double_line/double_line_tool.h"
#include "app/clipboard/base_point_tools.h"
#include "app/dimensions/dim_chain_tool.h"
#include "app/dimensions/dimension_tools.h"
#include "app/dimensions/ordinate_arc_tool.h"
#include "app/erase/erase_tool.h"
#include "app/layers/layer_ops_controller.h"
#include "app/layers/layer_pick_tools.h"
#include "app/layers/layer_panel_controller.h"
#include "app/window/main_window.h"
#include "app/window/picking_controller.h"
#include "app/window/scene_controller.h"
#include "app/modify/lengthen_tool.h"
#include "app/modify/match_prop_tool.h"
#include "app/modify/modify_tools.h"
#include "app/selection/select_tools.h"
#include "app/modify/transform_controller.h"
#include "app/pline/pline_vertex_tools.h"
#include "app/printing/print_frame_pick_tool.h"
#include "app/support/status_bar.h"
#include "app/toolbars/toolbars_controller.h"
#include "app/status/status_bar_controller.h"
#include "app/tools/centerline_tool.h"
#include "app/tools/circle_arc_tools.h"
#include "app/tools/draw_tools.h"
#include "app/hatch/hatch_tool.h"
#include "app/text/text_place_tool.h"
#include "app/symbols/block_insert_tool.h"
#include "app/images/image_attach_controller.h"
#include "app/images/image_place_tool.h"
#include "app/docks/docks_controller.h"
#include "app/tools/envelope_tool.h"
#include "app/tools/measure_tools.h"
#include "app/tools/polygon_dialog.h"
#include "app/tools/review_pick_tool.h"
#include "app/tools/tool_clicks.h"
#include "app/tools/view_tools.h"
#include "app/window/window_tool_host.h"
#include "core/base/log.h"
#include "core/history/entity_refs.h"
#include "app/modify/align_tool.h"

namespace pelmio {
namespace {

// Copies all six flags without merging, so a flag that the new mode leaves false switches off what
// the former mode had on. A field added to `CanvasFlags` needs its line here, or the viewport
// keeps the old value across tool changes.
void apply_canvas_flags(CadViewport& view, const CanvasFlags& flags) {
    view.drag_move_active = flags.drag_move_active;
    view.right_endpoint_boost = flags.right_endpoint_boost;
    view.stretch_edge_grab = flags.stretch_edge_grab;
    view.erase_pick_mode = flags.erase_pick_mode;
    view.dblclick_stretch_enabled = flags.dblclick_stretch_enabled;
    view.drag_select_active = flags.drag_select_active;
}

} // namespace

// The dialog opens with the sides and the inscribed choice of the last run, and is executed
// through `dialogs_` like the window's other boxes.
std::optional<PolygonParams> MainWindow::ask_polygon_params() {
    PolygonParams last{polygon_last_n, polygon_last_inscribed};
    const std::optional<PolygonParams> answer =
        run_polygon_dialog(this, last, [this](QDialog& dialog) { return dialogs_->exec_dialog(dialog); });
    // Stored without looking at `answer`: whatever `last` holds after the run becomes the next
    // starting value, even when the answer is empty.
    polygon_last_n = last.sides;
    polygon_last_inscribed = last.inscribed;
    return answer;
}

// Needs `tool_host_`, `printing_` and `viewport` in place, as all three are dereferenced here. Run
// it once per window: a second run would connect the signals again, and one click would then reach
// `on_point_clicked` twice.
void MainWindow::init_tools() {
    add_view_tools(tools_, *tool_host_);
    add_modify_tools(tools_, *tool_host_);
    add_draw_tools(tools_, *tool_host_);
    add_hatch_tool(tools_, *tool_host_);
    add_circle_arc_tools(tools_, *tool_host_);
    add_select_tools(tools_, *tool_host_);
    tools_.add(ToolMode::REVIEW_PICK, std::make_unique<ReviewPickTool>(*tool_host_));
    tools_.add(ToolMode::PRINT_FRAME_PICK, std::make_unique<PrintFramePickTool>(*tool_host_, *printing_));
    add_dimension_tools(tools_, *tool_host_);
    add_dim_chain_tools(tools_, *tool_host_);
    add_ordinate_arc_tools(tools_, *tool_host_);
    add_leader_tool(tools_, *tool_host_);
    add_base_point_tools(tools_, *tool_host_);
    add_erase_tools(tools_, *tool_host_);
    add_layer_pick_tools(tools_, *tool_host_);
    add_pline_vertex_tools(tools_, *tool_host_);
    tools_.add(ToolMode::DOUBLE_LINE, std::make_unique<DoubleLineTool>(*tool_host_));
    tools_.add(ToolMode::CENTERLINE, std::make_unique<CenterlineTool>(*tool_host_));
    tools_.add(ToolMode::ENVELOPE, std::make_unique<EnvelopeTool>(*tool_host_));
    // One class serves both text modes; the bool is what tells MTEXT (true) from TEXT (false).
    tools_.add(ToolMode::TEXT, std::make_unique<TextPlaceTool>(*tool_host_, false));
    tools_.add(ToolMode::MTEXT, std::make_unique<TextPlaceTool>(*tool_host_, true));
    auto block_insert = std::make_unique<BlockInsertTool>(*tool_host_);
    // Set before the move into `tools_`, since the local pointer is null afterwards. The docks are
    // reached when the hook runs, not now.
    block_insert->open_library = [this] { docks().show_symbol_panel(); };
    tools_.add(ToolMode::BLOCK_INSERT, std::move(block_insert));
    auto image_place = std::make_unique<ImagePlaceTool>(*tool_host_);
    image_place->restart = [this] { image_attach_->start_image_attach(); };
    tools_.add(ToolMode::IMAGE_PLACE, std::move(image_place));
    add_measure_tools(tools_, *tool_host_);
    add_match_prop_tool(tools_, *tool_host_);
    // The running area or angle of a measuring tool follows the cursor readout.
    viewport->hud_note_hook = [this](double x, double y) {
        // Looked up at each call because `tool_mode_` changes under the hook. A mode with no
        // registered tool gives an empty note.
        Tool* tool = tools_.find(tool_mode_);
        return tool ? tool->hud_note({x, y}) : std::string();
    };
    connect(viewport, &CadViewport::point_clicked, this, &MainWindow::on_point_clicked);
    connect(viewport, &CadViewport::right_point_clicked, this, &MainWindow::on_right_point_clicked);
    connect(viewport, &CadViewport::grip_edited, this, &MainWindow::on_grip_edited);
    connect(viewport, &CadViewport::grip_drag_started, this, &MainWindow::on_grip_drag_started);
    connect(viewport, &CadViewport::stretch_pick_requested, this, &MainWindow::on_stretch_pick_requested);
    // `set_tool` has not run yet, so the flags of the starting mode are applied by hand, with no
    // selection.
    apply_canvas_flags(*viewport, canvas_flags_for(tool_mode_, false));
}

ToolHost& MainWindow::tool_host() { return *tool_host_; }

// Settles both directions in one call: the mirror and match panels are shown for their own mode
// and hidden for another one, so leaving a tool needs no step of its own.
void MainWindow::settle_tool_panels(ToolMode mode) {
    if (mode == ToolMode::MIRROR) transform().show_mirror_panel();
    else transform().hide_mirror_panel();
    tool_host_->sync_measure_panel();
    // Entered with nothing to place (the draw tools' button), the tool shows the library to choose from.
    if (auto* place = dynamic_cast<BlockInsertTool*>(tools_.find(ToolMode::BLOCK_INSERT));
        place && mode == ToolMode::BLOCK_INSERT && !place->pending)
        docks().show_symbol_panel();
    // The cast gives null both for an unregistered mode and for a tool of another type, and the
    // panel step is then skipped.
    if (auto* match = dynamic_cast<MatchPropTool*>(tools_.find(ToolMode::MATCH_PROP))) {
        if (mode == ToolMode::MATCH_PROP) match->show_panel();
        else match->hide_panel();
    }
}

// With a drawing open, the points live in its context, so each document keeps its own list and the
// reference is good only as long as that context.
std::vector<dxf::Vec3>& MainWindow::tool_points() {
    static std::vector<dxf::Vec3> none;
    DocumentContext* ctx = context();
    if (ctx) return ctx->tool_points;
    // Without a drawing the callers share one static list. Emptying it on each call means that a
    // point pushed into it is gone at the next call and cannot leak into a later tool.
    none.clear();
    return none;
}

void MainWindow::sync_tool_buttons() { toolbars_->sync_tool_buttons(tool_mode_); }

// Checks first, then commits: each `return false` comes before `tool_mode_` is written, so a
// refused entry leaves the former tool active. The refusals still sync the buttons, because a
// clicked button may already look pressed.
bool MainWindow::set_tool(ToolMode mode) {
    if (viewport->object_gesture) viewport->object_gesture->cancel();
    // Stands before the step that makes a drawing, so a selection way asked for without one is
    // refused and does not create an empty document.
    if (is_select_way(mode) && (!has_open_drawing() || in_paperspace())) {
        sync_tool_buttons();
        status->showMessage(!has_open_drawing()
                                ? QStringLiteral("図面がありません — 図面を開いてから選び方を使ってください")
                                : QStringLiteral("紙空間では選び方を使えません — モデルのタブで使ってください"),
                            5000);
        return false;
    }
    if (mode != ToolMode::SELECT && !has_open_drawing()) {
        new_document();
        // A drawing that could not be made has been reported by its box.
        if (!has_open_drawing()) {
            sync_tool_buttons();
            return false;
        }
    }
    // Has to follow the creation of the drawing, since the lock is looked up on the current layer
    // of the active document.
    if (is_new_draw_tool(mode) && !new_drawing_allowed()) {
        sync_tool_buttons();
        return false;
    }
    // The entry is settled from here on; no later step refuses it.
    tool_mode_ = mode;
    // SELECT is left out, so going from MIRROR back to SELECT keeps MIRROR as the last command
    // tool.
    if (mode != ToolMode::SELECT) last_command_tool = mode;

    // Fetched only now, because `new_document` above may have changed which context is active.
    DocumentContext* ctx = context();
    tool_points().clear();
    tools_.enter(mode);
    settle_tool_panels(mode);
    // Read before ERASE empties the selection below, so the canvas flags and the prompt go by what
    // was selected on entry.
    const bool has_selection = ctx && !ctx->selected_entities.empty();

    // The preview and the ortho anchor belong to the former tool; left in place, they would show
    // or constrain the first point of the new one.
    if (ToolPreview* preview = viewport->tool_preview()) preview->clear();
    viewport->set_ortho_anchor(std::nullopt);
    apply_canvas_flags(*viewport, canvas_flags_for(mode, has_selection));
    // Erasing starts from nothing selected. The overlay is emptied with the list so that no
    // highlight stays on an entity that is no longer selected.
    if (mode == ToolMode::ERASE && ctx) {
        ctx->selected_entities.clear();
        if (SelectionOverlay* overlay = viewport->selection_overlay()) overlay->clear();
    }
    sync_tool_buttons();

    PromptValues values;
    values.mirror_keep_source = transform().mirror_keep_source();
    QString prompt = tool_prompt(mode, values);
    if (needs_selection(mode) && !has_selection) prompt += SELECT_FIRST_SUFFIX;
    // Replaces the prompt built above, suffix included: ALIGN without a selection shows
    // `ALIGN_NEED_SELECTION` alone, and with one the text of step 0.
    if (mode == ToolMode::ALIGN)
        prompt = has_selection ? align_step_text(0) : ALIGN_NEED_SELECTION;
    status->showMessage(prompt, 0);

    status_bar().tool_label()->setText(tool_display_name(mode));
    show_selection_visuals();
    emit tool_entered(mode);
    // Comes last, when mode, flags, prompt and highlights are set, so a message the tool shows
    // here is not covered by the general prompt.
    if (Tool* tool = tools_.find(mode)) tool->entered();
    return true;
}

bool MainWindow::activate_tool(ToolMode mode) { return activate_tool_outcome(mode) == ToolEntry::Entered; }

// Some modes have work to do before `set_tool`: an image is chosen first, and the layer picks go
// through the layer operations, which give the outcome themselves. The remaining modes map the
// bool of `set_tool` to Entered or Refused.
MainWindow::ToolEntry MainWindow::activate_tool_outcome(ToolMode mode) {
    // Every way into the image tool chooses the picture first.
    if (mode == ToolMode::IMAGE_PLACE) {
        image_attach_->start_image_attach();
        // The attach call's own result is not used; success is read from the mode the window is in
        // afterwards.
        return tool_mode_ == ToolMode::IMAGE_PLACE ? ToolEntry::Entered : ToolEntry::Refused;
    }
    switch (tool_info(mode).first) {
    case EntryFirst::LayerCheck:
        return mode == ToolMode::LAYER_OFF_PICK ? layer_ops().layer_off_pick_start()
                                                : layer_ops().layer_current_pick_start();
    case EntryFirst::None: break;
    }
    return set_tool(mode) ? ToolEntry::Entered : ToolEntry::Refused;
}

// More than a getter: it repairs the current layer while reading it. If the current layer is
// "WALL" and the table no longer has it, the context is set to "0", the layer panel is synced and
// "0" is returned. An empty name also becomes "0", as does the answer without a document.
std::string MainWindow::draw_layer() {
    DocumentContext* ctx = context();
    if (!ctx) return "0";
    if (ctx->current_layer.empty()) ctx->current_layer = "0";
    dxf::Document* doc = document();
    // Without a layer table there is nothing to check the draw target against.
    const dxf::Table* layers = doc ? doc->find_table("LAYER") : nullptr;
    // Layer "0" counts as present even when the table does not list it, so the fallback cannot
    // trigger itself again.
    const bool present = !layers || ctx->current_layer == "0" || layers->has(ctx->current_layer);
    if (!present) {
        ctx->current_layer = "0";
        layer_panel().sync_current_layer_ui();
    }
    return ctx->current_layer;
}

bool MainWindow::new_drawing_allowed() {
    // Goes through `draw_layer` so that the lock is checked on the layer that will really be drawn
    // on, after a vanished one has been replaced.
    const std::string layer = draw_layer();
    if (!layer_is_locked(document(), layer)) return true;
    status->showMessage(QString::fromStdString(lock_notice_text(0, {layer}, true)), 15000);
    return false;
}

// Gathers the lock reports of one event into a single message. A report for which `add` returns
// false starts no timer; the timer already posted takes the collected verdict.
void MainWindow::lock_notice(int count, const std::vector<std::string>& layers, bool refused) {
    if (!lock_notices.add(count, layers, refused)) return;
    // Runs once control is back in the event loop, so the text can take in the message the
    // operation has shown by then. With `this` as context, the call is dropped if the window is
    // gone.
    QTimer::singleShot(0, this, [this] {
        const std::optional<LockVerdict> notice = lock_notices.take();
        if (!notice) return;
        status->showMessage(QString::fromStdString(lock_notice_text(notice->count, notice->layers, notice->refused,
                                                                    status->currentMessage().toStdString())),
                            15000);
    });
}

bool MainWindow::run_tool_command(const CommandPtr& cmd, const QString& failure) {
    DocumentContext* ctx = context();
    if (!ctx || !ctx->doc()) return false;
    // Set on every run because each document has its own history, and before `execute` so that
    // locks met during this command are reported.
    ctx->cmd_history.lock_notice = [this](int count, const std::vector<std::string>& layers, bool refused) {
        lock_notice(count, layers, refused);
    };
    try {
        ctx->cmd_history.execute(cmd);
    } catch (const std::exception& e) {
        log_line("tools", std::string("a drawing command failed: ") + e.what());
        // `failure` is used as a prefix with the exception text put straight after it, so it
        // should bring its own separator.
        status->showMessage(failure + QString::fromUtf8(e.what()), 5000);
        update_undo_redo_state();
        return false;
    }
    // No exception is not yet success: true needs this very command on top of the history. A
    // command that ended without being recorded there gives false, though the scene is still
    // redrawn.
    const bool ran = ctx->cmd_history.top() == cmd;
    scene().refresh();
    return ran;
}

// SELECT and ERASE treat the right click as an object pick and return early; the other modes get
// it as a point through the left-click path.
void MainWindow::on_right_point_clicked(double wx, double wy) {
    if (!has_open_drawing()) return;
    if (tool_mode_ == ToolMode::SELECT) {
        picking().pick_entity(wx, wy);
        return;
    }
    if (tool_mode_ == ToolMode::ERASE) {
        on_erase_pick(wx, wy);
        return;
    }
    // Tools read the flag to take the point as a point, never as an object
    // pick; it must not outlive this click even when the click fails.
    struct RightClickFlag {
        // A reference to the window's own member, so the destructor lowers the real flag on a
        // normal return and on an exception alike.
        bool& flag;
        explicit RightClickFlag(bool& f) : flag(f) { flag = true; }
        ~RightClickFlag() { flag = false; }
    } from_right(click_from_right);
    on_point_clicked(wx, wy);
}

} // namespace pelmio
