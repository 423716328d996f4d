/*
 * Turns lineweights in hundredths of a millimetre into Japanese labels and builds the rows of a
 * lineweight list. The text overload parses its input and hands the number to the integer
 * overload, which the list builder uses for its rows too, so the wording is decided in one place.
 */
#include "core/services/lineweights.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "dxf/entities/colors.h"

namespace pelmio {

std::string lineweight_label(int lineweight) {
    if (lineweight < 0) return "既定";
    if (lineweight == 0) return "極細 (0.00 mm)";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f mm", lineweight / 100.0);
    return text;
}

std::string lineweight_label(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    // from_chars accepts a minus sign but no plus sign, so a leading one is dropped first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed: "25" gives "0.25 mm", while "25mm" stops early and gives
    // the default label.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return lineweight_label(-1);
    return lineweight_label(value);
}

LineweightChoices lineweight_choices(int current) {
    const auto& table = dxf::colors::STANDARD_LINEWEIGHTS;
    std::vector<int> standard(table.begin(), table.end());
    if (current >= 0 && std::find(standard.begin(), standard.end(), current) == standard.end()) {
        standard.push_back(current);
        std::sort(standard.begin(), standard.end());
    }
    LineweightChoices out;
    out.values.push_back(-3);
    out.values.insert(out.values.end(), standard.begin(), standard.end());
    const int marked = current < 0 ? -3 : current;
    for (std::size_t i = 0; i < out.values.size(); ++i) {
        std::string label = lineweight_label(out.values[i]);
        if (out.values[i] == marked) label += "  ← 現在";
        out.labels.push_back(std::move(label));
    }
    const auto it = std::find(out.values.begin(), out.values.end(), current);
    // A current value of -1 has no row of its own; index 0 is the -3 row, the one marked above.
    out.index = it == out.values.end() ? 0 : static_cast<int>(it - out.values.begin());
    return out;
}

} // namespace pelmio
