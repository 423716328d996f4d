#pragma once
// What the boxes need of the text feature until it stands on its own: the
// corners of a drawn text and whether MTEXT content is plain. Both are
// measured here through the DXF library's text layout and can be swapped for
// the text feature's own without the callers changing.
#include <string_view>
#include <vector>

#include "dxf/math/vec.h"
#include "dxf/model/entity.h"

namespace pelmio {

/// The four WCS corners of the drawn text of a TEXT, MTEXT, ATTRIB or ATTDEF
/// (lower left, lower right, upper right, upper left in the text's own
/// direction), laid out with the face of its style; empty when it cannot be
/// measured or the text is empty or blank. May raise on unreadable data.
std::vector<dxf::Vec2> text_corners(const dxf::Entity& text);

/// Whether MTEXT content converts to plain text: it holds no formatting code
/// other than "\P", "\\", "\{", "\}", no brace, and no caret that is not
/// followed by a space.
bool mtext_is_plain(std::string_view content);

} // namespace pelmio
