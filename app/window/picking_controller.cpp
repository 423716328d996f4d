// Click picking on the canvas: the pick threshold, the nearest entity under
// a click, and what a pick does to the selection (Ctrl adds or removes, group
// mates come along). Also the pick scope of the window: the one filter through
// which picking, selecting and snapping leave out what the user cannot see
// (layers off in the panel, frozen layers and the entities hidden for the moment).
#include "app/window/picking_controller.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

#include "app/canvas/cad_viewport.h"
#include "app/host/document_access.h"
#include "app/host/scene_access.h"
#include "app/host/selection_access.h"
#include "app/host/status_sink.h"
#include "app/support/qt_text.h"
#include "modules/geom/select_filter/select_filter.h"
#include "modules/state/layer_visibility/pick_scope.h"
#include "modules/geom/spatial_index/spatial_index.h"
#include "core/base/log.h"
#include "core/history/entity_refs.h"
#include "core/base/type_names.h"
#include "dxf/model/type_ids.h"

namespace pelmio {
namespace {


/// The layer an entity is on, "0" when it has none or it cannot be read.
std::string layer_of(const dxf::Entity& e) {
    // The name only feeds the status text in apply_pick, which by then has already changed the
    // selection. A throw from here would skip the redraw of the selection visuals, so a failure is
    // logged and "0" stands in.
    try {
        const std::string_view layer = e.layer();
        return layer.empty() ? std::string("0") : std::string(layer);
    } catch (const std::exception& err) {
        log_line("pick", std::string("the layer of an entity could not be read: ") + err.what());
        return "0";
    }
}

/// The layers drawn on screen and the entities hidden for the moment: the
/// one rule by which a pick leaves out what the user cannot see.
struct PickScope {
    PickFilter visible;
    std::set<std::string> frozen;

