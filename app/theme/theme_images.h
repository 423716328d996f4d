#pragma once
// The small glyph images the style sheets point to: the triangles of combo
// and spin boxes and the toolbar's overflow chevrons, drawn in a theme colour
// and kept as PNG files in the folder "pelmio_ui" of this user's own
// temporary folder, where later runs find them again.
#include <QImage>
#include <QString>

namespace pelmio {

enum class Glyph { DownTriangle, UpTriangle, OverflowChevrons };

/// The picture of `glyph` in `color` (10 × 6 px triangles, 12 × 12 px chevrons).
QImage draw_glyph(Glyph glyph, const QString& color);

/// The file name of `glyph` in `color`: "combo_arrow_" (with "up_" for the
/// up triangle) or "toolbar_ext_", the colour without "#", ".png".
QString glyph_file_name(Glyph glyph, const QString& color);

/// "pelmio_ui" under `root`, made when missing; empty when it cannot be made
/// or is no real folder (a link is not followed).
QString glyph_folder(const QString& root);

/// The path of the image of `glyph` in `color` inside `folder`, with forward
/// slashes. A regular file already there is used as it is; anything else by
/// that name (a link, say) is replaced by the drawn image, written as a new
/// file renamed into place. Empty on any failure.
QString glyph_path(const QString& folder, Glyph glyph, const QString& color);

} // namespace pelmio
