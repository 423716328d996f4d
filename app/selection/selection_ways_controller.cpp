// The ways of selecting many entities at once: the SELECT tool's rubber band
// under the window and crossing rules, and what the fence, polygon window,
// polygon crossing and chain tools take. The geometry is decided by the
// selection-geometry module; this side gathers candidates and filters them by
// what the user can reach.
#include <QMenu>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "app/menus/context_menu.h"
#include "app/modify/match_prop_tool.h"
#include "app/groups/groups_controller.h"
#include "app/host/document_access.h"
#include "app/host/pick_access.h"
#include "app/host/scene_access.h"
#include "app/host/selection_access.h"
#include "app/host/status_sink.h"
#include "app/host/tool_switch.h"
#include "app/tools/tool.h"
#include "app/selection/selection_ways_controller.h"
#include "app/command_table/command_table.h"
#include "app/support/qt_text.h"
#include "app/selection/select_support.h"
#include "app/selection/object_gesture.h"
#include "core/base/log.h"
#include "dxf/model/type_ids.h"
#include "modules/state/image_attach/image_attach.h"
#include "modules/geom/pick_geom/extents.h"
#include "modules/geom/pick_geom/pick.h"
#include "modules/geom/select_filter/select_filter.h"
#include "modules/geom/select_geom/select_geom.h"

