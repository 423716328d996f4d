/*
 * Gives typed access to raw table rows. Layer, Linetype and TextStyle each hold a plain pointer to
 * one row and cache nothing, so the row must outlive its view and two views of one row see each
 * other's changes. Reads pass through int_or, double_or and text_or, or examine tags directly, and
 * replace missing or wrongly typed values by a fallback. Setters with a limited range throw before
 * they write. Setters that write extended data first register its application in the row's
 * document. rename_layer and pair_rows_by_name work on whole tables instead.
 */
#include "dxf/named/table_rows.h"

#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include "dxf/document/document.h"
#include "dxf/entities/colors.h"
#include "dxf/errors.h"
#include "dxf/io/tag_writer.h"

namespace pelmio::dxf {

namespace {

constexpr std::string_view TRANSPARENCY_APP = "AcCmTransparency";
constexpr std::int64_t FROZEN = 1;
constexpr std::int64_t LOCKED = 4;

// The constructors of all three views pass through here, so a null RowPtr or a row of another
// table throws before a view exists. The methods can therefore dereference _row without testing
// it.
TableRow& checked(TableRow* row, std::string_view table) {
    if (!row) throw DxfValueError("no " + std::string(table) + " row given");
    if (row->dxftype() != table) {
        throw DxfTypeError("a " + row->dxftype() + " row is not a " + std::string(table) + " row");
    }
    return *row;
}

// Accepts a double where an integer is expected and cuts off its fraction, so 7.9 reads as 7. NaN
// and infinity are kept away from the cast, which has no defined result for them, and give the
// fallback, as does text.
std::int64_t int_or(const TableRow& row, std::string_view name, std::int64_t fallback) {
    auto v = row.get(name);
    if (!v) return fallback;
    if (auto i = std::get_if<std::int64_t>(&*v)) return *i;
    if (auto d = std::get_if<double>(&*v); d && std::isfinite(*d)) return static_cast<std::int64_t>(*d);
    return fallback;
}

// Widens a stored integer, so a width of 1 reads as 1.0. A stored NaN or infinity gives the
// fallback and does not spread into the caller's arithmetic.
double double_or(const TableRow& row, std::string_view name, double fallback) {
    auto v = row.get(name);
    if (!v) return fallback;
    if (auto d = std::get_if<double>(&*v)) return std::isfinite(*d) ? *d : fallback;
    if (auto i = std::get_if<std::int64_t>(&*v)) return static_cast<double>(*i);
    return fallback;
}

std::string text_or(const TableRow& row, std::string_view name) {
    auto v = row.get(name);
    if (!v) return {};
    if (auto s = std::get_if<std::string>(&*v)) return *s;
    return {};
}

// Changes one bit and writes the others back as they were: flags 5 (frozen and locked) become 4
// when the layer is thawed. A row without flags starts from 0.
void set_flag(TableRow& row, std::int64_t bit, bool on) {
    std::int64_t flags = int_or(row, "flags", 0);
    row.set("flags", on ? (flags | bit) : (flags & ~bit));
}


// The comparison uses the name key, not the spelling given, so the literals must be written
// exactly as name_key returns them.
bool is_protected_layer(std::string_view name) {
    const std::string key = name_key(name);
    return key == "0" || key == "defpoints";
}

} // namespace

// ---------------------------------------------------------------- APPID, pairs

RowPtr register_appid(Document& doc, std::string_view name) {
    if (name.empty()) throw DxfTableNameError("an application needs a name");
    Table& apps = doc.appids();
    // Looking the name up before adding it is what makes repeated calls return the same row, so
    // the setters can call this on each write.
    if (RowPtr row = apps.find(name)) return row;
    RowPtr row = apps.add(name);
    row->set("flags", std::int64_t{0});
    return row;
}

// Groups the target rows by name key, then walks the source in order. With three source rows and
// two target rows of one name, the pairs are 1-1, 2-2 and 3-1.
std::vector<std::pair<RowPtr, RowPtr>> pair_rows_by_name(const Table& source, const Table& target) {
    std::unordered_map<std::string, std::vector<RowPtr>> by_key;
    for (const RowPtr& r : target) {
        std::string name = r->name();
        if (!name.empty()) by_key[name_key(name)].push_back(r);
    }
    // Counts the source rows met so far for each key; the count before the increment is the
    // position k within that name.
    std::unordered_map<std::string, std::size_t> seen;
    std::vector<std::pair<RowPtr, RowPtr>> out;
    for (const RowPtr& r : source) {
        std::string name = r->name();
        if (name.empty()) continue;
        std::string key = name_key(name);
        auto it = by_key.find(key);
        if (it == by_key.end()) continue;
        std::size_t k = seen[key]++;
        // A key enters by_key only together with a row, so the list is not empty and front() is
        // valid when k runs past its end.
        out.emplace_back(r, k < it->second.size() ? it->second[k] : it->second.front());
    }
    return out;
}

// ---------------------------------------------------------------- Layer

Layer::Layer(TableRow& row) : _row(&checked(&row, "LAYER")) {}
Layer::Layer(const RowPtr& row) : _row(&checked(row.get(), "LAYER")) {}

// Drops the sign that marks an off layer, so -5 reads as 5. A stored 0 or 256 is outside the range
// and reads as 7.
int Layer::color() const {
    const std::int64_t aci = std::llabs(int_or(*_row, "color", 7));
    return aci >= 1 && aci <= 255 ? static_cast<int>(aci) : 7;
}

void Layer::set_color(int aci) {
    if (aci < 1 || aci > 255) throw DxfValueError("a layer colour runs from 1 to 255");
    // The sign comes from the state before the write: a layer holding -3 that is set to 5 ends up
    // with -5 and stays off.
    _row->set("color", std::int64_t{is_on() ? aci : -aci});
}

// Only a negative number means off. A missing colour falls back to 7 and so counts as on.
bool Layer::is_on() const { return int_or(*_row, "color", 7) >= 0; }

void Layer::set_on(bool on) {
    // color() gives a number from 1 to 255, never 0, so negating it is sure to record the off
    // state. An unusable stored colour is replaced on the way: 300 becomes -7 when the layer is
    // turned off.
    const std::int64_t aci = color();
    _row->set("color", on ? aci : -aci);
}

bool Layer::is_frozen() const { return (int_or(*_row, "flags", 0) & FROZEN) != 0; }
void Layer::set_frozen(bool frozen) { set_flag(*_row, FROZEN, frozen); }
bool Layer::is_locked() const { return (int_or(*_row, "flags", 0) & LOCKED) != 0; }
void Layer::set_locked(bool locked) { set_flag(*_row, LOCKED, locked); }

bool Layer::plot() const { return int_or(*_row, "plot", 1) != 0; }
void Layer::set_plot(bool plot) { _row->set("plot", std::int64_t{plot ? 1 : 0}); }

int Layer::lineweight() const { return static_cast<int>(int_or(*_row, "lineweight", colors::LINEWEIGHT_DEFAULT)); }

void Layer::set_lineweight(int lineweight) {
    // Both inheriting values are refused by name, ahead of the general test, because a layer is
    // itself what BYLAYER refers to and has nothing to inherit from.
    if (lineweight == colors::LINEWEIGHT_BYLAYER || lineweight == colors::LINEWEIGHT_BYBLOCK ||
        !colors::is_valid_lineweight(lineweight)) {
        throw DxfValueError("a layer lineweight is a standard lineweight or -3, not " + std::to_string(lineweight));
    }
    _row->set("lineweight", std::int64_t{lineweight});
}

std::optional<std::int64_t> Layer::true_color() const {
    auto v = _row->get("true_color");
    if (!v) return std::nullopt;
    // Keeps the low 24 bits, so higher bits in a stored value do not reach the caller: 0x1FF0000
    // reads as 0xFF0000.
    if (auto i = std::get_if<std::int64_t>(&*v)) return *i & 0xFFFFFF;
    return std::nullopt;
}

void Layer::set_true_color(std::optional<std::int64_t> rgb) {
    if (!rgb) {
        _row->discard("true_color");
        return;
    }
    if (*rgb < 0 || *rgb > 0xFFFFFF) throw DxfValueError("a true colour runs from 0 to 0xFFFFFF");
    _row->set("true_color", *rgb);
}

double Layer::transparency() const {
    if (!_row->has_xdata(TRANSPARENCY_APP)) return 0.0;
    for (const Tag& t : _row->get_xdata(TRANSPARENCY_APP)) {
        // The first 1071 tag decides, even when its value cannot be read; later ones are not
        // consulted.
        if (t.code != 1071) continue;
        if (auto raw = t.parsed_int()) return colors::transparency_to_float(*raw).value_or(0.0);
        return 0.0;
    }
    return 0.0;
}

void Layer::set_transparency(double transparency) {
    const std::int64_t raw = colors::float_to_transparency(transparency); // checks the range first
    if (transparency == 0.0) {
        _row->discard_xdata(TRANSPARENCY_APP);
        return;
    }
    // Extended data refers to its application by name, and DXF expects that name in the APPID
    // table. A row that belongs to no document has no such table, so the step is skipped.
    if (Document* doc = _row->doc()) register_appid(*doc, TRANSPARENCY_APP);
    _row->set_xdata(TRANSPARENCY_APP, {Tag(1071, std::to_string(raw))});
}

// All refusals come before the walk over the entities: the lookup of the old row, the protected
// names in both directions, and the table's own check of the new name. Entities are touched only
// once the row has been renamed.
void rename_layer(Document& doc, std::string_view old_name, std::string_view new_name, bool check_name) {
    Table& layers = doc.layers();
    RowPtr row = layers.get(old_name);
    if (is_protected_layer(row->name())) {
        throw DxfValueError("the layer '" + row->name() + "' cannot be renamed");
    }
    if (is_protected_layer(new_name)) {
        throw DxfValueError("no layer can be renamed to '" + std::string(new_name) + "'");
    }
    // Must be taken before the rename. Afterwards the row answers with its new name, and entities
    // still on the old one would no longer match.
    const std::string old_key = name_key(row->name());
    layers.rename(row->name(), new_name, check_name); // checks the new name before anything changes

    // Entities keep interned layer names: decide once per distinct name.
    std::unordered_map<const char*, bool> matches;
    // The cache is keyed by the address of the interned text, so name_key runs once for each
    // distinct spelling rather than for each entity. Entities on "Walls" and "WALLS" have
    // different addresses but the same key, so both are moved. Null pointers are skipped, which
    // lets callers pass an optional end marker untested.
    auto carry = [&](const EntityPtr& e) {
        if (!e) return;
        std::string_view layer = e->layer();
        auto [it, fresh] = matches.try_emplace(layer.data(), false);
        if (fresh) it->second = name_key(layer) == old_key;
        if (it->second) e->set_layer(new_name);
    };
    for (const BlockLayoutPtr& block : doc.blocks()) {
        carry(block->block());
        carry(block->endblk());
        for (const EntityPtr& e : *block) {
            carry(e);
            // Sub-entities and the closing seqend have layer names of their own; without these
            // calls they would stay on the old name.
            for (const EntityPtr& sub : e->sub_entities()) carry(sub);
            carry(e->seqend());
        }
    }
}

// ---------------------------------------------------------------- Linetype

Linetype::Linetype(TableRow& row) : _row(&checked(&row, "LTYPE")) {}
Linetype::Linetype(const RowPtr& row) : _row(&checked(row.get(), "LTYPE")) {}

std::string Linetype::description() const { return text_or(*_row, "description"); }
void Linetype::set_description(std::string_view text) { _row->set("description", std::string(text)); }

// Rebuilds the elements from a flat run of tags. Each 49 opens an element and the tags after it
// fill that element until the next 49. The run 49=0.5, 49=-0.2, 74=2, 9=GAS, 49=-0.25 gives three
// elements, the second with type 2 and text GAS. Values that cannot be read take the neutral value
// given in each case.
std::vector<LinetypeElement> Linetype::elements() const {
    std::vector<LinetypeElement> out;
    for (const auto& [sub, t] : _row->unknown_tags()) {
        (void)sub;
        if (t.code == 49) {
            out.push_back({});
            out.back().length = t.parsed_double().value_or(0.0);
            continue;
        }
        if (out.empty()) continue; // a field before the first element belongs to none
        LinetypeElement& e = out.back();
        switch (t.code) {
        case 74: e.type = static_cast<int>(t.parsed_int().value_or(0)); break;
        case 75: e.shape_number = static_cast<int>(t.parsed_int().value_or(0)); break;
        case 340: e.style_handle = t.value; break;
        case 46: e.scale = t.parsed_double().value_or(1.0); break;
        case 50: e.rotation = t.parsed_double().value_or(0.0); break;
        case 44: e.x_offset = t.parsed_double().value_or(0.0); break;
        case 45: e.y_offset = t.parsed_double().value_or(0.0); break;
        case 9: e.text = t.value; break;
        default: break;
        }
    }
    return out;
}

void Linetype::set_elements(const std::vector<LinetypeElement>& elements) {
    double total = 0.0;
    for (const LinetypeElement& e : elements) {
        // Checks every number before the first write to the row, so a throw leaves both the old
        // elements and the old total in place.
        for (double v : {e.length, e.scale, e.rotation, e.x_offset, e.y_offset}) {
            require_finite(v, "a linetype element value");
        }
        // Gaps are negative and must add to the length: 0.5, -0.25 and 0 make 0.75.
        total += std::abs(e.length);
    }
    set_linetype_elements(*_row, elements);
    _row->set("total_pattern_length", total);
}

double Linetype::total_length() const { return double_or(*_row, "total_pattern_length", 0.0); }

bool Linetype::is_complex() const {
    for (const LinetypeElement& e : elements()) {
        if (e.is_complex()) return true;
    }
    return false;
}

// Merges neighbours of the same kind and pads with zeros until dashes and gaps alternate. For 0.5,
// 0.25, -0.2, -0.1, 0 the two dashes join to 0.75, the gaps to 0.3, the dot becomes a dash of 0
// and a closing gap of 0 is added: 0.75, 0.3, 0, 0.
std::vector<double> simplified_pattern(const std::vector<double>& elements) {
    std::vector<double> out;
    for (double e : elements) {
        if (!std::isfinite(e)) continue;
        const bool gap = e < 0;
        if (out.empty() && gap) out.push_back(0.0); // a pattern that starts with a gap starts with a dot
        // The position tells the kind: even places hold dashes, odd places gaps. An empty list
        // accepts a dash, and a leading gap has just had a dot put before it, so back() below is
        // not called on an empty list.
        const bool want_gap = out.size() % 2 == 1;
        if (gap == want_gap) out.push_back(std::abs(e));
        else out.back() += std::abs(e); // the same kind as the last element: they join
    }
    if (out.size() % 2 == 1) out.push_back(0.0);
    double total = 0;
    for (double e : out) total += e;
    // A lone dot has become 0, 0 by now. Its total of 0 would give no advance along a line, so it
    // is returned as no pattern.
    if (out.size() < 2 || total <= 0.0) return {};
    return out;
}

std::vector<double> Linetype::simplified_pattern() const {
    std::vector<double> lengths;
    for (const LinetypeElement& e : elements()) lengths.push_back(e.length);
    // The qualified name is needed: inside the class, the member of the same name hides the free
    // function.
    return ::pelmio::dxf::simplified_pattern(lengths);
}


// ---------------------------------------------------------------- TextStyle

TextStyle::TextStyle(TableRow& row) : _row(&checked(&row, "STYLE")) {}
TextStyle::TextStyle(const RowPtr& row) : _row(&checked(row.get(), "STYLE")) {}

std::string TextStyle::font() const { return text_or(*_row, "font"); }

StyleInfo TextStyle::style_info() const {
    StyleInfo info;
    info.font_file = font();
    info.bigfont_file = bigfont();
    // Without a family in the extended data, the family, italic and bold fields keep the defaults
    // of StyleInfo.
    if (const auto family = font_family()) {
        info.family = family->family;
        info.italic = family->italic;
        info.bold = family->bold;
    }
    return info;
}
void TextStyle::set_font(std::string_view file) { _row->set("font", std::string(file)); }
std::string TextStyle::bigfont() const { return text_or(*_row, "bigfont"); }

void TextStyle::set_bigfont(std::string_view file) {
    if (file.empty()) _row->discard("bigfont");
    else _row->set("bigfont", std::string(file));
}

double TextStyle::width() const { return double_or(*_row, "width", 1.0); }

void TextStyle::set_width(double factor) {
    if (!std::isfinite(factor) || factor <= 0.0) throw DxfValueError("a width factor must be above 0");
    _row->set("width", factor);
}

double TextStyle::oblique() const { return double_or(*_row, "oblique", 0.0); }

void TextStyle::set_oblique(double degrees) {
    require_finite(degrees, "an oblique angle");
    _row->set("oblique", degrees);
}

double TextStyle::height() const { return double_or(*_row, "height", 0.0); }

void TextStyle::set_height(double height) {
    if (!std::isfinite(height) || height < 0.0) throw DxfValueError("a text height must not be negative");
    _row->set("height", height);
}

double TextStyle::last_height() const { return double_or(*_row, "last_height", 2.5); }

void TextStyle::set_last_height(double height) {
    if (!std::isfinite(height) || height < 0.0) throw DxfValueError("a text height must not be negative");
    _row->set("last_height", height);
}

std::int64_t TextStyle::flags() const { return int_or(*_row, "flags", 0); }
std::int64_t TextStyle::generation_flags() const { return int_or(*_row, "generation_flags", 0); }
void TextStyle::set_generation_flags(std::int64_t flags) { _row->set("generation_flags", flags); }

std::optional<FontFamily> TextStyle::font_family() const {
    if (!_row->has_xdata("ACAD")) return std::nullopt;
    std::optional<FontFamily> out;
    for (const Tag& t : _row->get_xdata("ACAD")) {
        // Only the first 1000 names the family, and a 1071 counts only after it. A family with no
        // flag word is still returned, with flags 0 and neither italic nor bold.
        if (t.code == 1000 && !out) {
            out = FontFamily{t.value};
        } else if (t.code == 1071 && out) {
            out->flags = t.parsed_int().value_or(0);
            out->italic = (out->flags & ITALIC) != 0;
            out->bold = (out->flags & BOLD) != 0;
            break;
        }
    }
    return out;
}

void TextStyle::set_font_family(std::string_view family, bool italic, bool bold) {
    // The present word is read before the extended data is rewritten, so its other bits survive.
    // Writing italic without bold over 0x2000022 gives 0x1000022. A first 1071 that cannot be read
    // leaves the default in use.
    std::int64_t word = DEFAULT_FONT_FLAGS;
    if (_row->has_xdata("ACAD")) {
        for (const Tag& t : _row->get_xdata("ACAD")) {
            if (t.code != 1071) continue;
            if (auto w = t.parsed_int()) word = *w;
            break;
        }
    }
    // Both style bits are cleared first, so passing false switches a style off instead of leaving
    // it as it was.
    word &= ~(ITALIC | BOLD);
    if (italic) word |= ITALIC;
    if (bold) word |= BOLD;
    if (Document* doc = _row->doc()) register_appid(*doc, "ACAD");
    _row->set_xdata("ACAD", {Tag(1000, std::string(family)), Tag(1071, std::to_string(word))});
}

void TextStyle::discard_font_family() { _row->discard_xdata("ACAD"); }

} // namespace pelmio::dxf
