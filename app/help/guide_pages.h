#pragma once
// The pages of the Help menu: the illustrated guide, the text user guide and
// the about box, as rich text.
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "app/command_table/command_id.h"

class QRegularExpression;
class QRegularExpressionMatch;

namespace pelmio {

/// `page` with every match of `mark` replaced by what `with` makes of it.
QString replace_marks(const QString& page, const QRegularExpression& mark,
                      const std::function<QString(const QRegularExpressionMatch&)>& with);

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

/// Whether an operation is still to come.
using PendingQuery = std::function<bool(CommandId)>;

/// The command table's answer: an operation on its list of those still to come.
bool command_pending(CommandId id);

/// The note a guide puts beside a feature that is still to come.
inline const QString GUIDE_PENDING_NOTE = QStringLiteral("（この版ではまだ使えません）");

/// `page` with every `{pending:operation}` mark replaced by the note when
/// `pending` says that operation is still to come, and by nothing when it is
/// built. A mark naming no operation stays as written, to be seen.
QString mark_pending(const QString& page, const PendingQuery& pending);

/// The resource name of a guide picture in the browser's document.
QString guide_diagram_resource(const QString& name);

/// The illustrated guide's page. A picture stands in the text only where
/// `has_diagram` says it was registered under its resource name; a feature
/// `pending` names carries the note.
QString illustrated_guide_html(const GuidePageColours& colours, const std::vector<GuideShortcutRow>& shortcuts,
                               const std::function<bool(const QString&)>& has_diagram,
                               const PendingQuery& pending = command_pending);

/// The address of the public standard drawing the extra electrical symbols
/// follow; a stand-in until the real one is known.
inline const QString SYMBOL_STANDARD_URL =
    QStringLiteral("https://standard-drawings.example/electrical-building-services/");

/// The text user guide's page; a feature `pending` names carries the note.
QString user_guide_html(const PendingQuery& pending = command_pending);

/// The about box's title and its rich text.
QString about_title();
QString about_html();

} // namespace pelmio
