#include "core/services/layer_states.h"

#include <cstdlib>

#include "core/base/user_error.h"
#include "core/services/object_names.h"
#include "dxf/errors.h"
#include "dxf/named/dictionaries.h"
#include "dxf/named/table_rows.h"

namespace pelmio {

namespace {

std::shared_ptr<LayerStatesService>& layer_states_slot() {
    static std::shared_ptr<LayerStatesService> service = std::make_shared<LayerStatesService>();
    return service;
}

// The tags of one state: the description first, then per layer its name
// followed by its properties.
constexpr int DESCRIPTION = 1, NAME = 8, COLOR = 62, ON = 290, FROZEN = 291, LOCKED = 292, TRUE_COLOR = 90,
              LINETYPE = 6, LINEWEIGHT = 91;

dxf::DictionaryPtr states_dict(dxf::Document& doc, bool create) {
    if (doc.dxfversion() < dxf::R2000 || !doc.rootdict()) {
        if (create) throw UserError("この図面にはレイヤ状態を残せません");
        return nullptr;
    }
    if (create) return dxf::get_required_dict(doc, LayerStatesService::DICT_NAME);
    return std::dynamic_pointer_cast<dxf::Dictionary>(doc.rootdict()->get_object(LayerStatesService::DICT_NAME));
}

/// The key as stored for a name compared without regard to case, or nothing.
std::optional<std::string> stored_key(const dxf::Dictionary* dict, std::string_view name) {
    if (!dict) return std::nullopt;
    const std::string key = dxf::name_key(name);
    for (const auto& [stored, handle] : dict->entries()) {
        if (dxf::name_key(stored) == key) return stored;
    }
    return std::nullopt;
}

dxf::DxfKeyError missing_state(std::string_view name) {
    return dxf::DxfKeyError("レイヤ状態「" + std::string(name) + "」がありません");
}

dxf::Tags tags_of(const std::vector<LayerProps>& props, std::string_view description) {
    dxf::Tags tags{dxf::Tag(DESCRIPTION, std::string(description))};
    for (const LayerProps& p : props) {
        tags.emplace_back(NAME, p.name);
        tags.emplace_back(COLOR, std::to_string(p.color));
        tags.emplace_back(ON, p.on ? "1" : "0");
        tags.emplace_back(FROZEN, p.frozen ? "1" : "0");
        tags.emplace_back(LOCKED, p.locked ? "1" : "0");
        if (p.true_color) tags.emplace_back(TRUE_COLOR, std::to_string(*p.true_color));
        tags.emplace_back(LINETYPE, p.linetype);
        tags.emplace_back(LINEWEIGHT, std::to_string(p.lineweight));
    }
    return tags;
}

} // namespace

LayerProps layer_props(const dxf::RowPtr& row) {
    dxf::Layer layer(row);
    LayerProps p;
    p.name = layer.name();
    p.on = layer.is_on();
    p.frozen = layer.is_frozen();
    p.locked = layer.is_locked();
    p.color = layer.color();
    p.true_color = layer.true_color();
    if (auto v = row->get("linetype")) {
        if (const auto* text = std::get_if<std::string>(&*v)) p.linetype = *text;
    }
    p.lineweight = layer.lineweight();
    return p;
}

LayerStatesService& layer_states_service() { return *layer_states_slot(); }

void set_layer_states_service(std::shared_ptr<LayerStatesService> service) {
    layer_states_slot() = service ? std::move(service) : std::make_shared<LayerStatesService>();
}

void LayerStatesService::save_state(dxf::Document& doc, std::string_view name, const std::vector<LayerProps>& props,
                                    std::string_view description) {
    put_tags(doc, name, tags_of(props, description), true);
}

std::pair<std::string, dxf::Tags> LayerStatesService::delete_state(dxf::Document& doc, std::string_view name) {
    dxf::DictionaryPtr dict = states_dict(doc, false);
    std::optional<std::string> key = stored_key(dict.get(), name);
    if (!key) throw missing_state(name);
    dxf::Tags tags;
    if (auto record = std::dynamic_pointer_cast<dxf::XRecord>(dict->get_object(*key))) tags = record->data();
    dxf::remove_entry(*dict, *key);
    return {*key, std::move(tags)};
}

void LayerStatesService::put_tags(dxf::Document& doc, std::string_view name, const dxf::Tags& tags, bool check) {
    dxf::DictionaryPtr dict = states_dict(doc, true);
    const std::string wanted = trimmed_name(name);
    auto taken = [&](std::string_view n) { return stored_key(dict.get(), n).has_value(); };
    require_name(wanted, check, taken);
    auto record = dxf::add_xrecord(*dict, wanted);
    try {
        dxf::set_xrecord_data(*record, tags);
    } catch (const dxf::DxfValueError&) {
        dxf::remove_entry(*dict, wanted);
        throw;
    }
}

std::string LayerStatesService::rename_state(dxf::Document& doc, std::string_view old_name,
                                             std::string_view new_name, bool check) {
    dxf::DictionaryPtr dict = states_dict(doc, false);
    std::optional<std::string> key = stored_key(dict.get(), old_name);
    if (!key) throw missing_state(old_name);
    const std::string wanted = trimmed_name(new_name);
    auto taken = [&](std::string_view n) {
        auto other = stored_key(dict.get(), n);
        return other && *other != *key;
    };
    require_name(wanted, check, taken);
    if (wanted != *key) dxf::rename_entry(*dict, *key, wanted);
    return *key;
}

void LayerStatesService::apply_props(dxf::Document& doc, const std::vector<LayerProps>& props) {
    dxf::Table& layers = doc.layers();
    for (const LayerProps& p : props) {
        dxf::RowPtr row = layers.find(p.name);
        if (!row) continue;
        dxf::Layer layer(row);
        const int magnitude = std::abs(p.color);
        layer.set_color(magnitude == 0 ? 7 : magnitude);
        layer.set_on(p.on);
        layer.set_frozen(p.frozen);
        layer.set_locked(p.locked);
        layer.set_true_color(p.true_color);
        row->set("linetype", p.linetype);
        row->set("lineweight", std::int64_t{p.lineweight});
    }
}

std::vector<std::string> LayerStatesService::list_states(dxf::Document& doc) {
    std::vector<std::string> out;
    if (dxf::DictionaryPtr dict = states_dict(doc, false)) {
        for (const auto& [key, handle] : dict->entries()) out.push_back(key);
    }
    return out;
}

} // namespace pelmio
