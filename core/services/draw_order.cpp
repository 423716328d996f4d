#include "core/services/draw_order.h"

#include <unordered_map>
#include <unordered_set>

#include "core/base/user_error.h"

namespace pelmio {

const std::map<std::string, std::string> WHERE_LABEL = {{"front", "最前面"}, {"back", "最背面"}};

namespace {

DrawOrderState state_of(const dxf::BlockLayout& layout, const std::vector<EntityPtr>& order,
                        const dxf::SortEntsTable* table) {
    DrawOrderState state;
    state.order.reserve(order.size());
    for (const EntityPtr& e : order) state.order.emplace_back(e, e->handle());
    if (table) state.table = table->rows();
    state.had_xdict = layout.block_record()->has_extension_dict();
    return state;
}

/// The plain service: front and back over storage order, or over the sort
/// keys when the layout has a table with rows.
class PlainDrawOrder : public DrawOrderService {
public:
    DrawOrderPlan plan_move(dxf::BlockLayout& layout, const std::vector<EntityPtr>& selected,
                            const std::string& where) override {
        if (where != "front" && where != "back") throw UserError("行き先が分かりません: " + where);
        const dxf::SortEntsTablePtr table = dxf::find_sortents_table(layout);
        const bool keyed = table && !table->empty();
        const std::vector<EntityPtr>& storage = layout.space().entities();
        const std::vector<EntityPtr> drawn = keyed ? dxf::entities_in_draw_order(layout) : storage;

        std::unordered_set<const dxf::Entity*> chosen;
        for (const EntityPtr& e : selected) {
            if (layout.index_of(e) >= 0) chosen.insert(e.get());
        }
        DrawOrderPlan plan;
        plan.where = where;
        std::vector<EntityPtr> others;
        for (const EntityPtr& e : drawn) (chosen.contains(e.get()) ? plan.moved : others).push_back(e);
        std::vector<EntityPtr> order = where == "front" ? others : plan.moved;
        const std::vector<EntityPtr>& tail = where == "front" ? plan.moved : others;
        order.insert(order.end(), tail.begin(), tail.end());

        plan.before = state_of(layout, storage, table.get());
        plan.after = state_of(layout, order, table.get());
        if (keyed) {
            // The sort keys of the drawn order, ascending, handed out along the new order.
            std::vector<dxf::SortEntsRow> rows;
            rows.reserve(order.size());
            for (std::size_t i = 0; i < order.size(); ++i)
                rows.emplace_back(order[i]->handle(), dxf::handle_hex(dxf::sort_key(drawn[i]->handle(), table.get())));
            plan.after.table = std::move(rows);
        }
        plan.changed = order != drawn;
        return plan;
    }

    void apply_state(dxf::BlockLayout& layout, const DrawOrderState& state) override {
        std::vector<EntityPtr> order;
        order.reserve(layout.size());
        std::unordered_set<const dxf::Entity*> placed;
        std::unordered_map<std::string, std::string> renamed;
        for (const auto& [e, handle] : state.order) {
            if (!e || layout.index_of(e) < 0 || !placed.insert(e.get()).second) continue;
            order.push_back(e);
            if (e->handle() != handle) renamed.emplace(handle, e->handle());
        }
        for (const EntityPtr& e : layout) {
            if (!placed.contains(e.get())) order.push_back(e);
        }
        layout.set_order(order);
        if (state.table) {
            std::vector<dxf::SortEntsRow> rows = *state.table;
            for (dxf::SortEntsRow& row : rows) {
                if (auto it = renamed.find(row.first); it != renamed.end()) row.first = it->second;
            }
            dxf::get_sortents_table(layout, true)->replace_rows(rows);
        } else if (dxf::find_sortents_table(layout)) {
            dxf::delete_sortents_table(layout, !state.had_xdict);
        }
    }
};

std::shared_ptr<DrawOrderService>& service_slot() {
    static std::shared_ptr<DrawOrderService> service = std::make_shared<PlainDrawOrder>();
    return service;
}

} // namespace

DrawOrderService& draw_order() { return *service_slot(); }

void set_draw_order_service(std::shared_ptr<DrawOrderService> service) {
    service_slot() = service ? std::move(service) : std::make_shared<PlainDrawOrder>();
}

} // namespace pelmio
