#pragma once
// The one rule of which entities may be selected, and the readers and labels
// that name entities in messages and in the selection-by-condition dialog.
// Readers never raise: an entity that cannot be read gives the stated default.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "dxf/document/document.h"
#include "dxf/model/entity.h"
#include "modules/state/layer_visibility/pick_scope.h"

namespace pelmio {

/// The colour set on the entity itself, never the layer's: ("rgb", 0xRRGGBB)
/// for a true colour, else ("aci", number) with 256 BYLAYER and 0 BYBLOCK.
struct ColorKey {
    enum class Kind { Aci, Rgb };
    Kind kind = Kind::Aci;
    std::uint32_t value = 256;
    friend bool operator==(const ColorKey&, const ColorKey&) = default;
    friend auto operator<=>(const ColorKey&, const ColorKey&) = default;
};

/// The Japanese label of a DXF type, or the type name for one outside the table.
std::string type_label(std::string_view dxftype);
/// The DXF type name; "" when unreadable.
std::string entity_type(const dxf::EntityPtr& entity);
/// The layer attribute; "0" when absent or unreadable.
std::string entity_layer(const dxf::EntityPtr& entity);
/// The colour key; ("aci", 256) when unreadable.
ColorKey entity_color(const dxf::EntityPtr& entity);
/// The linetype attribute in upper case; "BYLAYER" when absent, empty or unreadable.
std::string entity_linetype(const dxf::EntityPtr& entity);
/// The block name of an INSERT; nothing for anything else.
std::optional<std::string> block_name(const dxf::EntityPtr& entity);
/// "RGB r,g,b", "BYLAYER (レイヤの色)", "BYBLOCK (ブロックの色)", "1 (赤)" …, or the number.
std::string color_label(const ColorKey& color);
/// Names of the layers whose frozen flag is set; a layer that cannot be read is skipped.
std::set<std::string> frozen_layers(const dxf::Document* doc);

/// Alive, layer readable, layer in `visible` (no value: any layer), layer not
/// among `frozen` (exact names), and handle not among the hidden handles that
/// `visible` carries.
bool is_selectable(const dxf::EntityPtr& entity, const PickFilter& visible = {},
                   const std::set<std::string>& frozen = {});

/// The kind name of an entity's DXF type that modify tools show ("線", "円弧" …);
/// "この種類の図形" for other types and unreadable entities.
std::string entity_kind_name(const dxf::EntityPtr& entity);

} // namespace pelmio
