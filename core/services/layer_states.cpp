#include "core/services/layer_states.h"

#include "core/services/service_slot.h"

namespace pelmio {
namespace {

// Installed once at start-up, before any drawing is opened.
ServiceSlot<LayerStatesService>& layer_states_slot() {
    static ServiceSlot<LayerStatesService> slot(
        "レイヤ状態の機能が組み込まれていないため、レイヤ状態を変えられません。図面は変えていません。");
    return slot;
}

} // namespace

LayerStatesService& layer_states_service() { return layer_states_slot().get(); }

void set_layer_states_service(std::shared_ptr<LayerStatesService> service) {
    layer_states_slot().install(std::move(service));
}

} // namespace pelmio
