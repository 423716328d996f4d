#pragma once
// Scales the heights written inside MTEXT content with the MTEXT's own
// height; reads the overall scale a dimension's value is drawn at.
#include <optional>
#include <string>
#include <string_view>

#include "dxf/dimensions/dim_override.h"
#include "dxf/math/vec.h"
#include "dxf/model/entity.h"

namespace pelmio {

/// Multiplies every absolute height code ("\H2.5;") of MTEXT content by
/// `ratio`, written as printf's "%.10g" writes it. Relative codes ("\H2x;"),
/// escaped backslashes and codes whose body is not a number stay as they
/// are; the text comes back unchanged when it is empty, has no "\H" or the
/// ratio is not positive.
std::string scale_mtext_inline_heights(std::string_view text, double ratio);

/// What set_mtext_height found, for restore_mtext_height.
struct MTextHeightBefore {
    /// The character height the scaling was based on (the default when none was stored).
    double height = 0.0;
    /// Whether the MTEXT stored its character height; undo removes it again when not.
    bool height_stored = false;
    /// The wrap width; 0 when there was none.
    double width = 0.0;
    /// The content before its inline heights were scaled; nothing when they were not.
    std::optional<std::string> content;
};

/// Gives an MTEXT a new character height and scales its wrap width and its
/// absolute inline heights by the same ratio. Raises when the height cannot be written.
MTextHeightBefore set_mtext_height(dxf::Entity& mtext, double new_height);
/// Puts back what set_mtext_height changed: the height (or its absence), a
/// width greater than 0 and the remembered content.
void restore_mtext_height(dxf::Entity& mtext, const MTextHeightBefore& old);

/// The dimension's dimscale as its override view answers it; 1.0 for
/// nothing, for values not above 1e-9 and for values that are not numbers.
/// Never raises.
double dim_scale_of(const dxf::DimStyleOverride& view);

} // namespace pelmio
