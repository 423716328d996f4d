#pragma once
// The window's ways of selecting many entities at once and of moving the
// selection directly: the SELECT tool's rubber band, the geometry the fence,
// polygon and chain tools ask for, the menu "選び方", the press that lands on
// the selection, the drag-move with its alignment guides, and the gesture on
// objects the canvas offers every press first.
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/canvas/cad_viewport.h"
#include "app/selection/object_gesture.h"
#include "app/tools/tool_mode.h"
#include "dxf/math/vec.h"
#include "dxf/model/entity.h"
#include "modules/geom/pick_geom/geometry.h"

class QMenu;

namespace pelmio {

class CommandTable;
class DocumentAccess;
class DrawingAidsController;
class GroupsController;
class PickAccess;
class SceneAccess;
class SelectionAccess;
class StatusSink;
class TempHideController;
class ToolRegistry;
class ToolSwitch;

class SelectionWaysController {
public:
    /// What the window lends the selection ways when the canvas is connected:
    /// a right-click taker added to its chain, and the window's side of the
    /// gesture on objects.
    struct WindowCalls {
        std::function<void(std::function<bool(double, double)>)> chain_right_pick;
        ObjectGestureCalls gesture;
    };

    SelectionWaysController(DocumentAccess& documents, SelectionAccess& selection, ToolSwitch& tools,
                            SceneAccess& scene, PickAccess& picking, StatusSink& status, ToolRegistry& tool_registry,
                            GroupsController& groups, DrawingAidsController& drawing_aids,
                            TempHideController& temp_hide, WindowCalls calls);
    ~SelectionWaysController();
    SelectionWaysController(const SelectionWaysController&) = delete;
    SelectionWaysController& operator=(const SelectionWaysController&) = delete;

    /// Registers the filler of the menu "選び方".
    void register_commands(CommandTable& table);
    /// Connects the canvas's area, press and drag-move signals, the right-click
    /// hook of the fence and polygon ways, and installs the object gesture.
    void connect_canvas();

    /// Slot of `area_selected`: the SELECT tool's rubber band (crossing when released to the left).
    void on_area_selected(double x1, double y1, double x2, double y2);
    /// The name of a selection way (the current tool by default); "" for other tools.
    QString select_way_name(std::optional<ToolMode> tool = std::nullopt) const;
    /// Leaves a selection way for SELECT; the selection stays as it was.
    void cancel_select_way();
    /// The drawing length of one screen pixel; 0 when the view cannot map.
    double world_px() const;
    /// The selectable entities a fence (SELECT_FENCE), window polygon
    /// (SELECT_WPOLY) or crossing polygon (SELECT_CPOLY) through `points` takes.
    std::vector<dxf::EntityPtr> select_shape_hits(ToolMode tool, const std::vector<dxf::Vec2>& points);
    /// The selectable lines, arcs and polylines joined end to end with `start`,
    /// breadth first from it; throws when the chain cannot be traced.
    std::vector<dxf::EntityPtr> chain_from(const dxf::EntityPtr& start);

    // The direct drag-move ----------------------------------------------------------
    /// A press at the point lands on a selected entity.
    bool selection_hit(double wx, double wy);
    /// The MOVE tool's press: true when it lands on the selection, or on
    /// another entity, which then becomes the selection to drag.
    bool move_retarget_at_press(double wx, double wy);
    /// Slot of `drag_move_finished` and the end of a left drag on an object: one undoable move.
    void on_drag_move_finished(double x1, double y1, double x2, double y2);
    /// Where the canvas's drag of the selection was pressed: drag-move armed,
    /// a drag under way from a known press point, and something selected.
    std::optional<dxf::Vec2> drag_origin() const;
    /// While the canvas drags the selection in MOVE: the shifted box, the
    /// alignment guides and the read-out; false when no such drag is under way.
    bool show_move_drag(double x, double y);
    /// A drag that ended without its drop (focus lost, a dialog) must not
    /// leave the next drag with this one's levels.
    void drop_stale_move_guides();
    /// The SELECT tool's drag on an object, offered every canvas press first.
    ObjectGesture* object_gesture() const { return object_gesture_.get(); }

    // Alignment guides of a move drag ---------------------------------------------
    /// Collects onto the canvas the y of every horizontal and the x of every
    /// vertical side of model-space lines and polylines, leaving out `excluded`.
    void collect_align_levels(const std::unordered_set<const dxf::Entity*>& excluded = {});
    /// A move vector after the selection's box edges snapped to the levels, and the guides to show.
    struct MoveGuideAdjust {
        double dx = 0.0;
        double dy = 0.0;
        std::vector<CadViewport::Guide> guides;
    };
    MoveGuideAdjust move_guide_adjust(double dx, double dy);
    /// The MOVE tool's live drag collected the levels; only then does its drop apply guides.
    bool move_guides_ready() const { return move_guides_ready_; }
    /// The entity's pick extents overlap the rectangle of two corners (either
    /// order, borders included); an image on a locked layer, or one that holds
    /// the whole rectangle, does not count.
    bool entity_crosses(const dxf::EntityPtr& entity, double x1, double y1, double x2, double y2) const;

    /// The entities of a rectangle under the window or crossing rule, filtered by `accept`.
    std::vector<dxf::EntityPtr> area_hits(double xmin, double ymin, double xmax, double ymax, bool crossing,
                                     const std::function<bool(const dxf::EntityPtr&)>& accept);

private:
    /// Adds the submenu "選び方" to `parent` and returns it.
    QMenu* add_select_way_menu(QMenu* parent);
    /// Box tests against the rectangle of two corners (either order).
    bool entity_fully_contained(const dxf::EntityPtr& entity, double x1, double y1, double x2, double y2) const;
    /// The XLINE and RAY entities that area tests consider.
    std::vector<dxf::EntityPtr> infinite_candidates();
    /// Parallel lists of the entities whose box meets the rectangle and their boxes.
    std::pair<std::vector<dxf::EntityPtr>, std::vector<Box>> select_candidates(double xmin, double ymin, double xmax,
                                                                         double ymax);
    /// A right click that finishes a fence or polygon; true when it was used.
    bool select_way_right_pick();
    /// Slot of `hit_test_selection`: writes the retarget answer into `result[0]`.
    void on_hit_test_selection(double wx, double wy, std::vector<bool>* result);

    DocumentAccess& documents_;
    SelectionAccess& selection_;
    ToolSwitch& tools_;
    SceneAccess& scene_;
    PickAccess& picking_;
    StatusSink& status_;
    ToolRegistry& tool_registry_;
    GroupsController& groups_;
    DrawingAidsController& drawing_aids_;
    TempHideController& temp_hide_;
    WindowCalls calls_;
    std::unique_ptr<ObjectGesture> object_gesture_;
    bool move_guides_ready_ = false;
};

} // namespace pelmio
