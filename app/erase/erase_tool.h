#pragma once
// The erase tool: each click (left or right, raw in the canvas's erase-pick
// mode) removes the one entity under it at once as its own undo step. Held
// keys and groups play no part, so a Ctrl+click never adds to a selection and
// never takes group mates.
#include "app/tools/tool.h"

namespace pelmio {

class EraseTool final : public Tool {
public:
    using Tool::Tool;
    void press(dxf::Vec2 at) override;
    void cancel() override { erased_ = 0; }
    /// How many entities this entry of the tool has removed.
    int erased() const { return erased_; }

private:
    int erased_ = 0;
};

/// Adds the erase tool to `tools`, seeing the application through `host`.
void add_erase_tools(ToolRegistry& tools, ToolHost& host);

} // namespace pelmio
