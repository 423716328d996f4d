/*
 * Turns a parsed Jw_cad drawing into a DXF document and attaches figures about the import.
 * read_jww drives it: it settles the options, turns away JWC files, parses, converts once and
 * stores the statistics that jww_stats and jww_pen_aci later read back. The converter first picks
 * one main scale, then names the blocks, fills them, fills model space, optionally explodes the
 * references and finally fixes the draw order. Layers, text styles and attribute sets are made on
 * first use and cached. A table of order facts, keyed by entity handle, carries group, layer and
 * pen from creation through exploding to the final sort.
 */
#include "modules/io/jww_reader/jww_convert.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "core/base/log.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/entities/colors.h"
#include "dxf/entities/factories.h"
#include "dxf/geometry/explode.h"
#include "dxf/io/codec.h"
#include "dxf/math/angles.h"
#include "dxf/named/sortents.h"
#include "dxf/named/table_rows.h"
#include "modules/io/jww_reader/code_points.h"

namespace pelmio {

// Carried by the JwwError that read_jww throws for a JWC file, so it is text the user may read: it
// tells which formats to save as.
const char* const JWC_HINT =
    "このファイルは Jw_cad の古い形式 (JWC・DOS 版) です。Pelmio が直接開けるのは JWW 形式です。\n"
    "\n"
    "Jw_cad で開いてから、次のどちらかで保存し直してください。\n"
    "  ・［ファイル］→［名前を付けて保存］→ JWW 形式\n"
    "  ・［ファイル］→［DXF形式で保存］→ DXF 形式";

namespace {

using jww_detail::code_points;
using jww_detail::utf8;

// An absolute tolerance, used both for ratios and scales near 1 and for sweeps near a full turn in
// radians.
constexpr double TOLERANCE = 1e-9;

// Positive pattern numbers are dashes and negative ones gaps. An empty pattern means a continuous
// line, for which neither a table row nor a linetype attribute is written.
struct LinetypeDef {
    int pen_style;
    const char* name;
    std::vector<double> pattern;
};

const std::vector<LinetypeDef>& linetypes() {
    static const std::vector<LinetypeDef> table = {
        {1, "CONTINUOUS", {}},
        {2, "DASHED1", {3.0, -1.0}},
        {3, "DASHED2", {1.5, -1.5}},
        {4, "DASHED3", {0.5, -1.0}},
        {5, "CENTER1", {10.0, -2.0, 2.0, -2.0}},
        {6, "CENTER2", {5.0, -1.0, 1.0, -1.0}},
        {7, "PHANTOM1", {10.0, -2.0, 2.0, -2.0, 2.0, -2.0}},
        {8, "PHANTOM2", {5.0, -1.0, 1.0, -1.0, 1.0, -1.0}},
        {9, "JWW_HOJO", {0.3, -1.0}},
    };
    return table;
}

/// Screen colours of pens 1-9 when the header has none.
std::optional<Rgb> default_pen_rgb(int pen) {
    static const std::array<Rgb, 9> PENS = {Rgb{0, 192, 192}, Rgb{0, 0, 0},     Rgb{0, 192, 0},
                                            Rgb{192, 192, 0}, Rgb{192, 0, 192}, Rgb{0, 0, 255},
                                            Rgb{0, 128, 128}, Rgb{255, 0, 128}, Rgb{192, 192, 192}};
    // Pens outside 1-9 have no default; attribs() then falls back to colour 7, or to no colour at
    // all for pen 0.
    if (pen < 1 || pen > 9) return std::nullopt;
    return PENS[static_cast<std::size_t>(pen - 1)];
}

// The comparison is exact and case-sensitive: "1", "true" and "yes" switch on, while an unset
// variable, "TRUE" or "on" counts as off.
bool switch_on(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return false;
    const std::string_view v(value);
    return v == "1" || v == "true" || v == "yes";
}

bool is_forbidden(char32_t c) {
    switch (c) {
    case U'<': case U'>': case U'/': case U'\\': case U'"': case U':': case U';':
    case U'?': case U'*': case U'|': case U'=': case U'`': return true;
    default: return c < 0x20;
    }
}

// Covers the ASCII space, tab to carriage return, and U+3000, the full-width space common in
// Japanese text.
bool is_space(char32_t c) { return c == U' ' || (c >= U'\t' && c <= U'\r') || c == 0x3000; }

/// A table name from Jw_cad's text: forbidden characters (and control
/// characters, which no table accepts) as "_", white space trimmed.
std::u32string clean_name(std::string_view text) {
    std::u32string s = code_points(text);
    for (char32_t& c : s)
        if (is_forbidden(c)) c = U'_';
    // Control characters are already "_" at this point, so what gets trimmed here is the ASCII and
    // the full-width space. A name of spaces alone comes out empty, and callers must expect that.
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && is_space(s[b])) ++b;
    while (e > b && is_space(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Pads with zeros but never cuts: 7 gives "0007" and 12345 stays "12345".
std::string four_digits(std::uint32_t n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04u", n);
    return buf;
}

double degrees(double radians) { return radians * 180.0 / dxf::PI; }

bool near_one(double v) { return std::abs(v - 1.0) <= TOLERANCE; }

// Picks a font file by substring, falling back to MS Gothic. The order of the tests matters: "游明朝"
// contains "明朝", so the Yu Mincho test has to come before the general Mincho one.
const char* font_file_for(std::string_view font) {
    std::string lower(font);
    // Only ASCII bytes are lowered. Bytes from 0x80 up belong to multi-byte UTF-8 characters and
    // must stay unchanged for the Japanese names to match.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c); });
    auto has = [&](std::string_view a, std::string_view b) {
        return lower.find(a) != std::string::npos || lower.find(b) != std::string::npos;
    };
    if (has("游明朝", "yumin")) return "yumin.ttf";
    if (has("明朝", "mincho")) return "msmincho.ttc";
    if (has("メイリオ", "meiryo")) return "meiryo.ttc";
    if (has("游ゴシック", "yugoth")) return "YuGothM.ttc";
    return "msgothic.ttc";
}

// Packs as 0xRRGGBB: {255, 0, 128} gives 16711680 + 0 + 128 = 16711808.
std::int64_t true_color_of(const Rgb& c) { return c.r * 65536LL + c.g * 256LL + c.b; }

// Here red is the lowest byte, the reverse of true_color_of: 0x0000FF is pure red.
Rgb from_colorref(std::uint32_t v) {
    return {static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF)};
}

} // namespace

// ------------------------------------------------------------ free helpers

int nearest_aci(const Rgb& rgb) {
    // The match is by squared distance in RGB over all candidates. Of two equally near colours the
    // lower index wins, because a later one must be strictly nearer.
    struct Candidate {
        int aci;
        int r, g, b;
    };
    // Built once for the process; colour 7 depends on the background and is never chosen.
    static const std::vector<Candidate> candidates = [] {
        std::vector<Candidate> list;
        const auto& palette = dxf::colors::aci_palette();
        for (int aci = 1; aci <= 255; ++aci) {
            if (aci == 7) continue;
            const dxf::colors::RGB c = palette[static_cast<std::size_t>(aci)];
            list.push_back({aci, c.r, c.g, c.b});
        }
        return list;
    }();
    // Guards the remembered results, which all converters in the process share. The lock is not
    // held during the search, so two threads may work out the same colour; both get the same
    // answer and emplace keeps the first.
    static std::mutex lock;
    static std::unordered_map<std::uint32_t, int> remembered;
    const std::uint32_t key = static_cast<std::uint32_t>(true_color_of(rgb));
    {
        std::lock_guard<std::mutex> guard(lock);
        if (const auto found = remembered.find(key); found != remembered.end()) return found->second;
    }
    int best = 7;
    long long best_distance = -1;
    for (const Candidate& c : candidates) {
        const long long dr = c.r - rgb.r, dg = c.g - rgb.g, db = c.b - rgb.b;
        const long long distance = dr * dr + dg * dg + db * db;
        // A negative best distance means nothing has been compared yet, so the first candidate is
        // always taken.
        if (best_distance < 0 || distance < best_distance) {
            best = c.aci;
            best_distance = distance;
        }
    }
    std::lock_guard<std::mutex> guard(lock);
    remembered.emplace(key, best);
    return best;
}

// A group in state 0 hides all its layers, whatever their own state. Group or layer numbers beyond
// the tables count as visible, so such objects are kept.
bool is_hidden_in(const JwwDrawing& d, const JwwBase& base) {
    if (base.glayer >= d.groups.size()) return false;
    const LayerGroup& g = d.groups[base.glayer];
    if (g.state == 0) return true;
    if (base.layer >= g.lay_state.size()) return false;
    return g.lay_state[base.layer] == 0;
}

// "%g" keeps six significant digits and drops trailing zeros: 100.0 gives "100" and 0.5 gives
// "0.5".
std::string scale_text(double scale) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", scale);
    return buf;
}

// Group 1, layer 10 named "壁" becomes "_1-a_壁". The prefix keeps layers apart that have the same
// text or none. Numbers outside 0-15 are clamped, which also keeps the two table lookups in range.
std::string layer_name(const JwwDrawing& d, long long group, long long layer) {
    const std::size_t g = static_cast<std::size_t>(std::clamp(group, 0LL, 15LL));
    const std::size_t l = static_cast<std::size_t>(std::clamp(layer, 0LL, 15LL));
    static const char HEX[] = "0123456789abcdef";
    std::string name = "_";
    name += HEX[g];
    name += '-';
    name += HEX[l];
    name += '_';
    return name + utf8(clean_name(d.groups[g].lay_names[l]));
}

// Takes the first usable scale, so the order of the list decides: {1, 50, 100} gives 50. Scales
// that are not finite, not positive or practically 1 are passed over, and 1 is the answer when no
// other is left.
double main_scale_of(const std::vector<double>& scales) {
    for (double s : scales)
        if (std::isfinite(s) && s > 0.0 && !near_one(s)) return s;
    return 1.0;
}

// Lists only groups with at least one counted object, in ascending order because the map is
// sorted. Group numbers above 15 are counted under 15.
std::vector<JwwGroupSummary> group_summary(const JwwDrawing& d, bool respect_visibility) {
    std::map<int, long long> counts;
    for (const JwwRecord& r : d.entities) {
        const JwwBase& b = base_of(r);
        if (respect_visibility && is_hidden_in(d, b)) continue;
        ++counts[std::clamp<int>(b.glayer, 0, 15)];
    }
    std::vector<JwwGroupSummary> out;
    for (const auto& [g, n] : counts)
        out.push_back({g, d.groups[static_cast<std::size_t>(g)].name, d.scale_of(g), n});
    return out;
}

// Gives an entry for every pen from 1 to 9, with the colour of the drawing's header taking
// precedence over the default one.
std::map<int, int> pen_color_aci(const JwwDrawing& d) {
    std::map<int, int> out;
    for (int pen = 1; pen <= 9; ++pen) {
        const auto found = d.pen_rgb.find(pen);
        const std::optional<Rgb> rgb = found != d.pen_rgb.end() ? std::optional<Rgb>(found->second) : default_pen_rgb(pen);
        out[pen] = rgb ? nearest_aci(*rgb) : 7;
    }
    return out;
}

// ------------------------------------------------------------ converter

/// How the points and lengths of one object become drawing coordinates.
struct JwwConverter::Mapping {
    // The offset is added before scaling, so it is in paper units: with s = 50 and ox = 210, x =
    // -210 lands on 0 and x = 0 on 10500. The default values leave coordinates unchanged, which is
    // what block contents need.
    double s = 1.0;
    double ox = 0.0;
    double oy = 0.0;
    bool in_block = false;

