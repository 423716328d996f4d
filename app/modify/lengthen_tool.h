#pragma once
// The lengthen tool's window side: its setting (method and value, shared by
// every document for the life of the window), the settings panel that shows
// while the tool is active, and what a click does. The setting and the panel
// live in a child object of the window, so they go with it.
#include <QObject>
#include <QPointer>
#include <QString>

#include "app/tools/tool_mode.h"
#include "dxf/model/entity.h"

namespace pelmio {

class MainWindow;
class LengthenPanel;

class _LengthenState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    /// "delta", "total" or "percent".
    QString method = QStringLiteral("delta");
    double value = 100.0;
    QPointer<LengthenPanel> panel;
    /// The panel is placed at the canvas's corner the first time only.
    bool panel_positioned = false;
};

/// The window's lengthen state, made on first use.
_LengthenState& _lengthen_state(MainWindow& w);
/// The settings panel, built on first demand when `create`; null when it cannot be built.
LengthenPanel* _lengthen_panel(MainWindow& w, bool create = true);
void _show_lengthen_panel(MainWindow& w);
void _hide_lengthen_panel(MainWindow& w);
/// Takes a method and value from the panel; an unknown method is ignored.
void _set_lengthen_setting(MainWindow& w, const QString& method, double value);
/// A refusal: in the status bar and as the panel's red notice.
void _lengthen_say(MainWindow& w, const QString& text);
void _lengthen_click(MainWindow& w, double x, double y);
/// Lengthens the entity at the end nearer (x, y) as one undo step; false when refused.
bool _lengthen_apply(MainWindow& w, const dxf::EntityPtr& entity, double x, double y);
/// After every tool change: the lengthen panel shows exactly while that tool is active.
void _sync_tools_v76(MainWindow& w, ToolMode tool);

} // namespace pelmio
