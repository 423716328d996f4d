#include "core/services/linetype_presets.h"

#include <string>

#include "core/base/user_error.h"

namespace pelmio {
namespace {

std::shared_ptr<LinetypePresets>& linetype_presets_slot() {
    static std::shared_ptr<LinetypePresets> service = std::make_shared<LinetypePresets>();
    return service;
}

} // namespace

bool LinetypePresets::ensure(dxf::Document& doc, std::string_view name) {
    if (doc.linetypes().has(name)) return false;
    throw UserError("線種「" + std::string(name) + "」の定義が図面にありません");
}

LinetypePresets& linetype_presets() { return *linetype_presets_slot(); }

void set_linetype_presets(std::shared_ptr<LinetypePresets> service) {
    linetype_presets_slot() = service ? std::move(service) : std::make_shared<LinetypePresets>();
}

} // namespace pelmio