    dxf::Vec3 point(double x, double y) const { return {(x + ox) * s, (y + oy) * s, 0.0}; }
    double length(double v) const { return v * s; }
};

JwwConverter::JwwConverter(const JwwDrawing& drawing, std::string source, bool respect_visibility)
    : _d(drawing), _source(std::move(source)), _respect_visibility(respect_visibility) {
    // Half the paper size moves the origin from the middle of the sheet to its corner; add() uses
    // it for objects outside blocks.
    const auto [w, h] = _d.paper();
    _half_w = w / 2.0;
    _half_h = h / 2.0;
    // Has to come after the members above, as it reads the drawing and the visibility option.
    // Every later mapping depends on the main scale it sets.
    settle_scales();
}

// Ranks the scales by how many objects use them and derives the main scale from that ranking.
// Counts of 10 for scale 1, 10 for 50 and 3 for 100 give the order 50, 1, 100 and the main scale
// 50.
void JwwConverter::settle_scales() {
    try {
        for (const JwwRecord& r : _d.entities) {
            const JwwBase& b = base_of(r);
            if (_respect_visibility && is_hidden_in(_d, b)) continue;
            ++_scale_counts[_d.scale_of(b.glayer)];
        }
    } catch (const std::exception& e) {
        log_line("jww", std::string("scale counts left empty: ") + e.what());
        // Counts gathered before the error would be a biased sample, so they are dropped and the
        // fallback below applies.
        _scale_counts.clear();
    }
    if (_scale_counts.empty()) {
        // With no object to count, the scale of the group being written to stands in, so the list
        // is never empty.
        _scales = {_d.scale_of(_d.write_glay)};
    } else {
        std::vector<std::pair<double, long long>> order(_scale_counts.begin(), _scale_counts.end());
        std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
            // More objects come first; on a tie a scale other than 1 goes before 1, and after that
            // the smaller one goes first.
            if (a.second != b.second) return a.second > b.second;
            const bool a_one = near_one(a.first);
            const bool b_one = near_one(b.first);
            if (a_one != b_one) return b_one;
            return a.first < b.first;
        });
        for (const auto& [scale, count] : order) _scales.push_back(scale);
    }
    _main_scale = main_scale_of(_scales);
}

