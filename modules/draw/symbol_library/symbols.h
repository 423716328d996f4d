#pragma once
// The built-in library of 202 drawing symbols for Japanese building drawings:
// the symbol record, its primitives drawn around a base point, registration,
// lookup, the electrical subgroups and search. The table is built once, on
// first use, and read-only afterwards; when building it fails the library is
// unavailable (library_available) and every query answers empty, so the
// window can say so instead of the program failing at start-up.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "dxf/math/vec.h"

namespace pelmio::symbol_library {

using dxf::Vec2;

inline constexpr const char* UNIT_PAPER = "paper";
inline constexpr const char* UNIT_REAL = "real";
inline constexpr const char* CAT_ELEC = "電気設備";
inline constexpr const char* CAT_PLUMB = "給排水衛生";
inline constexpr const char* CAT_HVAC = "空調換気";
inline constexpr const char* CAT_ARCH = "建築";
inline constexpr std::array<const char*, 4> CATEGORIES = {CAT_ELEC, CAT_PLUMB, CAT_HVAC, CAT_ARCH};
inline constexpr const char* SUBGROUP_OTHER = "機器・その他";
inline constexpr const char* BLOCK_PREFIX = "SYM_";
inline constexpr const char* FIGURE_PREFIX = "FIG_";

/// One subgroup of the electrical category and the tag words that put a symbol in it.
struct Subgroup {
    const char* name;
    std::array<const char*, 2> words;
};
/// In display order; a symbol belongs to the first whose word is among its tags.
inline constexpr std::array<Subgroup, 6> SUBGROUPS = {{
    {"照明・誘導灯", {"照明", "誘導灯"}},
    {"コンセント", {"コンセント", nullptr}},
    {"スイッチ", {"スイッチ", nullptr}},
    {"開閉器・盤", {"開閉器", "盤"}},
    {"防災", {"感知器", "防災"}},
    {"弱電・センサー", {"弱電", "センサー"}},
}};

/// One primitive of a symbol. `kind` is "L", "C", "A", "P", "T", "S", "H",
/// "HA" or "E"; `v` holds the numbers after the kind (L: x1 y1 x2 y2; C and
/// H: cx cy r; A and HA: cx cy r a0 a1 in degrees; T: x y h; E: cx cy rx ry),
/// `pts` the points of "P" and "S", `closed` whether a "P" closes, `text`
/// the text of a "T". Lengths are in the symbol's unit, Y points up.
struct Prim {
    std::string kind;
    std::vector<double> v;
    std::vector<Vec2> pts;
    bool closed = false;
    std::string text;
    bool operator==(const Prim&) const = default;
};
using Prims = std::vector<Prim>;

Prim L(double x1, double y1, double x2, double y2);
Prim C(double cx, double cy, double r);
Prim A(double cx, double cy, double r, double a0, double a1);
Prim P(std::vector<Vec2> points, bool closed = false);
Prim T(double x, double y, double h, std::string text);
Prim S(std::vector<Vec2> points);
Prim H(double cx, double cy, double r);
Prim HA(double cx, double cy, double r, double a0, double a1);
Prim E(double cx, double cy, double rx, double ry);

/// Characters in a UTF-8 text, each multi-byte character counted once.
double char_count(std::string_view text);
/// A circle of radius r with a centred label.
Prims circle_label(double r, double h, const std::string& text);
/// A w × h box centred on the base point with a centred label.
Prims box_label(double w, double h, double text_h, const std::string& text);

/// The closed "P" through (x0, y0), (x1, y0), (x1, y1), (x0, y1).
Prim RECT(double x0, double y0, double x1, double y1);
/// The RECT of width w and height h centred on (cx, cy).
Prim CRECT(double cx, double cy, double w, double h);
/// The horizontal, then the vertical line of half-length r through the centre.
Prims CROSS(double cx, double cy, double r);
/// The two diagonals of the square of half-side r.
Prims XMARK(double cx, double cy, double r);
/// The valve: two triangles meeting at the centre and the pipe stubs.
Prims BOWTIE(double cx, double cy, double w = 5.0, double h = 3.0);

/// Flattens primitives and lists of them (as the helpers return) one level.
inline void append_prims(Prims&) {}
template <class... Rest> void append_prims(Prims& out, const Prim& first, const Rest&... rest);
template <class... Rest> void append_prims(Prims& out, const Prims& first, const Rest&... rest);
template <class... Rest> void append_prims(Prims& out, const Prim& first, const Rest&... rest) {
    out.push_back(first);
    append_prims(out, rest...);
}
template <class... Rest> void append_prims(Prims& out, const Prims& first, const Rest&... rest) {
    out.insert(out.end(), first.begin(), first.end());
    append_prims(out, rest...);
}
template <class... Parts> Prims prims(const Parts&... parts) {
    Prims out;
    append_prims(out, parts...);
    return out;
}

/// A built-in symbol. `paper_prims` is the alternative paper wiring symbol
/// (only the lighting fixtures have one).
struct Symbol {
    std::string id;
    std::string name;
    std::string category;
    std::string unit;
    Prims prims;
    std::string desc;
    std::vector<std::string> tags;
    Prims paper_prims;
    /// The name of the symbol's block before the scale suffix: "SYM_" + id.
    std::string block_base() const { return std::string(BLOCK_PREFIX) + id; }
};

/// The table under construction: registration checks each id, finishing
/// checks that no id is taken twice. Both throw std::runtime_error.
class Catalogue {
public:
    void add(std::string id, std::string name, std::string category, std::string unit, Prims prims,
             std::string desc = {}, std::vector<std::string> tags = {}, Prims paper_prims = {});
    void finish();
    const std::vector<Symbol>& all() const { return symbols_; }
    /// Lower-cased "name desc id tags..." of each symbol, in catalogue order.
    const std::vector<std::string>& haystacks() const { return haystacks_; }

private:
    std::vector<Symbol> symbols_;
    std::vector<std::string> haystacks_;
};

/// The five builders, in catalogue order (86, 23, 32, 20 and 41 symbols).
void build_electrical(Catalogue& c);
void build_electrical_standard(Catalogue& c);
void build_plumbing(Catalogue& c);
void build_hvac(Catalogue& c);
void build_arch(Catalogue& c);

/// Whether the table could be built; builds it on the first call.
bool library_available();
/// Why it could not be built; empty when it was.
std::string library_error();

/// Every symbol in catalogue order (empty when unavailable).
std::vector<const Symbol*> symbols();
/// The symbols of each category in CATEGORIES order, every category present.
std::vector<std::pair<std::string, std::vector<const Symbol*>>> symbols_by_category();
/// The symbol with exactly this id (case matters), or null.
const Symbol* find_symbol(std::string_view id);
/// The symbols whose name, description, id or tags contain the trimmed,
/// lower-cased text (Unicode lower-casing, no width or kana folding); all for
/// an empty text.
std::vector<const Symbol*> search(std::string_view text);
/// The subgroup names of the category followed by "機器・その他"; empty for
/// a category without subgroups.
std::vector<std::string> subgroup_names(std::string_view category);
/// The symbol's subgroup; empty for a category without subgroups.
std::string subgroup_of(const Symbol& symbol);

} // namespace pelmio::symbol_library
