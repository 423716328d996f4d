#pragma once
// The pages of the Help menu: the illustrated guide, the text user guide and
// the about box, as rich text.
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace pelmio {

/// The colours of the illustrated guide's browser in one theme.
struct GuidePageColours {
    QString page_bg;
    QString body;
    QString table_text;
    QString heading_rule;
};

/// The colour set of "light", or the dark one for anything else.
const GuidePageColours& guide_page_colours(const QString& theme);

/// The page's own style for the browser: no border, 6 px padding, 11pt text.
QString guide_browser_style(const GuidePageColours& colours);

/// One row of the main shortcuts: key and description, as typed.
using GuideShortcutRow = std::pair<QString, QString>;

/// A row for every key of `keys` that `descriptions` has, in the order of `keys`.
std::vector<GuideShortcutRow> guide_shortcut_rows(const std::map<QString, QString>& descriptions,
                                                  const QStringList& keys);

/// The resource name of a guide picture in the browser's document.
QString guide_diagram_resource(const QString& name);

/// The illustrated guide's page. A picture stands in the text only where
/// `has_diagram` says it was registered under its resource name.
QString illustrated_guide_html(const GuidePageColours& colours, const std::vector<GuideShortcutRow>& shortcuts,
                               const std::function<bool(const QString&)>& has_diagram);

/// The address of the public standard drawing the extra electrical symbols
/// follow; a stand-in until the real one is known.
inline const QString SYMBOL_STANDARD_URL =
    QStringLiteral("https://standard-drawings.example/electrical-building-services/");

/// The text user guide's page.
QString user_guide_html();

/// The about box's title and its rich text.
QString about_title();
QString about_html();

} // namespace pelmio