std::optional<Rgb> JwwConverter::pen_rgb(int pen) const {
    if (const auto found = _d.pen_rgb.find(pen); found != _d.pen_rgb.end()) return found->second;
    return default_pen_rgb(pen);
}

// Creates the DXF layer when its first object arrives, so layers without converted objects get no
// row. The name is cached even if the row could not be made, which keeps the failure to one log
// line per layer.
const std::string& JwwConverter::layer(const JwwBase& base) {
    const std::pair<int, int> key{base.glayer, base.layer};
    if (const auto found = _layers.find(key); found != _layers.end()) return found->second;
    std::string name = layer_name(_d, base.glayer, base.layer);
    try {
        dxf::Table& table = _doc->layers();
        if (!table.has(name)) {
            dxf::RowPtr row = table.add(name);
            // Objects of hidden layers get here when hidden ones are read, or from inside a block.
            // Their layer is switched off, so they are kept but not displayed.
            if (is_hidden_in(_d, base)) {
                try {
                    dxf::Layer(row).off();
                } catch (const std::exception& e) {
                    log_line("jww", "layer " + name + " left on: " + e.what());
                }
            }
        }
    } catch (const std::exception& e) {
        log_line("jww", "layer " + name + " not created: " + e.what());
    }
    return _layers.emplace(key, std::move(name)).first->second;
}

// Gives the DXF text style for a font, creating it once. "MS Gothic" becomes "JWW_MS_Gothic"; a
// blank font name uses "Standard". Fonts whose cleaned names coincide share the style that was
// created first.
std::string JwwConverter::style(const std::string& font) {
    const std::u32string trimmed = [&] {
        std::u32string s = code_points(font);
        std::size_t b = 0, e = s.size();
        while (b < e && is_space(s[b])) ++b;
        while (e > b && is_space(s[e - 1])) --e;
        return s.substr(b, e - b);
    }();
    if (trimmed.empty()) return "Standard";
    const std::string key = utf8(trimmed);
    if (const auto found = _styles.find(key); found != _styles.end()) return found->second;
    std::u32string part = trimmed;
    for (char32_t& c : part)
        if (is_forbidden(c) || c == U' ') c = U'_';
    // The cut counts code points, not bytes, so no UTF-8 character is split.
    if (part.size() > 60) part.resize(60);
    std::string name = "JWW_" + utf8(part);
    try {
        if (!_doc->styles().has(name)) {
            dxf::RowPtr row = _doc->styles().add(name);
            dxf::TextStyle(row).set_font(font_file_for(key));
        }
    } catch (const std::exception& e) {
        log_line("jww", "text style " + name + " not created: " + e.what());
        // The fallback is cached as well, so later texts in this font go straight to "Standard"
        // without another attempt.
        name = "Standard";
    }
    _styles.emplace(key, name);
    return name;
}

// Builds the common attributes for one combination of group, layer, pen style and pen colour, and
// returns the cached set. Callers that add attributes of their own must work on a copy, or the
// additions would leak into every later object with the same pen.
const dxf::DxfAttribs& JwwConverter::attribs(const JwwBase& base) {
    // The parts stay distinct as long as pen_color fits in 16 bits, pen_style in 8 and layer in
    // 16. Overlapping bits would hand one object the attributes of another.
    const std::uint64_t key = (std::uint64_t{base.glayer} << 40) | (std::uint64_t{base.layer} << 24) |
                              (std::uint64_t{base.pen_style} << 16) | base.pen_color;
    if (const auto found = _attribs.find(key); found != _attribs.end()) return found->second;
    dxf::DxfAttribs& a = _attribs[key];
    a["layer"] = layer(base);
    for (const LinetypeDef& lt : linetypes()) {
        // Pen style 1 and styles missing from the table set no linetype attribute.
        if (lt.pen_style == base.pen_style && !lt.pattern.empty()) a["linetype"] = std::string(lt.name);
    }
    if (const std::optional<Rgb> rgb = pen_rgb(base.pen_color)) {
        a["true_color"] = true_color_of(*rgb);
        // The index colour accompanies the true colour as the nearest match, for programs that
        // read only the index.
        a["color"] = static_cast<std::int64_t>(nearest_aci(*rgb));
    } else if (base.pen_color != 0) {
        // A pen without a known colour is drawn in 7. Pen 0 without one gets no colour attribute.
        a["color"] = std::int64_t{7};
    }
    return a;
}

