#pragma once
// The one reading of a text entity that drawing and measuring share: the face
// its style resolves to and the layout parameters the front end draws with.
// Code that measures texts (anchors, pick outlines) goes through here so that
// its boxes cannot drift from what the screen shows.
#include <optional>

#include "dxf/model/entity.h"
#include "dxf/text/font_manager.h"
#include "dxf/text/mtext_layout.h"
#include "dxf/text/text_layout.h"

namespace pelmio::dxf {

class Document;
class TableRow;

/// What the face cache needs of a STYLE row (font, big font, extended-data
/// family and flags); empty for a row of another table.
StyleInfo style_info(const TableRow& row);

/// The face a TEXT, MTEXT, ATTRIB or ATTDEF is drawn with: its style's
/// ("Standard" when it names none) through the face cache; the default face
/// when there is no drawing, no such style or the style cannot be read.
FontFace text_face(const Document* doc, const Entity& text);

/// The layout parameters of a TEXT, ATTRIB or ATTDEF (the tag of an ATTDEF)
/// as drawn with `face`; nothing when nothing is drawn (no characters, a
/// height not above 0). Visibility is the caller's.
std::optional<TextParams> drawn_text_params(const Entity& text, const FontFace& face);

/// The layout parameters of an MTEXT as drawn with `face`; nothing when
/// nothing is drawn (no characters, a height not above 0).
std::optional<MTextParams> drawn_mtext_params(const Entity& mtext, const FontFace& face);

} // namespace pelmio::dxf
