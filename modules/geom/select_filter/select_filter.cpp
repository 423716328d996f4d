/*
 * Decides whether an entity may be selected, and reads its type, layer, colour and linetype into
 * plain values and display labels. The layer, colour and linetype readers catch a failed read, log
 * it and return a default, so one damaged entity does not end a pass. The selection test instead
 * rejects an entity whose layer cannot be read. It takes frozen layers as a set of names, the form
 * frozen_layers builds from a document's layer table. No state is kept between calls.
 */
#include "modules/geom/select_filter/select_filter.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "core/base/log.h"
#include "core/base/type_names.h"
#include "dxf/document/tables.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/named/table_rows.h"
#include "modules/geom/select_filter/entity_reads.h"

namespace pelmio {
namespace {

using namespace select_filter_detail;

constexpr std::array<std::string_view, 7> ACI_NAMES{"赤", "黄", "緑", "シアン", "青", "マゼンタ", "白/黒"};

} // namespace

std::string type_label(std::string_view dxftype) { return type_list_label(dxftype); }

std::string entity_type(const dxf::EntityPtr& entity) {
    if (!entity) return {};
    return entity->dxftype();
}

std::string entity_layer(const dxf::EntityPtr& entity) {
    if (!entity) return "0";
    try {
        return std::string(entity->layer());
    } catch (const std::exception& e) {
        log_unreadable("layer", e);
        return "0";
    }
}

ColorKey entity_color(const dxf::EntityPtr& entity) {
    if (!entity) return {};
    try {
        const dxf::AttribStore& attribs = entity->attribs();
        // A true colour wins over the colour number. The mask drops bits above the low 24, so
        // 0x01FF8000 and 0x00FF8000 give equal keys.
        if (attribs.has(dxf::ATTR_TRUE_COLOR)) {
            const auto rgb = static_cast<std::uint32_t>(attribs.get_int(dxf::ATTR_TRUE_COLOR).value_or(0));
            return {ColorKey::Kind::Rgb, rgb & 0xFFFFFFu};
        }
        return {ColorKey::Kind::Aci, static_cast<std::uint32_t>(entity->color())};
    } catch (const std::exception& e) {
        log_unreadable("colour", e);
        return {};
    }
}

std::string entity_linetype(const dxf::EntityPtr& entity) {
    if (!entity) return "BYLAYER";
    try {
        std::string name(entity->attribs().get_text(dxf::ATTR_LINETYPE).value_or(""));
        if (name.empty()) return "BYLAYER";
        // The unsigned char parameter matters: toupper is undefined for the negative values that
        // bytes above 127 have where char is signed.
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return name;
    } catch (const std::exception& e) {
        log_unreadable("linetype", e);
        return "BYLAYER";
    }
}

std::optional<std::string> block_name(const dxf::EntityPtr& entity) {
    if (!entity || entity->dxftype() != "INSERT") return std::nullopt;
    return std::string(entity->get_text(dxf::keys::insert.NAME));
}

std::string color_label(const ColorKey& color) {
    if (color.kind == ColorKey::Kind::Rgb) {
        const std::uint32_t v = color.value;
        // Red is the highest of the three bytes: 0xFF8000 gives "RGB 255,128,0".
        return "RGB " + std::to_string((v >> 16) & 255) + "," + std::to_string((v >> 8) & 255) + "," +
               std::to_string(v & 255);
    }
    if (color.value == 256) return "BYLAYER (レイヤの色)";
    if (color.value == 0) return "BYBLOCK (ブロックの色)";
    // The range check keeps the index inside the seven names: 1 reads index 0, 7 reads index 6,
    // and 8 falls through to the bare number.
    if (color.value >= 1 && color.value <= 7) {
        return std::to_string(color.value) + " (" + std::string(ACI_NAMES[color.value - 1]) + ")";
    }
    return std::to_string(color.value);
}

std::set<std::string> frozen_layers(const dxf::Document* doc) {
    std::set<std::string> out;
    if (!doc) return out;
    const dxf::Table* layers = doc->find_table("LAYER");
    if (!layers) return out;
    for (const dxf::RowPtr& row : *layers) {
        if (!row) continue;
        // The try sits inside the loop so that an unreadable layer loses only its own entry; its
        // entities then count as not frozen.
        try {
            if (dxf::Layer(row).is_frozen()) out.insert(row->name());
        } catch (const std::exception& e) {
            log_line("select", std::string("a layer's state could not be read: ") + e.what());
        }
    }
    return out;
}

bool is_selectable(const dxf::EntityPtr& entity, const PickFilter& visible, const std::set<std::string>& frozen) {
    if (!entity || !entity->is_alive()) return false;
    std::string layer;
    // entity_layer would not do here: its "0" fallback could let an unreadable entity pass as one
    // on layer "0".
    try {
        layer = std::string(entity->layer());
    } catch (const std::exception& e) {
        log_unreadable("layer", e);
        return false;
    }
    if (visible && !visible.contains(layer)) return false;
    if (!frozen.empty() && frozen.count(layer)) return false;
    const HandleSet& hidden = visible.hidden();
    // Hidden handles apply even when no layer restriction is set. An entity with a zero handle
    // value skips the lookup and passes.
    return hidden.empty() || !entity->handle_value() || !hidden.count(entity->handle());
}

std::string entity_kind_name(const dxf::EntityPtr& entity) {
    if (!entity) return "この種類の図形";
    const TypeNameRow* row = find_type_names(entity->dxftype());
    return row ? std::string(row->name) : std::string("この種類の図形");
}

} // namespace pelmio
