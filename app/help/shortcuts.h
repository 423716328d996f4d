#pragma once
// The one description of the keyboard shortcuts: the sections shown in the
// shortcut list, and the keys the welcome page and the illustrated guide pick
// from it. It is a display table: it binds no key.
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace pelmio {

struct ShortcutRow {
    QString key;
    QString description;
};

struct ShortcutSection {
    QString title;
    std::vector<ShortcutRow> rows;
};

/// The eight sections in display order; every key occurs once in the table.
extern const std::vector<ShortcutSection> SHORTCUT_TABLE;

/// The keys the illustrated guide shows, in its order.
extern const QStringList GUIDE_SHORTCUT_KEYS;
/// The keys the welcome page shows, in its order.
extern const QStringList WELCOME_SHORTCUT_KEYS;

/// The table flattened into key → description; a key listed twice keeps its last one.
std::map<QString, QString> shortcut_descriptions();

/// Escapes &, < and > for rich text; quotation marks stay as typed.
QString escape_text(const QString& text);

/// The body of the shortcut list: a heading, then per section its title and a
/// table of keys and descriptions (keys and descriptions escaped).
QString shortcuts_html();

} // namespace pelmio
