#pragma once
// Code-point access to the library's UTF-8 strings. Text may hold preserved
// bytes (U+DC80..U+DCFF written in the generalised three-byte form); they and
// any stray byte decode to a code point instead of failing, so every text
// function can walk any string the reader produced.
#include <cstddef>
#include <string>
#include <string_view>

#include "dxf/io/codec.h"

namespace pelmio::dxf::text {

/// Decodes the code point at `pos` and moves `pos` past it. A byte that starts
/// no valid sequence decodes to its preserved form U+DC00 + byte.
using pelmio::dxf::next_code_point;

/// Appends `cp` in (generalised) UTF-8; lone surrogates keep their three bytes.
inline void append_code_point(std::string& out, char32_t cp) { append_utf8(out, cp > 0x10FFFF ? 0xFFFD : cp); }

/// Characters between any two of which a line may break: CJK ideographs, kana,
/// Hangul and full-width forms (East Asian width Wide or Fullwidth).
bool is_cjk(char32_t cp) noexcept;

/// White space for layout purposes (space, tab, no-break space, ideographic space).
bool is_space(char32_t cp) noexcept;

/// True when the text is empty or holds only white space.
bool is_blank(std::string_view s) noexcept;

/// Characters drawn with no advance: controls, combining marks, joiners and
/// variation selectors.
bool is_zero_width(char32_t cp) noexcept;

} // namespace pelmio::dxf::text
