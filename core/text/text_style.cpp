/*
 * Answers questions about a drawing's text styles: the fonts on offer, the label of a style's
 * font, the styles in use and the style for new texts. style_key gives the common form in which
 * names are compared, and style_rows combines the other answers into one list. A special case runs
 * through the code: while the header still names the set-up's sample style with its original font,
 * the draw target is reported as Standard. used_names and park_setup_default write $TEXTSTYLE, the
 * first only for the length of its scan.
 */
#include "core/text/text_style.h"

#include <algorithm>
#include <exception>
#include <tuple>

#include "core/base/log.h"
#include "core/services/purge.h"
#include "dxf/document/blocks.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/model/type_ids.h"
#include "dxf/named/table_rows.h"

namespace pelmio::text_style {

// The file names must be lower case, because installed_fonts looks them up in a map keyed by
// lower-cased names. The order here is the order in which the choices are offered.
const std::array<KnownFont, 15> KNOWN_FONTS = {{
    {"msgothic.ttc", "MS ゴシック"},
    {"msmincho.ttc", "MS 明朝"},
    {"yugothr.ttc", "游ゴシック"},
    {"yugothm.ttc", "游ゴシック Medium"},
    {"yumin.ttf", "游明朝"},
    {"meiryo.ttc", "メイリオ"},
    {"biz-udgothicr.ttc", "BIZ UDゴシック"},
    {"biz-udminchom.ttc", "BIZ UD明朝"},
    {"uddigikyokashon-r.ttc", "UD デジタル 教科書体 N"},
    {"hgrgm.ttc", "HGゴシックM"},
    {"hgrge.ttc", "HGゴシックE"},
    {"hgrmb.ttc", "HG明朝B"},
    {"hgrme.ttc", "HG明朝E"},
    {"hgrsmp.ttf", "HG丸ゴシックM-PRO"},
    {"hgrsgu.ttc", "HG創英角ゴシックUB"},
}};

namespace {

namespace ids = dxf::type_ids;

// Only ASCII white space counts; a full-width space in a name is kept.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The result points into the argument, so the text behind it must outlive the view.
std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// Changes ASCII letters only. The bytes of Japanese characters in UTF-8 lie outside A to Z and
// pass through unchanged.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool is_truetype(std::string_view lower_file) {
    return ends_with(lower_file, ".ttf") || ends_with(lower_file, ".ttc") || ends_with(lower_file, ".otf");
}

bool is_text_type(dxf::TypeId t) {
    return t == ids::TEXT || t == ids::MTEXT || t == ids::ATTDEF || t == ids::ATTRIB;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "明朝" has six bytes and counts
// as 2.
std::size_t code_points(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

/// The first `count` code points of `s`.
std::string_view first_code_points(std::string_view s, std::size_t count) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Compares before it increments, so the cut falls on the first byte of the code point
        // after the last one wanted. With a count of 2, "abc" is cut at "c" and gives "ab"; a
        // multi-byte character is not split.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && n++ == count) return s.substr(0, i);
    }
    return s;
}

/// Texts of one drawing name a handful of styles, so keys are worked out once per spelling.
class KeyMemo {
public:
    // The returned reference stays valid while more keys are added, since std::map does not move
    // its nodes.
    const std::string& key_of(std::string_view name) {
        auto it = _keys.find(name);
        if (it == _keys.end()) it = _keys.emplace(std::string(name), style_key(name)).first;
        return it->second;
    }

private:
    std::map<std::string, std::string, std::less<>> _keys;
};

/// The style a text names, "Standard" when none (the raw spelling, not a copy).
std::string_view raw_style(const dxf::Entity& e) {
    const std::string_view name = e.get_text(dxf::keys::common.STYLE, STANDARD);
    return name.empty() ? STANDARD : name;
}

} // namespace

std::string style_key(std::string_view name) { return dxf::name_key(trim(name)); }

