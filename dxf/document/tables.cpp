/*
 * Gives each symbol table its field layout and keeps its rows in file order beside a
 * case-insensitive name index. Names pass through name_key before they reach the index, so lookup,
 * duplicate checks and renaming agree on what counts as the same name. New rows are checked before
 * they are stored, while loaded and reserved rows go in as they are, so two rows may share a key
 * and the earliest one answers to it. Each change to the rows or their names must leave the index
 * matching. The linetype functions turn dash patterns into tags kept outside the schema.
 */
#include "dxf/document/tables.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "dxf/document/document.h"
#include "dxf/errors.h"
#include "dxf/io/tag_writer.h"

namespace pelmio::dxf {

namespace {

using G = Schema::Group;
using T = AttrType;

using schema_builders::def;

/// Decodes generalised UTF-8 (lone surrogates allowed); bad bytes become U+FFFD.
void utf8_to_unicode(std::string_view s, icu::UnicodeString& out) {
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The defaults cover a byte that starts no sequence and a lead byte too close to the end
        // of the string: one U+FFFD is emitted and the scan moves on by one byte. A final 0xE2
        // 0x82, for instance, gives two U+FFFD.
        std::uint32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
            cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
            len = 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < s.size()) {
            cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
            len = 3;
        } else if ((c & 0xF8) == 0xF0 && i + 3 < s.size()) {
            cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 12) |
                 ((static_cast<unsigned char>(s[i + 2]) & 0x3Fu) << 6) | (static_cast<unsigned char>(s[i + 3]) & 0x3Fu);
            len = 4;
        }
        // A surrogate goes in as a bare UTF-16 unit. A high one followed by a low one therefore
        // reads back in name_key as a single code point, the same as its four-byte form would
        // give.
        if (cp >= 0xD800 && cp <= 0xDFFF) out.append(static_cast<char16_t>(cp));
        else out.append(static_cast<UChar32>(cp));
        i += len;
    }
}

// Appends a code point as one to four bytes, the reverse of utf8_to_unicode; a lone surrogate
// takes the three-byte branch. U+00E9 becomes C3 A9: 0xC0 | 3, then 0x80 | 0x29.
void encode_cp(std::uint32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte letter counts
// once.
std::size_t code_points(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    }
    return n;
}

/// The fields a new row of the table is written with, at their defaults
/// (a VIEW or UCS without them is not a usable entry).
void set_new_row_fields(TableRow& row, std::string_view table) {
    // Each name listed here has a default in the schema of its table in table_row_schema, which is
    // where get_or_default gets the value. A field added here needs a default there too.
    static const char* const VIEW_FIELDS[] = {"flags", "height", "center", "width", "direction", "target",
                                              "focal_length", "front_clipping", "back_clipping", "view_twist",
                                              "view_mode", "render_mode", "ucs"};
    static const char* const UCS_FIELDS[] = {"flags", "origin", "xaxis", "yaxis"};
    auto fill = [&row](const auto& names) {
        for (const char* n : names) row.set(n, row.get_or_default(n));
    };
    // Rows of the other tables are left with just what the caller sets.
    if (table == "VIEW") fill(VIEW_FIELDS);
    else if (table == "UCS") fill(UCS_FIELDS);
}

// Builds the three groups a row is made of: the common part without a marker, the symbol table
// record, and the table's own subclass. The fields all sit in the last group, so the first two
// stay empty of attributes.
Schema row_schema(const char* type, const char* marker, std::vector<AttrDef> attrs) {
    return Schema(type, {G{{"", {}, R12}, {}}, G{{"AcDbSymbolTableRecord", {}, R2000}, {}},
                         G{{marker, {}, R2000}, std::move(attrs)}});
}

} // namespace

