#pragma once
// The escape codes of one-line TEXT content: caret notation for control
// characters, the "%%" symbols and the underline/overline switches.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmio::dxf {

/// Caret notation as DXF writes control characters: "^J" is a line feed,
/// "^I" a tab, "^@".."^_" the codes 0..31, and "^ " a caret itself. A caret
/// before anything else stays a caret.
std::string decode_caret(std::string_view s);
/// The inverse: control characters become "^@".."^_", a caret "^ ".
std::string encode_caret(std::string_view s);

/// The "%%" symbol at `pos` ("%%c" diameter, "%%d" degree, "%%p" plus-minus,
/// "%%%" percent, "%%nnn" the character of decimal code nnn), any letter case.
/// Gives the UTF-8 replacement and the number of bytes consumed; no value
/// when `pos` does not start such a symbol.
struct PercentSymbol {
    std::string text;
    std::size_t length = 0;
};
std::optional<PercentSymbol> percent_symbol(std::string_view s, std::size_t pos);

/// A piece of TEXT content as drawn, with its decorations.
struct TextSpan {
    std::string text;
    bool underline = false;
    bool overline = false;

    bool operator==(const TextSpan&) const = default;
};

/// The content of a TEXT as drawn, split where "%%u" or "%%o" switch a
/// decoration. Caret codes are decoded; a tab or line feed reads as a space
/// (one line cannot break) and other control characters are left out.
std::vector<TextSpan> text_spans(std::string_view raw);

/// The characters of a TEXT as drawn, without decorations.
std::string text_plain_text(std::string_view raw);

} // namespace pelmio::dxf
