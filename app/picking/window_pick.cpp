// Click picking on the canvas: the pick threshold, the nearest entity under
// a click, and what a pick does to the selection (Ctrl adds or removes, group
// mates come along).
#include <QLocale>

#include <algorithm>
#include <cmath>

#include "app/groups/groups_controller.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/scene_controller.h"
#include "modules/select_filter/select_filter.h"
#include "modules/layer_visibility/pick_scope.h"
#include "app/status_bar.h"
#include "core/base/log.h"
#include "core/entity_refs.h"
#include "core/type_names.h"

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

PickScope pick_scope(const MainWindow& w) {
    auto [visible, frozen] = w._selection_scope();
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
    return w.viewport && w.viewport->click_modifiers().testFlag(Qt::ControlModifier);
}

} // namespace

double MainWindow::_world_pick_radius() const {
    if (!viewport) return 0.0;
    const double pixels = 2.0 * CadViewport::SNAP_RADIUS;
    const double r = std::abs(viewport->mapToScene(QPoint(static_cast<int>(pixels), 0)).x() -
                              viewport->mapToScene(QPoint(0, 0)).x());
    return std::isfinite(r) ? r : 0.0;
}

PickCandidate MainWindow::_find_pick_candidate(double wx, double wy, std::vector<MeasuredPick>* collect) {
    const dxf::Document* doc = _doc();
    // Paper space shows no model-space entity where the click is.
    if (!doc || _in_paperspace()) return {};
    const double threshold = _world_pick_radius();
    const PickScope scope = pick_scope(*this);
    // An index built for another document stands for nothing here.
    const SpatialIndex* index = scene().spatial_index_owner() == _ctx() ? scene().spatial_index().get() : nullptr;
    return find_pick_candidate(index, *doc, wx, wy, threshold,
                               [&scope](const dxf::Entity& e) { return scope.in_scope(e); }, collect);
}

void MainWindow::_apply_pick(const dxf::EntityPtr& best, double best_distance, double threshold, double wx,
                             double wy) {
    DocumentContext* ctx = _ctx();
    if (!ctx) return;
    const bool ctrl = ctrl_held(*this);
    std::vector<EntityPtr>& selected = ctx->selected_entities;
    const auto is_selected = [&](const EntityPtr& e) {
        return std::find(selected.begin(), selected.end(), e) != selected.end();
    };
    if (!(best && best_distance < threshold)) {
        if (ctrl) return;
        selected.clear();
        _clear_selection_visuals();
        if (ClickIndicator* mark = viewport->click_indicator()) mark->show_at(wx, wy);
        status->showMessage(
            QStringLiteral("選択なし — 図形をクリックで選択 / 左ドラッグで移動 / 右ドラッグで複製 / 右クリックで詳細"), 0);
        return;
    }
    const std::vector<EntityPtr> group = with_group_mates(*this, {best});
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
    _show_selection_visuals();
    status->showMessage(message, 0);
}

dxf::EntityPtr MainWindow::_entity_at(double wx, double wy) {
    const PickCandidate found = _find_pick_candidate(wx, wy);
    return found.hit() ? found.entity : nullptr;
}

void MainWindow::_pick_entity(double wx, double wy) {
    if (!has_open_drawing()) return;
    const PickCandidate found = _find_pick_candidate(wx, wy);
    _apply_pick(found.entity, found.distance, found.threshold, wx, wy);
}

dxf::Vec2 MainWindow::_entity_centroid(const dxf::EntityPtr& entity) const {
    return entity ? entity_centroid(*entity) : dxf::Vec2{0.0, 0.0};
}

} // namespace pelmio
