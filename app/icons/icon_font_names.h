#pragma once
// The icon font's glyph names and code points, generated at build time from
// the font package's name list (names without any prefix).

namespace pelmio::icon_font {

struct GlyphName {
    const char* name;
    unsigned code_point;
};

/// GLYPH_NAME_COUNT entries; an empty list when the font package was absent.
extern const GlyphName GLYPH_NAMES[];
extern const int GLYPH_NAME_COUNT;

}  // namespace pelmio::icon_font