// The form under which a name is indexed: lower case for plain ASCII, Unicode case folding for the
// rest. Folding can change the length, as sharp s becomes "ss", so "Straße" and "STRASSE" both
// give "strasse". The key is for comparing; the row keeps its own spelling.
std::string name_key(std::string_view name) {
    bool ascii = true;
    for (char c : name) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    std::string out;
    out.reserve(name.size());
    // ASCII names skip ICU. The result must equal what folding would give, or a name could be
    // filed under one key and sought under another.
    if (ascii) {
        for (char c : name) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        return out;
    }
    icu::UnicodeString u;
    utf8_to_unicode(name, u);
    u.foldCase(U_FOLD_CASE_DEFAULT);
    for (int32_t i = 0; i < u.length();) {
        // A code point above U+FFFF takes two UTF-16 units, so the index moves on by U16_LENGTH
        // and not by one.
        UChar32 cp = u.char32At(i);
        encode_cp(static_cast<std::uint32_t>(cp), out);
        i += U16_LENGTH(cp);
    }
    return out;
}

// Gives the same answer as comparing two name_key results, but builds no strings when both names
// are ASCII. If either is not, the keys are needed, because folding can make names of different
// byte lengths equal: the three-byte Kelvin sign matches a plain "k".
bool same_name_key(std::string_view a, std::string_view b) {
    const auto ascii = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    if (!ascii(a) || !ascii(b)) return name_key(a) == name_key(b);
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// The limit of 255 is in code points, so 255 two-byte letters (510 bytes) still pass. The scan can
// go byte by byte because the refused characters are ASCII, and no byte of a multi-byte UTF-8
// sequence falls in that range. An empty name passes; rename refuses it separately.
bool is_valid_table_name(std::string_view name) {
    if (code_points(name) > 255) return false;
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return false;
        switch (c) {
        case '<': case '>': case '/': case '\\': case '"': case ':': case ';':
        case '?': case '*': case '|': case '=': case '`':
            return false;
        default: break;
        }
    }
    return true;
}

// Each name here needs its branch in table_row_schema, which throws for a name it does not know.
const std::vector<std::string>& table_names() {
    static const std::vector<std::string> names = {"VPORT", "LTYPE", "LAYER", "STYLE", "VIEW",
                                                   "UCS", "APPID", "DIMSTYLE", "BLOCK_RECORD"};
    return names;
}

const Schema& table_head_schema() {
    static const Schema s("TABLE", {G{{"", {}, R12}, {def("name", 2, T::String)}},
                                    G{{"AcDbSymbolTable", {}, R2000}, {def("count", 70, T::Int)}}});
    return s;
}

