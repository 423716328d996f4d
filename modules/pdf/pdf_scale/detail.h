#pragma once
// Small helpers the scale sources share.
#include <string>
#include <string_view>
#include <vector>

namespace pelmio::pdf_scale::detail {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

/// Unicode NFKC (full-width digits, signs and letters become ASCII).
std::string nfkc(std::string_view text);
/// Rounds to the nearest integer, halves to even.
double round_half_even(double value);
/// `value` rounded to `decimals` decimals.
double round_to(double value, int decimals);
/// The middle value; the mean of the two middle ones for an even count.
double median(std::vector<double> values);

} // namespace pelmio::pdf_scale::detail
