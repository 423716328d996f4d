#pragma once
// The two ways numbers are written for the user, shared by the modules and
// the window: values with a fixed number of decimals and comma groups
// (dimension values, lengths), and the short general form of scales and
// ratios in messages.
#include <string>

namespace pelmio {

/// `value` with `decimals` decimals (0 or more) and a comma between every
/// three digits of the integer part ("1,234.5"). Rounds to nearest from the
/// exact stored value; an exact half goes to the even digit (1234.5 with no
/// decimals is "1,234", 1235.5 is "1,236"). A negative value keeps its sign.
std::string format_thousands(double value, int decimals);

/// At most six significant digits, no trailing zeros or decimal point, an
/// exponent from 1,000,000 on: 2.5, 350, 33.3333, 1.23457e+06.
std::string format_general(double value);

} // namespace pelmio
