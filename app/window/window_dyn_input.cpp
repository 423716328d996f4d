// The window's side of typed input: finishing a multi-point tool on an empty
// Enter, and closing the dynamic input box for it.
#include <functional>

#include "app/input/dynamic_input_controller.h"
#include "app/window/main_window.h"

namespace pelmio {

bool MainWindow::finish_multipoint_tool() {
    if (Tool* tool = tools_.find(tool_mode_)) {
        if (!tool->finish()) return false;
        dyn_input().dyn_hide();
        return true;
    }
    return false;
}


} // namespace pelmio
