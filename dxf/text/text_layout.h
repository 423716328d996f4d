#pragma once
// Text laid out as it is drawn: lines of runs in each line's own frame (origin
// at the left end of the line on its baseline, x along the line, y up) with
// the frame's place in WCS. TEXT and MTEXT layouts share these results; the
// renderer draws them and measuring code (anchors, boxes) reads them.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dxf/math/bbox.h"
#include "dxf/math/matrix44.h"
#include "dxf/math/path.h"
#include "dxf/math/vec.h"
#include "dxf/text/font_engine.h"

namespace pelmio::dxf {

/// A line frame in WCS. The axes are unit vectors at right angles; a mirrored
/// text has a reversed axis.
struct TextFrame {
    Vec3 origin;
    Vec3 x_axis = X_AXIS;
    Vec3 y_axis = Y_AXIS;

    Vec3 to_wcs(Vec2 p) const { return origin + x_axis * p.x + y_axis * p.y; }
    /// The frame coordinates of a WCS point (projected onto the frame's plane).
    Vec2 to_local(const Vec3& p) const {
        const Vec3 d = p - origin;
        return {d.dot(x_axis), d.dot(y_axis)};
    }
    /// The same map as a matrix (line frame → WCS).
    Matrix44 matrix() const { return Matrix44::ucs(x_axis, y_axis, x_axis.cross(y_axis), origin); }
};

/// A piece of a line drawn in one font, height and colour.
struct TextRun {
    std::string text;
    FontFace face;
    double height = 0.0;       ///< cap height
    std::optional<int> aci;    ///< colour number; absent: the entity's colour
    std::optional<std::uint32_t> true_color;
    Vec2 position;             ///< start of the run on its baseline, in the line frame
    double width_factor = 1.0;
    double oblique = 0.0;      ///< degrees
    double tracking = 1.0;
    double advance = 0.0;      ///< width in the line frame (width factor and tracking applied)
    bool underline = false;
    bool overline = false;
    bool strike = false;

    /// Maps the run's glyph outlines (as the engine gives them at `height`)
    /// into the line frame: width factor and slant, then the run's position.
    Matrix44 matrix() const;
};

/// A straight stroke drawn with a line: decorations and fraction bars.
using TextStroke = std::array<Vec2, 2>;

struct TextLine {
    std::vector<TextRun> runs;
    std::vector<TextStroke> strokes; ///< in the line frame
    TextFrame frame;                 ///< line frame → WCS
    double cap_height = 0.0;         ///< the tallest run of the line
    double advance = 0.0;            ///< width of the line from its origin

    /// The characters of the line, run after run.
    std::string text() const;
    /// Empty or white space only.
    bool is_blank() const;
};

struct TextLayout {
    std::vector<TextLine> lines;
    FontFace face;        ///< the entity's own face
    FontMetrics metrics;  ///< of `face` at the cap height of the last line
};

/// Parameters of a one-line TEXT (or ATTRIB/ATTDEF) as the entity stores them.
struct TextParams {
    std::string text;                ///< raw content with "%%" and caret codes
    Vec3 insert;                     ///< OCS (group 10)
    std::optional<Vec3> align_point; ///< OCS (group 11), absent when not stored
    double height = 1.0;             ///< cap height
    double rotation = 0.0;           ///< degrees, in the OCS plane
    double width_factor = 1.0;
    double oblique = 0.0;            ///< degrees
    int halign = 0; ///< 0 left, 1 centre, 2 right, 3 aligned, 4 middle, 5 fit
    int valign = 0; ///< 0 baseline, 1 bottom, 2 middle, 3 top
    bool backward = false;           ///< generation flag 2: mirrored in x
    bool upside_down = false;        ///< generation flag 4: mirrored in y
    FontFace face;
    Vec3 extrusion = Z_AXIS;         ///< defines the OCS
};

/// Lays a TEXT out as one line. The anchor is the insert point for
/// (halign, valign) = (0, 0) and the alignment point otherwise (the insert
/// point when no alignment point is stored); aligned and fit texts span from
/// the insert to the alignment point, aligned scaling the height, fit the
/// width. The line's origin is the measured start of the text. A text with
/// no characters gives no line.
TextLayout layout_text(const TextParams& params, const FontEngine& engine = font_engine());

/// Adds the underline, overline and strike-through strokes of the line's runs.
void add_decorations(TextLine& line);

/// The glyph outlines of a line in its frame, run after run.
std::vector<Path> line_glyph_paths(const TextLine& line, const FontEngine& engine = font_engine());

/// The union of the extents of a line's glyph outlines in its frame; no data
/// when no glyph is drawn.
BoundingBox line_glyph_extents(const TextLine& line, const FontEngine& engine = font_engine());

/// The four corners of the text as drawn (lower left, lower right, upper
/// right, upper left as seen from the text): the longest line's advance by the
/// cap top of the first line to the descender of the last, widened to the
/// glyphs. Empty when there is no line or every line is blank.
std::vector<Vec3> outline(const TextLayout& layout, const FontEngine& engine = font_engine());
/// The same with the glyph extents of each line (as line_glyph_extents gives
/// them) from `glyph_extents`, for callers that keep them cached.
std::vector<Vec3> outline(const TextLayout& layout, const std::function<BoundingBox(const TextLine&)>& glyph_extents);

/// The start of the first line (its left end on the baseline) in WCS; no
/// value when there is no line or the first line is blank.
std::optional<Vec3> start_point(const TextLayout& layout);

/// The insert point a point-anchored TEXT must store so that it is drawn where
/// its alignment point says: the measured start, or the alignment point itself
/// when the text cannot be measured (blank content). In the OCS, like the insert.
Vec3 measured_insert(const TextParams& params, const FontEngine& engine = font_engine());

} // namespace pelmio::dxf
