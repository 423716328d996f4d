#pragma once
// Draw order in the window: the selection brought to the front or sent to
// the back of the model space's drawing order as one undo step, from the
// Transform menu, the canvas context menu and the command bar.
#include <string_view>

namespace pelmio {

class MainWindow;

/// Whether a move can start: an open drawing, the model space shown and a
/// selection; otherwise shows why and answers false.
bool _draw_order_ready(MainWindow& w);
/// Moves the selection to "front" or "back"; true when the order changed.
bool _apply_draw_order(MainWindow& w, std::string_view where);
void _draworder_front(MainWindow& w);
void _draworder_back(MainWindow& w);
/// DRAWORDER, DR: asks for the direction, then moves.
void _draworder_ask(MainWindow& w);

} // namespace pelmio
