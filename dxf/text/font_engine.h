#pragma once
// The font engine behind text layout. The library measures and outlines text
// only through this interface: render/ implements it over Qt, and the
// deterministic StandInFontEngine serves tests and runs without a GUI.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dxf/math/path.h"
#include "dxf/math/vec.h"

namespace pelmio::dxf {

/// A resolved font face. `file` is the lower-case file name without folders
/// (empty when the face was chosen by family); an empty `family` means the
/// engine's fallback face.
struct FontFace {
    std::string file;
    std::string family;
    std::string style;
    int weight = 400;
    bool italic = false;
    bool bold = false;

    bool operator==(const FontFace&) const = default;
};

/// Font measurements scaled to a cap height; all values are positive lengths
/// (the descender is measured downwards from the baseline).
struct FontMetrics {
    double cap_height = 0.0;
    double x_height = 0.0;
    double ascender = 0.0;
    double descender = 0.0;
};

class FontEngine {
public:
    virtual ~FontEngine() = default;

    /// Measurements of `face` for text drawn at cap height `cap`.
    virtual FontMetrics metrics(const FontFace& face, double cap) const = 0;
    /// Advance width of `text` (UTF-8, preserved bytes allowed) at cap height `cap`.
    virtual double advance(const FontFace& face, std::string_view text, double cap) const = 0;
    /// Glyph outlines of `text` at cap height `cap`, one path per drawn glyph
    /// (its contours as closed sub-paths, z = 0), in the frame of the text:
    /// origin at its start on the baseline, x along the text, y up. White
    /// space gives no path.
    virtual std::vector<Path> glyph_paths(const FontFace& face, std::string_view text, double cap) const = 0;
    /// Whether `face` itself has a glyph for `cp`.
    virtual bool has_glyph(const FontFace& face, char32_t cp) const = 0;

    /// The face a glyph is drawn from: `face` when it has the glyph, otherwise
    /// the font manager's fallback face ("MS Gothic" unless set otherwise).
    FontFace glyph_face(const FontFace& face, char32_t cp) const;
};

/// A font engine that needs no font files: a monospaced face whose em square
/// is cap / 0.7; wide (CJK) characters advance one em, others half an em,
/// zero-width characters nothing. Glyphs are boxes; CJK boxes reach from the
/// descender to the ascender, so they stand above the cap height.
class StandInFontEngine : public FontEngine {
public:
    static constexpr double CAP_TO_EM = 1.0 / 0.7;

    FontMetrics metrics(const FontFace& face, double cap) const override;
    double advance(const FontFace& face, std::string_view text, double cap) const override;
    std::vector<Path> glyph_paths(const FontFace& face, std::string_view text, double cap) const override;
    /// Every glyph except lone surrogates (preserved bytes, drawn as a box).
    bool has_glyph(const FontFace& face, char32_t cp) const override;

    /// Advance of one code point in em units (0, 0.5 or 1).
    static double em_advance(char32_t cp);
};

/// Installs the process-wide engine. The first registration wins and lasts for
/// the life of the process; later calls return false and change nothing.
bool register_font_engine(std::unique_ptr<FontEngine> engine);

/// The registered engine, or a shared StandInFontEngine when none is registered.
const FontEngine& font_engine();

} // namespace pelmio::dxf
