// The ways of selecting many entities at once: the SELECT tool's rubber band
// under the window and crossing rules, and the fence, polygon window, polygon
// crossing and chain ways entered as tools. The geometry is decided by the
// selection-geometry module; this side gathers candidates, filters them by
// what the user can reach and sets the selection.
#include <QMenu>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "app/menus/context_menu.h"
#include "app/groups/groups_controller.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/scene_controller.h"
#include "app/selection/select_support.h"
#include "app/selection/object_gesture.h"
#include "app/status_bar.h"
#include "core/base/log.h"
#include "dxf/model/type_ids.h"
#include "modules/image_attach/image_attach.h"
#include "modules/pick_geom/extents.h"
#include "modules/pick_geom/pick.h"
#include "modules/select_filter/select_filter.h"
#include "modules/select_geom/select_geom.h"

namespace pelmio {
namespace {

namespace ids = dxf::type_ids;

// Appended by _finish_select_way to its message for the fence, polygon and chain ways alike.
const QString WAY_TAIL = QStringLiteral(" | Delete: 削除 / Esc: 選択解除 / Space: 同じ選び方をもう一度");
const QString CHAIN_NAME = QStringLiteral("連続した線");

bool is_image(const dxf::Entity& e) { return e.type_id() == ids::IMAGE; }

// Reads the modifiers the canvas holds for the click rather than the keyboard's state at this
// moment, so letting go of Ctrl while the hits are being computed does not change the outcome.
bool ctrl_at_press(const MainWindow& w) { return w.viewport->click_modifiers().testFlag(Qt::ControlModifier); }

/// The index of the active document, or null while it holds nothing (or belongs to another tab).
const SpatialIndex* live_index(const MainWindow& w) {
    // The scene's index may still belong to another tab's document. Using it then would return
    // that document's entities, so the owner is compared with the active context first.
    if (w.scene().spatial_index_owner() != w._ctx() || !w.scene().spatial_index()) return nullptr;
    // An empty index counts as no index. Callers then walk the model space, which finds entities
    // even while the index holds none.
    return w.scene().spatial_index()->entity_count() > 0 ? w.scene().spatial_index().get() : nullptr;
}

// All or nothing: when reading throws part way, the entities gathered so far are dropped and the
// result is empty, the same as with no document. Callers therefore never work on half a drawing.
std::vector<EntityPtr> model_space(const MainWindow& w) {
    std::vector<EntityPtr> out;
    const dxf::Document* doc = w._doc();
    if (!doc) return out;
    try {
        for (const EntityPtr& e : doc->modelspace()) out.push_back(e);
    } catch (const std::exception& e) {
        log_line("select", std::string("the model space could not be read: ") + e.what());
        out.clear();
    }
    return out;
}

/// Visits the entities whose box meets the rectangle, with that box (the
/// index's box first), in the index's order.
template <class Visit>
void each_boxed(const MainWindow& w, double xmin, double ymin, double xmax, double ymax,
                const std::function<bool(const EntityPtr&)>& accept, Visit&& visit) {
    // The candidate's box, none when it is left out.
    const auto boxed = [&](const EntityPtr& e, const Box* filed) -> std::optional<Box> {
        // The try surrounds one candidate, so an entity whose box or filter throws is logged and
        // skipped while the walk goes on with the next.
        try {
            // Infinite lines stay out of the box tests. Crossing rectangles, fences and crossing
            // polygons take them separately from _infinite_candidates, so letting them through
            // here could list them twice.
            if (!e || is_infinite_line(*e)) return std::nullopt;
            if (accept && !accept(e)) return std::nullopt;
            // A box filed in the index is used as it is; the box is computed from the entity only
            // on the walk through the model space.
            const std::optional<Box> box = filed ? std::optional<Box>(*filed) : _entity_bbox(*e);
            // A filed box skips the overlap test below, because the index was already queried with
            // the same rectangle.
            if (!box || filed) return box;
            // The comparisons are strict, so a box that merely touches the border stays a
            // candidate: with xmin = 10, a box ending at xmax = 10 is kept and one ending at 9.9
            // is dropped.
            if (box->xmax < xmin || box->xmin > xmax || box->ymax < ymin || box->ymin > ymax) return std::nullopt;
            return box;
        } catch (const std::exception& err) {
            log_line("select", std::string("a candidate was skipped: ") + err.what());
            return std::nullopt;
        }
    };
    // The visitor runs outside the try in boxed, so an exception thrown by the visitor itself is
    // not swallowed as a skipped candidate; it ends the walk and reaches the caller.
    const auto take = [&](const EntityPtr& e, const Box* filed) {
        if (const std::optional<Box> box = boxed(e, filed)) visit(e, *box);
    };
    if (const SpatialIndex* index = live_index(w)) {
        // The index hands each candidate over with its filed box, in place.
        index->query_each(xmin, ymin, xmax, ymax,
                          [&](std::uint32_t, const EntityPtr& e, const Box& box) { take(e, &box); });
        return;
    }
    for (const EntityPtr& e : model_space(w)) take(e, nullptr);
}

/// The entities whose box meets the rectangle, with that box.
void gather_boxed(const MainWindow& w, double xmin, double ymin, double xmax, double ymax,
                  const std::function<bool(const EntityPtr&)>& accept, std::vector<EntityPtr>& entities,
                  std::vector<Box>& boxes) {
    // Both lists grow in the same step, so boxes[i] stays the box of entities[i]. The hit tests
    // that receive the two lists rely on that pairing.
    each_boxed(w, xmin, ymin, xmax, ymax, accept, [&](const EntityPtr& e, const Box& box) {
        entities.push_back(e);
        boxes.push_back(box);
    });
}

} // namespace

void MainWindow::_init_select_ways() {
    connect(viewport, &CadViewport::area_selected, this, &MainWindow::_on_area_selected);
    connect(viewport, &CadViewport::hit_test_selection, this, &MainWindow::_on_hit_test_selection);
    connect(viewport, &CadViewport::drag_move_finished, this, &MainWindow::_on_drag_move_finished);
    // Asked in the reverse order of installing: the selection ways, then lengthen, then offset.
    viewport->right_pick_hook = [this](double x, double y) { return _offset_right_pick(x, y); };
    _chain_right_pick([this](double x, double y) { return _lengthen_right_pick(x, y); });
    _chain_right_pick([this](double x, double y) { return _select_way_right_pick(x, y); });
    // The window owns the gesture and the canvas gets a bare pointer to it. Replacing or
    // destroying the gesture means the canvas's pointer has to be updated as well.
    _object_gesture = std::make_unique<WindowObjectGesture>(*this);
    viewport->object_gesture = _object_gesture.get();
}

// Maps two points 100 pixels apart and divides by 100, which evens out rounding in the mapping. If
// those 100 pixels span 50 drawing units, the result is 0.5.
double MainWindow::_world_px() const {
    if (!viewport) return 0.0;
    const double d = std::abs(viewport->mapToScene(QPoint(100, 0)).x() - viewport->mapToScene(QPoint(0, 0)).x()) / 100.0;
    // Zero stands for an unusable scale. Callers that need a positive tolerance put a floor of
    // 1e-9 under the value they derive from it.
    return std::isfinite(d) ? d : 0.0;
}

std::vector<EntityPtr> MainWindow::_infinite_candidates() {
    const bool owned = scene().spatial_index_owner() == _ctx() && scene().spatial_index();
    // Differs from live_index on purpose of content: an index with no boxed entities but some
    // infinite lines is still the right source here. Only when both are empty is the model space
    // searched.
    if (owned && (scene().spatial_index()->entity_count() > 0 || !scene().spatial_index()->infinite_entities().empty()))
        return scene().spatial_index()->infinite_entities();
    std::vector<EntityPtr> out;
    for (const EntityPtr& e : model_space(*this))
        if (e && is_infinite_line(*e)) out.push_back(e);
    return out;
}

std::pair<std::vector<EntityPtr>, std::vector<Box>> MainWindow::_select_candidates(double xmin, double ymin,
                                                                                   double xmax, double ymax) {
    std::pair<std::vector<EntityPtr>, std::vector<Box>> out;
    // The empty filter lets everything boxed through. _select_shape_hits applies the selectable
    // test itself, once, after the geometry has been decided.
    gather_boxed(*this, xmin, ymin, xmax, ymax, {}, out.first, out.second);
    return out;
}

// All four sides of the box must lie inside, borders included. An entity without a box, or one
// whose box cannot be computed, counts as not contained rather than stopping the selection.
bool MainWindow::_entity_fully_contained(const EntityPtr& entity, double x1, double y1, double x2, double y2) const {
    if (!entity) return false;
    try {
        const std::optional<Box> b = _entity_bbox(*entity);
        if (!b) return false;
        // A picture on a locked layer is refused here, so the window rule leaves it out even when
        // its whole frame is inside.
        if (is_image(*entity) && is_on_locked_layer(*entity)) return false;
        return std::min(x1, x2) <= b->xmin && b->xmax <= std::max(x1, x2) && std::min(y1, y2) <= b->ymin &&
               b->ymax <= std::max(y1, y2);
    } catch (const std::exception& e) {
        log_line("select", std::string("the box of an entity could not be tested: ") + e.what());
        return false;
    }
}

bool MainWindow::_entity_crosses(const EntityPtr& entity, double x1, double y1, double x2, double y2) const {
    if (!entity) return false;
    try {
        const std::optional<Box> b = _entity_bbox(*entity);
        if (!b) return false;
        const double xmin = std::min(x1, x2), xmax = std::max(x1, x2), ymin = std::min(y1, y2), ymax = std::max(y1, y2);
        if (b->xmax < xmin || b->xmin > xmax || b->ymax < ymin || b->ymin > ymax) return false;
        // For anything but a picture, overlapping boxes are enough. This is coarser than the
        // crossing rule of _area_hits, which tests the shapes, so a diagonal line can count here
        // although the rectangle touches just an empty corner of its box.
        if (!is_image(*entity)) return true;
        if (is_on_locked_layer(*entity)) return false;
        // A rectangle drawn wholly over a picture does not take the picture.
        return !(point_in_image(*entity, xmin, ymin) && point_in_image(*entity, xmax, ymin) &&
                 point_in_image(*entity, xmax, ymax) && point_in_image(*entity, xmin, ymax));
    } catch (const std::exception& e) {
        log_line("select", std::string("the box of an entity could not be tested: ") + e.what());
        return false;
    }
}

// A window is decided by boxes and a crossing by shapes. The corners must already be sorted, since
// the box tests compare directly against xmin to ymax; _on_area_selected sorts them before
// calling. An empty accept takes every candidate.
std::vector<EntityPtr> MainWindow::_area_hits(double xmin, double ymin, double xmax, double ymax, bool crossing,
                                              const std::function<bool(const EntityPtr&)>& accept) {
    std::vector<EntityPtr> out;
    if (!crossing) {
        // The boxes alone decide a window: each candidate is judged as the
        // index hands it over, with no lists of candidates in between.
        each_boxed(*this, xmin, ymin, xmax, ymax, accept, [&](const EntityPtr& e, const Box& b) {
            // Pictures go through _entity_fully_contained for its locked-layer rule. The others
            // use the box just handed over, which saves computing it again for each candidate.
            const bool in = is_image(*e) ? _entity_fully_contained(e, xmin, ymin, xmax, ymax)
                                         : xmin <= b.xmin && b.xmax <= xmax && ymin <= b.ymin && b.ymax <= ymax;
            if (in) out.push_back(e);
        });
        return out;
    }
    // Pictures are judged by their frame, the rest by their shapes; each
    // picture keeps its place among the candidates as the count of shaped
    // candidates before it.
    std::vector<EntityPtr> shaped;
    std::vector<Box> shaped_boxes;
    std::vector<std::pair<std::size_t, EntityPtr>> pictures;
    each_boxed(*this, xmin, ymin, xmax, ymax, accept, [&](const EntityPtr& e, const Box& b) {
        if (is_image(*e)) {
            // For candidates line A, picture P, line B, the picture is stored with the number 1,
            // as one shape came before it.
            pictures.emplace_back(shaped.size(), e);
            return;
        }
        shaped.push_back(e);
        shaped_boxes.push_back(b);
    });
    // Half a pixel of tolerance keeps the test in step with what is seen at the current zoom. The
    // floor keeps it above zero when the view cannot map and _world_px returns 0.
    const double tol = std::max(0.5 * _world_px(), 1e-9);
    const std::vector<Vec2> rect{{xmin, ymin}, {xmax, ymin}, {xmax, ymax}, {xmin, ymax}};
    // The hits come in the order of the shaped candidates, so one pass merges them back in place.
    const std::vector<EntityPtr> hits = crossing_polygon_hits(shaped, shaped_boxes, rect, tol);
    // Continues the example A, P, B with both lines hit: pass 0 adds A, pass 1 adds P if it
    // crosses and then B, pass 2 finds nothing more. The result is A, P, B.
    std::size_t next_hit = 0, next_picture = 0;
    // The loop runs one step past the last shape, because pictures that follow all shapes carry
    // the number shaped.size() and would otherwise be lost.
    for (std::size_t i = 0; i <= shaped.size(); ++i) {
        for (; next_picture < pictures.size() && pictures[next_picture].first == i; ++next_picture)
            if (_entity_crosses(pictures[next_picture].second, xmin, ymin, xmax, ymax))
                out.push_back(pictures[next_picture].second);
        // A hit is recognised by being the same pointer as the candidate at this place. A shape
        // that was not hit leaves next_hit where it is, waiting for its own shape.
        if (i < shaped.size() && next_hit < hits.size() && hits[next_hit] == shaped[i]) out.push_back(hits[next_hit++]);
    }
    // Infinite lines matter to the crossing rule alone, as no window can enclose one. They come
    // after the boxed entities and need accept applied here, since each_boxed never showed them to
    // it.
    const Box area{xmin, ymin, xmax, ymax};
    for (const EntityPtr& e : _infinite_candidates()) {
        try {
            if (e && (!accept || accept(e)) && ray_hits_box(*e, area)) out.push_back(e);
        } catch (const std::exception& err) {
            log_line("select", std::string("an infinite line was skipped: ") + err.what());
        }
    }
    return out;
}

void MainWindow::_on_area_selected(double x1, double y1, double x2, double y2) {
    // Match properties takes its targets by rectangle on its own side.
    if (tool_mode != ToolMode::SELECT || !has_open_drawing()) return;
    DocumentContext* ctx = _ctx();
    // The direction of the drag picks the rule: from x = 10 to x = 4 is a crossing, from 4 to 10 a
    // window. A drag with equal x counts as a window.
    const bool crossing = x2 < x1;
    const PickFilter scope = _pick_layer_filter();
    std::vector<EntityPtr> found =
        _area_hits(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2), crossing,
                   [&scope](const EntityPtr& e) { return _in_pick_scope(e, scope); });
    // Expansion comes after the hit test, so members that group_expand adds are not tested against
    // the rectangle.
    found = groups().group_expand(found);
    std::vector<EntityPtr>& selected = ctx->selected_entities;
    // With Ctrl the new entities go behind the old ones and duplicates are left out. Without it
    // the selection is replaced, so a rectangle that takes nothing clears it.
    if (ctrl_at_press(*this)) {
        for (const EntityPtr& e : found)
            if (std::find(selected.begin(), selected.end(), e) == selected.end()) selected.push_back(e);
    } else {
        selected = found;
    }
    // Tests the resulting selection, not what the rectangle found: a Ctrl drag over empty space
    // keeps the earlier selection and goes on to show it.
    if (selected.empty()) {
        _clear_selection_visuals();
        status->showMessage(
            QStringLiteral("選択なし — クリックで単選択 / ドラッグで範囲選択 (右→左=交差 / 左→右=窓)"), 0);
        return;
    }
    _show_selection_visuals();
    status->showMessage(QStringLiteral("選択 (%1): %2個 — ドラッグで移動 / Delete: 削除 / Esc: 選択解除")
                            .arg(crossing ? QStringLiteral("交差") : QStringLiteral("窓"))
                            .arg(selected.size()),
                        0);
}

