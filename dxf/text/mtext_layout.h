#pragma once
// MTEXT laid out as drawn: paragraphs wrapped at the reference width (never
// when the width is 0), lines stepped by 5/3 of the height times the spacing
// factor, and the block placed by its attachment point.
#include <optional>
#include <string>

#include "dxf/math/vec.h"
#include "dxf/text/font_manager.h"
#include "dxf/text/text_layout.h"

namespace pelmio::dxf {

/// Parameters of an MTEXT as the entity stores them.
struct MTextParams {
    std::string text;              ///< content with inline codes (groups 3 and 1 joined)
    Vec3 insert;                   ///< WCS (group 10)
    double char_height = 1.0;      ///< cap height (group 40)
    double width = 0.0;            ///< reference width (group 41); 0 or less never wraps
    int attachment_point = 1;      ///< 1..9: top/middle/bottom × left/centre/right
    double rotation = 0.0;         ///< degrees; used when `direction` is absent
    std::optional<Vec3> direction; ///< x axis in WCS (group 11)
    int line_spacing_style = 1;    ///< 1 at least, 2 exactly
    double line_spacing_factor = 1.0;
    double width_factor = 1.0;     ///< of the text style
    double oblique = 0.0;          ///< of the text style, degrees
    FontFace face;                 ///< the face of the text style
    Vec3 extrusion = Z_AXIS;       ///< the plane of the text (group 210)
};

/// The advance between the baselines of lines of cap height `height`.
inline constexpr double LINE_STEP = 5.0 / 3.0;
/// Size of the parts of a stacked fraction relative to the text around it.
inline constexpr double STACK_SCALE = 0.7;
/// Tab stops when a paragraph sets none, in multiples of the character height.
inline constexpr double DEFAULT_TAB = 4.0;

/// Lays MTEXT out. Latin text wraps at spaces and CJK text between any two
/// characters; a word wider than the width stays whole on its own line.
/// Faces of "\f" and "\F" codes come from `fonts`.
TextLayout layout_mtext(const MTextParams& params, const FontEngine& engine = font_engine(),
                        const FontManager& fonts = font_manager());

} // namespace pelmio::dxf
