/*
 * Turns a drawing's unit header and the height of its texts into two numbers: millimetres per
 * drawing unit and the denominator N of a 1:N scale. On the main path scale_from_hint takes a text
 * height from the dimension-size inference, has drawing_unit settle the unit, divides the height
 * in millimetres by the nominal paper height and snaps the ratio to a standard denominator. The
 * functions share no mutable state.
 */
#include "modules/annotate/scale_hint/scale_hint.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <variant>

#include "core/base/number_format.h"

namespace pelmio::scale_hint {
namespace {

struct UnitRow {
    int code;
    double mm;
    const char* label;
};

/// The units by $INSUNITS code; every other code means millimetres.
constexpr std::array<UnitRow, 7> INSUNITS_MM = {{
    {1, 25.4, "インチ"},
    {2, 304.8, "フィート"},
    {5, 10.0, "cm"},
    {6, 1000.0, "m"},
    {7, 1000000.0, "km"},
    {10, 914.4, "ヤード"},
    {14, 100.0, "dm"},
}};

constexpr int INCH = 1;
constexpr int METER = 6;

const UnitRow* unit_row(int code) {
    for (const UnitRow& row : INSUNITS_MM)
        if (row.code == code) return &row;
    return nullptr;
}

bool positive(double v) { return std::isfinite(v) && v > 0.0; }

// Zero, negative, infinite and NaN heights become none here, so the callers test only for
// presence.
std::optional<double> positive_or_none(std::optional<double> v) {
    return v && positive(*v) ? v : std::nullopt;
}

} // namespace

bool is_measured_source(std::string_view source) {
    return source == "text" || source == "dimension" || source == "numeric_text" || source == "block_dimension";
}

std::optional<int> insunits_code(const dxf::Document& doc) {
    const std::optional<dxf::DxfValue> value = doc.header().get("$INSUNITS");
    if (!value) return 0;
    if (const auto* i = std::get_if<std::int64_t>(&*value)) return static_cast<int>(*i);
    if (const auto* d = std::get_if<double>(&*value)) {
        // 6.0 gives 6 while 6.5 gives none; the bound keeps the cast inside the range of int.
        if (std::isfinite(*d) && std::floor(*d) == *d && std::fabs(*d) < 1e9) return static_cast<int>(*d);
        return std::nullopt;
    }
    if (const auto* s = std::get_if<std::string>(&*value)) {
        std::string_view text(*s);
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
        if (text.empty()) return 0;
        int code = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), code);
        // The number must fill the whole trimmed text: " 6 " gives 6, while "6.0" and "6mm" give
        // none.
        if (ec == std::errc() && end == text.data() + text.size()) return code;
    }
    return std::nullopt;
}

bool is_unit_code(int code) { return unit_row(code) != nullptr; }

DrawingUnit drawing_unit(const dxf::Document* doc, std::optional<double> text_height) {
    if (!doc) return {};
    const int code = insunits_code(*doc).value_or(0);
    const UnitRow* row = unit_row(code);
    if (!row) return DrawingUnit{1.0, "mm", code, {}};
    const std::optional<double> h = positive_or_none(text_height);
    // A missing height counts against metres: code 6 with texts of 0.3 gives 1000 mm per unit, but
    // with 2.5, exactly 1.0 or no height it falls back to 1 mm.
    if (code == METER && !(h && *h < METER_TEXT_HEIGHT_MAX)) return DrawingUnit{1.0, "mm", code, {}};
    // Inches work the other way round: without a measured height the header's unit stands.
    if (code == INCH && h && *h >= INCH_TEXT_HEIGHT_MAX)
        return DrawingUnit{1.0, "mm", code,
                           "ヘッダの単位はインチですが、文字の高さ (" + format_general(*h) +
                               ") から mm の図面として扱います"};
    return DrawingUnit{row->mm, row->label, code, {}};
}

std::optional<double> measured_height_of(const std::optional<dim_autosize::DimSizeHint>& hint) {
    if (!hint || !is_measured_source(hint->source)) return std::nullopt;
    return positive_or_none(hint->text_height);
}

std::optional<double> measured_text_height(const dxf::Document* doc, std::optional<double> diagonal,
                                           std::optional<double> core_diagonal) {
    if (!doc) return std::nullopt;
    return measured_height_of(dim_autosize::infer_dim_sizes(doc, diagonal, dim_autosize::MAX_SAMPLES, core_diagonal));
}

double snap_denominator(double d) {
    if (!positive(d)) return 1.0;
    const double ln = std::log(d);
    double best = STANDARD_DENOMINATORS.front();
    double best_gap = INFINITY;
    for (const double s : STANDARD_DENOMINATORS) {
        // Logarithms measure nearness by ratio: between 50 and 100 the switch lies at about 70.7,
        // their geometric mean, so 75 goes to 100 and 70 to 50.
        const double gap = std::fabs(std::log(s) - ln);
        if (gap < best_gap) {
            best = s;
            best_gap = gap;
        }
    }
    return best;
}

std::optional<InferredScale> scale_from_hint(const dxf::Document* doc,
                                             const std::optional<dim_autosize::DimSizeHint>& hint) {
    if (!doc || !hint) return std::nullopt;
    const std::optional<double> h = positive_or_none(hint->text_height);
    if (!h) return std::nullopt;
    // Only a measured height may judge the header's unit; with any other source a metre header
    // counts as millimetres.
    const DrawingUnit unit = drawing_unit(doc, is_measured_source(hint->source) ? h : std::nullopt);
    // A height of 300 in a millimetre drawing gives 300 × 1 / 3 = 100; 0.3 in a metre drawing
    // gives 0.3 × 1000 / 3, again 100.
    const double raw = *h * unit.mm / NOMINAL_PAPER_TEXT_MM;
    if (!(raw >= MIN_INFERRED_DENOMINATOR)) return std::nullopt;
    const double d = snap_denominator(raw);
    std::string_view label = dim_autosize::source_label(hint->source);
    if (label.empty()) label = dim_autosize::source_label("text");
    std::string reason(label);
    reason += " (高さ " + format_general(*h);
    if (unit.label != "mm") reason += " " + unit.label;
    reason += ") から 1/" + format_general(d) + " と推定";
    return InferredScale{d, std::move(reason)};
}

std::optional<InferredScale> infer_scale_denominator(const dxf::Document* doc, std::optional<double> diagonal,
                                                     std::optional<double> core_diagonal) {
    if (!doc) return std::nullopt;
    return scale_from_hint(doc, dim_autosize::infer_dim_sizes(doc, diagonal, dim_autosize::MAX_SAMPLES, core_diagonal));
}

} // namespace pelmio::scale_hint