QMenu* MainWindow::_add_select_way_menu(QMenu* parent) {
    QMenu* sub = parent->addMenu(QStringLiteral("選び方"));
    for (const SelectWayLabel& way : select_way_labels()) {
        // The mode is copied so that the action's lambda holds its own value; the action is
        // triggered long after this loop has ended.
        const ToolMode mode = way.mode;
        connect(sub->addAction(QString::fromUtf8(way.label)), &QAction::triggered, this, [this, mode] { _activate_tool(mode); });
    }
    return sub;
}

QString MainWindow::_select_way_name(std::optional<ToolMode> tool) const {
    const ToolMode mode = tool.value_or(tool_mode);
    if (mode == ToolMode::SELECT_CHAIN) return CHAIN_NAME;
    if (const std::optional<SelectShape> shape = select_shape(mode)) return QString::fromUtf8(shape->label);
    return {};
}

// One click of the fence or polygon tools. It either finishes the shape, is refused as a repeat of
// the last point, or adds a point. Closing on the first point is tried before the repeat test, and
// a click that tries to finish never becomes a point itself.
void MainWindow::_select_shape_click(double wx, double wy) {
    const std::optional<SelectShape> shape = select_shape(tool_mode);
    if (!shape || !has_open_drawing()) return;
    const QString name = QString::fromUtf8(shape->label);
    const int need = shape->least_points;
    std::vector<dxf::Vec3>& points = _tool_points();
    // Ctrl on any one click is enough: the flag is set here and not taken back by later clicks
    // without Ctrl. _finish_select_way reads it to decide between adding and replacing.
    if (ctrl_at_press(*this)) progress._sel_add = true;
    const bool polygon = tool_mode != ToolMode::SELECT_FENCE;
    // A polygon closes when the click falls within the pick radius of its first point, but not
    // before three points stand; with fewer, a click there is treated like any other.
    if (polygon && points.size() >= 3 &&
        std::hypot(wx - points.front().x, wy - points.front().y) <= std::max(_world_pick_radius(), 1e-9)) {
        _select_shape_finish();
        return;
    }
    // A click within three pixels of the last point, such as the second half of a double click,
    // finishes the shape or is refused, so no zero-length side arises. At 0.5 units per pixel the
    // limit is 1.5 units.
    if (!points.empty() && std::hypot(wx - points.back().x, wy - points.back().y) <= std::max(3 * _world_px(), 1e-9)) {
        if (static_cast<int>(points.size()) >= need) {
            _select_shape_finish();
        } else {
            status->showMessage(
                QStringLiteral("[%1] 直前の点と同じ位置です — 次の点をクリック (%2 点から確定できます) | Esc: 中止")
                    .arg(name)
                    .arg(need),
                0);
        }
        return;
    }
    points.push_back({wx, wy, 0.0});
    // Anchors the canvas's ortho at the point just placed, so the anchor moves on with each new
    // point.
    viewport->set_ortho_anchor(dxf::Vec2{wx, wy});
    _select_shape_preview(wx, wy);
    const QString add = progress._sel_add ? QStringLiteral(" (選択に足す)") : QString();
    const int n = static_cast<int>(points.size());
    if (n < need) {
        status->showMessage(QStringLiteral("[%1]%2 %3 点 — 次の点をクリック (%4 点から確定できます) | Esc: 中止")
                                .arg(name, add)
                                .arg(n)
                                .arg(need),
                            0);
    } else {
        const QString close = polygon ? QStringLiteral("・1 点目をクリック") : QStringLiteral("・最後の点をもう一度クリック");
        status->showMessage(QStringLiteral("[%1]%2 %3 点 — 次の点をクリック / 確定: Enter・右クリック%4 | Esc: 中止")
                                .arg(name, add)
                                .arg(n)
                                .arg(close),
                            0);
    }
}

