#pragma once
// A toolbar widget that stays in the toolbar it was made in.
class QToolBar;
class QWidget;

namespace pelmio {

/// Puts `widget`, made with `bar` as its parent, at the end of the bar and
/// returns it; null puts nothing in, and a widget made elsewhere is moved in.
/// QToolBar::addWidget takes a widget out of the bar and puts it back, and
/// takes it out again when the bar goes: each move styles the widget and all
/// its children anew under the window's style sheet. The bar's overflow menu
/// lists the widget by name, as it lists one given to addWidget.
QWidget* add_placed_widget(QToolBar* bar, QWidget* widget);

} // namespace pelmio
