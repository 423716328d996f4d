#include "core/services/groups.h"

#include "core/services/service_slot.h"

namespace pelmio {
namespace {

// Installed once at start-up, before any drawing is opened.
ServiceSlot<GroupsService>& groups_slot() {
    static ServiceSlot<GroupsService> slot(
        "グループの機能が組み込まれていないため、グループを変えられません。図面は変えていません。");
    return slot;
}

} // namespace

GroupsService& groups_service() { return groups_slot().get(); }

void set_groups_service(std::shared_ptr<GroupsService> service) { groups_slot().install(std::move(service)); }

} // namespace pelmio
