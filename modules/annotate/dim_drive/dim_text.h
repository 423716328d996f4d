#pragma once
// Reading numbers the way a drafter writes them: full-width digits, comma or
// period thousands groups, blanks anywhere. Shared by the value of a
// dimension, the text written back into one and the typed new value.
#include <optional>
#include <string>
#include <string_view>

namespace pelmio::dim_drive {

/// The text with its white space removed and every decimal digit (of any
/// script) as an ASCII digit, when it holds nothing but digits, commas,
/// periods and white space; nothing otherwise.
std::optional<std::string> numeric_form(std::string_view text);

/// Whether an ASCII numeric form is one to three digits, a comma or period
/// and exactly three digits: a single thousands group.
bool is_thousands_group(std::string_view ascii);

/// A typed number as a general reader takes it: blanks around it, a sign,
/// an exponent, inf and nan, digits of any script; nothing when it is none.
std::optional<double> parse_typed_number(std::string_view text);

} // namespace pelmio::dim_drive
