/*
 * Classifies code points for text layout, using fixed ranges first and ICU character properties
 * for the rest.
 */
#include "dxf/text/code_points.h"

#include <unicode/uchar.h>

namespace pelmio::dxf::text {

bool is_cjk(char32_t cp) noexcept {
    // Below U+1100, where the Hangul Jamo begin, the property lookup is skipped. Surrogates stand
    // for preserved bytes and do not count as wide.
    if (cp < 0x1100 || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    const int width = u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_EAST_ASIAN_WIDTH);
    return width == U_EA_WIDE || width == U_EA_FULLWIDTH;
}

bool is_space(char32_t cp) noexcept {
    return cp == U' ' || cp == U'\t' || cp == 0x00A0 || cp == 0x3000 || cp == 0x2002 || cp == 0x2003 ||
           cp == 0x2009;
}

bool is_blank(std::string_view s) noexcept {
    std::size_t pos = 0;
    while (pos < s.size()) {
        const char32_t cp = next_code_point(s, pos);
        // Zero-width characters count as blank too, so a string holding only U+200B gives true.
        if (!is_space(cp) && !is_zero_width(cp) && cp != U'\n' && cp != U'\r') return false;
    }
    return true;
}

bool is_zero_width(char32_t cp) noexcept {
    if (cp < 0x20 || cp == 0x7F) return true;
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;  // preserved bytes are drawn as a box
    if (cp == 0x200B || cp == 0x200C || cp == 0x200D || cp == 0x2060 || cp == 0xFEFF) return true;
    if ((cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xE0100 && cp <= 0xE01EF)) return true;
    const int8_t type = u_charType(static_cast<UChar32>(cp));
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_CONTROL_CHAR;
}

} // namespace pelmio::dxf::text
