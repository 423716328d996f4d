/*
 * Makes the primitives that symbols are drawn from, keeps the table of built-in symbols and
 * answers lookups on it. The first query reaches built(), which runs the five builders; each
 * registers symbols through Catalogue::add, finish checks for repeated ids, and an index by id is
 * made last. Queries hand out pointers into that one static table, so callers may keep them while
 * the program runs. A builder that throws leaves an empty table and an error text, which the
 * queries then report as no results.
 */
#include "modules/draw/symbol_library/symbols.h"

#include <QString>
#include <exception>
#include <iostream>
#include <regex>
#include <stdexcept>
#include <unordered_map>


namespace pelmio::symbol_library {

Prim L(double x1, double y1, double x2, double y2) { return Prim{"L", {x1, y1, x2, y2}, {}, false, {}}; }
Prim C(double cx, double cy, double r) { return Prim{"C", {cx, cy, r}, {}, false, {}}; }
Prim A(double cx, double cy, double r, double a0, double a1) { return Prim{"A", {cx, cy, r, a0, a1}, {}, false, {}}; }
Prim P(std::vector<Vec2> points, bool closed) { return Prim{"P", {}, std::move(points), closed, {}}; }
Prim T(double x, double y, double h, std::string text) { return Prim{"T", {x, y, h}, {}, false, std::move(text)}; }
Prim S(std::vector<Vec2> points) { return Prim{"S", {}, std::move(points), false, {}}; }
Prim H(double cx, double cy, double r) { return Prim{"H", {cx, cy, r}, {}, false, {}}; }
Prim HA(double cx, double cy, double r, double a0, double a1) { return Prim{"HA", {cx, cy, r, a0, a1}, {}, false, {}}; }
Prim E(double cx, double cy, double rx, double ry) { return Prim{"E", {cx, cy, rx, ry}, {}, false, {}}; }

Prim RECT(double x0, double y0, double x1, double y1) { return P({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, true); }
Prim CRECT(double cx, double cy, double w, double h) {
    return RECT(cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2);
}
Prims CROSS(double cx, double cy, double r) { return {L(cx - r, cy, cx + r, cy), L(cx, cy - r, cx, cy + r)}; }
Prims XMARK(double cx, double cy, double r) {
    return {L(cx - r, cy - r, cx + r, cy + r), L(cx - r, cy + r, cx + r, cy - r)};
}
// The corner order bottom-left, top-left, bottom-right, top-right makes the closed outline cross
// itself at the centre, which gives the two triangles. The stubs are 2.0 long whatever w is: with
// w = 5 at cx = 0 they run from -4.5 to -2.5 and from 2.5 to 4.5.
Prims BOWTIE(double cx, double cy, double w, double h) {
    const double x0 = cx - w / 2, x1 = cx + w / 2;
    return {P({{x0, cy - h / 2}, {x0, cy + h / 2}, {x1, cy - h / 2}, {x1, cy + h / 2}}, true),
            L(x0 - 2.0, cy, x0, cy), L(x1, cy, x1 + 2.0, cy)};
}

double char_count(std::string_view text) {
    double n = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "A電" with its four bytes
    // counts as 2.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) n += 1;
    return n;
}

Prims circle_label(double r, double h, const std::string& text) { return prims(C(0, 0, r), T(0, 0, h, text)); }
Prims box_label(double w, double h, double text_h, const std::string& text) {
    return prims(CRECT(0, 0, w, h), T(0, 0, text_h, text));
}

namespace {

std::string lower(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

struct Built {
    Catalogue table;
    std::unordered_map<std::string, const Symbol*> by_id;
    std::string error;
};

const Built& built() {
    // The catch inside the initialiser also makes a failure final: the static counts as
    // initialised, so later calls see the same error and do not run the builders again.
    static const Built library = [] {
        Built b;
        try {
            build_electrical(b.table);
            build_electrical_standard(b.table);
            build_plumbing(b.table);
            build_hvac(b.table);
            build_arch(b.table);
            b.table.finish();
            // The index holds addresses of vector elements, so it is filled after the last add; a
            // further add could reallocate the vector and leave them dangling.
            for (const Symbol& s : b.table.all()) b.by_id.emplace(s.id, &s);
        } catch (const std::exception& e) {
            b.error = e.what();
            // Symbols registered before the failure are dropped too, so a half-built table is not
            // shown.
            b.table = Catalogue();
            b.by_id.clear();
            std::cerr << "[symbol_library] 記号ライブラリを作れませんでした: " << b.error << "\n";
        }
        return b;
    }();
    return library;
}

} // namespace

void Catalogue::add(std::string id, std::string name, std::string category, std::string unit, Prims prims,
                    std::string desc, std::vector<std::string> tags, Prims paper_prims) {
    static const std::regex ID_PATTERN("[A-Za-z0-9_]+");
    if (!std::regex_match(id, ID_PATTERN)) throw std::runtime_error("symbol id must be [A-Za-z0-9_]+: '" + id + "'");
    // The search text is put together before the strings are moved into the symbol below. Both
    // vectors grow by one per call, so index i means the same symbol in each.
    std::string hay = name + " " + desc + " " + id;
    for (const std::string& tag : tags) hay += " " + tag;
    haystacks_.push_back(lower(hay));
    symbols_.push_back(Symbol{std::move(id), std::move(name), std::move(category), std::move(unit), std::move(prims),
                              std::move(desc), std::move(tags), std::move(paper_prims)});
}

void Catalogue::finish() {
    std::unordered_map<std::string_view, int> seen;
    for (const Symbol& s : symbols_)
        if (++seen[s.id] > 1) throw std::runtime_error("symbol id が重複しています");
}

bool library_available() { return built().error.empty(); }

std::string library_error() { return built().error; }

std::vector<const Symbol*> symbols() {
    std::vector<const Symbol*> out;
    for (const Symbol& s : built().table.all()) out.push_back(&s);
    return out;
}

std::vector<std::pair<std::string, std::vector<const Symbol*>>> symbols_by_category() {
    std::vector<std::pair<std::string, std::vector<const Symbol*>>> out;
    for (const char* category : CATEGORIES) out.emplace_back(category, std::vector<const Symbol*>{});
    // A symbol whose category is not in CATEGORIES lands in no list.
    for (const Symbol& s : built().table.all())
        for (auto& [category, list] : out)
            if (category == s.category) list.push_back(&s);
    return out;
}

const Symbol* find_symbol(std::string_view id) {
    const Built& b = built();
    const auto it = b.by_id.find(std::string(id));
    return it == b.by_id.end() ? nullptr : it->second;
}

std::vector<const Symbol*> search(std::string_view text) {
    // Lower-cased the same way as the haystacks, otherwise the byte-wise find would miss matches.
    const std::string q =
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().toLower().toStdString();
    const Built& b = built();
    const std::vector<Symbol>& all = b.table.all();
    const std::vector<std::string>& hay = b.table.haystacks();
    std::vector<const Symbol*> out;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (q.empty() || hay[i].find(q) != std::string::npos) out.push_back(&all[i]);
    return out;
}

std::vector<std::string> subgroup_names(std::string_view category) {
    if (category != CAT_ELEC) return {};
    std::vector<std::string> out;
    for (const Subgroup& g : SUBGROUPS) out.emplace_back(g.name);
    out.emplace_back(SUBGROUP_OTHER);
    return out;
}

std::string subgroup_of(const Symbol& symbol) {
    if (symbol.category != CAT_ELEC) return {};
    // The order of SUBGROUPS decides, not that of the tags: tags {"盤", "照明"} give "照明・誘導灯".
    // Subgroups with one word pad the second place with null, which must not be compared with a
    // string.
    for (const Subgroup& g : SUBGROUPS)
        for (const char* word : g.words)
            if (word)
                for (const std::string& tag : symbol.tags)
                    if (tag == word) return g.name;
    return SUBGROUP_OTHER;
}

} // namespace pelmio::symbol_library
