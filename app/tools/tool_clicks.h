#pragma once
// How the status texts of the tools write numbers.
#include <QString>

namespace pelmio {

/// A length or coordinate as the status texts show it: one decimal,
/// thousands separated when `grouped`.
QString number_text(double value, int decimals = 1, bool grouped = false);

} // namespace pelmio
