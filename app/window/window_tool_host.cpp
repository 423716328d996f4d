/*
 * Gives the drawing tools one place to reach the main window: a tool asks for picks, selection,
 * previews, dialogs, layers or edits, and the call is passed to the window or to the controller
 * that does the work. Click handling joins the canvas's snap and raw mouse state with searches in
 * the spatial index, which is used only while it fits the open document. Edits go through the
 * command history, followed by a scene refresh. The state kept here is small: the last dimension a
 * row can continue from, and the measure panel with the document its result belongs to.
 */
#include "app/window/window_tool_host.h"

#include <QPainterPath>
#include <QApplication>
#include <QMessageBox>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/canvas/cad_viewport.h"
#include "app/clipboard/clipboard_controller.h"
#include "app/hatch/hatch_params_dialog.h"
#include "app/dimensions/dim_place.h"
#include "app/tools/measure_result_panel.h"
#include "app/dimensions/dimension_settings_controller.h"
#include "app/groups/groups_controller.h"
#include "app/layers/layer_ops_controller.h"
#include "app/layers/layer_panel_controller.h"
#include "app/modify/break_history.h"
#include "dxf/model/type_ids.h"
#include "app/input/dynamic_input_controller.h"
#include "app/window/main_window.h"
#include "app/modify/transform_controller.h"
#include "app/modify/trim_pick.h"
#include "app/window/picking_controller.h"
#include "app/window/scene_controller.h"
#include "app/selection/selection_ways_controller.h"
#include "app/support/status_bar.h"
#include "app/views/named_views_controller.h"
#include "core/base/log.h"
#include "core/commands/add_commands.h"
#include "core/history/lock_gate.h"
#include "modules/state/layer_visibility/pick_scope.h"
#include "modules/geom/select_filter/select_filter.h"
#include "modules/geom/spatial_index/spatial_index.h"
#include "app/aids/drawing_aids_controller.h"

