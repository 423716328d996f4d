#pragma once
// The window's two style sheets. Both come from one list of rules whose
// colours are named roles ("@panel"); a theme is the colour of every role.
// The arrow and chevron images stand in the rules as image places that the
// window fills with file paths, or drops, once the images exist.
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace pelmio {

/// The colours of one theme: role name → colour text, or a whole
/// declaration for the few properties only one theme sets ("" where unset).
struct ThemeColours {
    QString name;  ///< "dark" or "light"
    std::vector<std::pair<QString, QString>> roles;
    /// The colour or declaration of `role`; empty when the theme has none.
    QString role(const QString& role) const;
};

const ThemeColours& dark_theme_colours();
const ThemeColours& light_theme_colours();

/// The colours of the glyph images of one theme.
struct GlyphColours {
    QString combo;          ///< the combo box's drop-down triangle
    QString spin;           ///< spin-box triangles and the toolbar's overflow chevrons
    QString spin_disabled;  ///< spin-box triangles of a disabled spin box
};
const GlyphColours& glyph_colours(const QString& theme);

/// The image places of the rules, as they stand inside `url("…")`.
inline const QString PLACE_COMBO_ARROW = QStringLiteral("%combo_arrow%");
inline const QString PLACE_TOOLBAR_EXT = QStringLiteral("%toolbar_ext%");
inline const QString PLACE_SPIN_UP = QStringLiteral("%spin_up%");
inline const QString PLACE_SPIN_DOWN = QStringLiteral("%spin_down%");
inline const QString PLACE_SPIN_UP_DISABLED = QStringLiteral("%spin_up_disabled%");
inline const QString PLACE_SPIN_DOWN_DISABLED = QStringLiteral("%spin_down_disabled%");

/// The rules of both sheets, in order, with their roles and image places.
const QStringList& theme_rules();

/// The sheet of `colours`: every "@role" of the rules replaced by its colour.
/// The image places are left for `fill_image_place`. Throws std::logic_error
/// for a role the theme lacks, so that a rule never loses a colour silently.
QString build_theme_sheet(const ThemeColours& colours);

/// Puts `path` into every occurrence of `place`; with an empty path (or one
/// that cannot stand in a quoted url) the whole declaration holding the place
/// is dropped, so that Qt draws its own glyph there.
QString fill_image_place(QString qss, const QString& place, const QString& path);

} // namespace pelmio
