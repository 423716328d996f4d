#pragma once
// The Help menu's pages: the illustrated guide with its pictures in the
// current theme, the text user guide whose links leave for the desktop's
// browser, the list of keyboard shortcuts, the about box and the video guide.
#include <QImage>
#include <QString>

#include <functional>
#include <optional>

#include "app/host/dialog_host.h"

class QUrl;

namespace pelmio {

class CommandTable;
class DialogHost;

class HelpController {
public:
    /// Its pages and boxes stand over `dialogs`' window, which runs them, in
    /// the theme `theme_name` says.
    HelpController(DialogHost& dialogs, std::function<QString()> theme_name);

    /// Registers the Help menu's operations.
    void register_commands(CommandTable& table);

    /// The illustrated guide: the beginner's manual with the pictures in the current theme (F1).
    void show_illustrated_guide();
    /// The text guide: the reference manual by menu path, command and key.
    void show_user_guide();
    /// The modal list of keyboard shortcuts.
    void show_shortcuts();
    /// The standard about box with the title, version and open-source notice.
    void show_about();

    /// Opens web addresses (the video guide, the user guide's links); the desktop's browser when unset.
    std::function<bool(const QUrl&)> url_opener;
    /// Draws a guide picture by name in a theme; the diagram module when unset.
    std::function<std::optional<QImage>(const QString& name, const QString& theme)> diagram_maker;

private:
    DialogHost& dialogs_;
    std::function<QString()> theme_name_;
};

} // namespace pelmio
