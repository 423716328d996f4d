/*
 * Settles whether one unit of a drawing is a millimetre of the real object or of the sheet, and
 * derives scale denominators from that. detect_coord_basis asks the header variables first,
 * through header_basis; when they prove nothing it weighs the median text height and, last, the
 * extent diagonal. Scale texts pass through parse_denom, so a malformed one gives no value instead
 * of a wrong factor. Exceptions while reading or measuring are logged and count as missing
 * evidence, which sends the detection on to its next rule.
 */
#include "modules/state/coord_basis/coord_basis.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "core/base/log.h"
#include "core/base/number_format.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/entities/types.h"
#include "dxf/geometry/bbox.h"
#include "dxf/model/type_ids.h"

namespace pelmio::coord_basis {
namespace {

constexpr std::string_view SPACES = " \t\r\n\f\v";

// Both searches use the same character set, so once a first character is found a last one exists
// too and the length is at least 1.
std::string_view trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(SPACES);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(SPACES) - first + 1);
}

/// A finite number written alone (white space around it allowed); "inf" and
/// "nan" are not numbers here, so no scale can become infinite.
std::optional<double> finite_number(std::string_view text) {
    std::string_view s = trimmed(text);
    // from_chars takes a leading minus but no plus, so one plus is removed here. A second sign
    // behind it is refused, or "+-5" would read as -5.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && (s.front() == '+' || s.front() == '-')) return std::nullopt;
    }
    double v = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The text must be used up to its end: from "12mm" from_chars reads 12 and stops early, which
    // is refused here. The isfinite test is needed because from_chars itself accepts "inf" and
    // "nan".
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// A variable that throws on reading counts as one that is not there, so header_basis goes on to
// its next source.
std::optional<std::string> header_text(const dxf::Document& doc, std::string_view name) {
    try {
        return doc.header().custom_get(name);
    } catch (const std::exception& e) {
        log_line("coord_basis", "the header variable " + std::string(name) + " could not be read: " + e.what());
        return std::nullopt;
    }
}

std::string extent_text(const std::optional<double>& diagonal) {
    if (!diagonal || *diagonal == 0.0) return "—";
    return format_thousands(*diagonal, 0);
}

/// Heights above 0 of the model space's TEXT and MTEXT entities.
std::vector<double> text_heights(const dxf::Document& doc) {
    std::vector<double> heights;
    for (const dxf::EntityPtr& e : doc.modelspace()) {
        const dxf::TypeId t = e->type_id();
        if (t != dxf::type_ids::TEXT && t != dxf::type_ids::MTEXT) continue;
        // The two types keep their height under different keys. The default of 0 falls out at the
        // next test, so an entity without a height cannot pull the median down.
        const double h = e->get_double(t == dxf::type_ids::TEXT ? dxf::keys::text.HEIGHT : dxf::keys::mtext.CHAR_HEIGHT, 0.0);
        if (std::isfinite(h) && h > 0.0) heights.push_back(h);
    }
    return heights;
}

} // namespace

std::string basis_label(std::string_view basis) {
    if (basis == BASIS_REAL) return "実寸";
    if (basis == BASIS_PAPER) return "用紙のmm";
    return {};
}

// "1:50" gives 50 and "2:1" gives 0.5; "1:2:3" is refused for its second colon.
std::optional<double> parse_denom(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) return std::nullopt;
    const auto a = finite_number(text.substr(0, colon));
    const auto b = finite_number(text.substr(colon + 1));
    if (!a || !b || *a <= 0.0 || *b <= 0.0) return std::nullopt;
    const double d = *b / *a;
    // Two finite numbers can still divide to infinity or to 0: "1e-300:1e300" overflows, and the
    // reverse underflows.
    if (!std::isfinite(d) || d <= 0.0) return std::nullopt;
    return d;
}

double dim_scale_factor(std::string_view basis, std::optional<double> denom) {
    if (basis == BASIS_PAPER && denom && std::isfinite(*denom) && *denom > 0.0) return *denom;
    return 1.0;
}

std::string print_scale_text(const std::optional<std::string>& basis, const std::string& scale) {
    // On the paper basis the units are sheet millimetres already, so printing at the drawing scale
    // would shrink the drawing a second time.
    if (basis && *basis == BASIS_PAPER) return "1:1";
    return scale;
}

std::string scale_text(double denom) { return "1:" + format_general(denom); }

std::optional<double> measure_extent_diagonal(const dxf::Document& doc) {
    try {
        std::vector<dxf::EntityPtr> shapes;
        for (const dxf::EntityPtr& e : doc.modelspace())
            if (e->type_id() != dxf::type_ids::DIMENSION) shapes.push_back(e);
        if (shapes.empty()) return std::nullopt;
        const dxf::BoundingBox box = dxf::bbox(shapes, true);
        if (!box.has_data()) return std::nullopt;
        const double d = std::hypot(box.extmax().x - box.extmin().x, box.extmax().y - box.extmin().y);
        // A lone point has a diagonal of 0. Passed on as a size, it would count as fitting on
        // paper in detect_coord_basis, so it is reported as unknown.
        if (!std::isfinite(d) || d <= 0.0) return std::nullopt;
        return d;
    } catch (const std::exception& e) {
        log_line("coord_basis", std::string("the extent of the drawing could not be measured: ") + e.what());
        return std::nullopt;
    }
}

