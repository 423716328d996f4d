#pragma once
// Where the docks of the main window stand: the rule that tabs the two left
// docks behind each other on short screens.

#include <functional>

class QDockWidget;
class QMainWindow;
class QString;
class QWidget;

namespace pelmio {

/// Below this work-area height (pixels) the layer and symbol library docks
/// share one place as tabs instead of standing one above the other.
inline constexpr int LEFT_DOCKS_TAB_BELOW_H = 808;
/// Added to the window's own height when that is compared with the limit;
/// the same margin the first window size keeps from the work area.
inline constexpr int LEFT_DOCKS_WINDOW_MARGIN = 40;

/// True when the left docks are tabbed for an available height. A height
/// that is not a finite number or is 0 (unknown) keeps them one above the other.
bool left_docks_tabbed(double avail_h);

/// A dock of `window` that can be moved and floated but not closed, holding
/// in a frameless scroll area (at least 60 pixels high) that resizes it and
/// never scrolls sideways the panel `make_panel` makes inside the area (it is
/// given the parent). The caller adds the dock to an area.
QDockWidget* scrolled_panel_dock(QMainWindow* window, const QString& title, const QString& object_name,
                                 const std::function<QWidget*(QWidget* parent)>& make_panel);

} // namespace pelmio