bool MainWindow::_select_shape_preview(double wx, double wy) {
    ToolPreview* preview = viewport->tool_preview();
    if (!preview || !select_shape(tool_mode)) return false;
    const std::vector<dxf::Vec3>& points = _tool_points();
    if (points.empty()) {
        // Clears just when something is drawn, and returns false to tell the caller that no shape
        // is being previewed.
        if (preview->item()) preview->clear();
        return false;
    }
    // The cursor is added as a provisional last vertex of a copy: two placed points and the cursor
    // give three vertices. The placed points themselves stay unchanged.
    std::vector<dxf::Vec2> line;
    line.reserve(points.size() + 1);
    for (const dxf::Vec3& p : points) line.emplace_back(p.x, p.y);
    line.emplace_back(wx, wy);
    if (tool_mode == ToolMode::SELECT_FENCE) preview->show_polyline(line);
    else preview->show_area({line}, QStringLiteral("select_polygon"));
    return true;
}

std::vector<EntityPtr> MainWindow::_select_shape_hits(ToolMode tool, const std::vector<dxf::Vec2>& points) {
    // Without points there are no bounds, and the answer is empty before any candidate is
    // gathered.
    const std::optional<Box> bounds = polygon_bbox(points);
    if (!bounds) return {};
    // The candidates are gathered three pixels beyond the bounds, while the shape tests use half a
    // pixel. The wider margin also gives a horizontal or vertical fence, whose bounds have no
    // height or width, an area to search.
    const double pad = 3 * _world_px();
    const double tol = 0.5 * _world_px();
    auto [candidates, boxes] =
        _select_candidates(bounds->xmin - pad, bounds->ymin - pad, bounds->xmax + pad, bounds->ymax + pad);
    std::vector<EntityPtr> hits;
    if (tool == ToolMode::SELECT_FENCE) hits = fence_hits(candidates, boxes, points, tol, pad);
    else if (tool == ToolMode::SELECT_WPOLY) hits = window_polygon_hits(candidates, boxes, points, tol);
    else hits = crossing_polygon_hits(candidates, boxes, points, tol);
    // A window polygon cannot enclose an infinite line, so it skips them. For a crossing polygon
    // the side from the last point back to the first counts too; a fence stays open.
    if (tool != ToolMode::SELECT_WPOLY) {
        const bool closed = tool == ToolMode::SELECT_CPOLY;
        for (const EntityPtr& e : _infinite_candidates())
            if (e && ray_hits_polyline(*e, points, closed)) hits.push_back(e);
    }
    // Filtering comes last so that one pass covers the boxed hits and the infinite lines together.
    const auto [visible, frozen] = _selection_scope();
    std::erase_if(hits, [&](const EntityPtr& e) { return !is_selectable(e, visible, frozen); });
    return hits;
}

