#pragma once
// Small widget steps of the drawing aids: check marks set to follow a flag
// (quietly, so that setting one does not run the switch again) and the popup
// menus of the status-bar buttons.
#include <QAction>
#include <QAbstractButton>
#include <QMenu>
#include <QSignalBlocker>

namespace pelmio {

inline void set_check_quietly(QAbstractButton* button, bool on) {
    if (!button) return;
    const QSignalBlocker block(button);
    button->setChecked(on);
}

inline void set_check_quietly(QAction* action, bool on) {
    if (!action) return;
    const QSignalBlocker block(action);
    action->setChecked(on);
}

/// Shows `menu` just above `button` at the button's `pos`, so the status-bar
/// switches stay in sight while it is open; deleted once closed.
inline void popup_above(QMenu* menu, QWidget* button, QPoint pos) {
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QPoint top = button->mapToGlobal(QPoint(pos.x(), 0));
    menu->popup(top - QPoint(0, menu->sizeHint().height()));
}

} // namespace pelmio
