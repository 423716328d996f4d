#include "dxf/text/code_points.h"

#include <unicode/uchar.h>

namespace pelmio::dxf::text {

namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

} // namespace

char32_t next_code_point(std::string_view s, std::size_t& pos) noexcept {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    const std::size_t left = s.size() - pos;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[pos + i]); };
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    if (b0 >= 0xC2 && b0 <= 0xDF && left >= 2 && is_continuation(byte(1))) {
        char32_t cp = (char32_t(b0 & 0x1F) << 6) | (byte(1) & 0x3F);
        pos += 2;
        return cp;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF && left >= 3 && is_continuation(byte(1)) && is_continuation(byte(2))) {
        char32_t cp = (char32_t(b0 & 0x0F) << 12) | (char32_t(byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
        // Overlong forms are not text; surrogates are accepted (preserved bytes).
        if (cp >= 0x800) {
            pos += 3;
            return cp;
        }
    }
    if (b0 >= 0xF0 && b0 <= 0xF4 && left >= 4 && is_continuation(byte(1)) && is_continuation(byte(2)) &&
        is_continuation(byte(3))) {
        char32_t cp = (char32_t(b0 & 0x07) << 18) | (char32_t(byte(1) & 0x3F) << 12) |
                      (char32_t(byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            pos += 4;
            return cp;
        }
    }
    ++pos;
    return 0xDC00 + b0;
}

void append_code_point(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp <= 0x10FFFF) {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        append_code_point(out, 0xFFFD);
    }
}

bool is_cjk(char32_t cp) noexcept {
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
