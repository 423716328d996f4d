#pragma once
// Picking as the window's parts see it: what a pick may reach, the pick
// distance at the current zoom, and the nearest pickable entity to a point.
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dxf/model/entity.h"
#include "modules/geom/click_pick/click_pick.h"
#include "modules/state/layer_visibility/pick_scope.h"

namespace pelmio {

class PickAccess {
public:
    virtual ~PickAccess() = default;
    /// What every picker and selection way may reach.
    virtual PickFilter pick_layer_filter() const = 0;
    /// The pick filter for the snap engine; no value when it lets all through.
    virtual PickFilter snap_layer_filter() const = 0;
    /// (pick filter, frozen layer names): the arguments of is_selectable.
    virtual std::pair<PickFilter, std::set<std::string>> selection_scope() const = 0;
    /// Takes out of the selection what has left the pick scope.
    virtual void drop_hidden_from_selection() = 0;
    /// The pick threshold in drawing units at the current zoom; 0 when the
    /// view cannot map points.
    virtual double world_pick_radius() const = 0;
    /// The nearest pickable entity to a world point; never changes the
    /// selection. With `collect` every measured candidate but images is listed.
    virtual PickCandidate find_pick_candidate(double wx, double wy, std::vector<MeasuredPick>* collect = nullptr) = 0;
    /// The nearest pickable TEXT or MTEXT, other entities passed over.
    virtual PickCandidate find_text_candidate(double wx, double wy) = 0;
    /// The nearest pickable entity within the pick distance, or null; the selection stays.
    virtual dxf::EntityPtr entity_at(double wx, double wy) = 0;
    /// Picks at a point without cycling, into the selection.
    virtual void pick_entity(double wx, double wy) = 0;
};

} // namespace pelmio
