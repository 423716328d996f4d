#pragma once
// The inline codes of MTEXT content, read into paragraphs of chunks that each
// carry their character properties. Unknown codes are kept as text, so no
// content is lost; nothing here throws on malformed input.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmio::dxf {

/// Character properties in effect for a chunk.
struct MTextCharProps {
    std::string font_family;   ///< "\f": a TrueType family
    std::string font_file;     ///< "\F": a font file (SHX or TrueType)
    bool bold = false;
    bool italic = false;
    double height = 1.0;       ///< cap height in drawing units ("\H")
    double width_factor = 1.0; ///< "\W"
    double oblique = 0.0;      ///< "\Q", degrees
    double tracking = 1.0;     ///< "\T", factor on the character spacing
    int align = 0;             ///< "\A": 0 bottom, 1 centre, 2 top of the line
    std::optional<int> aci;    ///< "\C": colour number (absent: the entity's colour)
    std::optional<std::uint32_t> true_color; ///< "\c": 24-bit colour value as written
    bool underline = false;    ///< "\L" … "\l"
    bool overline = false;     ///< "\O" … "\o"
    bool strike = false;       ///< "\K" … "\k"

    bool operator==(const MTextCharProps&) const = default;
};

/// Paragraph properties ("\p…;"), kept until changed again.
struct MTextParagraphProps {
    double indent_first = 0.0; ///< "i": first line, relative to `indent_left`
    double indent_left = 0.0;  ///< "l"
    double indent_right = 0.0; ///< "r"
    /// "q": 'l', 'r', 'c', 'j', 'd'; 0 follows the attachment point.
    char align = 0;
    std::vector<double> tab_stops; ///< "t": positions from the left indent

    bool operator==(const MTextParagraphProps&) const = default;
};

enum class MTextChunkKind { Text, Stack, Tab };

struct MTextChunk {
    MTextChunkKind kind = MTextChunkKind::Text;
    std::string text;       ///< the text, or the upper part of a stack
    std::string lower;      ///< the lower part of a stack
    char stack_kind = 0;    ///< '^' (no bar), '/' (horizontal bar), '#' (diagonal bar)
    MTextCharProps props;
};

struct MTextParagraph {
    MTextParagraphProps props;
    std::vector<MTextChunk> chunks;
    /// Cap height in effect where the paragraph starts (the height of an empty line).
    double start_height = 1.0;
    /// The paragraph ends with a column break ("\N").
    bool column_break = false;
};

/// Reads MTEXT content. `base` holds the entity's own properties (its height
/// above all); "{…}" nests property changes, "\P" and "\N" end paragraphs,
/// "^I"/"^J" (or tab and line feed) are tabs and paragraph ends.
std::vector<MTextParagraph> parse_mtext(std::string_view content, const MTextCharProps& base = {});

/// The paragraphs of MTEXT content as plain text, codes removed; a stack
/// reads as "upper/lower". `a\Pb{\H2;c}` gives "a" and "bc".
std::vector<std::string> mtext_paragraphs(std::string_view content);

/// The plain text of MTEXT content, paragraphs joined by line feeds.
std::string mtext_plain_text(std::string_view content);

} // namespace pelmio::dxf
