#include "core/services/linetype_presets.h"

#include "core/base/user_error.h"
#include "dxf/document/tables.h"

namespace pelmio {
namespace {

std::shared_ptr<LinetypePresets>& service_slot() {
    static std::shared_ptr<LinetypePresets> service = std::make_shared<LinetypePresets>();
    return service;
}

struct LegacyName {
    const char* legacy;
    const char* preset;
};
constexpr LegacyName LEGACY_NAMES[] = {{"DASHED", "PELMIO_DASHED"},
                                       {"HIDDEN", "PELMIO_DASHED"},
                                       {"DOTTED", "PELMIO_DOTTED"},
                                       {"DASHDOT", "PELMIO_DASHDOT"},
                                       {"CENTER", "PELMIO_DASHDOT"}};

} // namespace

const std::vector<LinetypePreset>& linetype_presets_table() {
    static const std::vector<LinetypePreset> presets = {
        {"Continuous", {0.0}, "実線"},
        {"PELMIO_DASHED", {18.0, 12.0, -6.0}, "破線"},
        {"PELMIO_DOTTED", {4.0, 0.0, -4.0}, "点線"},
        {"PELMIO_DASHDOT", {24.0, 16.0, -4.0, 0.0, -4.0}, "一点鎖線"},
        {"PELMIO_DOUBLE_DOT", {28.0, 16.0, -4.0, 0.0, -4.0, 0.0, -4.0}, "二点鎖線"},
    };
    return presets;
}

const LinetypePreset* linetype_preset_for(std::string_view name) {
    const std::string key = dxf::name_key(name);
    std::string_view wanted = name;
    for (const LegacyName& legacy : LEGACY_NAMES) {
        if (dxf::name_key(legacy.legacy) == key) wanted = legacy.preset;
    }
    const std::string wanted_key = dxf::name_key(wanted);
    for (const LinetypePreset& preset : linetype_presets_table()) {
        if (dxf::name_key(preset.name) == wanted_key) return &preset;
    }
    return nullptr;
}

bool LinetypePresets::ensure(dxf::Document& doc, std::string_view name) {
    if (doc.linetypes().has(name)) return false;
    const LinetypePreset* preset = linetype_preset_for(name);
    if (!preset) throw UserError("線種「" + std::string(name) + "」の定義が図面にありません");
    dxf::add_linetype(doc, name, preset->pattern, preset->description);
    return true;
}

LinetypePresets& linetype_presets() { return *service_slot(); }

void set_linetype_presets(std::shared_ptr<LinetypePresets> service) {
    service_slot() = service ? std::move(service) : std::make_shared<LinetypePresets>();
}

} // namespace pelmio