// Returns false when the shape could not be finished. The placed points are then left alone and
// the tool stays active, so the user can go on clicking or cancel.
bool MainWindow::_select_shape_finish() {
    const std::optional<SelectShape> shape = select_shape(tool_mode);
    if (!shape) return false;
    const QString name = QString::fromUtf8(shape->label);
    const std::vector<dxf::Vec3>& placed = _tool_points();
    const int n = static_cast<int>(placed.size());
    if (n < shape->least_points) {
        status->showMessage(QStringLiteral("[%1] 確定するには %2 点以上が要ります (いま %3 点) — 次の点をクリック | Esc: 中止")
                                .arg(name)
                                .arg(shape->least_points)
                                .arg(n),
                            0);
        return false;
    }
    // The points are copied to 2D before the test, which also keeps them independent of the tool's
    // own list.
    std::vector<dxf::Vec2> points;
    for (const dxf::Vec3& p : placed) points.emplace_back(p.x, p.y);
    std::vector<EntityPtr> hits;
    try {
        hits = _select_shape_hits(tool_mode, points);
    } catch (const std::exception& e) {
        log_line("select", std::string("a fence or polygon could not be tested: ") + e.what());
        status->showMessage(QStringLiteral("[%1] 選べませんでした: %2 — 点を打ち直すか Esc で中止").arg(name, q(e.what())),
                            8000);
        return false;
    }
    _finish_select_way(hits, name);
    return true;
}

