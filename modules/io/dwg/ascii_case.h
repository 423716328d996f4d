#pragma once
// ASCII case folding for what the converters name and print: version codes,
// environment names, table names, messages. Private to the module.
#include <cctype>
#include <string>
#include <string_view>

namespace pelmio::dwg_detail {

inline std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

inline std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace pelmio::dwg_detail
