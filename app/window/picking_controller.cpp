// Click picking on the canvas: the pick threshold, the nearest entity under
// a click, and what a pick does to the selection (Ctrl adds or removes, group
// mates come along). Also the pick scope of the window: the one filter through
// which picking, selecting and snapping leave out what the user cannot see
// (layers off in the panel, frozen layers and the entities hidden for the moment).
#include "app/window/picking_controller.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

#include "app/groups/groups_controller.h"
#include "app/hiding/temp_hide_controller.h"
#include "app/layers/layer_panel_controller.h"
#include "app/window/main_window.h"
#include "app/support/qt_text.h"
#include "app/window/scene_controller.h"
#include "modules/select_filter/select_filter.h"
#include "modules/layer_visibility/pick_scope.h"
#include "app/support/status_bar.h"
#include "core/base/log.h"
#include "core/history/entity_refs.h"
#include "core/base/type_names.h"
#include "dxf/model/type_ids.h"

namespace pelmio {
namespace {


/// The layer an entity is on, "0" when it has none or it cannot be read.
std::string layer_of(const dxf::Entity& e) {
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

    bool in_scope(const dxf::Entity& e) const { return _in_pick_scope(e, visible); }
};

PickScope pick_scope(const PickingController& picking) {
    auto [visible, frozen] = picking.selection_scope();
    return PickScope{std::move(visible), std::move(frozen)};
}

/// The entities with their group mates (when picking by group is on).
std::vector<dxf::EntityPtr> with_group_mates(MainWindow& w, const std::vector<dxf::EntityPtr>& entities) {
    return w.groups().group_expand(entities);
}

QString kind_name(const dxf::EntityPtr& e) {
    return q(entity_kind_name(e));
}

bool ctrl_held(const MainWindow& w) {
    return w.canvas() && w.canvas()->click_modifiers().testFlag(Qt::ControlModifier);
}

} // namespace

PickingController::PickingController(MainWindow& window) : window_(window) {}

double PickingController::world_pick_radius() const {
    if (!window_.canvas()) return 0.0;
    const double pixels = 2.0 * CadViewport::SNAP_RADIUS;
    const double r = std::abs(window_.canvas()->mapToScene(QPoint(static_cast<int>(pixels), 0)).x() -
                              window_.canvas()->mapToScene(QPoint(0, 0)).x());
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
    const dxf::Document* doc = window_.document();
    // Paper space shows no model-space entity where the click is.
    if (!doc || window_.in_paperspace()) return {};
    const double threshold = world_pick_radius();
    const PickScope scope = pick_scope(*this);
    // An index built for another document stands for nothing here.
    const SpatialIndex* index =
        window_.scene().spatial_index_owner() == window_.context() ? window_.scene().spatial_index().get() : nullptr;
    return pelmio::find_pick_candidate(
        index, *doc, wx, wy, threshold,
        [&scope, texts_only](const dxf::Entity& e) {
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
    DocumentContext* ctx = window_.context();
    if (!ctx) return;
    const bool ctrl = ctrl_held(window_);
    std::vector<EntityPtr>& selected = ctx->selected_entities;
    const auto is_selected = [&](const EntityPtr& e) {
        return std::find(selected.begin(), selected.end(), e) != selected.end();
    };
    if (!(best && best_distance < threshold)) {
        if (ctrl) return;
        selected.clear();
        window_.clear_selection_visuals();
        if (ClickIndicator* mark = window_.canvas()->click_indicator()) mark->show_at(wx, wy);
        window_.status_line()->showMessage(
            QStringLiteral("選択なし — 図形をクリックで選択 / 左ドラッグで移動 / 右ドラッグで複製 / 右クリックで詳細"), 0);
        return;
    }
    const std::vector<EntityPtr> group = with_group_mates(window_, {best});
    QString message;
    if (ctrl && is_selected(best)) {
        std::erase_if(selected, [&](const EntityPtr& e) { return std::find(group.begin(), group.end(), e) != group.end(); });
        message = selected.empty() ? QStringLiteral("選択なし")
                                   : QStringLiteral("選択解除 — 残り%1個選択中").arg(selected.size());
    } else if (ctrl) {
        for (const EntityPtr& e : group)
            if (!is_selected(e)) selected.push_back(e);
        message = QStringLiteral("選択追加 — %1個選択中").arg(selected.size());
    } else {
        selected = group;
        if (std::find(selected.begin(), selected.end(), best) == selected.end()) selected.insert(selected.begin(), best);
        const std::size_t mates = selected.size() - 1;
        message = QStringLiteral("選択: %1 (レイヤ: %2)%3 — 右クリックで編集メニュー / Delete: 削除 / Ctrl+Z: 戻す")
                      .arg(kind_name(best), q(layer_of(*best)),
                           mates > 0 ? QStringLiteral(" + グループの仲間 %1 個").arg(mates) : QString());
    }
    window_.show_selection_visuals();
    window_.status_line()->showMessage(message, 0);
}

dxf::EntityPtr PickingController::entity_at(double wx, double wy) {
    const PickCandidate found = find_pick_candidate(wx, wy);
    return found.hit() ? found.entity : nullptr;
}

void PickingController::pick_entity(double wx, double wy) {
    if (!window_.document()) return;
    const PickCandidate found = find_pick_candidate(wx, wy);
    apply_pick(found.entity, found.distance, found.threshold, wx, wy);
}

PickFilter PickingController::pick_layers_only() const {
    if (!window_.document()) return {};
    return PickFilter(window_.layer_panel().shown_layers());
}

PickFilter PickingController::with_temp_hidden(const PickFilter& layers) const {
    return pelmio::_with_temp_hidden(layers, window_.temp_hide().temp_hidden(), window_.document());
}

PickFilter PickingController::pick_layer_filter() const { return with_temp_hidden(pick_layers_only()); }

PickFilter PickingController::snap_layer_filter() const { return snap_filter_of(pick_layer_filter(), window_.document()); }

std::optional<dxf::Vec2> PickingController::snap_from_point() const {
    const DocumentContext* ctx = window_.context();
    if (!ctx || ctx->tool_points.empty()) return std::nullopt;
    const dxf::Vec3& last = ctx->tool_points.back();
    if (!std::isfinite(last.x) || !std::isfinite(last.y)) return std::nullopt;
    return dxf::Vec2{last.x, last.y};
}

void PickingController::drop_hidden_from_selection() {
    DocumentContext* ctx = window_.context();
    if (!ctx || ctx->selected_entities.empty()) return;
    try {
        const PickFilter scope = pick_layer_filter();
        if (!scope) return;
        std::vector<EntityPtr> kept;
        kept.reserve(ctx->selected_entities.size());
        for (const EntityPtr& e : ctx->selected_entities)
            if (still_in_drawing(e) && _in_pick_scope(e, scope)) kept.push_back(e);
        const std::size_t dropped = ctx->selected_entities.size() - kept.size();
        if (dropped == 0) return;
        ctx->selected_entities.swap(kept);
        if (ctx->selected_entities.empty()) window_.clear_selection_visuals();
        else window_.show_selection_visuals();
        window_.status_line()->showMessage(QStringLiteral("非表示にしたレイヤの図形 %1 個を選択から外しました (残り %2 個)")
                                        .arg(dropped)
                                        .arg(ctx->selected_entities.size()),
                                    4000);
    } catch (const std::exception& e) {
        log_line("hide", std::string("the selection could not follow the shown layers: ") + e.what());
    }
}

std::pair<PickFilter, std::set<std::string>> PickingController::selection_scope() const {
    return {pick_layer_filter(), frozen_layers(window_.document())};
}

} // namespace pelmio