// The first call builds the schemas of all nine tables, whichever one is asked for; later calls
// return the same objects. Name stays the first field of each, as remove_row reads it by position.
// A group code has a meaning only within its table: 70 holds the flags in most of them but the
// units in BLOCK_RECORD.
const Schema& table_row_schema(std::string_view table) {
    static const Schema vport = row_schema(
        "VPORT", "AcDbViewportTableRecord",
        {def("name", 2, T::String), def("flags", 70, T::Int, std::int64_t{0}), def("lower_left", 10, T::Point2),
         def("upper_right", 11, T::Point2), def("center", 12, T::Point2), def("snap_base", 13, T::Point2),
         def("snap_spacing", 14, T::Point2), def("grid_spacing", 15, T::Point2), def("direction", 16, T::Point3),
         def("target", 17, T::Point3), def("height", 40, T::Double), def("aspect_ratio", 41, T::Double),
         def("focal_length", 42, T::Double), def("front_clipping", 43, T::Double),
         def("back_clipping", 44, T::Double), def("snap_rotation", 50, T::Double), def("view_twist", 51, T::Double),
         def("view_mode", 71, T::Int), def("circle_zoom", 72, T::Int), def("fast_zoom", 73, T::Int),
         def("ucs_icon", 74, T::Int), def("snap_on", 75, T::Int), def("grid_on", 76, T::Int),
         def("snap_style", 77, T::Int), def("snap_isopair", 78, T::Int)});
    // The pattern elements have no fields here, since their codes repeat for each element. They
    // live among the unknown tags, and items holds their number.
    static const Schema ltype = row_schema(
        "LTYPE", "AcDbLinetypeTableRecord",
        {def("name", 2, T::String), def("flags", 70, T::Int, std::int64_t{0}),
         def("description", 3, T::String, std::string()), def("alignment", 72, T::Int, std::int64_t{65}),
         def("items", 73, T::Int, std::int64_t{0}), def("total_pattern_length", 40, T::Double, 0.0)});
    static const Schema layer = row_schema(
        "LAYER", "AcDbLayerTableRecord",
        {def("name", 2, T::String), def("flags", 70, T::Int, std::int64_t{0}), def("color", 62, T::Int, std::int64_t{7}),
         def("true_color", 420, T::Int, std::nullopt, R2004), def("linetype", 6, T::Name, std::string("Continuous")),
         def("plot", 290, T::Int, std::int64_t{1}, R2000), def("lineweight", 370, T::Int, std::int64_t{-3}, R2000),
         def("plotstyle_handle", 390, T::Handle, std::nullopt, R2000),
         def("material_handle", 347, T::Handle, std::nullopt, R2007)});
    static const Schema style = row_schema(
        "STYLE", "AcDbTextStyleTableRecord",
        {def("name", 2, T::String), def("flags", 70, T::Int, std::int64_t{0}), def("height", 40, T::Double, 0.0),
         def("width", 41, T::Double, 1.0), def("oblique", 50, T::Double, 0.0),
         def("generation_flags", 71, T::Int, std::int64_t{0}), def("last_height", 42, T::Double, 2.5),
         def("font", 3, T::String, std::string("txt")), def("bigfont", 4, T::String, std::string())});
    static const Schema view = row_schema(
        "VIEW", "AcDbViewTableRecord",
        {def("name", 2, T::String), def("flags", 70, T::Int, std::int64_t{0}), def("height", 40, T::Double, 1.0),
         def("center", 10, T::Point2, Vec3{0, 0, 0}), def("width", 41, T::Double, 1.0),
         def("direction", 11, T::Point3, Vec3{0, 0, 1}), def("target", 12, T::Point3, Vec3{0, 0, 0}),
         def("focal_length", 42, T::Double, 50.0), def("front_clipping", 43, T::Double, 0.0),
         def("back_clipping", 44, T::Double, 0.0), def("view_twist", 50, T::Double, 0.0),
         def("view_mode", 71, T::Int, std::int64_t{0}), def("render_mode", 281, T::Int, std::int64_t{0}, R2000),
         def("ucs", 72, T::Int, std::int64_t{0}, R2000), def("camera_plottable", 73, T::Int, std::int64_t{0}, R2007),
         def("background_handle", 332, T::Handle, std::nullopt, R2007),
         def("live_section_handle", 334, T::Handle, std::nullopt, R2007),
         def("visual_style_handle", 348, T::Handle, std::nullopt, R2007),
         def("ucs_origin", 110, T::Point3, std::nullopt, R2000), def("ucs_xaxis", 111, T::Point3, std::nullopt, R2000),
         def("ucs_yaxis", 112, T::Point3, std::nullopt, R2000), def("ucs_ortho_type", 79, T::Int, std::nullopt, R2000),
         def("elevation", 146, T::Double, std::nullopt, R2000),
         def("ucs_handle", 345, T::Handle, std::nullopt, R2000),
         def("base_ucs_handle", 346, T::Handle, std::nullopt, R2000)});
    static const Schema ucs = row_schema(
        "UCS", "AcDbUCSTableRecord",
        {def("name", 2, T::String), def("flags", 70, T::Int, std::int64_t{0}), def("origin", 10, T::Point3, Vec3{0, 0, 0}),
         def("xaxis", 11, T::Point3, Vec3{1, 0, 0}), def("yaxis", 12, T::Point3, Vec3{0, 1, 0}),
         def("ortho_type", 79, T::Int, std::nullopt, R2000), def("elevation", 146, T::Double, std::nullopt, R2000),
         def("base_ucs_handle", 346, T::Handle, std::nullopt, R2000)});
    static const Schema appid = row_schema("APPID", "AcDbRegAppTableRecord",
                                           {def("name", 2, T::String), def("flags", 70, T::Int, std::int64_t{0})});
    static const Schema dimstyle = row_schema("DIMSTYLE", "AcDbDimStyleTableRecord",
                                              {def("name", 2, T::String), def("flags", 70, T::Int, std::int64_t{0})});
    static const Schema block_record = row_schema(
        "BLOCK_RECORD", "AcDbBlockTableRecord",
        {def("name", 2, T::String), def("layout_handle", 340, T::Handle),
         def("units", 70, T::Int, std::int64_t{0}, R2007), def("explode", 280, T::Int, std::int64_t{1}, R2007),
         def("scale", 281, T::Int, std::int64_t{0}, R2007)});
    if (table == "VPORT") return vport;
    if (table == "LTYPE") return ltype;
    if (table == "LAYER") return layer;
    if (table == "STYLE") return style;
    if (table == "VIEW") return view;
    if (table == "UCS") return ucs;
    if (table == "APPID") return appid;
    if (table == "DIMSTYLE") return dimstyle;
    if (table == "BLOCK_RECORD") return block_record;
    throw DxfKeyError("unknown table '" + std::string(table) + "'");
}

