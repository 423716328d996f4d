/*
 * Text and number helpers without shared state: compatibility normalisation through ICU, two kinds
 * of rounding, and a median.
 */
#include "modules/pdf/pdf_scale/detail.h"

#include <algorithm>
#include <cmath>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace pelmio::pdf_scale::detail {

std::string nfkc(std::string_view text) {
    // ASCII text is unchanged by NFKC, so it skips ICU and the conversion to UTF-16 and back.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(text);
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* form = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status) || !form) return std::string(text); // no normalisation data: read as written
    const icu::UnicodeString normal = form->normalize(source, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    normal.toUTF8String(out);
    return out;
}

// Follows the current floating-point rounding mode, which is halves to even unless a program
// changes it: 2.5 gives 2, 3.5 gives 4.
double round_half_even(double value) { return std::nearbyint(value); }

double round_to(double value, int decimals) {
    const double f = std::pow(10.0, decimals);
    // Halves go away from zero here, unlike round_half_even.
    return std::round(value * f) / f;
}

// Takes a copy because it sorts. An empty list gives 0, which callers must tell from a real
// median.
double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

} // namespace pelmio::pdf_scale::detail
