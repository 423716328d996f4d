#pragma once
// White space trimming for the names and notes the commands take.
#include <string>
#include <string_view>

namespace pelmio {

/// `s` without the white space (space, tab, line ends, form feed, vertical
/// tab) at either end.
inline std::string trim_white_space(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return std::string(s);
}

} // namespace pelmio
