/*
 * Decodes stored strings to UTF-8 and rewrites the inline marks ^u and ^d as Unicode superscripts,
 * subscripts and square or cubic metre signs. The wide flag picks the decoder; cp932 text goes
 * through one codec per thread, which the name check shares. The mark rewriting is a separate step
 * that takes UTF-8 text, so it belongs after decoding.
 */
#include "modules/io/jww_reader/jww_text.h"

#include <optional>
#include <vector>

#include "dxf/errors.h"
#include "dxf/io/codec.h"
#include "modules/io/jww_reader/code_points.h"
#include "modules/io/jww_reader/jww_format.h"

namespace pelmio {

namespace {

using jww_detail::code_points;
using jww_detail::utf8;

constexpr char32_t REPLACEMENT = 0xFFFD;

dxf::Codec& cp932_codec() {
    // A codec holds converter state: one per thread.
    thread_local dxf::Codec codec("cp932");
    return codec;
}

/// UTF-16LE code units to UTF-8; a lone surrogate or an odd last byte is
/// U+FFFD. `ok` turns false at the first such fault.
std::string decode_utf16le(std::string_view bytes, bool* ok = nullptr) {
    return dxf::utf16_bytes_to_utf8(bytes, false, ok);
}

std::optional<char32_t> superscript(char32_t key) {
    // Unicode keeps superscript 1, 2 and 3 apart from the other digits, so a table is needed where
    // subscript() can simply add to 0x2080.
    static const char32_t DIGITS[] = {0x2070, 0x00B9, 0x00B2, 0x00B3, 0x2074, 0x2075, 0x2076, 0x2077, 0x2078, 0x2079};
    if (key >= U'0' && key <= U'9') return DIGITS[key - U'0'];
    switch (key) {
    case U'+': return 0x207A;
    case U'-': return 0x207B;
    case U'=': return 0x207C;
    case U'(': return 0x207D;
    case U')': return 0x207E;
    case U'n': return 0x207F;
    case U'i': return 0x2071;
    default: return std::nullopt;
    }
}

std::optional<char32_t> subscript(char32_t key) {
    if (key >= U'0' && key <= U'9') return 0x2080 + (key - U'0');
    switch (key) {
    case U'+': return 0x208A;
    case U'-': return 0x208B;
    case U'=': return 0x208C;
    case U'(': return 0x208D;
    case U')': return 0x208E;
    default: return std::nullopt;
    }
}

bool is_metre_letter(char32_t c) { return c == 0xFF4D || c == U'm' || c == 0xFF2D || c == U'M'; }

} // namespace

std::string decode_cp932(std::string_view bytes) {
    dxf::Codec& codec = cp932_codec();
    try {
        return codec.decode(bytes, dxf::DecodeErrors::Strict);
    } catch (const dxf::DxfDecodeError&) { // boundary: text that is not cp932 is decoded again, keeping its bytes
        // Bytes that are not cp932 are kept apart as preserved bytes, then
        // shown as the replacement character.
        const std::string kept = codec.decode(bytes, dxf::DecodeErrors::Preserve);
        std::u32string text = code_points(kept);
        for (char32_t& c : text)
            if (dxf::is_preserved_byte(c)) c = REPLACEMENT;
        return utf8(text);
    }
}

std::string decode_cstring(const CStringBytes& s) {
    return s.wide ? decode_utf16le(s.bytes) : decode_cp932(s.bytes);
}

bool is_clean_name(const CStringBytes& s) {
    if (s.wide) {
        bool ok = true;
        const std::string text = decode_utf16le(s.bytes, &ok);
        if (!ok) return false;
        // Testing UTF-8 byte by byte is enough here, because the bytes of a multi-byte character
        // are all 0x80 or above. The cast matters where char is signed: such bytes would be
        // negative and count as control characters.
        for (char c : text)
            if (static_cast<unsigned char>(c) < 0x20) return false;
        return true;
    }
    for (char c : s.bytes)
        if (static_cast<unsigned char>(c) < 0x20) return false;
    try {
        cp932_codec().decode(s.bytes, dxf::DecodeErrors::Strict);
        return true;
    } catch (const dxf::DxfDecodeError&) { // boundary: the question "is this cp932?" is answered no
        return false;
    }
}

std::optional<std::string> jw_text_to_plain(std::string_view text) {
    if (text.substr(0, 2) == "^@") return std::nullopt;
    if (text.find('^') == std::string_view::npos) return std::string(text);
    const std::u32string in = code_points(text);
    std::u32string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        // The mark needs a character after it; a trailing "^u" is copied as it stands. Only one
        // character is raised or lowered, so "^u10" gives ¹0.
        if (in[i] == U'^' && i + 2 < in.size() && (in[i + 1] == U'u' || in[i + 1] == U'd')) {
            const bool up = in[i + 1] == U'u';
            const char32_t c = in[i + 2];
            // A full-width digit is looked up as its ASCII form: 0xFF12 becomes '2'.
            const char32_t key = c >= 0xFF10 && c <= 0xFF19 ? U'0' + (c - 0xFF10) : c;
            // The metre letter already written is replaced, not followed: "10m^u2" becomes 10㎡,
            // while "x^u2" becomes x² and "m^d2" becomes m₂.
            if (up && (key == U'2' || key == U'3') && !out.empty() && is_metre_letter(out.back())) {
                out.back() = key == U'2' ? 0x33A1 : 0x33A5;
            } else {
                // A character with no raised or lowered form stays as it was and only the mark
                // goes: "^uA" gives A.
                out += (up ? superscript(key) : subscript(key)).value_or(c);
            }
            i += 3;
            continue;
        }
        out += in[i++];
    }
    return utf8(out);
}

} // namespace pelmio
