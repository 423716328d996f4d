#pragma once
// The strings of a JWW file: the raw bytes of an MFC string as they were
// stored (cp932, or UTF-16 after the Unicode marker) and their decoding.
#include <string>
#include <string_view>

namespace pelmio {

/// The bytes of one MFC string; `wide` when they followed the Unicode marker.
struct CStringBytes {
    std::string_view bytes;
    bool wide = false;
};

/// UTF-8 text of a stored string: UTF-16LE after the Unicode marker,
/// cp932 otherwise; what does not decode becomes U+FFFD.
std::string decode_cstring(const CStringBytes& s);

/// True when the string decodes strictly and holds no control character
/// (below 0x20): what a block definition's name looks like.
bool is_clean_name(const CStringBytes& s);

} // namespace pelmio
