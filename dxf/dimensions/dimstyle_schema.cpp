/*
 * Holds the definitions of the dimension variables in one table and reads and writes them in
 * DIMSTYLE rows. The table is built on first use, sorted by group code and indexed by name and by
 * code; lookups hand out pointers into it. A reference variable has two entries, a name form and a
 * `_handle` form, that find each other through `partner`. Reads walk the raw tags of the row and
 * turn handles back into names. Writes coerce the value first, resolve a name to a handle where
 * the drawing's version calls for it, and then replace tags in the row.
 */
#include "dxf/dimensions/dimstyle_schema.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "dxf/dimensions/arrows.h"
#include "dxf/document/blocks.h"
#include "dxf/document/document.h"
#include "dxf/errors.h"
#include "dxf/io/ascii.h"
#include "dxf/math/angles.h"

namespace pelmio::dxf {
namespace {

using T = AttrType;

DimVarDef var(const char* name, int code, T type, DxfValue dflt, DxfVersion min = R12, DimRef ref = DimRef::None,
              const char* partner = "") {
    return DimVarDef{name, code, type, std::move(dflt), min, ref, partner};
}
// The parameter types of these three helpers fix which alternative the default holds: a double for
// Double, a 64-bit integer for Int, a string for String. The typed getters pick their branch by
// that alternative.
DimVarDef d(const char* name, int code, double v, DxfVersion min = R12) { return var(name, code, T::Double, v, min); }
DimVarDef i(const char* name, int code, std::int64_t v, DxfVersion min = R12) { return var(name, code, T::Int, v, min); }
DimVarDef s(const char* name, int code, const char* v, DxfVersion min = R12) {
    return var(name, code, T::String, std::string(v), min);
}

// Lists the name forms and plain variables, appends the handle forms, then sorts by code. A new
// reference variable needs an entry in both lists, since `set` looks up its partner without a null
// check.
std::vector<DimVarDef> build_dimvar_table() {
    std::vector<DimVarDef> t = {
        s("dimpost", 3, ""), s("dimapost", 4, ""),
        var("dimblk", 5, T::Name, std::string(), R12, DimRef::Block, "dimblk_handle"),
        var("dimblk1", 6, T::Name, std::string(), R12, DimRef::Block, "dimblk1_handle"),
        var("dimblk2", 7, T::Name, std::string(), R12, DimRef::Block, "dimblk2_handle"),
        d("dimscale", 40, 1.0), d("dimasz", 41, 2.5), d("dimexo", 42, 0.625), d("dimdli", 43, 3.75),
        d("dimexe", 44, 1.25), d("dimrnd", 45, 0.0), d("dimdle", 46, 0.0), d("dimtp", 47, 0.0), d("dimtm", 48, 0.0),
        d("dimfxl", 49, 1.0, R2007), d("dimjogang", 50, PI / 4, R2007), i("dimtfill", 69, 0, R2007),
        i("dimtol", 71, 0), i("dimlim", 72, 0), i("dimtih", 73, 0), i("dimtoh", 74, 0), i("dimse1", 75, 0),
        i("dimse2", 76, 0), i("dimtad", 77, 1), i("dimzin", 78, 8), i("dimazin", 79, 0, R2000),
        i("dimarcsym", 90, 0, R2007), d("dimtxt", 140, 2.5), d("dimcen", 141, 2.5), d("dimtsz", 142, 0.0),
        d("dimaltf", 143, 0.03937007874), d("dimlfac", 144, 1.0), d("dimtvp", 145, 0.0), d("dimtfac", 146, 1.0),
        d("dimgap", 147, 0.625), d("dimaltrnd", 148, 0.0, R2000), i("dimalt", 170, 0), i("dimaltd", 171, 3),
        i("dimtofl", 172, 1), i("dimsah", 173, 0), i("dimtix", 174, 0), i("dimsoxd", 175, 0), i("dimclrd", 176, 0),
        i("dimclre", 177, 0), i("dimclrt", 178, 0), i("dimadec", 179, 0, R2000), i("dimunit", 270, 2, R2000),
        i("dimdec", 271, 2, R2000), i("dimtdec", 272, 2, R2000), i("dimaltu", 273, 2, R2000), i("dimalttd", 274, 3, R2000),
        i("dimaunit", 275, 0, R2000), i("dimfrac", 276, 0, R2000), i("dimlunit", 277, 2, R2000),
        i("dimdsep", 278, 46, R2000), i("dimtmove", 279, 0, R2000), i("dimjust", 280, 0, R2000),
        i("dimsd1", 281, 0, R2000), i("dimsd2", 282, 0, R2000), i("dimtolj", 283, 0, R2000), i("dimtzin", 284, 8, R2000),
        i("dimaltz", 285, 0, R2000), i("dimalttz", 286, 0, R2000), i("dimfit", 287, 3, R2000), i("dimupt", 288, 0, R2000),
        i("dimatfit", 289, 3, R2000), i("dimfxlon", 290, 0, R2007), i("dimtxtdirection", 294, 0, R2010),
        var("dimtxsty", 340, T::Name, std::string("Standard"), R2000, DimRef::TextStyle, "dimtxsty_handle"),
        var("dimldrblk", 341, T::Name, std::string(), R2000, DimRef::Block, "dimldrblk_handle"),
        var("dimltype", 345, T::Name, std::string(), R2007, DimRef::Linetype, "dimltype_handle"),
        var("dimltex1", 346, T::Name, std::string(), R2007, DimRef::Linetype, "dimltex1_handle"),
        var("dimltex2", 347, T::Name, std::string(), R2007, DimRef::Linetype, "dimltex2_handle"),
        i("dimlwd", 371, -2, R2000), i("dimlwe", 372, -2, R2000),
    };
    // The `_handle` forms: codes 340–347 hold handles from R2000; the name
    // forms of the arrows keep the R12 codes 5/6/7.
    const std::pair<const char*, int> handles[] = {{"dimtxsty_handle", 340}, {"dimldrblk_handle", 341},
                                                   {"dimblk_handle", 342},   {"dimblk1_handle", 343},
                                                   {"dimblk2_handle", 344},  {"dimltype_handle", 345},
                                                   {"dimltex1_handle", 346}, {"dimltex2_handle", 347}};
    for (const auto& [name, code] : handles) {
        std::string partner(name);
        // Cuts the seven characters of "_handle": "dimblk_handle" has 13, so 6 remain and the
        // partner is "dimblk".
        partner.resize(partner.size() - 7);
        // 340 is the text style, 345 to 347 are linetypes, and the codes left between them, 341 to
        // 344, are blocks.
        const DimRef ref = code == 340 ? DimRef::TextStyle : code >= 345 ? DimRef::Linetype : DimRef::Block;
        t.push_back(var(name, code, T::Handle, std::string(), R2000, ref, ""));
        t.back().partner = partner;
    }
    // Stable, so where both forms share a code, such as 340, the name form stays ahead of the
    // handle form appended after it.
    std::stable_sort(t.begin(), t.end(), [](const DimVarDef& a, const DimVarDef& b) { return a.code < b.code; });
    return t;
}

struct Index {
    std::vector<DimVarDef> table = build_dimvar_table();
    std::unordered_map<std::string, std::size_t> by_name;
    std::unordered_map<int, std::size_t> by_code;
    // Both maps store positions in `table`, so the table must be complete and sorted before this
    // runs and must not be reordered later.
    Index() {
        for (std::size_t k = 0; k < table.size(); ++k) {
            by_name.emplace(table[k].name, k);
            // 340, 341, 345–347: the handle form owns the code in the row.
            auto [it, fresh] = by_code.emplace(table[k].code, k);
            if (!fresh && table[k].type == T::Handle) it->second = k;
        }
    }
};

const Index& index() {
    // Built once at the first call and constant from then on, which keeps the definition pointers
    // returned by the lookups valid until the program ends.
    static const Index ix;
    return ix;
}

std::string shortest_double(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// The result serves both as the table to search for a name and as the type a handle's target must
// have. None also lands in the default branch, so callers check for it first.
const char* ref_table(DimRef ref) {
    switch (ref) {
    case DimRef::TextStyle: return "STYLE";
    case DimRef::Linetype: return "LTYPE";
    default: return "BLOCK_RECORD";
    }
}

// Index of the row's last subclass, the one under which the variables are written. The schema must
// have at least one subclass, or the subtraction wraps around.
std::size_t dimstyle_subclass(const TableRow& row) { return row.schema().subclasses().size() - 1; }

/// Replaces the row's tags of `code` by `value` (none: removes them) in
/// place: the row keeps its handle, its place in the table and every other tag.
void replace_row_tag(Document& doc, const std::string& style, int code, const std::optional<Tag>& value) {
    RowPtr row = doc.dimstyles().get(style);
    row->set_unknown_tag(static_cast<std::uint8_t>(dimstyle_subclass(*row)), code, value);
}

} // namespace

const std::vector<DimVarDef>& dimvar_table() { return index().table; }

const DimVarDef* dimvar_by_name(std::string_view name) {
    const auto& ix = index();
    // The keys are lower case, so the name is lowered before the search.
    auto it = ix.by_name.find(ascii_lower(name));
    return it == ix.by_name.end() ? nullptr : &ix.table[it->second];
}

const DimVarDef* dimvar_by_code(int code) {
    const auto& ix = index();
    auto it = ix.by_code.find(code);
    return it == ix.by_code.end() ? nullptr : &ix.table[it->second];
}

std::optional<std::string> dimvar_name(int code) {
    const DimVarDef* def = dimvar_by_code(code);
    if (!def) return std::nullopt;
    return def->name;
}

std::optional<int> dimvar_code(std::string_view name) {
    const DimVarDef* def = dimvar_by_name(name);
    if (!def) return std::nullopt;
    return def->code;
}

// Strings, names and handles all keep the tag text unchanged; a handle is not resolved here.
// Number conversion may throw on damaged text, which `dimstyle_row_value` catches.
DxfValue dimvar_from_tag(const DimVarDef& def, const Tag& tag) {
    switch (def.type) {
    case T::Int: return DxfValue{tag.as_int()};
    case T::Double: return DxfValue{tag.as_double()};
    default: return DxfValue{tag.value};
    }
}

std::string dimvar_to_text(const DimVarDef& def, const DxfValue& value) {
    // Coercing first makes the text follow the variable's type and not the caller's: 3.0 given for
    // an Int variable is written as "3".
    const DxfValue v = coerce_dimvar(def, value);
    if (auto p = std::get_if<std::int64_t>(&v)) return std::to_string(*p);
    if (auto p = std::get_if<double>(&v)) return shortest_double(*p);
    return std::get<std::string>(v);
}

DxfValue coerce_dimvar(const DimVarDef& def, const DxfValue& value) {
    switch (def.type) {
    case T::Int:
        if (auto p = std::get_if<std::int64_t>(&value)) return *p;
        // A double passes for an Int variable when it has no fraction: 2.0 becomes 2, while 2.5
        // falls through to the error. Text is not parsed as a number for either numeric type.
        if (auto p = std::get_if<double>(&value); p && std::floor(*p) == *p) return static_cast<std::int64_t>(*p);
        break;
    case T::Double:
        if (auto p = std::get_if<double>(&value)) return *p;
        if (auto p = std::get_if<std::int64_t>(&value)) return static_cast<double>(*p);
        break;
    default:
        if (auto p = std::get_if<std::string>(&value)) return *p;
        break;
    }
    throw DxfValueError("wrong value kind for dimension variable " + def.name);
}

// Nothing comes back for text that is no handle, an unknown or deleted object, or one of another
// type, such as a linetype's handle where a text style is wanted.
std::optional<std::string> resolve_dim_ref_handle(const Document& doc, DimRef ref, std::string_view handle) {
    const auto h = parse_handle(handle);
    if (!h) return std::nullopt;
    const ObjectPtr obj = doc.entitydb().get(*h);
    if (!obj || !obj->is_alive() || obj->dxftype() != ref_table(ref)) return std::nullopt;
    return std::string(obj->attribs().get_text(0).value_or(""));
}

std::optional<std::string> dim_ref_handle(const Document& doc, DimRef ref, std::string_view name) {
    const RowPtr row = doc.table(ref_table(ref)).find(name);
    if (!row) return std::nullopt;
    return row->handle();
}

// ---------------------------------------------------------------- DimStyle

DimStyle::DimStyle(Document& doc, std::string_view name) : _doc(&doc) {
    _name = doc.dimstyles().get(name)->name();
}

RowPtr DimStyle::row() const { return _doc->dimstyles().get(_name); }

std::optional<DxfValue> dimstyle_row_value(const Document& doc, const TableRow& row, const DimVarDef& def) {
    // Set when a reference is asked for by name. Asking for the `_handle` form itself leaves it
    // null, and the raw handle text is returned.
    const DimVarDef* handle_form = def.ref != DimRef::None && def.type != T::Handle ? dimvar_by_name(def.partner) : nullptr;
    // The first usable tag in row order wins, which is why `set` removes the other form of an
    // arrow name.
    for (const auto& [sub, tag] : row.unknown_tags()) {
        (void)sub;
        try {
            if (handle_form && tag.code == handle_form->code) {
                // For dimblk, a handle under 342 that resolves to no row is skipped, and a name
                // under 5 can still answer. For dimtxsty both forms use 340, so unresolved text
                // falls through and is returned as written; that is how a name stored before R2000
                // reads back.
                if (auto n = resolve_dim_ref_handle(doc, def.ref, tag.value)) return DxfValue{*n};
                if (tag.code != def.code) continue; // a dangling handle reads as absent
            }
            if (tag.code == def.code) return dimvar_from_tag(def, tag);
        } catch (const DxfError&) {
            continue; // a damaged number reads as absent; the tag itself stays
        }
    }
    return std::nullopt;
}

std::optional<DxfValue> DimStyle::get(std::string_view var) const {
    const DimVarDef* def = dimvar_by_name(var);
    if (!def) throw DxfAttributeError("unknown dimension variable '" + std::string(var) + "'");
    return dimstyle_row_value(*_doc, *row(), *def);
}

// A damaged number counts as not held, and an unknown name throws instead of giving false.
bool DimStyle::has(std::string_view var) const { return get(var).has_value(); }

DxfValue DimStyle::get_or_default(std::string_view var) const {
    if (auto v = get(var)) return *v;
    // The lookup cannot be null here, because `get` has already thrown for an unknown name.
    return dimvar_by_name(var)->default_value;
}

double DimStyle::get_double(std::string_view var) const {
    const DxfValue v = get_or_default(var);
    if (auto p = std::get_if<double>(&v)) return *p;
    if (auto p = std::get_if<std::int64_t>(&v)) return static_cast<double>(*p);
    return 0.0;
}

// A Double variable is cut towards zero, so 2.5 reads as 2; a text variable gives 0.
std::int64_t DimStyle::get_int(std::string_view var) const {
    const DxfValue v = get_or_default(var);
    if (auto p = std::get_if<std::int64_t>(&v)) return *p;
    if (auto p = std::get_if<double>(&v)) return static_cast<std::int64_t>(*p);
    return 0;
}

std::string DimStyle::get_string(std::string_view var) const {
    const DxfValue v = get_or_default(var);
    if (auto p = std::get_if<std::string>(&v)) return *p;
    return {};
}

// Plain variables and `_handle` forms go straight to the last line as text, without a lookup of
// the handle. Name forms take the branch below, which chooses between handle and name by version.
void DimStyle::set(std::string_view var, const DxfValue& value) {
    const DimVarDef* def = dimvar_by_name(var);
    if (!def) throw DxfAttributeError("unknown dimension variable '" + std::string(var) + "'");
    const DxfValue v = coerce_dimvar(*def, value);
    if (def->ref != DimRef::None && def->type != T::Handle) {
        std::string name = std::get<std::string>(v);
        // The returned name is the one looked up and stored below, so this has to come before the
        // handle search.
        if (def->ref == DimRef::Block) name = create_arrow_block(*_doc, name);
        const DimVarDef* hform = dimvar_by_name(def->partner);
        // Before R2000, references with codes from 340 also enter this block so that their name is
        // checked against the table, but they are then stored as names. The arrow names under 5, 6
        // and 7 skip it in such drawings.
        if (_doc->dxfversion() >= R2000 || def->code >= 340) {
            if (def->code < 340) replace_row_tag(*_doc, _name, def->code, std::nullopt);
            if (name.empty()) {
                replace_row_tag(*_doc, _name, hform->code, std::nullopt);
                // An empty arrow name is written as an explicit empty tag, so `has` stays true and
                // the default does not step in. For other references the tag is simply gone:
                // dimtxsty then gives "Standard" from `get_or_default`.
                if (def->code < 340) replace_row_tag(*_doc, _name, def->code, Tag(def->code, ""));
                return;
            }
            auto h = dim_ref_handle(*_doc, def->ref, name);
            if (!h) throw DxfValueError("no " + std::string(ref_table(def->ref)) + " entry '" + name + "'");
            if (_doc->dxfversion() >= R2000) {
                replace_row_tag(*_doc, _name, hform->code, Tag(hform->code, *h));
                return;
            }
        }
        replace_row_tag(*_doc, _name, def->code, Tag(def->code, name));
        return;
    }
    replace_row_tag(*_doc, _name, def->code, Tag(def->code, dimvar_to_text(*def, v)));
}

void DimStyle::discard(std::string_view var) {
    const DimVarDef* def = dimvar_by_name(var);
    if (!def) throw DxfAttributeError("unknown dimension variable '" + std::string(var) + "'");
    replace_row_tag(*_doc, _name, def->code, std::nullopt);
    // Either form of a reference removes both, since a tag left under the partner's code would
    // still answer a read by name.
    if (def->ref != DimRef::None && !def->partner.empty())
        replace_row_tag(*_doc, _name, dimvar_by_name(def->partner)->code, std::nullopt);
}

DimStyle new_dimstyle(Document& doc, std::string_view name) {
    RowPtr row = doc.dimstyles().add(name);
    const std::uint8_t sub = static_cast<std::uint8_t>(dimstyle_subclass(*row));
    for (const DimVarDef& def : dimvar_table()) {
        // References are left out and read through their defaults. Variables newer than the
        // drawing are skipped too: an R12 style gets dimtxt but not dimadec.
        if (def.ref != DimRef::None || def.min_version > doc.dxfversion()) continue;
        if (def.name == "dimunit" || def.name == "dimfit") continue; // obsolete, superseded by dimlunit/dimatfit
        // Adding without replacing is enough in a new row, and the loop gives the tags in code
        // order.
        row->add_unknown_tag(sub, Tag(def.code, dimvar_to_text(def, def.default_value)));
    }
    return DimStyle(doc, name);
}

} // namespace pelmio::dxf
