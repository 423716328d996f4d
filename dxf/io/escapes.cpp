/*
 * Replaces the \U+ and \M+ sequences in decoded text with the characters they stand for.
 * decode_escapes returns early when has_escapes finds nothing, then runs wide_pass and narrow_pass
 * in that order, both adding to one count. The wide forms must go first, because narrow_pass looks
 * at four digits only and would leave surrogates and the 0001 of \U+0001F600 as written. What
 * neither pass can decode stays in the text unchanged.
 */
#include "dxf/io/escapes.h"

#include <array>
#include <iostream>
#include <memory>
#include <optional>

#include "dxf/io/ascii.h"
#include "dxf/io/codec.h"
#include "dxf/errors.h"

namespace pelmio::dxf {

namespace {

// The value of `digits` hex digits at s[pos], or -1.
long hex_at(std::string_view s, std::size_t pos, std::size_t digits) noexcept {
    if (pos + digits > s.size()) return -1;
    long v = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        int h = hex_value(s[pos + i]);
        if (h < 0) return -1;
        v = v * 16 + h;
    }
    return v;
}

bool starts_with_at(std::string_view s, std::size_t pos, std::string_view prefix) noexcept {
    return s.size() >= pos + prefix.size() && s.compare(pos, prefix.size(), prefix) == 0;
}

// Pass 1: surrogate pairs and eight-digit \U+ forms.
std::string wide_pass(std::string_view in, std::size_t& count) {
    std::string out;
    out.reserve(in.size());
    std::size_t pos = 0;
    while (pos < in.size()) {
        std::size_t at = in.find("\\U+", pos);
        if (at == std::string_view::npos) break;
        out.append(in.substr(pos, at - pos));
        long high = hex_at(in, at + 3, 4);
        if (high >= 0xD800 && high <= 0xDBFF && starts_with_at(in, at + 7, "\\U+")) {
            long low = hex_at(in, at + 10, 4);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // \U+D83D\U+DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The pair spans 14
                // bytes, seven per unit.
                append_utf8(out, static_cast<char32_t>(0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00)));
                ++count;
                pos = at + 14;
                continue;
            }
        }
        // A four-digit escape followed by text that looks like hex falls outside the range:
        // \U+00410042 reads as 0x410042, so narrow_pass later takes 0041 and leaves 0042 as text.
        long wide = hex_at(in, at + 3, 8);
        if (wide >= 0x10000 && wide <= 0x10FFFF) {
            // "000" + non-zero digit, or "0010": both are exactly this range.
            append_utf8(out, static_cast<char32_t>(wide));
            ++count;
            pos = at + 11;
            continue;
        }
        out += "\\U+";
        pos = at + 3;
    }
    out.append(in.substr(pos));
    return out;
}

constexpr std::array<const char*, 5> MIF_CODEC{"cp932", "cp950", "cp949", "johab", "cp936"};

// One lazily opened codec per multibyte code page and thread.
Codec* mif_codec(int n) {
    thread_local std::array<std::optional<Codec>, 5> codecs;
    thread_local std::array<bool, 5> tried{};
    auto i = static_cast<std::size_t>(n - 1);
    if (!tried[i]) {
        // Set before the attempt, so a code page that fails to open is reported once per thread
        // and not tried again for each escape.
        tried[i] = true;
        try {
            codecs[i].emplace(MIF_CODEC[i]);
        } catch (const DxfError& e) {
            // Not in this ICU build: such sequences stay as written.
            std::cerr << "[dxf] code page " << MIF_CODEC[i] << " cannot be decoded, its escapes stay as written: "
                      << e.what() << '\n';
        }
    }
    return codecs[i] ? &*codecs[i] : nullptr;
}

// The character(s) of \M+nXXXX, or nothing when the sequence stays.
std::optional<std::string> decode_mif(int n, long value) {
    Codec* codec = mif_codec(n);
    if (codec == nullptr) return std::nullopt;
    std::string bytes;
    // A value up to 0xFF is one byte; a larger one is two, high byte first: \M+182A0 gives 82 A0,
    // which cp932 decodes to U+3042.
    if (value <= 0xFF) {
        bytes.push_back(static_cast<char>(value));
    } else {
        bytes.push_back(static_cast<char>(value >> 8));
        bytes.push_back(static_cast<char>(value & 0xFF));
    }
    std::string text;
    try {
        text = codec->decode(bytes, DecodeErrors::Strict);
    } catch (const DxfDecodeError&) { // error value: bytes the code page cannot decode stay an escape
        return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    // Multi-byte UTF-8 uses only bytes from 0x80 up, so testing single bytes finds just the
    // control characters.
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 32) return std::nullopt;
    }
    return text;
}

bool single_code_point(std::string_view s) {
    std::size_t pos = 0;
    next_code_point(s, pos);
    return pos == s.size();
}

// Pass 2: four-digit \U+ and \M+nXXXX.
std::string narrow_pass(std::string_view in, std::size_t& count) {
    std::string out;
    out.reserve(in.size());
    std::size_t pos = 0;
    while (pos < in.size()) {
        std::size_t at = in.find('\\', pos);
        if (at == std::string_view::npos) break;
        out.append(in.substr(pos, at - pos));
        if (starts_with_at(in, at, "\\U+")) {
            long v = hex_at(in, at + 3, 4);
            if (v >= 32 && !(v >= 0xD800 && v <= 0xDFFF)) {
                // Output is not scanned again: \U+005CU+0041 yields a backslash followed by the
                // plain text U+0041, not the letter A.
                append_utf8(out, static_cast<char32_t>(v));
                ++count;
                pos = at + 7;
                continue;
            }
        } else if (starts_with_at(in, at, "\\M+") && at + 3 < in.size() && in[at + 3] >= '1' &&
                   in[at + 3] <= '5') {
            long v = hex_at(in, at + 4, 4);
            if (v >= 0) {
                if (auto text = decode_mif(in[at + 3] - '0', v)) {
                    out += *text;
                    if (single_code_point(*text)) ++count;
                    pos = at + 8;
                    continue;
                }
            }
        }
        // Copies only the backslash and resumes right behind it, so a sequence that starts at the
        // very next byte, as after a doubled backslash, is still found.
        out.push_back('\\');
        pos = at + 1;
    }
    out.append(in.substr(pos));
    return out;
}

} // namespace

void decode_tag_escapes(Tag& tag) {
    if (!tag.is_point() && tag.kind() == TagKind::String && has_escapes(tag.value)) tag.value = decode_escapes(tag.value);
}

bool has_escapes(std::string_view text) noexcept {
    std::size_t pos = 0;
    while ((pos = text.find('\\', pos)) != std::string_view::npos) {
        // Only the lead is checked, so true means that the passes are worth running, not that
        // anything will be replaced.
        if (pos + 2 < text.size() && (text[pos + 1] == 'U' || text[pos + 1] == 'M') && text[pos + 2] == '+') {
            return true;
        }
        ++pos;
    }
    return false;
}

std::string decode_escapes(std::string_view text, std::size_t* count) {
    if (!has_escapes(text)) return std::string(text);
    std::size_t n = 0;
    std::string wide = wide_pass(text, n);
    std::string out = narrow_pass(wide, n);
    if (count != nullptr) *count += n;
    return out;
}

} // namespace pelmio::dxf
