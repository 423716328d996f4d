#pragma once
// Check marks the drawing aids set to follow a flag: quietly, so that setting
// one does not run the switch again.
#include <QAction>
#include <QAbstractButton>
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

} // namespace pelmio
