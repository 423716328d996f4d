#pragma once
// Text as code points and back, for the edits the reader makes one character
// at a time (table names, superscripts). Private to the module.
#include <string>
#include <string_view>

#include "dxf/io/codec.h"

namespace pelmio::jww_detail {

/// The code points of UTF-8 text.
inline std::u32string code_points(std::string_view text) {
    std::u32string out;
    for (std::size_t pos = 0; pos < text.size();) out += dxf::next_code_point(text, pos);
    return out;
}

/// Code points as UTF-8 text.
inline std::string utf8(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) dxf::append_utf8(out, c);
    return out;
}

}  // namespace pelmio::jww_detail
