/*
 * Turns the escape codes of one-line TEXT into the characters drawn, and control characters back
 * into caret notation. text_spans decodes the carets of the whole string first, then walks the
 * result once and asks percent_symbol at each "%%" that is not a decoration switch. Characters
 * gather in one pending span, handed over at each switch and at the end. text_plain_text joins
 * those spans, so both agree on the characters.
 */
#include "dxf/text/plain_text.h"

#include "dxf/io/ascii.h"
#include "dxf/text/code_points.h"

namespace pelmio::dxf {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string utf8_of(char32_t cp) {
    std::string out;
    text::append_code_point(out, cp);
    return out;
}

} // namespace

std::string decode_caret(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A caret in the last place has no partner and is copied as it stands.
        if (s[i] == '^' && i + 1 < s.size()) {
            const char next = s[i + 1];
            if (next == ' ') {
                out += '^';
                ++i;
                continue;
            }
            // '@' is 64, so 'J' (74) gives 10. Lower-case letters lie above '_' and leave the
            // caret standing.
            if (next >= '@' && next <= '_') {
                out += static_cast<char>(next - '@');
                ++i;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

std::string encode_caret(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        // Compared unsigned, as UTF-8 bytes from 0x80 up are negative where char is signed and
        // would pass for control characters.
        const auto u = static_cast<unsigned char>(c);
        if (c == '^') {
            out += "^ ";
        } else if (u < 0x20) {
            out += '^';
            out += static_cast<char>(u + '@');
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<PercentSymbol> percent_symbol(std::string_view s, std::size_t pos) {
    if (pos + 2 >= s.size() || s[pos] != '%' || s[pos + 1] != '%') return std::nullopt;
    const char code = ascii_lower(s[pos + 2]);
    switch (code) {
    case 'c': return PercentSymbol{utf8_of(0x00D8), 3};
    case 'd': return PercentSymbol{utf8_of(0x00B0), 3};
    case 'p': return PercentSymbol{utf8_of(0x00B1), 3};
    case '%': return PercentSymbol{"%", 3};
    default: break;
    }
    // Three digits are required: "%%065" gives 0 + 60 + 5 = 65, the letter A, and consumes 5
    // bytes.
    if (pos + 4 < s.size() && is_digit(s[pos + 2]) && is_digit(s[pos + 3]) && is_digit(s[pos + 4])) {
        const int value = (s[pos + 2] - '0') * 100 + (s[pos + 3] - '0') * 10 + (s[pos + 4] - '0');
        // Codes below 32 are control characters, never drawn.
        return PercentSymbol{value < 32 ? std::string() : utf8_of(static_cast<char32_t>(value)), 5};
    }
    return std::nullopt;
}

std::vector<TextSpan> text_spans(std::string_view raw) {
    const std::string s = decode_caret(raw);
    std::vector<TextSpan> spans;
    TextSpan current;
    // Clears the text but keeps the switches for the next span. Switches with nothing between them
    // leave no empty span.
    auto flush = [&] {
        if (!current.text.empty()) spans.push_back(current);
        current.text.clear();
    };
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] == '%' && i + 2 < s.size() && s[i + 1] == '%') {
            const char code = ascii_lower(s[i + 2]);
            if (code == 'u' || code == 'o') {
                // The pending text belongs to the old state, so it goes out before the flip:
                // "%%uA%%uB" gives A underlined and B plain.
                flush();
                (code == 'u' ? current.underline : current.overline) ^= true;
                i += 3;
                continue;
            }
            if (auto symbol = percent_symbol(s, i)) {
                current.text += symbol->text;
                i += symbol->length;
                continue;
            }
        }
        const auto u = static_cast<unsigned char>(s[i]);
        if (u < 0x20 || u == 0x7F) {
            if (s[i] == '\t' || s[i] == '\n') current.text += ' ';
            ++i;
            continue;
        }
        current.text += s[i];
        ++i;
    }
    flush();
    return spans;
}

std::string text_plain_text(std::string_view raw) {
    std::string out;
    for (const TextSpan& span : text_spans(raw)) out += span.text;
    return out;
}

} // namespace pelmio::dxf
