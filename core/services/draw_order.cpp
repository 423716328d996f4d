/*
 * Keeps the slot for the draw-order service and uses that service when taken-out entities return
 * to a layout. put_back_in_place first notes the entities whose handle now belongs to another
 * object, then puts everything back, then passes the old sort key and place to those that came
 * back under a different handle. Without a service or a document the entities still return, and
 * only this bookkeeping is skipped.
 */
#include "core/services/draw_order.h"

#include <stdexcept>

#include "core/base/log.h"
#include "core/services/service_slot.h"
#include "dxf/document/document.h"

namespace pelmio {

const std::map<std::string, std::string> WHERE_LABEL = {{"front", "最前面"}, {"back", "最背面"}};

namespace {

// Installed once at start-up, before any drawing is opened; read on the
// window thread and on the thread that opens a drawing.
ServiceSlot<DrawOrderService>& draw_order_slot() {
    static ServiceSlot<DrawOrderService> slot(
        "表示順序の機能が組み込まれていないため、表示順序を変えられません。図面は変えていません。");
    return slot;
}

} // namespace

DrawOrderService& draw_order_service() { return draw_order_slot().get(); }

DrawOrderService* draw_order_if_installed() noexcept { return draw_order_slot().if_installed(); }

void set_draw_order_service(std::shared_ptr<DrawOrderService> service) {
    draw_order_slot().install(std::move(service));
}

void put_back_in_place(dxf::BlockLayout& layout, const dxf::TakenOut& taken) {
    DrawOrderService* service = draw_order_if_installed();
    dxf::Document* doc = layout.doc();
    // An entity gets a new handle only where another object holds its old one.
    struct Rehandled {
        EntityPtr entity;
        std::string old_handle;
        std::optional<RememberedKey> key;
    };
    std::vector<Rehandled> rehandled;
    if (service && doc) {
        for (const dxf::SpaceSlot& slot : taken.places) {
            const EntityPtr& e = slot.entity;
            if (!e || e->handle_value() == 0) continue;
            const auto holder = doc->entitydb().get(e->handle_value());
            if (!holder || holder.get() == e.get()) continue;
            // A failed read leaves the key empty, yet the entity is still recorded so that its old
            // handle can be noted later.
            std::optional<RememberedKey> key;
            try {
                key = service->remember_key(layout, e);
            } catch (const std::exception& err) {
                log_caught("draw_order", std::string("the sort key could not be read: ") + err.what());
            }
            rehandled.push_back({e, e->handle(), std::move(key)});
        }
    }
    layout.put_back(taken);
    // Entries exist only when a service was found, so the pointer is not null in this loop.
    for (const Rehandled& r : rehandled) {
        if (r.entity->handle() == r.old_handle) continue;
        try {
            // The handle just lost goes last, keeping the list oldest first: with 2A recorded and
            // 3F lost, the service gets 2A, 3F.
            std::vector<std::string> handles = service->same_place_handles(r.entity.get());
            handles.push_back(r.old_handle);
            service->note_same_place(r.entity, handles);
            service->carry_sort_key(layout, r.key, r.entity);
        } catch (const std::exception& err) {
            // The entity then sorts by its new handle.
            log_caught("draw_order", std::string("the sort key could not follow a new handle: ") + err.what());
        }
    }
}

} // namespace pelmio
