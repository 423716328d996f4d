#pragma once
// ASCII case folding and hex digits, for the names and codes DXF spells in
// ASCII. Only A-Z and a-z change case: every other byte passes through
// untouched, so UTF-8 text and preserved bytes come out as they went in.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace pelmio::dxf {

inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

inline std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

/// Whether `s` begins with `lower`, a lower-case ASCII text, letters
/// compared without their case; no copy is made.
inline bool starts_with_folded(std::string_view s, std::string_view lower) noexcept {
    if (s.size() < lower.size()) return false;
    for (std::size_t i = 0; i < lower.size(); ++i) {
        if (ascii_lower(s[i]) != lower[i]) return false;
    }
    return true;
}

/// Whether `s` is `lower` (lower-case ASCII) but for the case of its letters.
inline bool equals_folded(std::string_view s, std::string_view lower) noexcept {
    return s.size() == lower.size() && starts_with_folded(s, lower);
}

/// The value of a hex digit of either case; -1 for any other character.
inline int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

/// True when no byte of `s` has its high bit set; eight bytes are tested at once.
inline bool all_ascii(std::string_view s) noexcept {
    const char* p = s.data();
    std::size_t n = s.size();
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        if (w & 0x8080808080808080ULL) return false;
    }
    for (; n > 0; ++p, --n) {
        if (static_cast<unsigned char>(*p) & 0x80) return false;
    }
    return true;
}

/// `s` without the spaces and tabs at either end, nor a carriage return at
/// the end: a tag value as a file with CR LF line ends gives it.
inline std::string_view trim_tag_value(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

} // namespace pelmio::dxf