namespace pelmio {
namespace {

namespace ids = dxf::type_ids;

const QString CHAIN_NAME = QStringLiteral("連続した線");

bool is_image(const dxf::Entity& e) { return e.type_id() == ids::IMAGE; }

bool ctrl_at_press(const CadViewport& canvas) { return canvas.click_modifiers().testFlag(Qt::ControlModifier); }

/// The index of the active document, or null while it holds nothing (or belongs to another tab).
const SpatialIndex* live_index(const SceneAccess& scene, const DocumentAccess& documents) {
    // Null sends the callers to a walk over the model space. An index owned by another context is
    // refused because its entities belong to a different drawing.
    if (scene.spatial_index_owner() != documents.context() || !scene.spatial_index()) return nullptr;
    return scene.spatial_index()->entity_count() > 0 ? scene.spatial_index().get() : nullptr;
}

std::vector<EntityPtr> model_space(const DocumentAccess& documents) {
    std::vector<EntityPtr> out;
    const dxf::Document* doc = documents.document();
    if (!doc) return out;
    try {
        for (const EntityPtr& e : doc->modelspace()) out.push_back(e);
    } catch (const std::exception& e) {
        log_line("select", std::string("the model space could not be read: ") + e.what());
        // A partial list is thrown away, so callers see an empty drawing instead of an arbitrary
        // part of it.
        out.clear();
    }
    return out;
}

/// Visits the entities whose box meets the rectangle, with that box (the
/// index's box first), in the index's order.
template <class Visit>
void each_boxed(const SceneAccess& scene, const DocumentAccess& documents, double xmin, double ymin, double xmax,
                double ymax,
                const std::function<bool(const EntityPtr&)>& accept, Visit&& visit) {
    // The candidate's box, none when it is left out.
    const auto boxed = [&](const EntityPtr& e, const Box* filed) -> std::optional<Box> {
        // Guards each candidate separately, so one broken entity is logged and left out while the
        // rest are still visited. Infinite lines are dropped here because they have no box;
        // area_hits and select_shape_hits add them through infinite_candidates.
        try {
            if (!e || is_infinite_line(*e)) return std::nullopt;
            if (accept && !accept(e)) return std::nullopt;
            const std::optional<Box> box = filed ? std::optional<Box>(*filed) : entity_box(*e);
            // A filed box comes from an index query over this very rectangle, so it is returned
            // without another test. A box computed here has not been compared with anything yet
            // and needs the overlap test below, where touching edges count as meeting.
            if (!box || filed) return box;
            if (box->xmax < xmin || box->xmin > xmax || box->ymax < ymin || box->ymin > ymax) return std::nullopt;
            return box;
        } catch (const std::exception& err) {
            log_line("select", std::string("a candidate was skipped: ") + err.what());
            return std::nullopt;
        }
    };
    const auto take = [&](const EntityPtr& e, const Box* filed) {
        // The visitor runs outside the try block above, so an exception thrown by it is not
        // swallowed as a skipped candidate but reaches the caller.
        if (const std::optional<Box> box = boxed(e, filed)) visit(e, *box);
    };
    if (const SpatialIndex* index = live_index(scene, documents)) {
        // The index hands each candidate over with its filed box, in place.
        index->query_each(xmin, ymin, xmax, ymax,
                          [&](std::uint32_t, const EntityPtr& e, const Box& box) { take(e, &box); });
        return;
    }
    // Without a usable index every entity's box is computed and tested, which gives the same kind
    // of result at the cost of a full walk.
    for (const EntityPtr& e : model_space(documents)) take(e, nullptr);
}

/// The entities whose box meets the rectangle, with that box.
void gather_boxed(const SceneAccess& scene, const DocumentAccess& documents, double xmin, double ymin, double xmax,
                  double ymax,
                  const std::function<bool(const EntityPtr&)>& accept, std::vector<EntityPtr>& entities,
                  std::vector<Box>& boxes) {
    each_boxed(scene, documents, xmin, ymin, xmax, ymax, accept, [&](const EntityPtr& e, const Box& box) {
        // The two lists are filled in step: boxes[i] belongs to entities[i], as the polygon and
        // fence tests expect.
        entities.push_back(e);
        boxes.push_back(box);
    });
}

/// A test of an entity's box; false without an entity or a box, or when
/// the test fails on a broken entity (logged).
template <class Test>
bool test_box(const EntityPtr& entity, Test&& test) {
    if (!entity) return false;
    try {
        const std::optional<Box> box = entity_box(*entity);
        return box && test(*box);
    } catch (const std::exception& e) {
        log_line("select", std::string("the box of an entity could not be tested: ") + e.what());
        return false;
    }
}

} // namespace

SelectionWaysController::SelectionWaysController(DocumentAccess& documents, SelectionAccess& selection,
                                                 ToolSwitch& tools, SceneAccess& scene, PickAccess& picking,
                                                 StatusSink& status, ToolRegistry& tool_registry,
                                                 GroupsController& groups, DrawingAidsController& drawing_aids,
                                                 TempHideController& temp_hide, WindowCalls calls)
    : documents_(documents),
      selection_(selection),
      tools_(tools),
      scene_(scene),
      picking_(picking),
      status_(status),
      tool_registry_(tool_registry),
      groups_(groups),
      drawing_aids_(drawing_aids),
      temp_hide_(temp_hide),
      calls_(std::move(calls)) {}

SelectionWaysController::~SelectionWaysController() = default;

void SelectionWaysController::register_commands(CommandTable& table) {
    table.add_fill(CommandId::add_select_way_menu, [this](QMenu* menu) { add_select_way_menu(menu); });
}

void SelectionWaysController::connect_canvas() {
    // The viewport is the context object of these connections, so they end with it. The lambdas
    // capture this controller, which must therefore stay alive as long as the viewport can emit or
    // call the hook.
    CadViewport* viewport = &scene_.canvas();
    QObject::connect(viewport, &CadViewport::area_selected, viewport,
                     [this](double x1, double y1, double x2, double y2) { on_area_selected(x1, y1, x2, y2); });
    QObject::connect(viewport, &CadViewport::hit_test_selection, viewport,
                     [this](double x, double y, std::vector<bool>* result) { on_hit_test_selection(x, y, result); });
    QObject::connect(viewport, &CadViewport::drag_move_finished, viewport,
                     [this](double x1, double y1, double x2, double y2) { on_drag_move_finished(x1, y1, x2, y2); });
    // Asked in the reverse order of installing: the selection ways, then lengthen, then offset.
    viewport->right_pick_hook = [this](double x, double y) {
        // The tool is looked up at each right click, so the hook follows tool changes without
        // being installed again. False means that no tool took the click.
        Tool* tool = tool_registry_.find(tools_.tool_mode());
        return tool && documents_.document() && tool->right_pick({x, y});
    };
    calls_.chain_right_pick([this](double, double) { return select_way_right_pick(); });
    object_gesture_ =
        std::make_unique<WindowObjectGesture>(scene_.canvas(), documents_, selection_, tools_, calls_.gesture);
    // The canvas gets a plain pointer; the controller keeps ownership through object_gesture_.
    viewport->object_gesture = object_gesture_.get();
}

double SelectionWaysController::world_px() const {
    const CadViewport* viewport = &scene_.canvas();
    if (!viewport) return 0.0;
    // Measures drawing units per pixel over 100 pixels and divides, which evens out rounding: if
    // they span 25 units, the result is 0.25. A span that is not finite gives 0, so callers that
    // need a positive tolerance must set their own floor.
    const double d = std::abs(viewport->mapToScene(QPoint(100, 0)).x() - viewport->mapToScene(QPoint(0, 0)).x()) / 100.0;
    return std::isfinite(d) ? d : 0.0;
}

std::vector<EntityPtr> SelectionWaysController::infinite_candidates() {
    const bool owned = scene_.spatial_index_owner() == documents_.context() && scene_.spatial_index();
    // An index counts as filled when it has boxed entities or infinite ones. Testing entity_count
    // alone, as live_index does, would send a drawing whose index lists nothing but infinite lines
    // through the model space each time.
    if (owned && (scene_.spatial_index()->entity_count() > 0 || !scene_.spatial_index()->infinite_entities().empty()))
        return scene_.spatial_index()->infinite_entities();
    std::vector<EntityPtr> out;
    for (const EntityPtr& e : model_space(documents_))
        if (e && is_infinite_line(*e)) out.push_back(e);
    return out;
}

std::pair<std::vector<EntityPtr>, std::vector<Box>> SelectionWaysController::select_candidates(double xmin, double ymin,
                                                                                   double xmax, double ymax) {
    std::pair<std::vector<EntityPtr>, std::vector<Box>> out;
    // The empty filter accepts everything, so the caller has to remove entities the user cannot
    // reach, as select_shape_hits does at its end.
    gather_boxed(scene_, documents_, xmin, ymin, xmax, ymax, {}, out.first, out.second);
    return out;
}

bool SelectionWaysController::entity_fully_contained(const EntityPtr& entity, double x1, double y1, double x2, double y2) const {
    // The corners may come in any order. Edges that coincide count as inside, so a box from 0 to
    // 10 is contained in a rectangle from 0 to 10. A picture on a locked layer is refused even
    // when it fits.
    return test_box(entity, [&](const Box& b) {
        if (is_image(*entity) && is_on_locked_layer(*entity)) return false;
        return std::min(x1, x2) <= b.xmin && b.xmax <= std::max(x1, x2) && std::min(y1, y2) <= b.ymin &&
               b.ymax <= std::max(y1, y2);
    });
}

bool SelectionWaysController::entity_crosses(const EntityPtr& entity, double x1, double y1, double x2, double y2) const {
    // For anything but a picture, overlapping boxes are enough here. That is coarser than the
    // shape test in area_hits, which sends just the pictures of a crossing through this method.
    return test_box(entity, [&](const Box& b) {
        const double xmin = std::min(x1, x2), xmax = std::max(x1, x2), ymin = std::min(y1, y2), ymax = std::max(y1, y2);
        if (b.xmax < xmin || b.xmin > xmax || b.ymax < ymin || b.ymin > ymax) return false;
        if (!is_image(*entity)) return true;
        if (is_on_locked_layer(*entity)) return false;
        // A rectangle drawn wholly over a picture does not take the picture.
        return !(point_in_image(*entity, xmin, ymin) && point_in_image(*entity, xmax, ymin) &&
                 point_in_image(*entity, xmax, ymax) && point_in_image(*entity, xmin, ymax));
    });
}

std::vector<EntityPtr> SelectionWaysController::area_hits(double xmin, double ymin, double xmax, double ymax, bool crossing,
                                              const std::function<bool(const EntityPtr&)>& accept) {
    // Expects ordered corners, xmin <= xmax and ymin <= ymax; on_area_selected sorts them before
    // the call. A window takes no infinite lines, since none can fit inside a rectangle.
    std::vector<EntityPtr> out;
    if (!crossing) {
        // The boxes alone decide a window: each candidate is judged as the
        // index hands it over, with no lists of candidates in between.
        each_boxed(scene_, documents_, xmin, ymin, xmax, ymax, accept, [&](const EntityPtr& e, const Box& b) {
            // Pictures take the longer way because of the locked-layer rule. For the rest the box
            // already at hand is compared directly, which saves computing it again.
            const bool in = is_image(*e) ? entity_fully_contained(e, xmin, ymin, xmax, ymax)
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
    // With candidates A, picture P and B, shaped becomes [A, B] and P is stored with 1, meaning
    // that it stands after one shaped candidate.
    std::vector<std::pair<std::size_t, EntityPtr>> pictures;
    each_boxed(scene_, documents_, xmin, ymin, xmax, ymax, accept, [&](const EntityPtr& e, const Box& b) {
        if (is_image(*e)) {
            pictures.emplace_back(shaped.size(), e);
            return;
        }
        shaped.push_back(e);
        shaped_boxes.push_back(b);
    });
    // Half a pixel of tolerance, with a floor so that it stays positive when world_px gives 0.
    const double tol = std::max(0.5 * world_px(), 1e-9);
    const std::vector<Vec2> rect{{xmin, ymin}, {xmax, ymin}, {xmax, ymax}, {xmin, ymax}};
    // The hits come in the order of the shaped candidates, so one pass merges them back in place.
    const std::vector<EntityPtr> hits = crossing_polygon_hits(shaped, shaped_boxes, rect, tol);
    std::size_t next_hit = 0, next_picture = 0;
    // Runs one step past the last shaped candidate, so pictures that follow it are handled too.
    // For A, P, B with B as the sole hit: step 0 adds nothing, step 1 tests P and then adds B. The
    // merge waits for hits[next_hit], so a hit list in another order would lose entries.
    for (std::size_t i = 0; i <= shaped.size(); ++i) {
        for (; next_picture < pictures.size() && pictures[next_picture].first == i; ++next_picture)
            if (entity_crosses(pictures[next_picture].second, xmin, ymin, xmax, ymax))
                out.push_back(pictures[next_picture].second);
        if (i < shaped.size() && next_hit < hits.size() && hits[next_hit] == shaped[i]) out.push_back(hits[next_hit++]);
    }
    const Box area{xmin, ymin, xmax, ymax};
    // Infinite lines were left out of the candidates and are tested against the rectangle itself.
    // They come after everything else in the result, and each has its own guard, so a broken one
    // does not cost the others.
    for (const EntityPtr& e : infinite_candidates()) {
        try {
            if (e && (!accept || accept(e)) && ray_hits_box(*e, area)) out.push_back(e);
        } catch (const std::exception& err) {
            log_line("select", std::string("an infinite line was skipped: ") + err.what());
        }
    }
    return out;
}

void SelectionWaysController::on_area_selected(double x1, double y1, double x2, double y2) {
    // Match properties takes its targets by rectangle on its own side.
    if (tools_.tool_mode() == ToolMode::MATCH_PROP) {
        if (auto* match = dynamic_cast<MatchPropTool*>(tool_registry_.find(ToolMode::MATCH_PROP)))
            match->area(x1, y1, x2, y2);
        return;
    }
    if (tools_.tool_mode() != ToolMode::SELECT || !documents_.document()) return;
    DocumentContext* ctx = documents_.context();
    // The drag direction picks the rule: from x = 50 to x = 10 is a crossing, from 10 to 50 a
    // window. Equal x values count as a window. This must be read from the raw corners, before
    // they are sorted for area_hits.
    const bool crossing = x2 < x1;
    const PickFilter scope = picking_.pick_layer_filter();
    std::vector<EntityPtr> found =
        area_hits(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2), crossing,
                   [&scope](const EntityPtr& e) { return in_pick_scope(e, scope); });
    // Runs on the filtered hits, so entities it brings in are not tested here against the
    // rectangle or the pick scope.
    found = groups_.group_expand(found);
    // A reference into the context, so the changes below act on the document's selection directly.
    std::vector<EntityPtr>& selected = ctx->selected_entities;
    if (ctrl_at_press(scene_.canvas())) {
        // Each entity is looked for in the growing list, so neither an earlier selection nor a
        // repeat within the found ones is added twice.
        for (const EntityPtr& e : found)
            if (std::find(selected.begin(), selected.end(), e) == selected.end()) selected.push_back(e);
    } else {
        selected = found;
    }
    // Tests the resulting selection, not what was found: a Ctrl drag over empty space keeps the
    // earlier selection and reports its size. The count shown is likewise the total, so 3 kept and
    // 2 added read as 5.
    if (selected.empty()) {
        selection_.clear_selection_visuals();
        status_.show_status(
            QStringLiteral("選択なし — クリックで単選択 / ドラッグで範囲選択 (右→左=交差 / 左→右=窓)"), 0);
        return;
    }
    selection_.show_selection_visuals();
    status_.show_status(QStringLiteral("選択 (%1): %2個 — ドラッグで移動 / Delete: 削除 / Esc: 選択解除")
                            .arg(crossing ? QStringLiteral("交差") : QStringLiteral("窓"))
                            .arg(selected.size()),
                        0);
}

QMenu* SelectionWaysController::add_select_way_menu(QMenu* parent) {
    QMenu* sub = parent->addMenu(QStringLiteral("選び方"));
    for (const SelectWayLabel& way : select_way_labels()) {
        // Copied for each entry, because the lambda runs long after the loop has ended.
        const ToolMode mode = way.mode;
        QObject::connect(sub->addAction(QString::fromUtf8(way.label)), &QAction::triggered, sub,
                         [this, mode] { tools_.activate_tool(mode); });
    }
    return sub;
}

QString SelectionWaysController::select_way_name(std::optional<ToolMode> tool) const {
    const ToolMode mode = tool.value_or(tools_.tool_mode());
    // The chain way is no shape and has no entry in select_shape, so it is named separately. An
    // empty result means that the mode is neither.
    if (mode == ToolMode::SELECT_CHAIN) return CHAIN_NAME;
    if (const std::optional<SelectShape> shape = select_shape(mode)) return QString::fromUtf8(shape->label);
    return {};
}

void SelectionWaysController::cancel_select_way() {
    // Read before the switch; afterwards the active mode would be SELECT and the message would
    // name the wrong tool.
    const QString name = tool_display_name(tools_.tool_mode());
    tools_.set_tool(ToolMode::SELECT);
    scene_.canvas()._otrack_clear();
    status_.show_status(QStringLiteral("%1を中止しました — いまの選択はそのままです").arg(name), 4000);
}

std::vector<EntityPtr> SelectionWaysController::select_shape_hits(ToolMode tool, const std::vector<dxf::Vec2>& points) {
    const std::optional<Box> bounds = polygon_bbox(points);
    if (!bounds) return {};
    // The query reaches three pixels beyond the shape so that near misses are still offered, while
    // the tests work with half a pixel. At 0.2 units per pixel the pad is 0.6 and the tolerance
    // 0.1.
    const double pad = 3 * world_px();
    const double tol = 0.5 * world_px();
    auto [candidates, boxes] =
        select_candidates(bounds->xmin - pad, bounds->ymin - pad, bounds->xmax + pad, bounds->ymax + pad);
    std::vector<EntityPtr> hits;
    if (tool == ToolMode::SELECT_FENCE) hits = fence_hits(candidates, boxes, points, tol, pad);
    else if (tool == ToolMode::SELECT_WPOLY) hits = window_polygon_hits(candidates, boxes, points, tol);
    else hits = crossing_polygon_hits(candidates, boxes, points, tol);
    // A bounded polygon cannot contain an infinite line, so the window way skips them. For a
    // crossing polygon testing the edges is enough, since such a line cannot lie wholly inside;
    // `closed` adds the edge from the last point back to the first.
    if (tool != ToolMode::SELECT_WPOLY) {
        const bool closed = tool == ToolMode::SELECT_CPOLY;
        for (const EntityPtr& e : infinite_candidates())
            if (e && ray_hits_polyline(*e, points, closed)) hits.push_back(e);
    }
    const auto [visible, frozen] = picking_.selection_scope();
    // Filtering comes last, so it covers the infinite lines as well as the boxed candidates, none
    // of which has been checked for reach before.
    std::erase_if(hits, [&](const EntityPtr& e) { return !is_selectable(e, visible, frozen); });
    return hits;
}

std::vector<EntityPtr> SelectionWaysController::chain_from(const EntityPtr& start) {
    const auto [visible, frozen] = picking_.selection_scope();
    const bool owned = scene_.spatial_index_owner() == documents_.context() && scene_.spatial_index();
    const SpatialIndex* index = owned ? scene_.spatial_index().get() : nullptr;
    // The tolerance follows the size of the drawing when the index knows it; without an index
    // chain_tolerance gets no diagonal.
    const std::optional<double> diagonal = index ? index->geometry_diagonal() : std::nullopt;
    const double tol = chain_tolerance(diagonal);
    const bool empty = !index || index->entity_count() == 0;
    // The entities are numbered by the index's slots, or by their place
    // in the model space, which the lookup then reads without looking
    // each one up.
    const std::vector<EntityPtr> all = empty ? model_space(documents_) : std::vector<EntityPtr>{};
    NumberedFetch fetch;
    double tile = 1e15;
    if (empty) {
        // Ignores the requested rectangle and hands over the whole model space, numbered by place.
        // The huge tile set above goes with this, as smaller tiles would not narrow what is
        // returned.
        fetch = [&all](double, double, double, double, const NumberedVisit& visit) {
            for (std::size_t i = 0; i < all.size(); ++i) visit(static_cast<std::uint32_t>(i), all[i]);
        };
    } else {
        fetch = [index](double x0, double y0, double x1, double y1, const NumberedVisit& visit) {
            index->query_each(x0, y0, x1, y1, [&](std::uint32_t slot, const EntityPtr& e, const Box&) { visit(slot, e); });
        };
        // If the index has no cell size, the drawing's diagonal is split into 256 parts: a
        // diagonal of 512 gives tiles of 2 units, and an unknown one counts as 1.
        tile = index->cell_size() > 0 ? index->cell_size() : diagonal.value_or(1.0) / 256.0;
    }
    // The count has to match the numbering the fetch uses: places in the list for the fallback,
    // slots for the index. Entities of other types or out of reach are filtered here, so the chain
    // does not continue through them.
    EndpointLookup lookup(fetch, empty ? all.size() : index->slot_count(), tile, tol,
                          [&visible, &frozen](const EntityPtr& e) {
                              return is_chain_type(*e) && is_selectable(e, visible, frozen);
                          });
    return chain_select(start, lookup, tol);
}

bool SelectionWaysController::select_way_right_pick() {
    // Only the fence and polygon tools are finished by a right click; the chain tool does its work
    // in a single press.
    if (!documents_.document() || !select_shape(tools_.tool_mode())) return false;
    Tool* tool = tool_registry_.find(tools_.tool_mode());
    // finish() returns true once a point is placed, even if the shape is still too short, so the
    // click counts as handled. With no point placed it returns false and the click stays free for
    // other handlers.
    return tool && tool->finish();
}

} // namespace pelmio
