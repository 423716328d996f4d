/*
 * Makes one pass over the blocks and edits the entities where they stand. The two helpers answer
 * whether they really changed the entity, and the pass adds only those answers up, so a value that
 * was examined but left alone does not count. Zero thickness is tested on whatever entity a block
 * lists, while decoding depends on the type.
 */
#include "modules/io/dxf_load/sanitize.h"

#include "dxf/entities/types.h"
#include "dxf/io/escapes.h"

#include <string>
#include <variant>

namespace pelmio {

namespace {

// A decode that yields the same text is not written back and returns false, as does a missing or
// non-string value.
bool decode_text_attr(dxf::Entity& e) {
    if (!e.is_supported("text")) return false;
    const std::optional<dxf::DxfValue> value = e.get("text");
    if (!value) return false;
    const std::string* text = std::get_if<std::string>(&*value);
    if (!text || !dxf::has_escapes(*text)) return false;
    std::string decoded = dxf::decode_escapes(*text);
    if (decoded == *text) return false;
    e.set("text", std::move(decoded));
    return true;
}

// The value may be held as a double or an integer, so both are tested: 0.0 and 0 are discarded,
// 0.5 stays.
bool drop_zero_thickness(dxf::Entity& e) {
    if (!e.is_supported("thickness") || !e.has("thickness")) return false;
    const std::optional<dxf::DxfValue> value = e.get("thickness");
    const double* thickness = value ? std::get_if<double>(&*value) : nullptr;
    const std::int64_t* whole = value ? std::get_if<std::int64_t>(&*value) : nullptr;
    if (!(thickness && *thickness == 0.0) && !(whole && *whole == 0)) return false;
    e.discard("thickness");
    return true;
}

} // namespace

SanitizeCounts sanitize(dxf::Document& doc) {
    SanitizeCounts counts;
    for (const dxf::BlockLayoutPtr& block : doc.blocks()) {
        for (const dxf::EntityPtr& e : *block) {
            if (drop_zero_thickness(*e)) ++counts.thickness0;
            const std::string type = e->dxftype();
            if (type == "TEXT" || type == "ATTRIB" || type == "ATTDEF") {
                if (decode_text_attr(*e)) ++counts.decoded;
            } else if (type == "MTEXT") {
                // MTEXT goes through its own text() and set_text() instead of the "text"
                // attribute.
                if (auto* mtext = dynamic_cast<dxf::MText*>(e.get())) {
                    const std::string text = mtext->text();
                    if (!dxf::has_escapes(text)) continue;
                    const std::string decoded = dxf::decode_escapes(text);
                    if (decoded != text) {
                        mtext->set_text(decoded);
                        ++counts.decoded;
                    }
                }
            } else if (type == "INSERT") {
                // Each decoded ATTRIB counts by itself: an INSERT with three changed ones adds 3.
                for (const dxf::EntityPtr& sub : e->sub_entities()) {
                    if (sub->dxftype() == "ATTRIB" && decode_text_attr(*sub)) ++counts.decoded;
                }
            }
        }
    }
    return counts;
}

} // namespace pelmio
