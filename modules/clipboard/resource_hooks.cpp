/*
 * Makes a pasted dimension refer to what the receiving drawing holds. dim_override_names reads the
 * overrides as names, and paste_fix_resources writes them to the copy after passing each through
 * resolved, which swaps or drops what the drawing lacks. The names have to be read beforehand,
 * because the copy's own list is discarded first. A failed read or a single failed override is
 * logged and left out, and the work goes on. Separate helpers deal with drawings of R12 or older.
 */
#include "modules/clipboard/resource_hooks.h"

#include "core/base/log.h"
#include "dxf/dimensions/arrows.h"
#include "dxf/document/entity_types.h"
#include "dxf/document/tables.h"
#include "dxf/entities/types.h"
#include "modules/clipboard/entity_spec.h"
#include "modules/version_save/r12_downgrade.h"

namespace pelmio::clipboard {
namespace {

bool is_one_of(const std::string& key, const std::vector<std::string>& keys) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

/// The override value as it can stand in `doc`, or nothing to leave it out.
std::optional<dxf::DxfValue> resolved(dxf::Document& doc, const std::string& key, const dxf::DxfValue& value,
                                      const std::map<std::string, std::string>& block_map) {
    const std::string* name = std::get_if<std::string>(&value);
    if (!name) return value;
    if (is_one_of(key, dim_arrow_keys())) {
        // The map is asked before the drawing: if ARR was mapped to ARR1, the result is ARR1 even
        // where the drawing has an ARR of its own.
        if (auto it = block_map.find(*name); it != block_map.end()) return it->second;
        if (name->empty() || dxf::is_standard_arrow(*name) || doc.blocks().exists(*name)) return value;
        return std::string();
    }
    if (key == "dimtxsty") return doc.styles().has(*name) ? value : dxf::DxfValue(std::string("Standard"));
    if (is_one_of(key, dim_ltype_keys())) {
        if (doc.linetypes().has(*name)) return value;
        if (doc.linetypes().has("Continuous")) return std::string("Continuous");
        // With no usable linetype at all, nothing is returned and the caller skips this override
        // instead of writing a name that does not resolve.
        return std::nullopt;
    }
    return value;
}

} // namespace

dxf::DimOverrideMap dim_override_names(const dxf::Entity& entity) {
    try {
        return dxf::read_dstyle(entity);
    } catch (const std::exception&) {
        log_caught("貼り付け", "the overrides of a dimension could not be read");
        return {};
    }
}

void paste_fix_resources(dxf::Document& doc, const dxf::EntityPtr& copy, const dxf::DimOverrideMap& dstyle,
                         const std::map<std::string, std::string>& block_map) {
    if (!copy) return;
    // The copy still carries the source drawing's handles in its list: they
    // mean nothing here, so the list is written anew from the names.
    copy->discard_xdata_list("ACAD", "DSTYLE");
    if (!dstyle.empty()) {
        dxf::DimStyleOverride ov = dxf::dim_override(copy);
        for (const auto& [key, value] : dstyle) {
            // The try sits inside the loop so that one bad value costs only its own override and
            // the rest are still set before the commit.
            try {
                if (auto v = resolved(doc, key, value, block_map)) ov.set(key, *v);
            } catch (const std::exception&) {
                log_caught("貼り付け", "an override of a pasted dimension was left out");
            }
        }
        ov.commit();
    }
    if (block_map.empty() || !copy->is_supported("geometry")) return;
    const std::string geometry(copy->get_text(copy->schema().index_of("geometry"), ""));
    if (geometry.empty()) return;
    const dxf::BlockLayoutPtr block = doc.blocks().find(geometry);
    if (!block) return;
    // The dimension's drawn picture may insert blocks under their old names, so these are renamed
    // by the same map as the overrides. Only direct parts of the geometry block are visited;
    // inserts nested deeper are not followed.
    for (const dxf::EntityPtr& part : *block) {
        if (part->type_id() != dxf::type_ids::INSERT) continue;
        const std::string name(static_cast<const dxf::Insert&>(*part).block_name());
        if (auto it = block_map.find(name); it != block_map.end()) part->set("name", it->second);
    }
}

bool is_legacy_doc(const dxf::Document& doc) { return doc.dxfversion() <= dxf::R12; }

void downgrade_layout_for_legacy(dxf::Document& doc, dxf::BlockLayout& block) {
    // The call needs a place for its counts; they are dropped here, so the caller does not learn
    // what was left out.
    TypeCounts left_out;
    _downgrade_r12_layout(doc, block, left_out);
}

} // namespace pelmio::clipboard
