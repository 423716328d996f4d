#pragma once
// Which point of a text lies on the point the user clicked, written the DXF
// way, and texts measured exactly as the screen draws them. A text anchored
// elsewhere than its default keeps the clicked point as its alignment point
// and its measured start (left end on the baseline) as its insert point, so
// that readers of the insert point alone still put it where it is seen; when
// its content, height or font changes the start is measured again and the
// alignment point stays. Measuring goes through the drawing front end's own
// reading of the entity (dxf/draw/text_params.h) and its text layout. Safe to
// call from the thread that opens a drawing as well as the window thread.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/entities/factories.h"
#include "dxf/math/vec.h"
#include "dxf/model/entity.h"

namespace pelmio::text_anchor {

/// One of the nine anchors: its key, label, TEXT alignment pair (halign,
/// valign as group codes 72 and 73) and MTEXT attachment point.
struct Anchor {
    std::string_view key;
    std::string_view label;
    int halign;
    int valign;
    int attachment;
};

/// The nine anchors in key order: BL, BC, BR, ML, MC, MR, TL, TC, TR.
extern const std::array<Anchor, 9> ANCHORS;
/// The keys as a 3 x 3 picker, top row first.
extern const std::array<std::array<std::string_view, 3>, 3> GRID;
/// The positions of a text without any alignment: they write only the insert point.
inline constexpr std::string_view DEFAULT_TEXT = "BL";
inline constexpr std::string_view DEFAULT_MTEXT = "TL";

/// The key trimmed and upper-cased when it is one of the nine, otherwise
/// (empty or absent too) the default of the kind.
std::string normalize(std::optional<std::string_view> key, bool mtext);
std::string default_for(bool mtext);
/// The label of the normalised key ("左下" …).
std::string label(std::optional<std::string_view> key, bool mtext);
bool is_default(std::optional<std::string_view> key, bool mtext);

/// The DXF attributes that place a new TEXT with its anchor on `point`: only
/// the insert point for "BL"; otherwise the measured start as the insert, the
/// point as the alignment point, halign and valign. The start is the point
/// itself when the text cannot be measured.
dxf::DxfAttribs text_attribs(dxf::Document& doc, std::string_view text, double height, double rotation,
                             std::optional<std::string_view> key, dxf::Vec2 point,
                             std::optional<std::string> style = std::nullopt,
                             std::optional<double> width_factor = std::nullopt);
/// The DXF attributes that place a new MTEXT: the insert point, and the
/// attachment point unless the key is "TL".
dxf::DxfAttribs mtext_attribs(std::optional<std::string_view> key, dxf::Vec2 point);

/// The four outline corners of a text not yet placed, as offsets from its
/// anchor; empty when it cannot be measured.
std::vector<dxf::Vec2> ghost_outline(dxf::Document& doc, std::string_view text, double height, double rotation,
                                     std::optional<std::string_view> key, bool mtext,
                                     std::optional<std::string> style = std::nullopt);

/// The four corners of a TEXT, MTEXT, ATTRIB or ATTDEF as drawn (lower left,
/// lower right, upper right, upper left as seen from the text); empty when it
/// cannot be measured or holds nothing but blanks. Never raises.
std::vector<dxf::Vec2> outline(const dxf::Entity& text);
/// The start of a TEXT (left end of its first line on the baseline) as drawn;
/// nothing for other kinds or when it cannot be measured. Never raises.
std::optional<dxf::Vec2> start_point(const dxf::Entity& text);

/// The key of the anchor a drawn text uses; nothing when its alignment is
/// none of the nine (aligned, fit, descender bottom, middle) and for other kinds.
std::optional<std::string> anchor_of(const dxf::Entity& text);
/// The point that fixes a text: the alignment point of a point-anchored TEXT,
/// the insert point of every other text; nothing on any error.
std::optional<dxf::Vec2> anchor_point(const dxf::Entity& text);
/// A TEXT whose alignment pair is not (0, 0), that is not aligned or fit and
/// that stores an alignment point.
bool is_point_anchored(const dxf::Entity& text);

/// Writes the measured start of a point-anchored TEXT (extrusion +Z, not
/// mirrored) as its insert point, z kept, and answers the insert point it
/// replaced; nothing when nothing was written. Never raises.
std::optional<dxf::Vec3> sync_insert(dxf::Entity& text);
/// Writes back the insert point sync_insert answered; nothing for nothing. Never raises.
void restore_insert(dxf::Entity& text, const std::optional<dxf::Vec3>& old_insert);

} // namespace pelmio::text_anchor