// A binary search, so _facts must stay sorted by handle. The pointer returned is good only until
// the next set_fact, which may move the elements.
const JwwConverter::OrderFact* JwwConverter::fact_of(std::uint64_t handle) const {
    const auto at = std::lower_bound(_facts.begin(), _facts.end(), handle,
                                     [](const auto& entry, std::uint64_t h) { return entry.first < h; });
    return at != _facts.end() && at->first == handle ? &at->second : nullptr;
}

void JwwConverter::set_fact(std::uint64_t handle, OrderFact fact) {
    // New entities normally have rising handles, so most facts are simply appended. Only a handle
    // below the last one needs the search and the insertion, which shifts the elements behind it.
    if (_facts.empty() || _facts.back().first < handle) {
        _facts.emplace_back(handle, std::move(fact));
        return;
    }
    const auto at = std::lower_bound(_facts.begin(), _facts.end(), handle,
                                     [](const auto& entry, std::uint64_t h) { return entry.first < h; });
    if (at != _facts.end() && at->first == handle) {
        at->second = std::move(fact);
    } else {
        _facts.emplace(at, handle, std::move(fact));
    }
}

// Number 12 named "Door" gives "JWW_0012_Door", and without a name "JWW_BLOCK0012". The number
// must exist in the drawing, since at() throws otherwise.
std::string JwwConverter::block_name(std::uint32_t number) {
    const BlockDef& def = *_d.blocks.at(number);
    std::u32string base = clean_name(def.name);
    if (base.empty()) base = code_points("BLOCK" + four_digits(number));
    std::u32string name = def.name.empty() ? code_points("JWW_") + base
                                           : code_points("JWW_" + four_digits(number) + "_") + base;
    if (name.size() > 200) name.resize(200);
    std::string candidate = utf8(name);
    // All names are chosen before the blocks are created, so the document alone cannot reveal a
    // clash; _block_keys holds those already given out. Clashes get "_2", "_3" and so on.
    for (int n = 2; _doc->blocks().exists(candidate) || _block_keys.count(dxf::name_key(candidate)); ++n)
        candidate = utf8(name) + "_" + std::to_string(n);
    _block_keys.insert(dxf::name_key(candidate));
    return candidate;
}

void JwwConverter::define_linetypes() {
    for (const LinetypeDef& lt : linetypes()) {
        if (lt.pattern.empty() || _doc->linetypes().has(lt.name)) continue;
        double total = 0.0;
        for (double v : lt.pattern) total += std::abs(v);
        // The DXF pattern starts with its total length, gaps counted as positive: {3, -1} becomes
        // {4, 3, -1}.
        std::vector<double> pattern{total};
        pattern.insert(pattern.end(), lt.pattern.begin(), lt.pattern.end());
        try {
            dxf::add_linetype(*_doc, lt.name, pattern, "Jw_cad 線種 " + std::to_string(lt.pen_style));
        } catch (const std::exception& e) {
            log_line("jww", std::string("linetype ") + lt.name + " not defined: " + e.what());
        }
    }
}

void JwwConverter::add_sen(const Sen& s, dxf::BlockLayout& target, const Mapping& map,
                           std::vector<dxf::EntityPtr>& made) {
    made.push_back(dxf::add_line(target, map.point(s.x1, s.y1), map.point(s.x2, s.y2), attribs(s.base)));
    ++_n.lines;
}

void JwwConverter::add_ten(const Ten& t, dxf::BlockLayout& target, const Mapping& map,
                           std::vector<dxf::EntityPtr>& made) {
    // Points with a nonzero kariten give no entity and are counted as skipped.
    if (t.kariten != 0) {
        ++_n.skipped;
        return;
    }
    made.push_back(dxf::add_point(target, map.point(t.x, t.y), attribs(t.base)));
    ++_n.points;
}

// Makes a single-line text entity, with its insertion point, height and width factor converted to
// DXF terms. Works on a copy of the shared attributes because it adds its own.
void JwwConverter::add_moji(const Moji& m, dxf::BlockLayout& target, const Mapping& map,
                            std::vector<dxf::EntityPtr>& made) {
    dxf::DxfAttribs a = attribs(m.base);
    const std::string style_name = style(m.font);
    const std::optional<std::string> plain = jw_text_to_plain(m.text);
    if (!plain) {
        ++_n.skipped;
        return;
    }
    // Counts the texts whose Jw_cad markup was changed or removed on the way to plain text.
    if (*plain != m.text) ++_n.jw_markup;
    std::string content;
    // The entity holds one line, so line feeds become spaces and carriage returns disappear:
    // "A\r\nB" turns into "A B".
    for (char c : *plain) {
        if (c == '\r') continue;
        content += c == '\n' ? ' ' : c;
    }
    // A height of zero or less is replaced by 3, as a text entity needs a positive one.
    const double h = m.size_y > 0.0 ? m.size_y : 3.0;
    const double angle = m.angle_deg * dxf::PI / 180.0;
    const double raise = JW_TEXT_BASELINE_RAISE * h;
    // The width factor is character width over height: 4 by 5 gives 0.8. If either is zero the
    // factor is 1, and the clamp below keeps extreme or negative results between 0.05 and 10.
    double width = m.size_x != 0.0 && m.size_y != 0.0 ? m.size_x / m.size_y : 1.0;
    width = std::clamp(width, 0.05, 10.0);
    // The raise is at right angles to the baseline: straight up at 0 degrees, towards negative x
    // at 90 degrees. It is applied in paper units before mapping, so it scales together with the
    // text.
    a["insert"] = map.point(m.x1 - raise * std::sin(angle), m.y1 + raise * std::cos(angle));
    a["height"] = map.length(h) * JW_TEXT_HEIGHT_TO_DXF;
    a["width"] = width;
    a["rotation"] = m.angle_deg;
    a["style"] = style_name;
    made.push_back(dxf::add_text(target, content, a));
    ++_n.texts;
}

