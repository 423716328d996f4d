#include "modules/io/clipboard/paste_repair.h"

#include <algorithm>

#include "core/base/log.h"
#include "dxf/dimensions/arrows.h"
#include "dxf/dimensions/dimstyle_schema.h"
#include "dxf/document/entity_types.h"
#include "dxf/document/tables.h"
#include "dxf/model/type_ids.h"
#include "modules/io/clipboard/entity_spec.h"

namespace pelmio::clipboard {
namespace {

constexpr std::string_view APP = "ACAD";
constexpr std::string_view LIST = "DSTYLE";
constexpr std::string_view HANDLE_SUFFIX = "_handle";
constexpr const char* TAG = "貼り付け";

bool is_one_of(const std::string& key, const std::vector<std::string>& keys) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

/// The table `key` refers to, or nothing for an override that names no row.
std::optional<std::string_view> ref_table_of(std::string_view key) {
    for (const DimRefType& ref : DIM_REF_TYPES)
        if (ref.key == key) return ref.table;
    return std::nullopt;
}

/// An arrow in its standard spelling; a custom block name as it is.
std::string arrow_spelling(const std::string& name) { return dxf::normalize_arrow_name(name).value_or(name); }

/// The name of the row `handle` points at in `doc`, when it is alive and of `table`.
std::optional<std::string> row_name(const dxf::Document& doc, std::string_view handle, std::string_view table) {
    const dxf::ObjectPtr obj = doc.entitydb().get(handle);
    if (!obj || !obj->is_alive() || obj->dxftype() != table) return std::nullopt;
    return std::string(obj->attribs().get_text(0).value_or(""));
}

/// Reads one (code, value) pair of the list into `out`.
void read_pair(const dxf::Entity& entity, const dxf::Tag& code_tag, const dxf::Tag& value_tag,
               dxf::DimOverrideMap& out) {
    const dxf::DimVarDef* def = dxf::dimvar_by_code(static_cast<int>(code_tag.as_int()));
    if (!def) return;
    const std::string& name = def->name;
    if (!name.ends_with(HANDLE_SUFFIX)) {
        dxf::DxfValue value = dxf::dimvar_from_tag(*def, value_tag);
        if (is_one_of(name, dim_arrow_keys()))
            if (const auto* text = std::get_if<std::string>(&value)) value = arrow_spelling(*text);
        out[name] = std::move(value);
        return;
    }
    const std::string key = name.substr(0, name.size() - HANDLE_SUFFIX.size());
    const std::optional<std::string_view> table = ref_table_of(key);
    if (!table) return;
    const bool block = *table == "BLOCK_RECORD";
    if (block && value_tag.value == "0") {
        // Handle 0 is how a list says "the closed filled arrow" over a style
        // that has another one; dropping it would bring the style's back.
        out[key] = std::string();
        return;
    }
    const dxf::Document* doc = entity.doc();
    if (!doc) return;
    // A dangling handle, or one into another table, is left out: the
    // dimension style's own value then applies.
    std::optional<std::string> found = row_name(*doc, value_tag.value, *table);
    if (!found) return;
    out[key] = block ? arrow_spelling(*found) : *found;
}

bool is_dimension_or_leader(dxf::TypeId type) {
    return type == dxf::type_ids::DIMENSION || type == dxf::type_ids::ARC_DIMENSION || type == dxf::type_ids::LEADER;
}

bool is_drawn_dimension(dxf::TypeId type) {
    return type == dxf::type_ids::DIMENSION || type == dxf::type_ids::ARC_DIMENSION;
}

/// The override map as it can stand in `doc`.
dxf::DimOverrideMap rewritten_overrides(const dxf::Document& doc, const dxf::DimOverrideMap& overrides,
                                        const BlockMap& block_map) {
    dxf::DimOverrideMap out;
    for (const auto& [key, value] : overrides) {
        const std::string* name = std::get_if<std::string>(&value);
        if (!name) {
            out[key] = value;
        } else if (is_one_of(key, dim_arrow_keys())) {
            out[key] = paste_arrow_name(doc, *name, block_map);
        } else if (key == "dimtxsty") {
            out[key] = doc.table("STYLE").has(*name) ? *name : std::string("Standard");
        } else if (is_one_of(key, dim_ltype_keys())) {
            out[key] = doc.table("LTYPE").has(*name) ? *name : std::string("Continuous");
        } else {
            out[key] = value;
        }
    }
    return out;
}

/// Writes `overrides` onto `copy` anew, key by key: a key the drawing cannot
/// encode is left out and logged, the others still go in.
void write_overrides(dxf::Document& doc, dxf::Entity& copy, const dxf::DimOverrideMap& overrides) {
    copy.discard_xdata_list(APP, LIST);
    dxf::Tags items;
    for (const auto& [key, value] : overrides) {
        try {
            const dxf::Tags one = dxf::encode_dstyle(doc, {{key, value}});
            items.insert(items.end(), one.begin(), one.end());
        } catch (const std::exception&) {
            log_caught(TAG, "the override " + key + " of a pasted dimension was left out");
        }
    }
    if (items.empty()) {
        if (copy.has_xdata(APP) && copy.get_xdata(APP).empty()) copy.discard_xdata(APP);
        return;
    }
    if (!doc.appids().has(APP)) doc.appids().add(APP);
    copy.set_xdata_list(APP, LIST, items);
}

void fix_block_reference(dxf::Document& doc, dxf::Entity& entity, const BlockMap& block_map) {
    const std::string name(static_cast<const dxf::Insert&>(entity).block_name());
    const auto mapped_it = block_map.find(name);
    const std::string mapped = mapped_it == block_map.end() ? name : mapped_it->second;
    if (!mapped.empty() && doc.blocks().exists(mapped)) {
        if (mapped != name) entity.set("name", mapped);
        return;
    }
    // The arrows of a dimension picture are block references: one whose
    // block did not come along is drawn with the standard arrow of its name,
    // or the closed filled one, so that it still shows after a reopen.
    const std::string arrow = dxf::is_standard_arrow(name) ? name : std::string();
    entity.set("name", dxf::create_arrow_insert_block(doc, arrow));
}

void fix_text_style(dxf::Document& doc, dxf::Entity& entity) {
    if (!entity.is_supported("style") || !entity.has("style")) return;
    const std::string style(entity.get_text(entity.schema().index_of("style")));
    if (!doc.styles().has(style)) entity.set("style", std::string("Standard"));
}

void fix_linetype(dxf::Document& doc, dxf::Entity& entity) {
    if (!entity.has("linetype")) return;
    const std::string linetype(entity.linetype());
    std::string upper = linetype;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    if (upper == "BYLAYER" || upper == "BYBLOCK" || upper == "CONTINUOUS") return;
    if (!doc.linetypes().has(linetype)) entity.set("linetype", std::string("Continuous"));
}

void fix_layer(dxf::Document& doc, dxf::Entity& entity) {
    if (!entity.has("layer")) return;
    const std::string layer(entity.layer());
    if (!layer.empty() && !doc.layers().has(layer)) doc.layers().add(layer);
}

/// Runs one repair step, logging and skipping it when it fails.
template <class Step>
void step(const char* what, Step&& run) {
    try {
        run();
    } catch (const std::exception&) {
        log_caught(TAG, what);
    }
}

} // namespace

dxf::DimOverrideMap dim_override_names(const dxf::Entity& entity) {
    dxf::DimOverrideMap out;
    try {
        const std::optional<dxf::Tags> items = entity.get_xdata_list(APP, LIST);
        if (!items) return out;
        for (std::size_t k = 0; k + 1 < items->size(); k += 2) {
            const dxf::Tag& code_tag = (*items)[k];
            if (code_tag.code != 1070) {
                --k; // a stray tag: read on from the next group code
                continue;
            }
            try {
                read_pair(entity, code_tag, (*items)[k + 1], out);
            } catch (const std::exception&) {
                log_caught(TAG, "a damaged override of a copied dimension was skipped");
            }
        }
    } catch (const std::exception&) {
        log_caught(TAG, "the overrides of a copied dimension could not be read");
        return {};
    }
    return out;
}

std::string paste_arrow_name(const dxf::Document& doc, const std::string& name, const BlockMap& block_map) {
    if (name.empty() || dxf::is_standard_arrow(name)) return name;
    const auto it = block_map.find(name);
    const std::string& mapped = it == block_map.end() ? name : it->second;
    return doc.blocks().exists(mapped) ? mapped : std::string();
}

void paste_fix_refs(dxf::Document& doc, dxf::Entity& entity, const BlockMap& block_map) {
    if (entity.type_id() == dxf::type_ids::INSERT)
        step("the block of a pasted reference could not be provided",
             [&] { fix_block_reference(doc, entity, block_map); });
    step("the text style of a pasted entity could not be repaired", [&] { fix_text_style(doc, entity); });
    step("the linetype of a pasted entity could not be repaired", [&] { fix_linetype(doc, entity); });
    step("the layer of a pasted entity could not be made", [&] { fix_layer(doc, entity); });
}

void paste_fix_resources(dxf::Document& doc, const dxf::EntityPtr& copy, const dxf::DimOverrideMap& overrides,
                         const BlockMap& block_map) {
    if (!copy) return;
    step("a pasted entity could not be repaired", [&] { paste_fix_refs(doc, *copy, block_map); });
    const dxf::TypeId type = copy->type_id();
    if (is_dimension_or_leader(type)) {
        step("the dimension style of a pasted dimension could not be repaired", [&] {
            if (!copy->has("dimstyle")) return;
            const std::string style(copy->get_text(copy->schema().index_of("dimstyle")));
            if (!doc.dimstyles().has(style)) copy->set("dimstyle", std::string("Standard"));
        });
        // The list still holds the source drawing's handles, which mean
        // nothing here: it is written anew from the names read at copy time.
        step("the overrides of a pasted dimension could not be written",
             [&] { write_overrides(doc, *copy, rewritten_overrides(doc, overrides, block_map)); });
    }
    if (!is_drawn_dimension(type) || !copy->is_supported("geometry")) return;
    step("the picture of a pasted dimension could not be repaired", [&] {
        const std::string geometry(copy->get_text(copy->schema().index_of("geometry"), ""));
        if (geometry.empty()) return;
        const dxf::BlockLayoutPtr block = doc.blocks().find(geometry);
        if (!block) return;
        for (const dxf::EntityPtr& part : *block)
            if (part) paste_fix_refs(doc, *part, block_map);
    });
}

} // namespace pelmio::clipboard