    bool in_scope(const dxf::Entity& e) const { return in_pick_scope(e, visible); }
};

PickScope pick_scope(const PickingController& picking) {
    auto [visible, frozen] = picking.selection_scope();
    return PickScope{std::move(visible), std::move(frozen)};
}

QString kind_name(const dxf::EntityPtr& e) {
    return q(entity_kind_name(e));
}

bool ctrl_held(const CadViewport& canvas) { return canvas.click_modifiers().testFlag(Qt::ControlModifier); }

} // namespace

// The four hosts are held by reference and must outlive this controller. The calls are only stored
// here, none is run, since the parts behind them do not exist yet.
PickingController::PickingController(DocumentAccess& documents, SelectionAccess& selection, SceneAccess& scene,
                                     StatusSink& status, Calls calls)
    : documents_(documents), selection_(selection), scene_(scene), status_(status), calls_(std::move(calls)) {}

double PickingController::world_pick_radius() const {
    const CadViewport& canvas = scene_.canvas();
    const double pixels = 2.0 * CadViewport::SNAP_RADIUS;
    // Maps two points of the same pixel row and takes the distance between them, so the scroll
    // position cancels out. If the threshold is 20 pixels and the view shows 4 pixels per unit,
    // the result is 5 units.
    const double r = std::abs(canvas.mapToScene(QPoint(static_cast<int>(pixels), 0)).x() -
                              canvas.mapToScene(QPoint(0, 0)).x());
    // With a radius of 0 the strict comparison in apply_pick accepts no distance, so an unusable
    // view picks nothing instead of everything.
    return std::isfinite(r) ? r : 0.0;
}

PickCandidate PickingController::find_pick_candidate(double wx, double wy, std::vector<MeasuredPick>* collect) {
    return find_candidate(wx, wy, collect, false);
}

PickCandidate PickingController::find_text_candidate(double wx, double wy) {
    return find_candidate(wx, wy, nullptr, true);
}

PickCandidate PickingController::find_candidate(double wx, double wy, std::vector<MeasuredPick>* collect,
                                                bool texts_only) {
    const dxf::Document* doc = documents_.document();
    // Paper space shows no model-space entity where the click is.
    if (!doc || documents_.in_paperspace()) return {};
    const double threshold = world_pick_radius();
    // Taken once per search, so that every candidate is judged by the same filter and the layer
    // panel is not asked again for each entity.
    const PickScope scope = pick_scope(*this);
    // An index built for another document stands for nothing here.
    const SpatialIndex* index =
        scene_.spatial_index_owner() == documents_.context() ? scene_.spatial_index().get() : nullptr;
    return pelmio::find_pick_candidate(
        index, *doc, wx, wy, threshold,
        [&scope, texts_only](const dxf::Entity& e) {
            // The type is tested inside the search filter, not on its result: a test afterwards
            // would see only the single nearest entity and lose a text lying just behind it.
            if (texts_only) {
                const auto type = e.type_id();
                if (type != dxf::type_ids::TEXT && type != dxf::type_ids::MTEXT) return false;
            }
            return scope.in_scope(e);
        },
        collect);
}

void PickingController::apply_pick(const dxf::EntityPtr& best, double best_distance, double threshold, double wx,
                                   double wy) {
    DocumentContext* ctx = documents_.context();
    if (!ctx) return;
    const bool ctrl = ctrl_held(scene_.canvas());
    // A reference into the context: every change below edits the document's own selection, so the
    // visuals must be refreshed before returning.
    std::vector<EntityPtr>& selected = ctx->selected_entities;
    const auto is_selected = [&](const EntityPtr& e) {
        return std::find(selected.begin(), selected.end(), e) != selected.end();
    };
    // A pick needs an entity strictly nearer than the threshold: with a threshold of 5, a distance
    // of 4.9 picks and 5.0 misses. Written as a negation, so that a NaN distance counts as a miss
    // too.
    if (!(best && best_distance < threshold)) {
        // A Ctrl click that misses keeps the selection, so one slip does not lose what was
        // gathered click by click.
        if (ctrl) return;
        selected.clear();
        selection_.clear_selection_visuals();
        if (ClickIndicator* mark = scene_.canvas().click_indicator()) mark->show_at(wx, wy);
        status_.show_status(
            QStringLiteral("選択なし — 図形をクリックで選択 / 左ドラッグで移動 / 右ドラッグで複製 / 右クリックで詳細"), 0);
        return;
    }
    const std::vector<EntityPtr> group = calls_.with_group_mates({best});
    QString message;
    if (ctrl && is_selected(best)) {
        // Ctrl on a selected entity takes its whole group out, matched by pointer. With A, B and C
        // selected and A grouped with B, a Ctrl click on A leaves C and reports 1 remaining.
        std::erase_if(selected, [&](const EntityPtr& e) { return std::find(group.begin(), group.end(), e) != group.end(); });
        message = selected.empty() ? QStringLiteral("選択なし")
                                   : QStringLiteral("選択解除 — 残り%1個選択中").arg(selected.size());
    } else if (ctrl) {
        // The test runs again after each push, so mates already selected, or listed twice in the
        // group, are not added a second time.
        for (const EntityPtr& e : group)
            if (!is_selected(e)) selected.push_back(e);
        message = QStringLiteral("選択追加 — %1個選択中").arg(selected.size());
    } else {
        selected = group;
        // The clicked entity must be in the selection even if the group lookup left it out. This
        // also keeps the vector non-empty, without which the unsigned size() - 1 below would wrap
        // around. A group of three reports 2 mates.
        if (std::find(selected.begin(), selected.end(), best) == selected.end()) selected.insert(selected.begin(), best);
        const std::size_t mates = selected.size() - 1;
        message = QStringLiteral("選択: %1 (レイヤ: %2)%3 — 右クリックで編集メニュー / Delete: 削除 / Ctrl+Z: 戻す")
                      .arg(kind_name(best), q(layer_of(*best)),
                           mates > 0 ? QStringLiteral(" + グループの仲間 %1 個").arg(mates) : QString());
    }
    selection_.show_selection_visuals();
    status_.show_status(message, 0);
}

dxf::EntityPtr PickingController::entity_at(double wx, double wy) {
    const PickCandidate found = find_pick_candidate(wx, wy);
    return found.hit() ? found.entity : nullptr;
}

void PickingController::pick_entity(double wx, double wy) {
    if (!documents_.document()) return;
    const PickCandidate found = find_pick_candidate(wx, wy);
    // The threshold comes from the search result instead of being measured again, so that search
    // and decision use the same distance.
    apply_pick(found.entity, found.distance, found.threshold, wx, wy);
}

PickFilter PickingController::pick_layers_only() const {
    if (!documents_.document()) return {};
    return PickFilter(calls_.shown_layers());
}

PickFilter PickingController::with_temp_hidden(const PickFilter& layers) const {
    return pelmio::with_hidden_handles(layers, calls_.temp_hidden(), documents_.document());
}

// Shown layers first, then the hidden entities on top. The snap filter, drop_hidden_from_selection
// and selection_scope all start from this result, so a change here reaches each of them.
PickFilter PickingController::pick_layer_filter() const { return with_temp_hidden(pick_layers_only()); }

PickFilter PickingController::snap_layer_filter() const { return snap_filter_of(pick_layer_filter(), documents_.document()); }

std::optional<dxf::Vec2> PickingController::snap_from_point() const {
    const DocumentContext* ctx = documents_.context();
    if (!ctx || ctx->tool_points.empty()) return std::nullopt;
    const dxf::Vec3& last = ctx->tool_points.back();
    // A point with a NaN or infinite coordinate counts as no origin; z is not looked at, as only x
    // and y are returned.
    if (!std::isfinite(last.x) || !std::isfinite(last.y)) return std::nullopt;
    return dxf::Vec2{last.x, last.y};
}

void PickingController::drop_hidden_from_selection() {
    DocumentContext* ctx = documents_.context();
    if (!ctx || ctx->selected_entities.empty()) return;
    try {
        const PickFilter scope = pick_layer_filter();
        // A filter without a value lets everything through, so there is nothing to take out.
        if (!scope) return;
        // The survivors are gathered aside and swapped in at the end: if a test throws halfway,
        // the selection is still whole.
        std::vector<EntityPtr> kept;
        kept.reserve(ctx->selected_entities.size());
        for (const EntityPtr& e : ctx->selected_entities)
            if (still_in_drawing(e) && in_pick_scope(e, scope)) kept.push_back(e);
        // Counted before the swap, after which `kept` holds the old list. With 5 selected and 3
        // kept, the message tells of 2 dropped and 3 left.
        const std::size_t dropped = ctx->selected_entities.size() - kept.size();
        // Nothing dropped means no redraw and no message, so the status bar keeps its text.
        if (dropped == 0) return;
        ctx->selected_entities.swap(kept);
        if (ctx->selected_entities.empty()) selection_.clear_selection_visuals();
        else selection_.show_selection_visuals();
        status_.show_status(QStringLiteral("非表示にしたレイヤの図形 %1 個を選択から外しました (残り %2 個)")
                                        .arg(dropped)
                                        .arg(ctx->selected_entities.size()),
                                    4000);
    } catch (const std::exception& e) {
        log_line("hide", std::string("the selection could not follow the shown layers: ") + e.what());
    }
}

std::pair<PickFilter, std::set<std::string>> PickingController::selection_scope() const {
    // pick_scope unpacks this pair by position, so the order must stay filter first, frozen names
    // second.
    return {pick_layer_filter(), frozen_layers(documents_.document())};
}

} // namespace pelmio
