#pragma once
// The code sequences that DXF writers use for characters outside the file's
// code page: \U+XXXX (UTF-16 unit), \U+000XXXXX / \U+0010XXXX (code point),
// a surrogate pair of \U+ units, and \M+nXXXX (bytes in the code page
// selected by n: 1 cp932, 2 cp950, 3 cp949, 4 johab, 5 cp936).
#include <cstddef>
#include <string>
#include <string_view>

#include "dxf/io/tags.h"

namespace pelmio::dxf {

/// True when `text` holds `\U+` or `\M+`.
bool has_escapes(std::string_view text) noexcept;

/// Turns the code sequences of decoded text into characters. Pass 1: surrogate
/// pairs and eight-digit \U+ become one code point. Pass 2: four-digit \U+
/// becomes its character unless below 32 or a lone surrogate (kept as
/// written); \M+nXXXX is decoded unless n is unknown, the bytes do not decode
/// or give a character below 32. Hex digits in either case. Each replacement
/// adds one to `*count` when given. Text without sequences is returned as is.
/// Thread-safe.
std::string decode_escapes(std::string_view text, std::size_t* count = nullptr);

/// A text tag with \U+ or \M+ sequences decoded in place, as files before
/// R2007 are read; other tags are left as they are.
void decode_tag_escapes(Tag& tag);

} // namespace pelmio::dxf