// Makes a circle, an arc or an ellipse, depending on the ratio and on whether the sweep closes.
// The source angles are in radians.
void JwwConverter::add_enko(const Enko& e, dxf::BlockLayout& target, const Mapping& map,
                            std::vector<dxf::EntityPtr>& made) {
    const double r = map.length(e.r);
    // Written as a negation so that a radius that is not a number is rejected too.
    if (!(r > 0.0)) {
        ++_n.skipped;
        return;
    }
    const dxf::Vec3 center = map.point(e.cx, e.cy);
    const double ratio = e.ratio > 0.0 ? e.ratio : 1.0;
    const bool whole = e.full != 0 || std::abs(std::abs(e.sweep) - dxf::TAU) <= TOLERANCE;
    if (near_one(ratio)) {
        if (whole) {
            made.push_back(dxf::add_circle(target, center, r, attribs(e.base)));
            ++_n.circles;
        } else {
            // On a circle the tilt merely shifts the angles, so it is added to the start. Arcs
            // take degrees here, while the ellipse below takes radians.
            double start = degrees(e.start + e.tilt);
            double end = start + degrees(e.sweep);
            // DXF arcs run counterclockwise, so a negative sweep swaps its ends: start 90 with
            // sweep -30 gives 90 to 60 and is stored as 60 to 90.
            if (e.sweep < 0.0) std::swap(start, end);
            made.push_back(dxf::add_arc(target, center, r, start, end, true, attribs(e.base)));
            ++_n.arcs;
        }
        return;
    }
    double major = r, q = ratio, t = e.tilt, shift = 0.0;
    // DXF wants the minor axis no longer than the major one. A radius of 10 with ratio 2 becomes a
    // major axis of 20 with ratio 0.5, turned by a quarter; the parameters go back by a quarter so
    // that the ends stay where they were.
    if (q > 1.0) {
        major = r * q;
        q = 1.0 / q;
        t += dxf::PI / 2.0;
        shift = -dxf::PI / 2.0;
    }
    double start = 0.0, end = dxf::TAU;
    if (!whole) {
        // The tilt is left out here because the direction of the major axis already contains it.
        start = e.start + shift;
        end = e.start + e.sweep + shift;
        if (e.sweep < 0.0) std::swap(start, end);
    }
    made.push_back(dxf::add_ellipse(target, center, {major * std::cos(t), major * std::sin(t), 0.0}, q, start, end,
                                    attribs(e.base)));
    ++_n.ellipses;
}

// Chooses the conversion by record type and adds each new entity to made as soon as it exists. It
// may throw halfway; add() catches that and still records facts for what was made.
void JwwConverter::add_impl(const JwwRecord& record, dxf::BlockLayout& target, const Mapping& map,
                            std::vector<dxf::EntityPtr>& made) {
    if (const auto* s = std::get_if<Sen>(&record)) {
        add_sen(*s, target, map, made);
    } else if (const auto* e = std::get_if<Enko>(&record)) {
        add_enko(*e, target, map, made);
    } else if (const auto* t = std::get_if<Ten>(&record)) {
        add_ten(*t, target, map, made);
    } else if (const auto* m = std::get_if<std::unique_ptr<Moji>>(&record)) {
        add_moji(**m, target, map, made);
    } else if (const auto* so = std::get_if<Solid>(&record)) {
        // Solids with pen style 101 or higher are not converted and count as skipped.
        if (so->base.pen_style >= 101) {
            ++_n.skipped;
            return;
        }
        dxf::DxfAttribs a = attribs(so->base);
        // A solid's own colour replaces the pen colour in both colour attributes.
        if (so->rgb) {
            const Rgb rgb = from_colorref(*so->rgb);
            a["true_color"] = true_color_of(rgb);
            a["color"] = static_cast<std::int64_t>(nearest_aci(rgb));
        }
        const auto& p = so->points;
        // The outline follows Jw_cad's point order: DXF draws 1, 2, 4, 3.
        made.push_back(dxf::add_solid(target,
                                      {map.point(p[0].first, p[0].second), map.point(p[1].first, p[1].second),
                                       map.point(p[3].first, p[3].second), map.point(p[2].first, p[2].second)},
                                      a));
        ++_n.solids;
    } else if (const auto* b = std::get_if<BlockRef>(&record)) {
        const auto name = _block_names.find(b->number);
        // The reference names a number without a definition, or one whose block could not be
        // created.
        if (name == _block_names.end()) {
            ++_n.skipped;
            return;
        }
        // Inside a block the outer reference already brings the main scale, and applying it again
        // would multiply it. With main scale 50 and sx = 2, the factor is 100 in model space and 2
        // in a block. A zero factor is treated as 1.
        const double s = map.in_block ? 1.0 : map.s;
        dxf::DxfAttribs a = attribs(b->base);
        a["xscale"] = b->sx != 0.0 ? b->sx * s : s;
        a["yscale"] = b->sy != 0.0 ? b->sy * s : s;
        a["rotation"] = degrees(b->rot);
        made.push_back(dxf::add_blockref(target, name->second, map.point(b->x, b->y), a));
        ++_n.inserts;
    } else if (const auto* d = std::get_if<std::unique_ptr<Sunpou>>(&record)) {
        const Sunpou& dim = **d;
        // Every part lies on the dimension's own group and layer; the stored
        // parts stay as they are, so a second conversion gives the same result.
        auto part = [&](auto copy) {
            copy.base.glayer = dim.base.glayer;
            copy.base.layer = dim.base.layer;
            return copy;
        };
        add_sen(part(dim.sen), target, map, made);
        add_moji(part(dim.moji), target, map, made);
        // The extension lines and points are added only when sxf_mode is set. Lines without length
        // and points at exactly (0, 0) are taken as unused and left out.
        if (dim.sxf_mode != 0) {
            for (const std::optional<Sen>& ho : {dim.ho1, dim.ho2}) {
                if (ho && (ho->x1 != ho->x2 || ho->y1 != ho->y2)) add_sen(part(*ho), target, map, made);
            }
            for (const Ten& t : dim.tens) {
                if (t.x != 0.0 || t.y != 0.0) add_ten(part(t), target, map, made);
            }
        }
        ++_n.dims;
    } else if (std::holds_alternative<std::unique_ptr<BlockDef>>(record)) {
        // A definition among objects is placed by its references only.
    } else {
        ++_n.skipped;
    }
}