std::optional<BasisGuess> header_basis(const dxf::Document& doc) {
    std::optional<std::string> jww = header_text(doc, "PELMIO_JWW_MAIN_SCALE");
    // The second variable is asked only when the first is missing or empty.
    if (!jww || jww->empty()) jww = header_text(doc, "PELMIO_JWW_SCALE");
    if (jww && !jww->empty()) {
        // The presence of a scale text is enough to prove real size. If it does not parse, only
        // the denominator hint stays empty.
        return BasisGuess{std::string(BASIS_REAL), "Jw_cad の図面を実寸で読み込みました（縮尺 " + *jww + "）",
                          parse_denom(*jww)};
    }
    const std::optional<std::string> pdf = header_text(doc, "PELMIO_SCALE");
    if (pdf && !pdf->empty()) {
        // The scale is the part before the first bar. Without a bar find gives npos and substr
        // keeps the whole text.
        const std::string_view field = std::string_view(*pdf).substr(0, pdf->find('|'));
        // An unreadable field becomes 0, which fails both tests below and so proves nothing.
        const double s = finite_number(field).value_or(0.0);
        // The margin above 1 leaves a scale that is 1 but for rounding to the paper branch: 50
        // means real size with the hint 50, 1.0005 means paper.
        if (s > 1.001) {
            return BasisGuess{std::string(BASIS_REAL),
                              "PDF から変換した図面（縮尺 1:" + format_general(s) + " を適用して実寸にしてあります）", s};
        }
        if (s > 0.0) {
            return BasisGuess{std::string(BASIS_PAPER),
                              "PDF から変換した図面（縮尺が決まらず、紙の上の大きさのままです）", std::nullopt};
        }
    }
    return std::nullopt;
}

BasisGuess detect_coord_basis(const dxf::Document* doc, std::optional<double> diagonal) {
    if (!doc) return {std::string(BASIS_REAL), "図面が開かれていません", std::nullopt};
    if (auto guess = header_basis(*doc)) return *guess;
    // A cached diagonal that is 0, negative or not finite is measured anew. This comes after the
    // header test, so a proven basis costs no measuring.
    if (!diagonal || !std::isfinite(*diagonal) || *diagonal <= 0.0) diagonal = measure_extent_diagonal(*doc);
    const std::string extent = extent_text(diagonal);
    std::vector<double> heights;
    try {
        // If this throws, the list stays empty and the drawing is judged like one without texts.
        heights = text_heights(*doc);
    } catch (const std::exception& e) {
        log_line("coord_basis", std::string("the text heights could not be read: ") + e.what());
    }
    if (!heights.empty()) {
        // With an even number this is the upper of the two middle values: 2.5, 3, 5 and 200 give
        // 5. nth_element moves just that value into place, which is cheaper than sorting all
        // heights.
        const auto mid = heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2);
        std::nth_element(heights.begin(), mid, heights.end());
        const std::string m = format_general(*mid);
        // A median of 250 means real size whatever the extent. A median of 3 means real size with
        // a diagonal of 20000, but paper with 900 or with an unknown diagonal.
        if (*mid > PAPER_TEXT_HEIGHT_MAX)
            return {std::string(BASIS_REAL), "文字の高さ（中央値 " + m + "）が実物の大きさ相当・図面の範囲 " + extent,
                    std::nullopt};
        if (diagonal && *diagonal > PAPER_EXTENT_DIAG_MULTI)
            return {std::string(BASIS_REAL),
                    "文字は小さい（中央値 " + m + "）が、図面の範囲 " + extent + " は用紙数枚分を超える", std::nullopt};
        return {std::string(BASIS_PAPER), "文字の高さ（中央値 " + m + "）が紙の上の大きさ相当・図面の範囲 " + extent,
                std::nullopt};
    }
    if (diagonal && *diagonal <= PAPER_EXTENT_DIAG_MAX)
        return {std::string(BASIS_PAPER), "図面の範囲 " + extent + " が用紙に収まる大きさ（文字なし）", std::nullopt};
    // Without texts an unknown diagonal ends here too, so real size is the answer when there is no
    // evidence.
    return {std::string(BASIS_REAL), "図面の範囲 " + extent + "（文字なし）", std::nullopt};
}

std::optional<double> known_scale_denominator(const dxf::Document* doc, const std::string& scale,
                                              const std::optional<std::string>& basis) {
    if (!doc) return std::nullopt;
    // An empty scale counts as 1:1, which fails the test for above 1 and leaves the answer to the
    // header. A basis not chosen yet counts as not paper.
    const std::optional<double> d = parse_denom(scale.empty() ? "1:1" : scale);
    if (d && *d > 1.0 && basis != std::optional<std::string>(std::string(BASIS_PAPER))) return d;
    // Only the header gives the detection a denominator, so the text and
    // extent rules need not run here.
    const std::optional<BasisGuess> guess = header_basis(*doc);
    if (guess && guess->basis == BASIS_REAL && guess->denom_hint && *guess->denom_hint > 1.0) return guess->denom_hint;
    return std::nullopt;
}

} // namespace pelmio::coord_basis
