#pragma once
// What the draw-order command needs of the draw-order service: a plan that
// brings a selection to the front or the back, and putting a recorded state
// of the order back. The layers and named-objects feature plugs its service
// in through set_draw_order_service; until then the plain one below serves.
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
    /// The storage order: each entity with its handle at that moment.
    std::vector<std::pair<EntityPtr, std::string>> order;
    /// The rows of the sort-entities table; nothing when the layout had none.
    std::optional<std::vector<dxf::SortEntsRow>> table;
    /// Whether the layout's block record had an extension dictionary.
    bool had_xdict = false;
};

/// A move of a selection to the front or the back.
struct DrawOrderPlan {
    /// "front" or "back".
    std::string where;
    /// The selected entities of the layout, in drawing order.
    std::vector<EntityPtr> moved;
    DrawOrderState before;
    DrawOrderState after;
    /// Whether the order differs.
    bool changed = false;
};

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
};

DrawOrderService& draw_order();
/// Replaces the service; null restores the plain one.
void set_draw_order_service(std::shared_ptr<DrawOrderService> service);

inline DrawOrderPlan plan_move(dxf::BlockLayout& layout, const std::vector<EntityPtr>& selected,
                               const std::string& where) {
    return draw_order().plan_move(layout, selected, where);
}
inline void apply_state(dxf::BlockLayout& layout, const DrawOrderState& state) {
    draw_order().apply_state(layout, state);
}

} // namespace pelmio