std::optional<std::string> header_text(const dxf::Document& doc, std::string_view var) {
    try {
        const std::optional<dxf::DxfValue> value = doc.header().get(var);
        // A variable whose value is not a string is treated like an absent one.
        if (const std::string* s = value ? std::get_if<std::string>(&*value) : nullptr) return *s;
    } catch (const std::exception& e) {
        log_line("text", std::string("the header variable could not be read: ") + e.what());
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- fonts

std::vector<FontChoice> installed_fonts(const std::optional<std::vector<dxf::FontRecord>>& records) {
    // Records passed in replace the system list even when they are empty. If the system list
    // cannot be read, the list stays empty and so does the result.
    std::vector<dxf::FontRecord> list;
    if (records) {
        list = *records;
    } else {
        try {
            list = dxf::font_manager().installed_fonts();
        } catch (const std::exception& e) {
            log_line("text", std::string("the installed fonts could not be listed: ") + e.what());
        }
    }
    std::map<std::string, dxf::FontRecord> kept;
    for (dxf::FontRecord& r : list) {
        std::string file = lower(r.file);
        if (!is_truetype(file)) continue;
        r.file = file;
        // One record is kept per lower-cased file name; when several share a file, the last one
        // wins.
        kept[file] = std::move(r);
    }

    std::vector<FontChoice> out;
    std::set<std::string> taken;
    for (const KnownFont& known : KNOWN_FONTS) {
        auto it = kept.find(std::string(known.file));
        if (it == kept.end()) continue;
        const std::string family = it->second.family.empty() ? std::string(known.label) : it->second.family;
        out.push_back({std::string(known.label), std::string(known.file), family, true});
        // Remembers the family so that the second pass does not offer the same font again under
        // its family name.
        taken.insert(lower(trim(family)));
    }

    using Rank = std::tuple<int, int, std::string>;
    std::map<std::string, std::pair<Rank, std::string>> best; // family key → (rank, family)
    for (const auto& [file, r] : kept) {
        const std::string family(trim(r.family));
        const std::string family_key = lower(family);
        // Windows puts "@" before the family name of a font's variant for vertical writing; those
        // are not offered.
        if (family.empty() || family.front() == '@' || taken.count(family_key)) continue;
        const std::string style = lower(trim(r.style));
        if (style.find("italic") != std::string::npos || style.find("oblique") != std::string::npos) continue;
        const int plain = (style == "regular" || style == "normal" || style.empty()) ? 0 : 1;
        // The lowest rank wins: a plain style name first, then the weight nearest 400, then the
        // file name as a tie-break. "Regular" at 400 ranks (0, 0), "Medium" at 500 ranks (1, 100)
        // and "Bold" at 700 ranks (1, 300). The third part also carries the chosen file into the
        // FontChoice below.
        Rank rank{plain, std::abs(r.weight - 400), file};
        auto it = best.find(family_key);
        if (it == best.end() || rank < it->second.first) best[family_key] = {std::move(rank), family};
    }
    std::vector<FontChoice> others;
    for (const auto& [family_key, entry] : best)
        others.push_back({entry.second, std::get<2>(entry.first), entry.second, false});
    std::stable_sort(others.begin(), others.end(),
                     [](const FontChoice& a, const FontChoice& b) { return lower(a.label) < lower(b.label); });
    out.insert(out.end(), others.begin(), others.end());
    return out;
}

std::optional<FontChoice> find_choice(const std::vector<FontChoice>& choices, std::string_view wanted) {
    const std::string w = lower(trim(wanted));
    // Blank input must match nothing, or it would pick a choice whose family is empty.
    if (w.empty()) return std::nullopt;
    for (const FontChoice& c : choices) {
        // The file is compared as it stands because FontChoice keeps it in lower case.
        if (c.file == w || lower(c.family) == w || lower(c.label) == w) return c;
    }
    return std::nullopt;
}

bool is_shx_name(std::string_view font) {
    const std::string name = lower(trim(font));
    if (name.empty()) return false;
    if (ends_with(name, ".shx")) return true;
    // Only the last path component is tested for a dot, so "fonts.v1/txt" is a line font and
    // "fonts.v1/a.ttf" is not.
    const std::size_t cut = name.find_last_of("\\/");
    const std::string_view last = cut == std::string::npos ? std::string_view(name) : std::string_view(name).substr(cut + 1);
    return last.find('.') == std::string_view::npos;
}

std::string font_label(const dxf::TableRow& style, const std::vector<FontChoice>& choices) {
    // The wrapper takes a mutable row, but this function only reads through it.
    dxf::TextStyle row(const_cast<dxf::TableRow&>(style));
    const std::string font(trim(row.font()));
    if (is_shx_name(font)) {
        const std::string big(trim(row.bigfont()));
        return font + (big.empty() ? std::string() : " + " + big) + " (SHX)";
    }
    if (!font.empty()) {
        // A stored path is cut down to its file name, as the choices hold bare names. If none
        // matches, the label shows the field in full with a note that the font is not on this PC.
        const std::size_t cut = font.find_last_of("\\/");
        const std::string base = cut == std::string::npos ? font : font.substr(cut + 1);
        if (std::optional<FontChoice> c = find_choice(choices, base)) return c->label;
        return font + " (この PC に無い書体)";
    }
    // With an empty font field, the family in the extended data is the only trace of the font
    // left.
    std::optional<std::string> family;
    try {
        if (const auto f = row.font_family(); f && !f->family.empty()) family = f->family;
    } catch (const std::exception& e) {
        log_line("text", std::string("the font family of a style could not be read: ") + e.what());
    }
    if (!family) return "(書体の指定なし)";
    if (std::optional<FontChoice> c = find_choice(choices, *family)) return c->label;
    return *family;
}

// ---------------------------------------------------------------- texts

std::string style_of(const dxf::Entity& e) {
    try {
        return std::string(raw_style(e));
    } catch (const std::exception& ex) {
        log_line("text", std::string("the style of a text could not be read: ") + ex.what());
        return std::string(STANDARD);
    }
}

void for_each_text(const dxf::Document& doc, bool include_generated, const std::function<void(const dxf::EntityPtr&)>& f) {
    // The try block covers one block at a time. A standard exception, from the reading or from
    // `f`, is logged and ends that block only, so a callback cannot stop the whole walk by
    // throwing one.
    for (const dxf::BlockLayoutPtr& block : doc.blocks()) {
        try {
            // Layouts are let through before the name is looked at, because their block names
            // begin with "*" too, as in "*Model_Space".
            if (!include_generated && !block->is_layout()) {
                const std::string name = block->name();
                if (!name.empty() && name.front() == '*') continue;
            }
            for (const dxf::EntityPtr& e : *block) {
                if (is_text_type(e->type_id())) f(e);
                // The attributes hang under their block reference and are not in the block's own
                // list, so they are visited from here.
                if (e->type_id() != ids::INSERT) continue;
                for (const dxf::EntityPtr& sub : e->sub_entities())
                    if (sub && is_text_type(sub->type_id())) f(sub);
            }
        } catch (const std::exception& ex) {
            log_line("text", std::string("a block's texts could not be read: ") + ex.what());
        }
    }
}

std::vector<dxf::EntityPtr> iter_text_entities(const dxf::Document& doc, bool include_generated) {
    std::vector<dxf::EntityPtr> out;
    for_each_text(doc, include_generated, [&out](const dxf::EntityPtr& e) { out.push_back(e); });
    return out;
}

std::map<std::string, std::size_t> usage_counts(const dxf::Document& doc) {
    std::map<std::string, std::size_t> counts;
    KeyMemo keys;
    // Spellings that differ only in case or outer blanks add to one count. A style without texts
    // gets no entry.
    for_each_text(doc, false, [&](const dxf::EntityPtr& e) { ++counts[keys.key_of(style_of(*e))]; });
    return counts;
}

std::set<std::string> used_names(dxf::Document& doc) {
    // The set-up's sample style must not count as used merely because the
    // header names it, so the header says Standard while the scan runs.
    std::optional<std::string> parked;
    if (is_setup_default(doc)) {
        // Keeps the exact spelling, so that the header gets back the same text and not a
        // normalised one.
        parked = header_text(doc, "$TEXTSTYLE");
        doc.header().set("$TEXTSTYLE", std::string(STANDARD));
    }
    // Must run on both ways out, the failed scan and the finished one. A failure here is only
    // logged, so the caller still gets the set of used names.
    const auto put_back = [&] {
        if (!parked) return;
        try {
            doc.header().set("$TEXTSTYLE", *parked);
        } catch (const std::exception& e) {
            log_line("text", std::string("$TEXTSTYLE could not be put back after the usage scan: ") + e.what());
        }
    };
    std::set<std::string> used;
    try {
        auto all = purge_service().collect_used(doc);
        used = std::move(all[std::string(KIND_TEXTSTYLE)]);
    } catch (const std::exception& e) {
        log_line("text", std::string("the usage scan failed, every text's style counts as used: ") + e.what());
        put_back();
        KeyMemo keys;
        // Generated blocks are included here, unlike in usage_counts: without the scan's result, a
        // style named only by generated text must still be held.
        for_each_text(doc, true, [&](const dxf::EntityPtr& t) { used.insert(keys.key_of(style_of(*t))); });
        return used;
    }
    put_back();
    return used;
}

// ---------------------------------------------------------------- draw target

bool is_setup_default(const dxf::Document& doc) {
    const std::optional<std::string> header = header_text(doc, "$TEXTSTYLE");
    // Both the name and the font have to match. Once the entry is given another font, this answers
    // false and the style is treated like any other.
    if (!header || style_key(*header) != style_key(SETUP_DEFAULT_NAME)) return false;
    const dxf::RowPtr row = doc.find_style(SETUP_DEFAULT_NAME);
    return row && lower(trim(dxf::TextStyle(row).font())) == SETUP_DEFAULT_FONT;
}

std::string current_style(const dxf::Document& doc) {
    if (is_setup_default(doc)) return std::string(STANDARD);
    // The temporary string behind the trimmed view lives until the end of this statement, long
    // enough for the copy into `name`.
    std::string name(trim(header_text(doc, "$TEXTSTYLE").value_or(std::string())));
    if (name.empty()) name = STANDARD;
    // Answers the table's spelling, so a header saying "KANJI" gives "Kanji" if that is how the
    // entry is named.
    if (const dxf::RowPtr row = doc.find_style(name)) return row->name();
    return std::string(STANDARD);
}

std::optional<std::string> draw_style(const dxf::Document& doc) {
    std::string name = current_style(doc);
    if (style_key(name) == style_key(STANDARD)) return std::nullopt;
    return name;
}

std::optional<std::string> park_setup_default(dxf::Document& doc, std::string_view name) {
    // The state is judged from the name and font as they are now, so a caller has to park before
    // it changes either of them.
    if (style_key(name) != style_key(SETUP_DEFAULT_NAME) || !is_setup_default(doc)) return std::nullopt;
    std::optional<std::string> old = header_text(doc, "$TEXTSTYLE");
    doc.header().set("$TEXTSTYLE", std::string(STANDARD));
    return old;
}

// ---------------------------------------------------------------- rows

std::vector<std::string> style_names(const dxf::Document& doc) {
    std::vector<std::pair<std::string, std::string>> named; // (key, name)
    for (const dxf::RowPtr& row : doc.table("STYLE")) {
        std::string name = row->name();
        if (name.empty()) continue; // shape-file entries
        // The key is built before `name` is emptied, because std::move alone moves nothing; the
        // move happens inside emplace_back.
        named.emplace_back(style_key(name), std::move(name));
    }
    const std::string standard = style_key(STANDARD);
    // Standard sorts before any other key. When both or neither are Standard the keys decide,
    // which keeps the ordering consistent for the sort.
    std::stable_sort(named.begin(), named.end(), [&standard](const auto& a, const auto& b) {
        const bool sa = a.first == standard, sb = b.first == standard;
        if (sa != sb) return sa;
        return a.first < b.first;
    });
    std::vector<std::string> out;
    out.reserve(named.size());
    for (auto& [key, name] : named) out.push_back(std::move(name));
    return out;
}

std::vector<StyleRow> style_rows(dxf::Document& doc, const std::optional<std::vector<FontChoice>>& choices) {
    const std::vector<FontChoice> fonts = choices ? *choices : installed_fonts();
    // These three walk or look up drawing-wide data, so they run once before the loop and not per
    // row.
    const std::map<std::string, std::size_t> counts = usage_counts(doc);
    const std::set<std::string> used = used_names(doc);
    const std::string current = style_key(current_style(doc));
    std::vector<StyleRow> rows;
    for (const std::string& name : style_names(doc)) {
        const dxf::RowPtr entry = doc.styles().find(name);
        if (!entry) continue;
        const dxf::TextStyle style(entry);
        const std::string key = style_key(name);
        StyleRow row;
        row.name = name;
        row.font_label = font_label(*entry, fonts);
        row.font_file = style.font();
        row.is_shx = is_shx_name(row.font_file);
        row.width = style.width();
        // A stored width of 0 is shown as the normal factor 1.
        if (row.width == 0.0) row.width = 1.0;
        row.oblique = style.oblique();
        if (auto it = counts.find(key); it != counts.end()) row.count = it->second;
        // Either source is enough: the scan also finds users that are not texts, and a counted
        // text holds the style even if the scan does not list it.
        row.in_use = used.count(key) != 0 || row.count > 0;
        row.is_standard = key == style_key(STANDARD);
        row.is_current = key == current;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<std::string> name_problem(const dxf::Document& doc, std::string_view name, std::string_view ignore) {
    const std::string_view n = trim(name);
    // The checks run in a fixed order and the first failure gives the message.
    if (n.empty()) return "名前を入れてください。";
    // The library's rule also refuses long names; the length has its own message below.
    if (!dxf::is_valid_table_name(first_code_points(n, 255)))
        return "名前に使えない文字 (< > / \\ \" : ; ? * | = ` など) が入っています。";
    if (code_points(n) > 255) return "名前が長すぎます (255 文字まで)。";
    // The present name is excepted by key, so a rename may change just the case, as from "kanji"
    // to "Kanji". With the default empty `ignore` nothing is excepted.
    if (doc.table("STYLE").has(n) && style_key(n) != style_key(ignore))
        return "「" + std::string(n) + "」という文字スタイルは、もうあります。別の名前にしてください。";
    return std::nullopt;
}

} // namespace pelmio::text_style
