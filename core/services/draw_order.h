#pragma once
// What the commands need of the draw-order feature: a plan that brings a
// selection to the front or the back, putting a recorded state of the order
// back, and keeping an entity's place when a delete's undo has to give it a
// new handle. The feature plugs its service in through
// set_draw_order_service; the core has no order rule of its own.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dxf/document/blocks.h"
#include "dxf/named/sortents.h"

namespace pelmio {

using dxf::EntityPtr;

/// The draw order of a layout as it was at one moment.
struct DrawOrderState {
    /// The storage order: each entity with its handle value at that moment
    /// (0 for none). Undo may bring an entity back under another handle.
    std::vector<std::pair<EntityPtr, dxf::Handle>> order;
    /// The rows of the sort-entities table (also rows of entities no longer
    /// in the layout), shared with the table while it holds them; null when
    /// the layout had none.
    dxf::SharedSortEntsRows table;
    /// The sort keys of `table` when they were made already; null otherwise.
    dxf::SharedSortKeys keys;
    /// Whether the layout's block record had an extension dictionary.
    bool had_xdict = false;
};

/// A move of a selection to the front or the back.
struct DrawOrderPlan {
    /// "front" or "back".
    std::string where;
    /// The selected entities of the layout, in their new drawing order.
    std::vector<EntityPtr> moved;
    DrawOrderState before;
    DrawOrderState after;
    /// Whether the order differs.
    bool changed = false;
};

/// (entity handle, sort key text) of an entity taken just before it left.
using RememberedKey = std::pair<std::string, std::string>;

/// The place labels of the undo list: "front" → "最前面", "back" → "最背面".
extern const std::map<std::string, std::string> WHERE_LABEL;

class DrawOrderService {
public:
    virtual ~DrawOrderService() = default;
    /// Reads the order and plans the move without changing the drawing;
    /// raises "行き先が分かりません: " + place for an unknown place.
    virtual DrawOrderPlan plan_move(dxf::BlockLayout& layout, const std::vector<EntityPtr>& selected,
                                    const std::string& where) = 0;
    /// Rewrites storage order and sort-entities table to the state; entities
    /// added since keep their order at the end.
    virtual void apply_state(dxf::BlockLayout& layout, const DrawOrderState& state) = 0;
    /// The entity's handle and sort key while the layout's table has rows
    /// and the entity belongs to the layout; nothing otherwise.
    virtual std::optional<RememberedKey> remember_key(const dxf::BlockLayout& layout, const EntityPtr& entity) = 0;
    /// Gives the entity, back under a new handle, the remembered sort key;
    /// false when there was nothing to carry or no table with rows.
    virtual bool carry_sort_key(dxf::BlockLayout& layout, const std::optional<RememberedKey>& remembered,
                                const EntityPtr& entity) = 0;
    /// Records that the entity stands where the entities with these handles
    /// (oldest first) stood.
    virtual void note_same_place(const EntityPtr& entity, const std::vector<std::string>& old_handles) = 0;
    /// The handles recorded for the entity; empty when none.
    virtual std::vector<std::string> same_place_handles(const dxf::Entity* entity) = 0;
};

/// The service installed by the draw-order feature; std::logic_error when
/// none is installed.
DrawOrderService& draw_order_service();
/// The installed service, or null.
DrawOrderService* draw_order_if_installed() noexcept;
/// Installs the service; null uninstalls it.
void set_draw_order_service(std::shared_ptr<DrawOrderService> service);

inline DrawOrderPlan plan_move(dxf::BlockLayout& layout, const std::vector<EntityPtr>& selected,
                               const std::string& where) {
    return draw_order_service().plan_move(layout, selected, where);
}
inline void apply_state(dxf::BlockLayout& layout, const DrawOrderState& state) {
    draw_order_service().apply_state(layout, state);
}

/// Puts taken-out entities back (BlockLayout::put_back) so that each keeps
/// its draw-order place: an entity whose handle another object took in the
/// meantime comes back under a new one and carries its old sort key and
/// place over to it.
void put_back_in_place(dxf::BlockLayout& layout, const dxf::TakenOut& taken);

} // namespace pelmio
