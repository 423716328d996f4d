#pragma once
// Icons by short name ("folder", "dim_linear") for the toolbars, the guide
// panel and the accent panel. Each name is a glyph of the icon font drawn in
// the colour of its function group; without the font, sixteen names are
// painted as line drawings and every other name gives an empty icon.
#include <QColor>
#include <QIcon>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace pelmio {

// Colours of the function groups.
inline const QString GROUP_FILE = QStringLiteral("#BA7517");
inline const QString GROUP_DELETE = QStringLiteral("#E24B4A");
inline const QString GROUP_VIEW = QStringLiteral("#639922");
inline const QString GROUP_COLOR = QStringLiteral("#D4537E");
inline const QString GROUP_DIM = QStringLiteral("#7F77DD");
inline const QString GROUP_DRAW = QStringLiteral("#378ADD");
inline const QString GROUP_MODIFY = QStringLiteral("#D85A30");
inline const QString GROUP_CONV = QStringLiteral("#1D9E75");

/// The neutral colour used when a caller passes none.
inline const QString ICON_NEUTRAL = QStringLiteral("#e6e6e9");

/// One icon: the glyph name of the icon font and its group colour (none:
/// the caller's neutral colour applies).
struct IconSpecEntry {
    QString name;
    QString glyph;
    std::optional<QString> color;
};

/// Icon name → glyph and colour, 57 entries in their table order.
extern const std::vector<IconSpecEntry> ICON_SPEC;
/// The ICON_SPEC entry of `name`, or none.
const IconSpecEntry* icon_spec(const QString& name);

/// Leading symbol of a button text → icon name (every key one character).
extern const std::vector<std::pair<QString, QString>> PREFIX_MAP;
/// Start of a button text → icon name, tried in order.
extern const std::vector<std::pair<QString, QString>> LABEL_MAP;

/// Icon name for a button text and the text left once its leading symbol
/// is taken off: a known symbol ("A" and "M" only when a blank follows)
/// gives its icon and the rest without leading blanks; otherwise the first
/// label-map key that begins the text gives the icon and the text stays.
/// No icon name when neither table knows the text.
struct IconForText {
    QString icon;  ///< empty: no icon
    QString text;
};
IconForText icon_for_text(const QString& text);

/// The icon of `name`: the glyph in its group colour (or in `color` when it
/// has none), else the painted drawing in `color` at `size` px, else empty.
QIcon make_icon(const QString& name, const QString& color = ICON_NEUTRAL, int size = 22);
/// As make_icon, but the glyph is always drawn in `color`.
QIcon make_icon_colored(const QString& name, const QString& color, int size = 22);

/// Whether the icon font could be loaded; settled on first use.
bool icon_font_available();
/// Switches the font off (false) or back to what loading found (true);
/// for tests and the self-test of the painted fallback.
void set_icon_font_enabled(bool enabled);

/// The names that have a painted drawing (sixteen).
const std::vector<QString>& painted_icon_names();

/// The icon font alone: loads the font once and draws glyphs by name.
namespace icon_font {
/// Whether the font is loaded and its name table is not empty.
bool loaded();
/// Code point of a glyph name ("vector-line", with or without the "mdi6."
/// prefix), or 0 when the table lacks it.
char32_t code_point(const QString& glyph);
/// An icon of the glyph in `color` that draws itself at any size; null
/// when the name or the glyph is missing from the font.
std::optional<QIcon> icon(const QString& glyph, const QColor& color);
}  // namespace icon_font

}  // namespace pelmio