// Converts one record into the target layout and records an order fact for each entity made, which
// explode_blocks and apply_draw_order read later.
void JwwConverter::add(const JwwRecord& record, dxf::BlockLayout& target, bool in_block) {
    Mapping map;
    if (!in_block) {
        // One main scale serves all objects outside blocks, even when their own group has a
        // different scale. Block contents keep their stored coordinates and are scaled by the
        // reference.
        map.s = _main_scale;
        map.ox = _half_w;
        map.oy = _half_h;
    }
    map.in_block = in_block;
    std::vector<dxf::EntityPtr> made;
    try {
        add_impl(record, target, map, made);
    } catch (const std::exception& e) {
        // A value no entity can hold (a number that is not finite) loses
        // this object only, never the drawing.
        log_line("jww", std::string("object left out: ") + e.what());
        ++_n.skipped;
    }
    const JwwBase& b = base_of(record);
    // Whether an object is drawn with the texts depends on the record and not on the entity, so
    // the lines and points of a dimension count as well.
    const bool text_like = std::holds_alternative<std::unique_ptr<Moji>>(record) ||
                           std::holds_alternative<std::unique_ptr<Sunpou>>(record) ||
                           std::holds_alternative<BlockRef>(record);
    for (const dxf::EntityPtr& e : made) set_fact(e->handle_value(), OrderFact{b.glayer, b.layer, b.pen_color, {}, text_like});
}

// Replaces block references in model space by their parts, then deletes the definitions no longer
// needed. Each pass opens one level of nesting, and eight passes are the limit.
void JwwConverter::explode_blocks() {
    long long exploded = 0;
    std::set<const dxf::Entity*> failed;
    std::vector<dxf::EntityPtr> remaining;
    for (int pass = 0; pass < 8; ++pass) {
        remaining = _msp->query_type("INSERT");
        if (remaining.empty()) break;
        for (const dxf::EntityPtr& ref : remaining) {
            const OrderFact* ref_fact = fact_of(ref->handle_value());
            // A copy, because the set_fact calls below can move the table and leave ref_fact
            // dangling.
            OrderFact own = ref_fact ? *ref_fact : OrderFact{};
            // The sequence is the path to a part: reference 100, its part 2, and part 0 of that
            // give {100, 2, 0}. Sorted by it, parts stay at the place of their original reference
            // and in block order.
            if (own.sequence.empty()) own.sequence.push_back(static_cast<std::int64_t>(ref->handle_value()));
            std::vector<dxf::EntityPtr> parts;
            try {
                parts = dxf::explode(ref, *_msp);
            } catch (const std::exception& e) {
                if (failed.insert(ref.get()).second)
                    log_line("jww", "block reference " + ref->handle() + " not exploded: " + e.what());
                continue;
            }
            ++exploded;
            const dxf::BlockLayoutPtr block =
                _doc->blocks().find(ref->get_text(dxf::keys::insert.NAME));
            for (std::size_t i = 0; i < parts.size(); ++i) {
                OrderFact fact = own;
                // Part i is matched with member i of the block to take over that member's group,
                // layer and pen. Sequence and text flag come from the reference instead.
                if (block && i < block->size()) {
                    if (const OrderFact* f = fact_of((*block)[i]->handle_value())) fact = *f;
                }
                fact.sequence = own.sequence;
                fact.sequence.push_back(static_cast<std::int64_t>(i));
                fact.text_like = own.text_like;
                set_fact(parts[i]->handle_value(), std::move(fact));
            }
        }
    }
    remaining = _msp->query_type("INSERT");
    // A reference that still fails is counted once, however many passes tried it.
    for (const dxf::EntityPtr& ref : remaining)
        if (failed.count(ref.get())) ++_n.skipped;

    // Definitions that a remaining reference still names stay, and so do the
    // ones those name in turn: gathered in one pass over the references.
    std::set<std::string> keep;
    std::vector<std::string> todo;
    auto gather = [&](const dxf::BlockLayout& layout) {
        for (const dxf::EntityPtr& e : layout) {
            if (e->dxftype() != "INSERT") continue;
            const std::string key = dxf::name_key(e->get_text(dxf::keys::insert.NAME));
            if (keep.insert(key).second) todo.push_back(key);
        }
    };
    for (const dxf::BlockLayoutPtr& layout : _doc->blocks()) {
        if (layout->is_layout()) gather(*layout);
    }
    while (!todo.empty()) {
        const std::string key = todo.back();
        todo.pop_back();
        if (const dxf::BlockLayoutPtr block = _doc->blocks().find(key)) gather(*block);
    }
    // Only blocks made by this converter are candidates for deletion; layouts and other blocks are
    // left alone.
    for (const auto& [number, name] : _block_names) {
        if (keep.count(dxf::name_key(name))) continue;
        try {
            _doc->blocks().delete_block(name);
        } catch (const std::exception& e) {
            log_line("jww", "block " + name + " not deleted: " + e.what());
        }
    }
    _n.exploded = exploded;
}