namespace pelmio {

DocumentContext* WindowToolHost::document() { return window_.context(); }

std::vector<dxf::Vec3>& WindowToolHost::tool_points() { return window_.tool_points(); }

bool WindowToolHost::run_command(const CommandPtr& command, const QString& failure) {
    return window_.run_tool_command(command, failure);
}

// Reduces the candidate to its entity, dropping the distance and threshold. A miss comes back as
// null, so callers test the pointer; those who need the measurements use find_pick.
dxf::EntityPtr WindowToolHost::pick(dxf::Vec2 at) {
    const PickCandidate found = window_.picking().find_pick_candidate(at.x, at.y);
    return found.hit() ? found.entity : nullptr;
}

void WindowToolHost::set_selection(const std::vector<dxf::EntityPtr>& entities, const QString& message) {
    window_.set_selection(entities, message);
}

void WindowToolHost::show_selection() { window_.show_selection_visuals(); }

void WindowToolHost::prune_selection() { window_.prune_dead_selection(); }

void WindowToolHost::select_at(dxf::Vec2 at) { window_.picking().pick_entity(at.x, at.y); }

std::optional<WorldBox> WindowToolHost::selection_box() { return window_.selection_bbox(); }

// Reads the modifiers the canvas holds for the click, not the live keyboard state, so the answer
// is false after select_only_at has cleared them. Without a canvas the key counts as not held.
bool WindowToolHost::ctrl_held() {
    return window_.canvas() && window_.canvas()->click_modifiers().testFlag(Qt::ControlModifier);
}

PickCandidate WindowToolHost::find_pick(dxf::Vec2 at, std::vector<MeasuredPick>* collect) {
    return window_.picking().find_pick_candidate(at.x, at.y, collect);
}

// Takes the result of an earlier find_pick, with the distance and threshold of that same search,
// so a tool can look at the candidate before it acts on it. select_at hands over just the point
// and leaves the search to the picking controller.
void WindowToolHost::apply_pick(const PickCandidate& found, dxf::Vec2 at) {
    window_.picking().apply_pick(found.entity, found.distance, found.threshold, at.x, at.y);
}

bool WindowToolHost::selectable(const dxf::EntityPtr& entity) {
    const auto [visible, frozen] = window_.picking().selection_scope();
    return is_selectable(entity, visible, frozen);
}

// The scope is fetched once, when the test is made, and travels inside the lambda. A loop over
// many entities then judges them without asking the picking controller again, which selectable
// does on every call.
std::function<bool(const dxf::EntityPtr&)> WindowToolHost::selectable_test() {
    return [scope = window_.picking().selection_scope()](const dxf::EntityPtr& entity) {
        return is_selectable(entity, scope.first, scope.second);
    };
}

std::vector<dxf::EntityPtr> WindowToolHost::with_group_mates(const std::vector<dxf::EntityPtr>& entities) {
    return window_.groups().group_expand(entities);
}

double WindowToolHost::pixel_size() { return window_.selection_ways().world_px(); }

double WindowToolHost::pick_radius() { return window_.picking().world_pick_radius(); }

std::vector<dxf::EntityPtr> WindowToolHost::shape_hits(ToolMode way, const std::vector<dxf::Vec2>& points) {
    return window_.selection_ways().select_shape_hits(way, points);
}

std::vector<dxf::EntityPtr> WindowToolHost::trace_chain(const dxf::EntityPtr& start) {
    return window_.selection_ways().chain_from(start);
}

std::optional<dxf::Vec2> WindowToolHost::selection_drag_origin() { return window_.selection_ways().drag_origin(); }

// Null while there is no canvas, so the pointer has to be checked before drawing into it.
ToolPreview* WindowToolHost::preview() { return window_.canvas() ? window_.canvas()->tool_preview() : nullptr; }

void WindowToolHost::set_ortho_anchor(std::optional<dxf::Vec2> anchor) { window_.canvas()->set_ortho_anchor(anchor); }

// The history push comes before the fit, because afterwards the view to return to would already be
// replaced. The cached background is dropped and a repaint requested once the new view is set, and
// the level of detail is updated last so that it works from the new view.
void WindowToolHost::zoom_to(const QRectF& window) {
    window_.named_views().push_view_history();
    CadViewport& view = *window_.canvas();
    view.fit_rect(window);
    view.resetCachedContent();
    view.viewport()->update();
    view._update_lod();
}

void WindowToolHost::arm_drag_move(bool on) { window_.canvas()->drag_move_active = on; }

bool WindowToolHost::show_selection_drag(dxf::Vec2 at) { return window_.selection_ways().show_move_drag(at.x, at.y); }

void WindowToolHost::show_status(const QString& text, int timeout_ms) { window_.status_line()->showMessage(text, timeout_ms); }

void WindowToolHost::show_vector_status(const QString& label, dxf::Vec2 base, dxf::Vec2 cursor, const QString& tail) {
    window_.drawing_aids().live_vector_status(label, base.x, base.y, cursor.x, cursor.y, tail);
}

void WindowToolHost::prompt_number() { window_.dyn_input().prompt_dyn_input(); }

std::string WindowToolHost::draw_layer() { return window_.draw_layer(); }

std::optional<PolygonParams> WindowToolHost::ask_polygon_params() { return window_.ask_polygon_params(); }

// Opens the dialog with the last used values. Any result but Accepted gives no parameters, which
// lets the caller tell a cancelled dialog from one confirmed unchanged.
std::optional<HatchParams> WindowToolHost::ask_hatch_params(const HatchParams& last) {
    HatchParamsDialog dialog(&window_, last);
    if (exec_dialog(dialog) != QDialog::Accepted) return std::nullopt;
    return dialog.params();
}

// The cast gives null when there is no application object or when it is not a widget application,
// and the pointer turns into the bool. Widgets cannot be created in either case, so tools can ask
// here first.
bool WindowToolHost::tool_windows_available() { return qobject_cast<QApplication*>(QCoreApplication::instance()); }

// Swaps a snapped click for the raw mouse position, since a snap point can lie on the very edge
// that bounds a region. With a snap at (10, 5) and the mouse at (10.2, 5.1), a click at (10, 5)
// gives (10.2, 5.1). A point that differs from the snap, such as a typed (12, 5), is returned as
// it is, and so is any point when no cursor position is known.
dxf::Vec2 WindowToolHost::region_search_point(dxf::Vec2 at) {
    const CadViewport* view = window_.canvas();
    if (!view) return at;
    const std::optional<SnapPoint>& snap = view->current_snap();
    if (!snap || std::abs(snap->point.x - at.x) > 1e-09 || std::abs(snap->point.y - at.y) > 1e-09 ||
        !view->last_cursor_world())
        return at;
    return {view->last_mouse_scene().x(), view->last_mouse_scene().y()};
}

void WindowToolHost::set_tool(ToolMode mode) { window_.set_tool(mode); }

// True means that the table had a call for the command and it was made, not that the command
// achieved anything. False means that nothing ran.
bool WindowToolHost::run(CommandId command) {
    const CommandTable::Run call = window_.commands().call(command);
    if (!call) return false;
    call();
    return true;
}

QWidget* WindowToolHost::dialog_parent() { return &window_; }

// Every mode other than ROTATE is asked for a scale factor, so a new transform mode with its own
// value needs a branch here.
std::optional<double> WindowToolHost::ask_transform_value(ToolMode mode) {
    TransformController& transform = window_.transform();
    return mode == ToolMode::ROTATE ? transform.ask_rotate_angle() : transform.ask_scale_factor();
}

QString WindowToolHost::mirror_mode_text() { return window_.transform().mirror_mode_text(); }

QString WindowToolHost::mirror_selection(dxf::Vec2 p1, dxf::Vec2 p2) {
    return window_.transform().mirror_selection_about(p1, p2);
}

QPainterPath WindowToolHost::mirror_ghost(dxf::Vec2 p1, dxf::Vec2 p2) {
    return window_.transform().mirror_ghost_path(p1, p2);
}


// A failed placement, or a dimension of another kind, leaves the earlier chain start in place. A
// row can therefore still continue from the last linear or aligned dimension after, say, a radius
// was placed.
bool WindowToolHost::place_dimension(const DimRequest& request, const QString& error_prefix) {
    std::shared_ptr<AddDimensionCommand> placed = window_.dimension_settings().place_dimension(request, error_prefix);
    // Linear and aligned dimensions are what a continued or baseline row starts from.
    if (placed && (request.kind == "linear_dim" || request.kind == "aligned_dim")) _dim_chain_last = placed;
    return placed != nullptr;
}

// Both ensure calls come before the settings are read, so the text height and arrow size are those
// that hold once the style and layer are in place.
AnnotationStyle WindowToolHost::annotation_style() {
    DimensionSettingsController& dims = window_.dimension_settings();
    AnnotationStyle style;
    style.dim_style = dims.ensure_dim_style();
    style.layer = dims.ensure_dim_layer();
    const DimStyleSettings& s = dims.dim_style_settings();
    style.text_height = s.text_height;
    style.arrow_size = s.arrow_size;
    return style;
}

QString WindowToolHost::dim_layer_lock_note() { return window_.dimension_settings().dim_layer_lock_note(); }

QString WindowToolHost::dim_value_text(double measured) {
    return window_.dimension_settings().dim_value_text(measured);
}

void WindowToolHost::copy_selection() { window_.clipboard().copy_selection(); }

bool WindowToolHost::paste_specs(const std::vector<clipboard::EntitySpec>& specs, const QString& label) {
    return window_.clipboard().paste_specs(specs, label);
}

int WindowToolHost::exec_dialog(QDialog& dialog) { return window_.exec_dialog(dialog); }

bool WindowToolHost::ask_yes_no(const QString& title, const QString& text) {
    // Closing the box is a No.
    return window_.ask(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

// Finds the line-like edge nearest to the click and returns it with its entity, end points and
// edge index. Candidates come from the spatial index when it belongs to this document and is
// filled, otherwise from the whole model space. No document, no edge within the pick radius and a
// failed search all give an empty result.
std::optional<LinePick> WindowToolHost::pick_line(dxf::Vec2 at) {
    const dxf::Document* doc = window_.document();
    if (!doc) return std::nullopt;
    const double threshold = window_.picking().world_pick_radius();
    // An index built for another document stands for nothing here.
    const SpatialIndex* index =
        window_.scene().spatial_index_owner() == window_.context() ? window_.scene().spatial_index().get() : nullptr;
    const PickFilter scope = window_.picking().pick_layer_filter();
    std::optional<LinePick> best;
    double best_distance = std::numeric_limits<double>::infinity();
    // Starts afresh on each call, so the best edge belongs to the candidate list just searched and
    // not to an earlier, smaller square.
    const auto nearest_of = [&](const std::vector<EntityPtr>& candidates) {
        best.reset();
        best_distance = std::numeric_limits<double>::infinity();
        for (const EntityPtr& e : candidates) {
            if (!e || !e->is_alive() || !in_pick_scope(e, scope)) continue;
            // The try sits inside the loop so that one entity whose edges cannot be read is logged
            // and passed over while the others are still measured.
            try {
                for (const LineEdge& edge : line_like_segments(e)) {
                    const double d = point_to_segment_dist(at, edge.start, edge.end);
                    // With equal distances the edge found first stays, as at a corner shared by
                    // two segments.
                    if (d >= best_distance) continue;
                    best_distance = d;
                    best = LinePick{e, edge.start, edge.end, 0, edge.index};
                }
            } catch (const std::exception& error) {
                log_line("線伸縮", std::string("the edges of an entity could not be read: ") + error.what());
            }
        }
    };
    try {
        if (index && index->entity_count() > 0) {
            // Zoomed out, the pick square holds a large part of the drawing:
            // search a small square first and widen it. An edge at distance d
            // lies in the square of half side d, so a best edge no farther than
            // the square's half side is the nearest of the whole pick square.
            for (double r = threshold / 256.0;; r = std::min(threshold, 4.0 * r)) {
                nearest_of(index->query_point(at.x, at.y, r));
                if ((best && best_distance <= r) || r >= threshold) break;
            }
        } else {
            const auto& ms = doc->modelspace();
            nearest_of(std::vector<EntityPtr>(ms.begin(), ms.end()));
        }
    } catch (const std::exception& e) {
        log_line("線伸縮", std::string("the candidates of a click could not be gathered: ") + e.what());
        return std::nullopt;
    }
    // The index can return entities whose box meets the square while their edges pass farther
    // away, and the model space scan has no limit at all, so the radius is enforced here. An edge
    // at exactly the threshold counts as a miss.
    if (best && best_distance < threshold) return best;
    return std::nullopt;
}

// Runs a command through the history and tells whether it was taken, which is the case when it is
// on top of the history afterwards. Callers should go by this result, since execute can return
// normally without the command having been recorded.
bool WindowToolHost::run_edit(const CommandPtr& command) {
    DocumentContext* ctx = window_.context();
    if (!ctx) return false;
    MainWindow& w = window_;
    // The handler stays in the history after this call and holds a reference to the window, so the
    // window has to outlive its use.
    ctx->cmd_history.lock_notice = [&w](int count, const std::vector<std::string>& layers, bool refused) {
        w.lock_notice(count, layers, refused);
    };
    try {
        ctx->cmd_history.execute(command);
    } catch (const std::exception&) {
        // Whatever the command changed before it failed should be visible, so the scene is
        // refreshed before the exception goes on to the caller.
        window_.scene().refresh();
        throw;
    }
    const bool taken = ctx->cmd_history.top() == command;
    window_.scene().refresh();
    return taken;
}

// The modifiers are cleared before the pick, so a Ctrl held during the click plays no part in it.
// They are not put back, so ctrl_held also answers false afterwards.
void WindowToolHost::select_only_at(dxf::Vec2 at) {
    window_.canvas()->set_click_modifiers(Qt::NoModifier);
    window_.picking().pick_entity(at.x, at.y);
}

std::optional<dxf::Vec2> WindowToolHost::press_point() {
    return window_.canvas() ? window_.canvas()->press_world() : std::nullopt;
}

// Puts the panel 24 pixels in from the top right corner of the canvas. On a canvas 800 wide, a
// panel 200 wide starts at x = 576; on one 150 wide the negative result is raised to 0. The
// position is in screen coordinates, so the panel must be a top-level window.
void WindowToolHost::place_at_canvas_corner(QWidget& panel) {
    const CadViewport* view = window_.canvas();
    if (!view) return;
    panel.adjustSize();
    const int x = std::max(0, view->width() - panel.sizeHint().width() - 24);
    panel.move(view->mapToGlobal(QPoint(x, 24)));
}

// Erase and layer pick tools

bool WindowToolHost::in_paper_space() { return window_.in_paperspace(); }

// The visuals are cleared even without a document context, and after the entity list, so they are
// not dropped while the list still names a selection.
void WindowToolHost::clear_selection() {
    if (DocumentContext* ctx = window_.context()) ctx->selected_entities.clear();
    window_.clear_selection_visuals();
}

// If the click was moved to a snap point, the raw mouse position is tried first: a snap to an end
// point shared by several entities cannot tell which one the user pointed at. The snapped point
// follows as a second chance, and an unsnapped click is tried once.
dxf::EntityPtr WindowToolHost::pick_unsnapped(dxf::Vec2 at) {
    std::vector<dxf::Vec2> tries;
    const std::optional<SnapPoint>& snap = window_.canvas()->current_snap();
    if (snap && std::abs(snap->point.x - at.x) <= 1e-9 && std::abs(snap->point.y - at.y) <= 1e-9) {
        const QPointF raw = window_.canvas()->last_mouse_scene();
        tries.push_back({raw.x(), raw.y()});
    }
    tries.push_back(at);
    for (const dxf::Vec2& p : tries)
        if (dxf::EntityPtr found = pick(p)) return found;
    return nullptr;
}

QString WindowToolHost::status_text() { return window_.status_line()->currentMessage(); }

bool WindowToolHost::make_layer_current(const std::string& layer) {
    return window_.layer_ops().set_current_layer(layer);
}

// The note is built from the name the hide call returns, not from the argument, so the hide has to
// come first.
HiddenLayer WindowToolHost::hide_layer(const std::string& layer) {
    LayerOpsController& ops = window_.layer_ops();
    const std::string name = ops.hide_layer(layer);
    return {name, ops.layer_draw_target_note({name}), LayerOpsController::LAYER_OP_UNDO_HINT};
}

// Polyline vertex tools


std::optional<std::vector<dxf::EntityPtr>> WindowToolHost::indexed_near(dxf::Vec2 at, double radius) {
    if (!break_index_ready(window_.scene(), window_.context())) return std::nullopt;
    return window_.scene().spatial_index()->query_point(at.x, at.y, radius);
}

// Pairs each entity with the box the index filed for it, which saves the caller from computing
// extents. The box corners may come in either order, as they are sorted before the query. No value
// again means that the index is not ready.
std::optional<std::vector<std::pair<dxf::EntityPtr, Box>>> WindowToolHost::indexed_boxes(const WorldBox& box) {
    if (!break_index_ready(window_.scene(), window_.context())) return std::nullopt;
    std::vector<std::pair<dxf::EntityPtr, Box>> out;
    window_.scene().spatial_index()->query_each(
        std::min(box.xmin, box.xmax), std::min(box.ymin, box.ymax), std::max(box.xmin, box.xmax), std::max(box.ymin, box.ymax),
        [&out](std::size_t, const dxf::EntityPtr& e, const Box& filed) { out.emplace_back(e, filed); });
    return out;
}

PickFilter WindowToolHost::pick_filter() { return window_.picking().pick_layer_filter(); }

// Gives the start and end of a drag, or nothing if the mouse is not dragging. The start is the
// press position as it was, without a snap, so it shows what was grabbed; the end prefers the
// current snap point over the given one, so the drop is exact.
std::optional<std::pair<dxf::Vec2, dxf::Vec2>> WindowToolHost::pointer_drag(dxf::Vec2 at) {
    try {
        const CadViewport* view = window_.canvas();
        if (!view->is_dragging() || !view->press_pos()) return std::nullopt;
        const QPointF press = view->mapToScene(*view->press_pos());
        const dxf::Vec2 release = view->current_snap() ? view->current_snap()->point : at;
        return std::make_pair(dxf::Vec2{press.x(), press.y()}, release);
    } catch (const std::exception& e) {
        log_line("ポリライン編集", std::string("the drag could not be read: ") + e.what());
        return std::nullopt;
    }
}

// Ignores the snap altogether, unlike region_search_point: as soon as a cursor position is known,
// the mouse position replaces the given point.
dxf::Vec2 WindowToolHost::raw_cursor(dxf::Vec2 at) {
    const CadViewport* view = window_.canvas();
    if (!view->last_cursor_world()) return at;
    return {view->last_mouse_scene().x(), view->last_mouse_scene().y()};
}

void WindowToolHost::set_raw_picks(bool on) { window_.canvas()->erase_pick_mode = on; }

void WindowToolHost::refresh() { window_.scene().refresh(); }

std::string WindowToolHost::dimension_layer() { return window_.dimension_settings().ensure_dim_layer(); }

int WindowToolHost::dimension_precision() { return window_.dimension_settings().dim_style_settings().precision; }

std::shared_ptr<AddDimensionCommand> WindowToolHost::last_dimension() { return _dim_chain_last; }

// Replaces the dimension that place_dimension remembered; passing null leaves no dimension to
// continue from.
void WindowToolHost::set_last_dimension(std::shared_ptr<AddDimensionCommand> command) {
    _dim_chain_last = std::move(command);
}

// The result is only a first selection. Without a ready index it is the whole model space,
// whatever the box, so callers must test each entity themselves, for example with crosses_box.
// This differs from indexed_near, which reports a missing index instead.
std::vector<dxf::EntityPtr> WindowToolHost::indexed_in(const WorldBox& box) {
    if (break_index_ready(window_.scene(), window_.context())) {
        return window_.scene().spatial_index()->query(std::min(box.xmin, box.xmax), std::min(box.ymin, box.ymax),
                                                      std::max(box.xmin, box.xmax), std::max(box.ymin, box.ymax));
    }
    const dxf::Document* doc = window_.document();
    if (!doc) return {};
    const dxf::BlockLayout& all = doc->modelspace();
    return {all.begin(), all.end()};
}

bool WindowToolHost::crosses_box(const dxf::EntityPtr& entity, const WorldBox& box) {
    return window_.selection_ways().entity_crosses(entity, box.xmin, box.ymin, box.xmax, box.ymax);
}

// Works on the active layout. The index can answer only for model space; a paper layout, or a
// model space whose index is not ready, is scanned entity by entity.
std::vector<dxf::EntityPtr> WindowToolHost::dimensions_and_hatches() {
    const DocumentContext* ctx = window_.context();
    if (!ctx || !ctx->doc()) return {};
    const dxf::LayoutPtr layout = window_.layout_obj(ctx->active_layout);
    if (!layout) return {};
    // Reading the type of every entity of a large drawing costs a miss each.
    if (layout->is_modelspace() && break_index_ready(window_.scene(), window_.context()))
        return window_.scene().spatial_index()->dimensions_and_hatches();
    std::vector<dxf::EntityPtr> out;
    for (const dxf::EntityPtr& e : layout->space()) {
        if (!e) continue;
        const dxf::TypeId type = e->type_id();
        if (type == dxf::type_ids::DIMENSION || type == dxf::type_ids::HATCH) out.push_back(e);
    }
    return out;
}

// Nothing is shown when the verdict is empty, so callers can pass their list on without checking
// it first.
void WindowToolHost::tell_locked(const std::vector<dxf::EntityPtr>& left_out, bool refused) {
    if (const std::optional<LockVerdict> notice = lock_exclusion_notice(left_out, refused))
        window_.lock_notice(notice->count, notice->layers, notice->refused);
}

bool WindowToolHost::click_from_right() { return window_.clicks_from_right(); }

// The panel is made on first demand and kept for later results. The window is its Qt parent and so
// destroys it. With create false the answer may be null, which lets a caller look for a panel
// without bringing one into being.
MeasureResultPanel* WindowToolHost::measure_panel(bool create) {
    if (!_measure_panel && create) _measure_panel = new MeasureResultPanel(&window_);
    return _measure_panel;
}

void WindowToolHost::show_measure_result(const QString& title, const QString& text, const QString& detail) {
    MeasureResultPanel* panel = measure_panel();
    if (!panel) return;
    panel->set_result(title, text, detail);
    // Remembers whose measurement is on display, so that sync_measure_panel can tell when another
    // document has become current.
    _measure_panel_doc = window_.context();
    if (!_measure_panel_positioned && window_.canvas()) {
        // Near the canvas's bottom-right corner, once: later results keep the
        // place the user gave it.
        const CadViewport* view = window_.canvas();
        // The size is asked after set_result, so it takes the new text into account. On a canvas
        // of 1000 by 700, a panel of 300 by 200 goes to (676, 436) within the canvas.
        const QSize size = panel->sizeHint();
        const int x = std::max(0, view->width() - size.width() - 24);
        const int y = std::max(0, view->height() - size.height() - 64);
        panel->move(view->mapToGlobal(QPoint(x, y)));
        // Set only once the panel has really been placed. A first result shown without a canvas
        // leaves it false, and the next one tries again.
        _measure_panel_positioned = true;
    }
    panel->show();
    panel->raise();
}

// Hides a result that belongs to another document. The stored pointer serves only for comparison
// and is not followed. Going back to the first document does not bring the panel back; that takes
// a new result.
void WindowToolHost::sync_measure_panel() {
    if (_measure_panel && _measure_panel_doc != static_cast<const void*>(window_.context())) _measure_panel->hide();
}

// Key input reaches a widget only while its window is active, so the window is activated before
// the canvas takes the focus, for instance after work in a tool's panel.
void WindowToolHost::focus_canvas() {
    window_.activateWindow();
    if (window_.canvas()) window_.canvas()->setFocus(Qt::OtherFocusReason);
}

std::optional<double> WindowToolHost::scale_denominator() {
    // A drawing without a set scale still has one in its texts' heights: a
    // centre line of a 1:100 plan overshoots by paper millimetres too.
    return window_.dimension_settings().symbol_scale_hint();
}

// A failure in the panel is logged and goes no further, so the tool that called can finish its own
// work even if the list is not up to date.
void WindowToolHost::list_new_layers() {
    try {
        window_.layer_panel().layer_panel_add_new(std::vector<dxf::EntityPtr>{});
    } catch (const std::exception& e) {
        log_line("layers", std::string("the layer panel could not list a new layer: ") + e.what());
    }
}

bool WindowToolHost::layer_shown(const std::string& layer) { return window_.layer_panel().shown_layers().contains(layer); }

std::optional<scale_hint::DrawingUnit> WindowToolHost::symbol_drawing_unit() {
    return window_.dimension_settings().symbol_drawing_unit();
}

std::optional<ToolMode> WindowToolHost::active_tool() { return window_.tool_mode(); }

// The selectable test is built once and handed to the search, so the hits are judged by one and
// the same scope. Without a document the result is empty.
std::vector<dxf::EntityPtr> WindowToolHost::area_targets(const dxf::Box& box, bool crossing) {
    if (!window_.document()) return {};
    const std::function<bool(const dxf::EntityPtr&)> accept = selectable_test();
    return window_.selection_ways().area_hits(box.xmin, box.ymin, box.xmax, box.ymax, crossing, accept);
}

} // namespace pelmio