// ---------------------------------------------------------------- TableRow

void TableRow::collect_handles(std::vector<std::string>& out) const {
    DxfObject::collect_handles(out);
    if (dxftype() != "LTYPE") return;
    for (const auto& [sub, tag] : unknown_tags()) {
        if (tag.code == 340 && !tag.value.empty() && tag.value != "0") out.push_back(tag.value);
    }
}

// Drops the kept tags with a listed code, whatever subclass they came from, then appends the new
// ones under the given subclass. The remaining tags keep their order and end up before the new
// ones. Empty tags make this a plain removal.
void TableRow::replace_kept_tags(std::initializer_list<int> codes, std::uint8_t subclass, const Tags& tags) {
    auto listed = [&codes](int code) { return std::find(codes.begin(), codes.end(), code) != codes.end(); };
    auto& kept = extras().unknown;
    std::erase_if(kept, [&](const std::pair<std::uint8_t, Tag>& t) { return listed(t.second.code); });
    for (const Tag& t : tags) kept.emplace_back(subclass, t);
}

// ---------------------------------------------------------------- Table

Table::Table(std::string name, Document* doc) : _name(std::move(name)), _doc(doc) {}

bool Table::has(std::string_view name) const { return _by_key.count(name_key(name)) != 0; }

// Null when no row has the key. Where rows share one, this is the earliest in the table; unnamed
// rows are not indexed and can't be found this way.
RowPtr Table::find(std::string_view name) const {
    auto it = _by_key.find(name_key(name));
    return it == _by_key.end() ? nullptr : it->second;
}

RowPtr Table::get(std::string_view name) const {
    if (RowPtr r = find(name)) return r;
    throw DxfKeyError("table " + _name + " has no entry '" + std::string(name) + "'");
}

// Makes a row with the schema of this table and the fields set_new_row_fields gives it. The checks
// are left to add_row, so a bad or taken name throws before the table changes.
RowPtr Table::add(std::string_view name) {
    auto row = std::make_shared<TableRow>(table_row_schema(_name));
    row->set_name(name);
    set_new_row_fields(*row, _name);
    row->set_doc(_doc);
    add_row(row);
    return row;
}

void Table::add_row(const RowPtr& row) {
    std::string name = row->name();
    // Both checks come before any change to the table or the entity database, so a throw leaves
    // them as they were. An empty name passes both; its row is stored but not indexed.
    if (!is_valid_table_name(name)) throw DxfTableNameError("invalid table entry name '" + name + "'");
    std::string key = name_key(name);
    if (!name.empty() && _by_key.count(key)) {
        throw DxfTableNameError("table " + _name + " already has an entry '" + name + "'");
    }
    row->set_doc(_doc);
    if (_doc) {
        _doc->entitydb().readd(row);
        // Rows are owned by the table head; without one the owner is left alone.
        if (_head) row->set_owner(_head->handle_value());
    }
    _rows.push_back(row);
    if (!name.empty() && !_by_key.emplace(std::move(key), row).second) _shared_keys = true;
}

