#pragma once
// Picking on the canvas and the pick scope: the nearest entity under a click,
// what a pick does to the selection, and the one filter through which
// picking, selecting and snapping leave out what the user cannot see.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/host/pick_access.h"
#include "core/history/handle_set.h"
#include "dxf/model/entity.h"
#include "modules/geom/click_pick/click_pick.h"
#include "modules/state/layer_visibility/pick_scope.h"
#include "render/layer_visibility.h"

namespace pelmio {

class DocumentAccess;
class SceneAccess;
class SelectionAccess;
class StatusSink;

class PickingController : public PickAccess {
public:
    /// What picking asks of the parts made after it, called only once they
    /// exist (after the window is built).
    struct Calls {
        /// The layers the layer panel shows for the active drawing.
        std::function<ShownLayers()> shown_layers;
        /// The entities hidden for the moment.
        std::function<SharedHandleSet()> temp_hidden;
        /// `entities` with their group mates (when picking by group is on).
        std::function<std::vector<dxf::EntityPtr>(const std::vector<dxf::EntityPtr>&)> with_group_mates;
    };

    PickingController(DocumentAccess& documents, SelectionAccess& selection, SceneAccess& scene, StatusSink& status,
                      Calls calls);

    // Pick scope ------------------------------------------------------------
    /// The shown layers, or no value without a drawing.
    PickFilter pick_layers_only() const;
    PickFilter with_temp_hidden(const PickFilter& layers) const;
    /// What every picker and selection way may reach.
    PickFilter pick_layer_filter() const override;
    /// The pick filter for the snap engine; no value when it lets all through.
    PickFilter snap_layer_filter() const override;
    /// Origin of tangent and perpendicular snaps: the active tool's last point.
    std::optional<dxf::Vec2> snap_from_point() const;
    /// Takes out of the selection what has left the pick scope.
    void drop_hidden_from_selection() override;
    /// (pick filter, frozen layer names): the arguments of is_selectable.
    std::pair<PickFilter, std::set<std::string>> selection_scope() const override;

    // Click picking -----------------------------------------------------------
    /// The pick threshold: 2 × SNAP_RADIUS pixels in drawing units at the
    /// current zoom; 0 when the view cannot map points.
    double world_pick_radius() const override;
    /// The nearest pickable entity to a world point; never changes the
    /// selection. With `collect` every measured candidate but images is listed.
    PickCandidate find_pick_candidate(double wx, double wy, std::vector<MeasuredPick>* collect = nullptr) override;
    /// The nearest pickable TEXT or MTEXT, other entities passed over, so
    /// that a line drawn closer does not hide the text under the pointer.
    PickCandidate find_text_candidate(double wx, double wy) override;
    /// Applies a search result to the selection (Ctrl adds or removes, group
    /// mates come along), the visuals and the status bar.
    void apply_pick(const dxf::EntityPtr& best, double best_distance, double threshold, double wx, double wy);
    /// The nearest pickable entity within the pick distance, or null; the selection stays.
    dxf::EntityPtr entity_at(double wx, double wy) override;
    /// Picks without cycling.
    void pick_entity(double wx, double wy) override;

private:
    PickCandidate find_candidate(double wx, double wy, std::vector<MeasuredPick>* collect, bool texts_only);

    DocumentAccess& documents_;
    SelectionAccess& selection_;
    SceneAccess& scene_;
    StatusSink& status_;
    Calls calls_;
};

} // namespace pelmio
