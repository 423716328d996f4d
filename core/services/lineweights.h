#pragma once
// Lineweights as the user reads them: the label of a value in hundredths of a
// millimetre, the standard values, and the rows of a lineweight list. Shared
// by the layer dialog, the properties panel and the lineweight command.
#include <string>
#include <string_view>
#include <vector>

namespace pelmio {

/// "既定" for a negative value, "極細 (0.00 mm)" for 0, else the millimetres
/// with two decimals and " mm" (250 → "2.50 mm").
std::string lineweight_label(int lineweight);
/// The same for a text: one that does not read as an integer is "既定".
std::string lineweight_label(std::string_view text);

/// The rows of a lineweight list for a layer: -3 (default) first, then the
/// standard values (dxf::colors::STANDARD_LINEWEIGHTS) with a non-standard current value of 0 or more sorted in.
struct LineweightChoices {
    std::vector<std::string> labels;
    std::vector<int> values;
    /// The row of the current value; 0 (the default row) when it is not listed.
    int index = 0;
};
/// The current row's label gets "  ← 現在" (a negative current value marks the default row).
LineweightChoices lineweight_choices(int current);

} // namespace pelmio
