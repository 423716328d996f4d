#include "app/printing/print_frame_pick_tool.h"

#include "app/printing/printing_controller.h"

namespace pelmio {

void PrintFramePickTool::press(dxf::Vec2 at) { _printing.place_print_frame(at.x, at.y, true); }

bool PrintFramePickTool::move(dxf::Vec2 at) {
    // the frame is painted in the canvas's foreground: no preview item
    _printing.place_print_frame(at.x, at.y, false);
    return false;
}

void PrintFramePickTool::cancel() { _printing.cancel_print_frame_pick(); }

} // namespace pelmio