void MainWindow::_select_chain_click(double wx, double wy) {
    if (!has_open_drawing()) return;
    const PickCandidate found = _find_pick_candidate(wx, wy);
    const auto [visible, frozen] = _selection_scope();
    if (!found.hit() || !is_selectable(found.entity, visible, frozen)) {
        status->showMessage(QStringLiteral("[連続した線] 線・円弧・ポリラインの上をクリックしてください | Esc: 中止"), 0);
        return;
    }
    const EntityPtr start = found.entity;
    // A circle is let through although it is not a chain type: it has no ends to follow, but it
    // can still be the sole result.
    if (!is_chain_type(*start) && start->type_id() != ids::CIRCLE) {
        status->showMessage(QStringLiteral("[連続した線] %1 は、たどれません — 線・円弧・ポリラインをクリックしてください | Esc: 中止")
                                .arg(q(type_label(start->dxftype()))),
                            0);
        return;
    }
    // Set only after the click has landed on something usable, so a missed Ctrl click does not
    // turn the next plain click into an adding one.
    if (ctrl_at_press(*this)) progress._sel_add = true;
    const bool owned = scene().spatial_index_owner() == _ctx() && scene().spatial_index();
    const SpatialIndex* index = owned ? scene().spatial_index().get() : nullptr;
    const std::optional<double> diagonal = index ? index->geometry_diagonal() : std::nullopt;
    std::vector<EntityPtr> chain;
    try {
        const double tol = chain_tolerance(diagonal);
        // Decides the numbering for the whole trace. The fetch and the count given to the lookup
        // must both follow it, because a slot number and a place in the list are not
        // interchangeable.
        const bool empty = !index || index->entity_count() == 0;
        // The entities are numbered by the index's slots, or by their place
        // in the model space, which the lookup then reads without looking
        // each one up.
        const std::vector<EntityPtr> all = empty ? model_space(*this) : std::vector<EntityPtr>{};
        NumberedFetch fetch;
        // The fetch without an index ignores its rectangle and visits the whole list, so small
        // tiles would gain nothing; the index branch below replaces this value.
        double tile = 1e15;
        if (empty) {
            fetch = [&all](double, double, double, double, const NumberedVisit& visit) {
                for (std::size_t i = 0; i < all.size(); ++i) visit(static_cast<std::uint32_t>(i), all[i]);
            };
        } else {
            fetch = [index](double x0, double y0, double x1, double y1, const NumberedVisit& visit) {
                index->query_each(x0, y0, x1, y1, [&](std::uint32_t slot, const EntityPtr& e, const Box&) { visit(slot, e); });
            };
            // Tiles follow the index's own cells. Without a cell size, a diagonal of 512 gives
            // tiles of 2; an unknown diagonal counts as 1.
            tile = index->cell_size() > 0 ? index->cell_size() : diagonal.value_or(1.0) / 256.0;
        }
        // The fetch holds references and a bare pointer to locals and to the scene's index, so the
        // lookup must not outlive this block or an index rebuild. Its filter keeps hidden or
        // otherwise unselectable entities from serving as links in the chain.
        EndpointLookup lookup(fetch, empty ? all.size() : index->slot_count(), tile, tol,
                              [&visible, &frozen](const EntityPtr& e) {
                                  return is_chain_type(*e) && is_selectable(e, visible, frozen);
                              });
        chain = chain_select(start, lookup, tol);
    } catch (const std::exception& e) {
        log_line("select", std::string("a chain could not be traced: ") + e.what());
        status->showMessage(QStringLiteral("[連続した線] 選べませんでした: %1 | Esc: 中止").arg(q(e.what())), 8000);
        return;
    }
    // A start without free ends has nothing to follow, and the note tells the user why a single
    // figure was selected.
    const QString note = chain_ends(start.get()) ? QString() : QStringLiteral("閉じた図形なので、その図形だけ");
    _finish_select_way(chain, CHAIN_NAME, note);
}

