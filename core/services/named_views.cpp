#include "core/services/named_views.h"

#include "core/services/service_slot.h"

namespace pelmio {
namespace {

// Installed once at start-up, before any drawing is opened.
ServiceSlot<NamedViewsService>& named_views_slot() {
    static ServiceSlot<NamedViewsService> slot(
        "名前付きビューの機能が組み込まれていないため、ビューを変えられません。図面は変えていません。");
    return slot;
}

} // namespace

NamedViewsService& named_views_service() { return named_views_slot().get(); }

void set_named_views_service(std::shared_ptr<NamedViewsService> service) {
    named_views_slot().install(std::move(service));
}

} // namespace pelmio
