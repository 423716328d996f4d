/*
 * Stacks right-pick handlers on the viewport: the newest taker is asked first, and the hook
 * installed before it only when that taker declines.
 */
#include "app/window/main_window.h"
#include "app/canvas/cad_viewport.h"

namespace pelmio {

void MainWindow::chain_right_pick(std::function<bool(double, double)> taker) {
    if (!viewport || !taker) return;
    auto previous = viewport->right_pick_hook;
    viewport->right_pick_hook = [taker = std::move(taker), previous = std::move(previous)](double x, double y) {
        if (taker(x, y)) return true;
        return previous ? previous(x, y) : false;
    };
}

} // namespace pelmio
