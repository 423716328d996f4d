/*
 * Reads, changes and writes the dimension variables that one entity overrides on top of its
 * dimension style. The overrides are kept in the entity's extended data as pairs of a variable's
 * group code and its value; read_dstyle turns them into a map and encode_dstyle turns the map back
 * into tags. DimStyleOverride loads that map when constructed, works on it in memory, and stores
 * it on commit(). Variables that refer to blocks or table entries are keyed by their name form
 * throughout, and handles appear just while reading or writing tags.
 */
#include "dxf/dimensions/dim_override.h"

#include "dxf/dimensions/arrows.h"
#include "dxf/document/document.h"
#include "dxf/errors.h"

namespace pelmio::dxf {
namespace {

constexpr const char* APP = "ACAD";
constexpr const char* LIST = "DSTYLE";

/// The name form of a variable ("dimblk_handle" -> "dimblk").
const DimVarDef* name_form(const DimVarDef* def) {
    // An unknown variable arrives as null and passes through, so callers need a single null check
    // after the call.
    if (def && def->type == AttrType::Handle) return dimvar_by_name(def->partner);
    return def;
}

// DXF requires an application to be registered in the APPID table before extended data may use its
// name.
void ensure_appid(Document& doc) {
    Table& appids = doc.appids();
    if (!appids.has(APP)) appids.add(APP);
}

} // namespace

// Tolerant by design of its loop: unknown codes, damaged pairs and references that cannot be
// resolved are left out, and the remaining pairs are still returned.
DimOverrideMap read_dstyle(const Entity& entity) {
    DimOverrideMap out;
    std::optional<Tags> items;
    try {
        items = entity.get_xdata_list(APP, LIST);
    } catch (const DxfError&) { // error value: unreadable overrides read as none
        return out;
    }
    if (!items) return out;
    const Document* doc = entity.doc();
    // Takes two tags at a time; a last tag without a partner is ignored.
    for (std::size_t k = 0; k + 1 < items->size(); k += 2) {
        const Tag& code_tag = (*items)[k];
        const Tag& value_tag = (*items)[k + 1];
        if (code_tag.code != 1070) {
            // With the loop's += 2 this moves on by one tag. At k = 0 the unsigned index wraps
            // around and comes back to 1, which is well defined.
            --k; // resynchronise on the next 1070
            continue;
        }
        try {
            const int code = static_cast<int>(code_tag.as_int());
            const DimVarDef* def = name_form(dimvar_by_code(code));
            if (!def) continue;
            if (def->ref != DimRef::None) {
                // Code 1005 carries a handle, which must be turned into a name; with another code
                // the value is taken as the name itself.
                if (value_tag.code == 1005) {
                    // Block handle 0 is the closed filled arrow, set over a style that has another.
                    if (def->ref == DimRef::Block && value_tag.value == "0") {
                        out[def->name] = std::string();
                        continue;
                    }
                    // Handles can be looked up only in a document, so an entity without one loses
                    // these overrides in the result.
                    if (!doc) continue;
                    if (auto n = resolve_dim_ref_handle(*doc, def->ref, value_tag.value)) out[def->name] = *n;
                } else {
                    out[def->name] = value_tag.value;
                }
                continue;
            }
            out[def->name] = dimvar_from_tag(*def, value_tag);
        } catch (const DxfError&) {
            continue; // a damaged pair is skipped; the data on the entity stays as it was
        }
    }
    return out;
}

// Not a pure conversion: a standard arrow that is named here gets its block created in the
// document if it is missing. Names of unknown variables are skipped, while a value that cannot be
// stored raises.
Tags encode_dstyle(Document& doc, const DimOverrideMap& overrides) {
    Tags items;
    // From R2000 on, references are written as handles; for older versions the name is written
    // under the variable's own code.
    const bool handles = doc.dxfversion() >= R2000;
    for (const auto& [name, value] : overrides) {
        const DimVarDef* def = name_form(dimvar_by_name(name));
        if (!def) continue;
        const DxfValue v = coerce_dimvar(*def, value);
        if (def->ref != DimRef::None) {
            std::string ref = std::get<std::string>(v);
            // Must come before the handle lookup, since the block may not exist until now. The
            // closed filled arrow stays "" and is written as handle 0, which read_dstyle turns
            // back into "".
            if (def->ref == DimRef::Block) ref = create_arrow_block(doc, ref);
            if (handles) {
                const DimVarDef* hform = dimvar_by_name(def->partner);
                std::string h = "0";
                if (!ref.empty()) {
                    auto found = dim_ref_handle(doc, def->ref, ref);
                    if (!found) throw DxfValueError("dimension override " + name + ": no entry '" + ref + "'");
                    h = *found;
                }
                // The handle form is a variable of its own with its own group code, so the
                // partner's code is written and not def->code.
                items.emplace_back(1070, std::to_string(hform->code));
                items.emplace_back(1005, h);
            } else {
                items.emplace_back(1070, std::to_string(def->code));
                items.emplace_back(1000, ref);
            }
            continue;
        }
        items.emplace_back(1070, std::to_string(def->code));
        // The value's tag code follows its type: 1070 for integers, 1040 for reals, 1000 for text.
        switch (def->type) {
        case AttrType::Int: items.emplace_back(1070, dimvar_to_text(*def, v)); break;
        case AttrType::Double: items.emplace_back(1040, dimvar_to_text(*def, v)); break;
        default: items.emplace_back(1000, dimvar_to_text(*def, v)); break;
        }
    }
    return items;
}

// Takes a snapshot of the stored overrides. Two objects on the same entity do not see each other's
// changes, and the later commit replaces the whole list.
DimStyleOverride::DimStyleOverride(EntityPtr entity) : _entity(std::move(entity)), _doc(nullptr) {
    if (!_entity || !_entity->doc()) throw DxfValueError("dimension override needs an entity of a drawing");
    _doc = _entity->doc();
    _values = read_dstyle(*_entity);
}

std::string DimStyleOverride::dimstyle_name() const {
    return std::string(_entity->get_text(_entity->schema().index_of("dimstyle"), "Standard"));
}

// Looks in the overrides first, then in the style row, then takes the variable's default. A style
// missing from the table is no error and leads to the default too.
DxfValue DimStyleOverride::get(std::string_view var) const {
    const DimVarDef* def = name_form(dimvar_by_name(var));
    if (!def) throw DxfAttributeError("unknown dimension variable '" + std::string(var) + "'");
    if (auto it = _values.find(def->name); it != _values.end()) return it->second;
    // One lookup of the style row: a dimension is read variable by variable.
    if (const RowPtr style = _doc->dimstyles().find(dimstyle_name())) {
        if (auto v = dimstyle_row_value(*_doc, *style, *def)) return *v;
    }
    return def->default_value;
}

// Integers are widened to double; a text variable gives 0 instead of an error.
double DimStyleOverride::get_double(std::string_view var) const {
    const DxfValue v = get(var);
    if (auto p = std::get_if<double>(&v)) return *p;
    if (auto p = std::get_if<std::int64_t>(&v)) return static_cast<double>(*p);
    return 0.0;
}

std::int64_t DimStyleOverride::get_int(std::string_view var) const {
    const DxfValue v = get(var);
    if (auto p = std::get_if<std::int64_t>(&v)) return *p;
    // The cast cuts toward zero, so 2.9 reads as 2 and -2.9 as -2.
    if (auto p = std::get_if<double>(&v)) return static_cast<std::int64_t>(*p);
    return 0;
}

std::string DimStyleOverride::get_string(std::string_view var) const {
    const DxfValue v = get(var);
    if (auto p = std::get_if<std::string>(&v)) return *p;
    return {};
}

// Tells a value that was set, by an override or by the style, from one that get() would fill in
// from the default, even when the two are equal.
bool DimStyleOverride::is_explicit(std::string_view var) const {
    const DimVarDef* def = name_form(dimvar_by_name(var));
    if (!def) throw DxfAttributeError("unknown dimension variable '" + std::string(var) + "'");
    if (_values.count(def->name)) return true;
    const RowPtr style = _doc->dimstyles().find(dimstyle_name());
    return style && dimstyle_row_value(*_doc, *style, *def).has_value();
}

// Changes the map in memory; the entity is untouched until commit(). A user block name is accepted
// here without a lookup, and one that does not exist raises when it is encoded.
void DimStyleOverride::set(std::string_view var, const DxfValue& value) {
    const DimVarDef* def = name_form(dimvar_by_name(var));
    if (!def) throw DxfAttributeError("unknown dimension variable '" + std::string(var) + "'");
    DxfValue v = coerce_dimvar(*def, value);
    if (def->ref == DimRef::Block) {
        // Standard arrows are kept in their canonical spelling.
        if (auto n = normalize_arrow_name(std::get<std::string>(v))) v = *n;
    }
    _values[def->name] = std::move(v);
}

// After this get() shows the style's value again. Discarding a variable that has no override does
// nothing.
void DimStyleOverride::discard(std::string_view var) {
    const DimVarDef* def = name_form(dimvar_by_name(var));
    if (!def) throw DxfAttributeError("unknown dimension variable '" + std::string(var) + "'");
    _values.erase(def->name);
}

void DimStyleOverride::commit() {
    if (_values.empty()) {
        _entity->discard_xdata_list(APP, LIST);
        return;
    }
    // Encoding comes first because it can throw; the entity's old list is then still in place.
    Tags items = encode_dstyle(*_doc, _values);
    ensure_appid(*_doc);
    _entity->set_xdata_list(APP, LIST, items);
}

// Takes effect on the entity at once, without commit(). The application's extended data goes too,
// but just when nothing else is left in it, so its other entries survive.
void DimStyleOverride::remove() {
    _values.clear();
    _entity->discard_xdata_list(APP, LIST);
    if (_entity->has_xdata(APP) && _entity->get_xdata(APP).empty()) _entity->discard_xdata(APP);
}

DimStyleOverride dim_override(const EntityPtr& entity) { return DimStyleOverride(entity); }

} // namespace pelmio::dxf
