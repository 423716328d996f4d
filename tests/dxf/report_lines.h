#pragma once
// Helpers for tests that read the one-line reports of the loader and audit().
#include <algorithm>
#include <string>
#include <vector>

namespace pelmio::dxf::test {

/// Whether any line holds `text`.
inline bool mentions(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

/// The lines one per line, for failure messages.
inline std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

} // namespace pelmio::dxf::test
