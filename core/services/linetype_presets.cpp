#include "core/services/linetype_presets.h"

#include "core/services/service_slot.h"

namespace pelmio {
namespace {

// Installed once when the window is built, before any drawing is opened.
ServiceSlot<LinetypePresets>& linetype_presets_slot() {
    static ServiceSlot<LinetypePresets> slot(
        "線種の機能が組み込まれていないため、線種を用意できません。図面は変えていません。");
    return slot;
}

} // namespace

LinetypePresets& linetype_presets() { return linetype_presets_slot().get(); }

void set_linetype_presets(std::shared_ptr<LinetypePresets> service) {
    linetype_presets_slot().install(std::move(service));
}

} // namespace pelmio
