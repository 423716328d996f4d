#include "core/services/axis_grid.h"

#include "core/services/service_slot.h"

namespace pelmio {
namespace {

// Installed before the first axis grid is drawn.
ServiceSlot<AxisGridService>& axis_grid_slot() {
    static ServiceSlot<AxisGridService> slot(
        "通り芯の機能が組み込まれていないため、通り芯を描けません。図面は変えていません。");
    return slot;
}

} // namespace

AxisGridService& axis_grid_service() { return axis_grid_slot().get(); }

void set_axis_grid_service(std::shared_ptr<AxisGridService> service) { axis_grid_slot().install(std::move(service)); }

} // namespace pelmio
