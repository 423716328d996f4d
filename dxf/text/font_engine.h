#pragma once
// The font engine behind text layout. The library measures and outlines text
// only through this interface: render/ implements it over Qt, and the
// deterministic StandInFontEngine serves tests and runs without a GUI.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dxf/math/matrix44.h"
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

/// One glyph's outline kept by an engine for the life of the process: closed
/// contours of lines and cubic curves in the glyph's own frame (origin on the
/// baseline, y up), outer contours counter-clockwise and holes clockwise.
/// Far smaller than a Path: a text is placed from it by one matrix.
struct GlyphOutline {
    enum class Verb : std::uint8_t { MOVE, LINE, CUBIC };
    std::vector<Verb> verbs;
    /// MOVE and LINE take one point, CUBIC three (both controls, then the end).
    std::vector<Vec2> points;

    bool empty() const noexcept { return verbs.empty(); }
    void move_to(Vec2 p);
    void line_to(Vec2 p);
    void cubic_to(Vec2 c1, Vec2 c2, Vec2 end);
};

/// A glyph of a laid-out text: its outline scaled by `scale` and moved along
/// the baseline by `x`, in the frame glyph_paths uses.
struct PlacedGlyph {
    std::shared_ptr<const GlyphOutline> outline;
    double x = 0.0;
    double scale = 1.0;
};

/// The placed glyph as a path (each contour closed), mapped by `m` when given.
Path placed_glyph_path(const PlacedGlyph& glyph, const Matrix44* m = nullptr);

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
    /// The glyphs glyph_paths would outline, as shared outlines placed along
    /// the text, for engines that keep their outlines; nothing otherwise
    /// (callers then use glyph_paths). White space gives no glyph.
    virtual std::optional<std::vector<PlacedGlyph>> glyph_run(const FontFace& face, std::string_view text,
                                                             double cap) const;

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
