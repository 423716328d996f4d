#include "app/properties/panel_key_guard.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>

namespace pelmio {

bool panel_keeps_key(const QKeyEvent& event) {
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const int key = event.key();
    return key != Qt::Key_Escape && !(key >= Qt::Key_F1 && key <= Qt::Key_F35);
}

bool PanelKeyGuard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride && panel_keeps_key(*static_cast<QKeyEvent*>(event))) {
        // Accepted, the key goes to the widget as a key press and no shortcut fires.
        event->accept();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void install_panel_key_guard(QWidget& root) {
    auto* guard = new PanelKeyGuard(&root);
    for (QAbstractItemView* view : root.findChildren<QAbstractItemView*>()) view->installEventFilter(guard);
    for (QComboBox* combo : root.findChildren<QComboBox*>()) combo->installEventFilter(guard);
}

} // namespace pelmio

// Meta-object code, compiled in this file's batch (see app/CMakeLists.txt).
#include "moc_panel_key_guard.cpp"