// Sorts the entities by Jw_cad's drawing settings and stores the result as a sort table, leaving
// the layout's own order as it is.
void JwwConverter::apply_draw_order(dxf::BlockLayout& layout) {
    if (layout.size() == 0) return;
    // The units digit of bitmap_first decides whether solids go first, and the tens digit how they
    // are ordered among themselves.
    const bool solids_first = _d.bitmap_first % 10 == 1 || _d.bitmap_first % 10 == 2;
    int m = _d.bitmap_first / 10;
    // Mode 6 takes the order from the print settings: layer order 2 with colour order 1 gives 3 +
    // 1 = 4, that is layers descending and pens ascending.
    if (m == 6) m = (_d.print_layer_order == 2 ? 3 : 0) + std::min(_d.print_color_order, 2);
    const std::int64_t sign = _d.reverse_draw != 0 ? -1 : 1;
    struct Keyed {
        // The first number is the tier: 0 for solids drawn first, 1 for ordinary objects, 2 for
        // texts drawn last. The other two order the solids by layer and pen.
        std::array<std::int64_t, 3> head;
        /// The sequence when it is longer than the creation number alone.
        const std::vector<std::int64_t>* sequence;
        std::int64_t own;
        const dxf::EntityPtr* entity;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(layout.size());
    const OrderFact none;
    for (const dxf::EntityPtr& e : layout) {
        const OrderFact* found = fact_of(e->handle_value());
        const OrderFact& fact = found ? *found : none;
        // The entries point into _facts and into the layout, so neither may change until the rows
        // are built.
        Keyed k{{1, 0, 0}, fact.sequence.empty() ? nullptr : &fact.sequence,
                static_cast<std::int64_t>(e->handle_value()), &e};
        const std::string_view type = e->dxftype();
        if (solids_first && (type == "SOLID" || type == "HATCH")) {
            // Group and layer form one number, so group 2, layer 3 gives 35. Modes 3 to 5 negate
            // it to reverse the layers.
            std::int64_t layer_key = fact.group * 16LL + fact.layer;
            if (m >= 3 && m <= 5) layer_key = -layer_key;
            std::int64_t color_key = 0;
            // The remainder by 3 picks the pen order: 1 ascending, 2 descending, 0 none.
            if (m % 3 == 1) color_key = fact.pen_color;
            if (m % 3 == 2) color_key = -fact.pen_color;
            k.head = {0, layer_key, color_key};
        } else if (_d.text_last != 0 && fact.text_like) {
            k.head = {2, 0, 0};
        }
        keyed.push_back(k);
    }
    // Sequences compare element by element, a beginning before the longer
    // one; reverse drawing negates every element.
    auto less = [sign](const Keyed& a, const Keyed& b) {
        if (a.head != b.head) return a.head < b.head;
        // An object without a sequence is compared by its own handle, which an exploded part
        // carries as its first element: the handle of its reference. Both kinds therefore fall
        // into one common order.
        const std::int64_t* pa = a.sequence ? a.sequence->data() : &a.own;
        const std::int64_t* pb = b.sequence ? b.sequence->data() : &b.own;
        const std::size_t na = a.sequence ? a.sequence->size() : 1;
        const std::size_t nb = b.sequence ? b.sequence->size() : 1;
        for (std::size_t i = 0; i < na && i < nb; ++i) {
            if (pa[i] != pb[i]) return sign * pa[i] < sign * pb[i];
        }
        return na < nb;
    };
    std::stable_sort(keyed.begin(), keyed.end(), less);
    std::vector<dxf::SortEntsRow> rows;
    rows.reserve(keyed.size());
    char buf[32];
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        // Sort handles are hexadecimal and start at 1, so the 26th entity gets "1A". Lower ones
        // are drawn first.
        std::snprintf(buf, sizeof buf, "%zX", i + 1);
        rows.emplace_back((*keyed[i].entity)->handle(), buf);
    }
    try {
        dxf::get_sortents_table(layout, true)->replace_rows(std::move(rows));
    } catch (const std::exception& e) {
        log_line("jww", "draw order of " + layout.name() + " not stored: " + e.what());
    }
}

// Records the source and the options used as custom properties. The scale property is that of the
// group being written to, while the main scale has its own entry and may differ.
void JwwConverter::write_header_vars() {
    dxf::Header& h = _doc->header();
    const std::pair<const char*, std::string> vars[] = {
        {"PELMIO_JWW_SRC", _source},
        {"PELMIO_JWW_VERSION", std::to_string(_d.version)},
        {"PELMIO_JWW_SCALE", "1:" + scale_text(_d.scale_of(_d.write_glay))},
        {"PELMIO_JWW_BLOCKS", _explode ? "exploded" : "kept"},
        {"PELMIO_JWW_HIDDEN", _respect_visibility ? "skipped" : "read"},
        {MAIN_SCALE_VAR, "1:" + scale_text(_main_scale)},
    };
    for (const auto& [tag, value] : vars) {
        try {
            h.custom_append(tag, value);
        } catch (const std::exception&) {
            // A variable that cannot be written ends the list, as the drawing
            // opens as well without it.
            log_caught("jww", "the drawing property " + std::string(tag) + " could not be written");
            return;
        }
    }
}

// Runs the whole conversion and hands the document over. A second call throws, as the document is
// gone by then and the caches and counters belong to the first run.
std::unique_ptr<dxf::Document> JwwConverter::convert(bool explode_blocks_) {
    if (_converted) throw std::logic_error("a JWW converter converts once");
    _converted = true;
    _explode = explode_blocks_;
    _doc = dxf::new_document(dxf::R2010, dxf::DocumentSetup::Minimal);
    _msp = &_doc->modelspace();
    dxf::Header& h = _doc->header();
    // 4 stands for millimetres in DXF.
    h.set("$INSUNITS", std::int64_t{4});
    // The line patterns are in paper lengths, so they are enlarged like the geometry: at main
    // scale 50 a dash of 3 becomes 150 units.
    h.set("$LTSCALE", _main_scale);
    h.set("$CELTSCALE", 1.0);
    h.set("$PSLTSCALE", std::int64_t{0});
    define_linetypes();

    // Every block is named before any is filled, because a block may refer to one that comes later
    // in the map.
    for (const auto& [number, def] : _d.blocks) _block_names[number] = block_name(number);
    // Most objects make one entity: the facts of a million objects grow without moving.
    std::size_t objects = _d.entities.size();
    for (const auto& [number, def] : _d.blocks) objects += def->entities.size();
    _facts.reserve(objects);
    for (const auto& [number, def] : _d.blocks) {
        dxf::BlockLayoutPtr block;
        try {
            block = _doc->blocks().new_block(_block_names[number]);
        } catch (const std::exception& e) {
            log_line("jww", "block " + _block_names[number] + " not created: " + e.what());
            // Without its entry, later references to this number are counted as skipped instead of
            // naming a block that does not exist.
            _block_names.erase(number);
            continue;
        }
        // Visibility is not tested for block contents; hidden layers are skipped only among the
        // objects placed directly in the drawing.
        for (const JwwRecord& r : def->entities) add(r, *block, true);
        ++_n.blocks;
    }
    for (const JwwRecord& r : _d.entities) {
        const JwwBase& b = base_of(r);
        if (_respect_visibility && is_hidden_in(_d, b)) {
            ++_n.hidden_skipped;
            _hidden.emplace(b.glayer, b.layer);
            continue;
        }
        add(r, *_msp, false);
    }
    // Has to come before the draw order, which sorts by the sequences that exploding assigns and
    // must not list references that are gone.
    if (_explode) explode_blocks();
    for (const dxf::BlockLayoutPtr& layout : _doc->blocks()) apply_draw_order(*layout);
    write_header_vars();
    return std::move(_doc);
}