// Takes the row out of the table, the index and the entity database but does not destroy it, so
// the caller may still use it. A missing name throws from get before anything changes.
RowPtr Table::take(std::string_view name) {
    RowPtr row = get(name);
    _by_key.erase(name_key(row->name()));
    std::erase(_rows, row);
    if (_doc) _doc->entitydb().remove_handle(row->handle_value());
    reindex(); // another row of the same key may now be the one found
    return row;
}

void Table::remove(std::string_view name) {
    RowPtr row = take(name);
    row->destroy();
}

std::string Table::rename(std::string_view old_name, std::string_view new_name, bool check_name) {
    if (_name == "BLOCK_RECORD") throw DxfTypeError("block records are renamed through the blocks");
    RowPtr row = get(old_name);
    // An empty name is refused even with check_name off, since its row would drop out of the
    // index.
    if (new_name.empty() || (check_name && !is_valid_table_name(new_name))) {
        throw DxfTableNameError("invalid table entry name '" + std::string(new_name) + "'");
    }
    // Finding the row itself is no clash, so a change of case alone, "Walls" to "WALLS", is
    // allowed.
    if (RowPtr other = find(new_name); other && other != row) {
        throw DxfTableNameError("table " + _name + " already has an entry '" + std::string(new_name) + "'");
    }
    // The stored spelling is returned, which may differ in case from old_name.
    std::string before = row->name();
    row->set_name(new_name);
    reindex(); // rows loaded with a duplicate key may now be the one found
    return before;
}

// Like add, but without the name and duplicate checks and without filling in VIEW or UCS fields,
// so names with a '*', which add_row refuses, can be stored.
RowPtr Table::add_reserved(std::string_view name) {
    auto row = std::make_shared<TableRow>(table_row_schema(_name));
    row->set_name(name);
    row->set_doc(_doc);
    if (_doc) {
        _doc->entitydb().add(row);
        if (_head) row->set_owner(_head->handle_value());
    }
    append_loaded(row);
    return row;
}

// Keeps a row even if its name is taken: emplace leaves the earlier row in the index and
// _shared_keys records the clash. After loading "Walls" and "WALLS", both are in _rows and find
// returns the first.
void Table::append_loaded(const RowPtr& row) {
    _rows.push_back(row);
    std::string name = row->name();
    if (!name.empty() && !_by_key.emplace(name_key(name), row).second) _shared_keys = true;
}

// Returns the position the row had, which put_back accepts, or -1 when it is not in the table.
// Unlike take, it leaves the entity database alone.
std::ptrdiff_t Table::remove_row(const RowPtr& row) {
    auto it = std::find(_rows.begin(), _rows.end(), row);
    if (it == _rows.end()) return -1;
    const std::ptrdiff_t index = it - _rows.begin();
    _rows.erase(it);
    // Only this row's key changes; rebuilding the whole index for each
    // removal made deleting many rows quadratic.
    const std::string name = row->name();
    if (name.empty()) return index;
    const std::string key = name_key(name);
    const auto found = _by_key.find(key);
    // A row that was hidden behind an earlier one of the same key does not own the index entry, so
    // the entry stays.
    if (found == _by_key.end() || found->second != row) return index;
    _by_key.erase(found);
    // A later row of the same name, if any, now answers to it.
    if (!_shared_keys) return index;
    // With "Walls" and "WALLS" loaded, removing the first erases the key "walls", and this scan
    // gives it to the second. _shared_keys stays set until reindex clears it, so a later scan may
    // find nothing.
    for (const RowPtr& r : _rows) {
        // Text 0 is the name, the first field of each row schema. Comparing it directly avoids
        // building a key for each row.
        if (same_name_key(r->attribs().get_text(0).value_or(""), name)) {
            _by_key.emplace(key, r);
            break;
        }
    }
    return index;
}

