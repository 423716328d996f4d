#pragma once
// Keeps the window's single-key shortcuts out of lists and combo boxes: while
// one of them has the focus, a plain key is its own (L types into the layer
// list, Delete does not erase the drawing's selection), while keys with Ctrl,
// Alt or Meta, Esc and the function keys still reach the window.
#include <QObject>

class QKeyEvent;
class QWidget;

namespace pelmio {

/// Whether a key belongs to the focused list or combo box rather than to a window shortcut.
bool panel_keeps_key(const QKeyEvent& event);

class PanelKeyGuard : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    /// Takes the shortcut-override events of the keys the widget keeps.
    bool eventFilter(QObject* watched, QEvent* event) override;
};

/// Guards every list and combo box under `root` (the window, once all its panels stand).
void install_panel_key_guard(QWidget& root);

} // namespace pelmio
