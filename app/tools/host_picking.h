#pragma once
// The tool's role of picking and the selection: what a click takes (with
// layers, hiding, locks and groups applied), the selection ways of the
// select tools, and the selection itself.
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "app/canvas/canvas_interfaces.h"
#include "app/tools/tool_mode.h"
#include "dxf/math/shapes.h"
#include "dxf/math/vec.h"
#include "dxf/model/entity.h"
#include "modules/geom/click_pick/click_pick.h"
#include "modules/state/layer_visibility/pick_scope.h"

namespace pelmio {

struct LinePick;

class HostPicking {
public:
    virtual ~HostPicking() = default;

    /// The entity a click at `at` picks (layers, hiding and locks applied); null for none.
    virtual dxf::EntityPtr pick(dxf::Vec2 at) = 0;
    /// The entity a click at `at` means, trying the raw cursor first when a
    /// snap moved the click there (so a crossing never picks the neighbour).
    virtual dxf::EntityPtr pick_unsnapped(dxf::Vec2 at) = 0;
    /// The nearest straight segment at `at` within the pick distance: a LINE or
    /// one edge of a polyline (the closing edge too) on a pickable layer.
    virtual std::optional<LinePick> pick_line(dxf::Vec2 at) = 0;
    /// The nearest pickable entity to `at`, measured against the pick
    /// threshold; with `collect` every measured candidate but images is listed.
    virtual PickCandidate find_pick(dxf::Vec2 at, std::vector<MeasuredPick>* collect) = 0;
    /// Applies a search result at `at` to the selection as a click does (Ctrl
    /// adds or removes, group mates come along), with its marks and status text.
    virtual void apply_pick(const PickCandidate& found, dxf::Vec2 at) = 0;
    /// Picks at `at` as a click of the select tool does (groups, Ctrl to add).
    virtual void select_at(dxf::Vec2 at) = 0;
    /// Picks at `at` as the select tool does, replacing the selection whatever keys are held.
    virtual void select_only_at(dxf::Vec2 at) = 0;
    /// Ctrl was held at the press of the click being handled.
    virtual bool ctrl_held() = 0;

    virtual void set_selection(const std::vector<dxf::EntityPtr>& entities, const QString& message) = 0;
    /// Brings the selection's highlights and grips up to date.
    virtual void show_selection() = 0;
    /// Drops from the selection what undo, redo or erase took out of the drawing.
    virtual void prune_selection() = 0;
    /// Empties the selection and takes its highlights, grips and properties
    /// away; the status text stays.
    virtual void clear_selection() = 0;
    /// The union box of the selection; none while nothing selected has extents.
    virtual std::optional<WorldBox> selection_box() = 0;

    /// In the pick scope, alive and not on a frozen layer.
    virtual bool selectable(const dxf::EntityPtr& entity) = 0;
    /// The same test with the scope taken once, for a walk over many entities;
    /// it stands for the scope of the moment it was asked.
    virtual std::function<bool(const dxf::EntityPtr&)> selectable_test() {
        return [this](const dxf::EntityPtr& entity) { return selectable(entity); };
    }
    /// The layers a pick may take.
    virtual PickFilter pick_filter() = 0;
    /// The entities with the other members of their groups (while groups are picked whole).
    virtual std::vector<dxf::EntityPtr> with_group_mates(const std::vector<dxf::EntityPtr>& entities) = 0;
    /// The selectable entities a fence (SELECT_FENCE) or polygon (SELECT_WPOLY,
    /// SELECT_CPOLY) through `points` takes; throws when they cannot be tested.
    virtual std::vector<dxf::EntityPtr> shape_hits(ToolMode way, const std::vector<dxf::Vec2>& points) = 0;
    /// The selectable lines, arcs and polylines joined end to end with `start`;
    /// throws when the chain cannot be traced.
    virtual std::vector<dxf::EntityPtr> trace_chain(const dxf::EntityPtr& start) = 0;
    /// The selectable entities a dragged rectangle takes: crossing ones too
    /// when `crossing`, else only those wholly inside.
    virtual std::vector<dxf::EntityPtr> area_targets(const dxf::Box& box, bool crossing) {
        (void)box, (void)crossing;
        return {};
    }
};

} // namespace pelmio
