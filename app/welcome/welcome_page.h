#pragma once
// The welcome page shown while the active document holds no drawing: the
// product, how to open a drawing and a short list of keyboard shortcuts.
#include <QString>
#include <QStringList>

class QWidget;

#include <vector>

#include "app/help/shortcuts.h"

namespace pelmio {

/// One shortcut row of the page.
struct WelcomeRow {
    QString key;          ///< the key as the shortcut table writes it
    QString shown_key;    ///< the key as the page shows it
    QString description;  ///< whole, or cut before its first " (" when too long
    QString tooltip;      ///< the whole description when it was cut, else empty
};

/// Descriptions up to this many characters (code points) are shown whole.
inline constexpr int WELCOME_DESCRIPTION_MAX = 30;

/// The rows for `keys` in order, described by `table` (a key listed twice
/// takes its last description); a key without a description gives no row.
std::vector<WelcomeRow> welcome_rows(const std::vector<ShortcutSection>& table, const QStringList& keys);

/// The page's own style sheet: its fonts. Its colours, which follow the
/// theme, are rules of the window's sheet.
QString welcome_style();

/// The page itself: a scroll area (page 0 of the window's central stack)
/// around the root widget that holds the labels and takes the style.
class WelcomePage {
public:
    /// Builds the page, a child of `parent`.
    explicit WelcomePage(QWidget* parent);
    /// The scroll area the central stack shows.
    QWidget* widget() const { return scroll_; }
    /// The widget inside the scroll area that holds the page's labels.
    QWidget* root() const { return root_; }

private:
    QWidget* scroll_ = nullptr;
    QWidget* root_ = nullptr;
};

} // namespace pelmio
