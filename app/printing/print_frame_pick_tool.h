#pragma once
// PRINT_FRAME_PICK: the print frame follows the pointer and a click leaves
// its chosen reference point there; leaving the tool any other way puts the
// frame back where the pick started.
#include "app/tools/tool.h"

namespace pelmio {

class PrintingController;

class PrintFramePickTool final : public Tool {
public:
    PrintFramePickTool(ToolHost& host, PrintingController& printing) : Tool(host), _printing(printing) {}
    /// A second request during a pick keeps the position from before the first.
    void start() override {}
    void press(dxf::Vec2 at) override;
    bool move(dxf::Vec2 at) override;
    void cancel() override;

private:
    PrintingController& _printing;
};

} // namespace pelmio
