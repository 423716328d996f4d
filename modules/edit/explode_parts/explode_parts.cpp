/*
 * Breaks a block reference or a dimension into loose parts that keep the look they had in place.
 * The library places the geometry; the code here then replaces a part's by-block settings with
 * those of the reference or dimension it came from. The settings are tested separately, so a part
 * can take the colour and still keep its own linetype. Errors from placing the parts reach the
 * caller, while a failing attribute or dimension look is logged and the loop goes on.
 */
#include "modules/edit/explode_parts/explode_parts.h"

#include <exception>
#include <string>

#include "core/base/log.h"
#include "dxf/document/document.h"
#include "dxf/document/tables.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/geometry/explode.h"

namespace pelmio::explode_parts {
namespace {

constexpr std::int64_t LINEWEIGHT_BYBLOCK = -2;
constexpr std::int64_t LINEWEIGHT_BYLAYER = -1;

std::string block_name(const dxf::Entity& insert) {
    const dxf::DxfValue v = insert.get_or("name", std::string());
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    return {};
}

bool is_byblock(std::string_view linetype) { return dxf::same_name_key(linetype, "BYBLOCK"); }

/// A block part takes what its block leaves open from the reference.
void take_reference_look(dxf::Entity& part, const dxf::Entity& reference) {
    if (part.layer() == "0") part.set_layer(reference.layer());
    // Colour 0 is BYBLOCK in DXF. BYLAYER is 256 and stays, so such a part follows its layer,
    // which may just have become the reference's.
    if (part.color() == 0) part.set_color(reference.color());
    if (is_byblock(part.linetype())) part.set("linetype", std::string(reference.linetype()));
}

/// A dimension part drawn by block takes the dimension's look.
void take_dimension_look(dxf::Entity& part, const dxf::Entity& dim) {
    if (part.layer() == "0") part.set_layer(dim.layer());
    if (part.color() == 0) {
        part.set_color(dim.color());
        // In DXF a true colour overrides the indexed one, so it has to come along unless the part
        // has its own.
        if (const std::optional<dxf::DxfValue> true_color = dim.get("true_color"); true_color && !part.has("true_color"))
            part.set("true_color", *true_color);
    }
    if (is_byblock(part.linetype())) part.set("linetype", std::string(dim.linetype()));
    if (part.get_int(dxf::keys::common.LINEWEIGHT, LINEWEIGHT_BYLAYER) == LINEWEIGHT_BYBLOCK)
        part.set("lineweight", dim.get_int(dxf::keys::common.LINEWEIGHT, LINEWEIGHT_BYLAYER));
}

} // namespace

std::vector<EntityPtr> block_ref_parts(const dxf::Entity& insert) {
    // Checked before expanding, so an undefined block is not mistaken for an empty one without
    // attributes, which gives an empty list.
    if (!insert.doc() || !insert.doc()->blocks().exists(block_name(insert)))
        throw MissingBlockError("block '" + block_name(insert) + "' is not defined in the drawing");
    std::vector<EntityPtr> parts;
    for (const EntityPtr& cell : dxf::multi_insert(insert)) {
        for (const EntityPtr& part : dxf::virtual_entities(*cell)) {
            take_reference_look(*part, *cell);
            parts.push_back(part);
        }
        for (const EntityPtr& attrib : cell->sub_entities()) {
            if (!attrib || attrib->dxftype() != "ATTRIB") continue;
            try {
                parts.push_back(dxf::attrib_to_text(*attrib));
            } catch (const std::exception& e) {
                log_line("explode", std::string("an attribute is left out of the parts: ") + e.what());
            }
        }
    }
    return parts;
}

std::vector<EntityPtr> dimension_parts(const dxf::Entity& dim) {
    std::vector<EntityPtr> parts;
    // The dxf:: qualifier matters: the library function has the same name as this one.
    for (const EntityPtr& part : dxf::dimension_parts(dim)) {
        if (part->dxftype() == "POINT" && dxf::same_name_key(part->layer(), "DEFPOINTS")) continue;
        try {
            take_dimension_look(*part, dim);
        } catch (const std::exception& e) {
            log_line("explode", std::string("a dimension part keeps its own look: ") + e.what());
        }
        // Outside the try block: a part whose look failed is still returned, with the settings
        // made before the error.
        parts.push_back(part);
    }
    return parts;
}

} // namespace pelmio::explode_parts