// The common end of the fence, polygon and chain ways: back to SELECT, then the selection is set
// together with its message. An empty result without adding clears the selection and says that
// nothing matched.
void MainWindow::_finish_select_way(const std::vector<EntityPtr>& found, const QString& name, const QString& note) {
    // Read before _set_tool, so the choice between adding and replacing does not depend on what
    // the tool switch does to progress.
    const bool add = progress._sel_add;
    // Runs before the selection is copied below, so dead entities are not carried over into the
    // combined result or counted in its message.
    _prune_dead_selection();
    _set_tool(ToolMode::SELECT);
    const std::vector<EntityPtr> widened = groups().group_expand(found);
    DocumentContext* ctx = _ctx();
    std::vector<EntityPtr> result;
    QString message;
    if (add && ctx) {
        result = ctx->selected_entities;
        std::unordered_set<const dxf::Entity*> have;
        // Seeding the set with the old selection lets one insert catch both entities already
        // selected and repeats within the new ones. With 5 selected and 3 found, 1 of them known,
        // 2 are added and the message reports 7.
        for (const EntityPtr& e : result) have.insert(e.get());
        std::size_t added = 0;
        for (const EntityPtr& e : widened)
            if (have.insert(e.get()).second) {
                result.push_back(e);
                ++added;
            }
        message = QStringLiteral("%1: %2 個を足しました — 選択中 %3 個").arg(name, grouped_count(added), grouped_count(result.size()));
    } else {
        result = widened;
        message = result.empty() ? QStringLiteral("%1: 当てはまる図形はありません").arg(name)
                                 : QStringLiteral("%1: %2 個を選びました").arg(name, grouped_count(result.size()));
    }
    if (!note.isEmpty()) message += QStringLiteral(" (%1)").arg(note);
    _set_selection(result, message + WAY_TAIL);
}

// With no point placed the click is passed on to the other right-click takers. Once a point stands
// it is used up even if the shape still has too few, so the message about missing points is not
// followed by another tool's reaction.
bool MainWindow::_select_way_right_pick(double wx, double wy) {
    Q_UNUSED(wx);
    Q_UNUSED(wy);
    if (!has_open_drawing() || !select_shape(tool_mode) || _tool_points().empty()) return false;
    _select_shape_finish();
    return true;
}

} // namespace pelmio