// Reports what convert() skipped, so it is empty before that. A hidden group is listed once as a
// group; layers are listed only if they are hidden themselves within a visible group.
JwwHiddenSummary JwwConverter::hidden_summary() const {
    JwwHiddenSummary out;
    std::set<int> groups;
    std::set<std::pair<int, int>> layers;
    for (const auto& [g, l] : _hidden) {
        if (g < 0 || g >= 16) continue;
        const LayerGroup& group = _d.groups[static_cast<std::size_t>(g)];
        if (group.state == 0) {
            groups.insert(g);
        } else if (l >= 0 && l < 16 && group.lay_state[static_cast<std::size_t>(l)] == 0) {
            layers.emplace(g, l);
        }
    }
    out.groups.assign(groups.begin(), groups.end());
    out.layers.assign(layers.begin(), layers.end());
    out.entities = _n.hidden_skipped;
    return out;
}

// ------------------------------------------------------------ entry

bool looks_like_jwc(const std::string& path) noexcept {
    try {
        // Going through u8string makes the path UTF-8 on every platform, including Windows, where
        // a narrow string would be read in the local code page.
        std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary);
        char head[JWC_MAGIC.size()] = {};
        // A file shorter than the signature fails here and is not taken for JWC.
        if (!in.read(head, sizeof head)) return false;
        return std::string_view(head, sizeof head) == JWC_MAGIC;
    } catch (...) { // boundary: promises noexcept; a file that cannot be read is no JWC file
        log_caught("jww", "the JWC test could not read " + path);
        return false;
    }
}

std::unique_ptr<dxf::Document> read_jww(const std::string& path, std::optional<bool> explode_blocks,
                                        std::optional<bool> respect_visibility) {
    // An argument given by the caller wins over the environment. The switches state the opposite
    // of the options: PELMIO_JWW_KEEP_BLOCKS=1 means do not explode, and with nothing set blocks
    // are exploded and hidden objects skipped.
    const bool explode = explode_blocks.value_or(!switch_on("PELMIO_JWW_KEEP_BLOCKS"));
    const bool respect = respect_visibility.value_or(!switch_on("PELMIO_JWW_READ_HIDDEN"));
    // Tested before parsing, so the user gets the advice on saving again instead of a parser
    // error.
    if (looks_like_jwc(path)) throw JwwError(JWC_HINT);
    const JwwDrawing drawing = parse_jww(path);
    JwwConverter converter(drawing, path, respect);
    std::unique_ptr<dxf::Document> doc = converter.convert(explode);
    // The statistics are extra: if gathering them fails, the converted document is still returned.
    // They are collected after convert(), which fills the counters and the hidden list.
    try {
        JwwStats stats;
        stats.counters = converter.counters();
        stats.warnings = drawing.warnings;
        stats.version = drawing.version;
        stats.scale = drawing.scale_of(drawing.write_glay);
        stats.write_glay = drawing.write_glay;
        if (drawing.write_glay >= 0 && drawing.write_glay < static_cast<int>(drawing.groups.size()))
            stats.write_group_name = drawing.groups[static_cast<std::size_t>(drawing.write_glay)].name;
        stats.paper = drawing.paper();
        stats.scales = converter.scales();
        stats.main_scale = converter.main_scale();
        stats.groups = group_summary(drawing, respect);
        stats.counts = drawing.counts;
        stats.respect_visibility = respect;
        stats.hidden = converter.hidden_summary();
        doc->app_data()[JWW_STATS_KEY] = std::move(stats);
        doc->app_data()[JWW_PEN_ACI_KEY] = pen_color_aci(drawing);
    } catch (const std::exception& e) {
        log_line("jww", std::string("import statistics not attached: ") + e.what());
    }
    return doc;
}

// Returns a copy of the statistics, or nothing for a document that did not come from read_jww.
std::optional<JwwStats> jww_stats(const dxf::Document& doc) noexcept {
    try {
        const auto found = doc.app_data().find(JWW_STATS_KEY);
        if (found == doc.app_data().end()) return std::nullopt;
        // The pointer form of any_cast gives null for a value of another type instead of throwing.
        if (const JwwStats* stats = std::any_cast<JwwStats>(&found->second)) return *stats;
    } catch (...) { // boundary: promises noexcept; unreadable statistics are none
        log_caught("jww", "the import statistics could not be read");
    }
    return std::nullopt;
}

// Gives the pen to colour index map stored by read_jww. An empty map means that the document has
// none.
std::map<int, int> jww_pen_aci(const dxf::Document& doc) noexcept {
    try {
        const auto found = doc.app_data().find(JWW_PEN_ACI_KEY);
        if (found == doc.app_data().end()) return {};
        if (const auto* pens = std::any_cast<std::map<int, int>>(&found->second)) return *pens;
    } catch (...) { // boundary: promises noexcept; an unreadable pen map is empty
        log_caught("jww", "the pen colour map could not be read");
    }
    return {};
}

} // namespace pelmio