// Puts a row in at a given position, or at the end if the table is now shorter: index 7 in a table
// of five rows appends. The name must be free, and neither the document nor the owner of the row
// is set here.
void Table::put_back(const RowPtr& row, std::size_t index) {
    const std::string name = row->name();
    if (!name.empty() && _by_key.count(name_key(name))) {
        throw DxfTableNameError("table " + _name + " already has an entry '" + name + "'");
    }
    if (std::find(_rows.begin(), _rows.end(), row) != _rows.end()) return;
    _rows.insert(_rows.begin() + static_cast<std::ptrdiff_t>(std::min(index, _rows.size())), row);
    if (!name.empty() && !_by_key.emplace(name_key(name), row).second) _shared_keys = true;
}

// Rebuilds the index in row order, so the earliest row of a shared key wins, and works out
// _shared_keys afresh.
void Table::reindex() {
    _by_key.clear();
    _shared_keys = false;
    for (const RowPtr& r : _rows) {
        std::string name = r->name();
        if (!name.empty() && !_by_key.emplace(name_key(name), r).second) _shared_keys = true;
    }
}

// ---------------------------------------------------------------- LTYPE

namespace {

// Writes the elements one after another, each opened by its 49 length; the order of the pushes is
// the order of the tags. set_linetype_elements must list every code used here, or old tags would
// survive beside the new ones.
Tags element_tags(const std::vector<LinetypeElement>& elements, bool modern) {
    Tags out;
    for (const LinetypeElement& e : elements) {
        out.emplace_back(49, format_double(e.length));
        // Before R2000 a simple element of type 0 is its length alone; from R2000 on a 74 follows
        // even when it is 0.
        if (!modern && !e.is_complex() && e.type == 0) continue;
        out.emplace_back(74, std::to_string(e.type));
        if (!e.is_complex()) continue;
        out.emplace_back(75, std::to_string(e.shape_number));
        if (!e.style_handle.empty()) out.emplace_back(340, e.style_handle);
        out.emplace_back(46, format_double(e.scale));
        out.emplace_back(50, format_double(e.rotation));
        out.emplace_back(44, format_double(e.x_offset));
        out.emplace_back(45, format_double(e.y_offset));
        // Bit 2 of the type marks an element that carries text.
        if (e.type & 2) out.emplace_back(9, e.text);
    }
    return out;
}

} // namespace

// Throws for NaN and both infinities; what opens the message.
void require_finite(double v, const char* what) {
    if (!std::isfinite(v)) throw DxfValueError(std::string(what) + " must be a finite number");
}

void set_linetype_elements(TableRow& row, const std::vector<LinetypeElement>& elements) {
    // A row without a document gets the R2000 form.
    const bool modern = !row.doc() || row.doc()->dxfversion() >= R2000;
    // the codes of pattern elements, as they follow each other
    row.replace_kept_tags({49, 74, 75, 340, 46, 50, 44, 45, 9}, LTYPE_SUBCLASS, element_tags(elements, modern));
    // The count must follow the tags just written. The total pattern length is not touched and is
    // left to the caller.
    row.set("items", static_cast<std::int64_t>(elements.size()));
}

// The first pattern value is the total length and the others are the elements, so an empty or
// one-value pattern gives a linetype without elements.
RowPtr add_linetype(Document& doc, std::string_view name, const std::vector<double>& pattern,
                    std::string_view description) {
    // Checked before the row is added, so a bad value leaves the document unchanged.
    for (double v : pattern) require_finite(v, "a linetype pattern value");
    std::vector<LinetypeElement> elements;
    for (std::size_t i = 1; i < pattern.size(); ++i) {
        LinetypeElement e;
        e.length = pattern[i];
        elements.push_back(std::move(e));
    }
    RowPtr row = doc.linetypes().add(name);
    row->set("flags", std::int64_t{0});
    row->set("description", std::string(description));
    row->set("alignment", std::int64_t{65});
    set_linetype_elements(*row, elements);
    double total = 0.0;
    // Gaps are negative and count by their size: {0, 0.5, -0.25} totals 0.75.
    for (const LinetypeElement& e : elements) total += std::abs(e.length);
    row->set("total_pattern_length", total);
    // A positive first value overrides the sum: {1.0, 0.5, -0.25} stores 1.0.
    if (!pattern.empty() && pattern.front() > 0.0) row->set("total_pattern_length", pattern.front());
    return row;
}

} // namespace pelmio::dxf
