#pragma once
// The two layer pick tools. LAYER_OFF_PICK hides the layer of each clicked
// entity (counting them while it stays entered); LAYER_CURRENT_PICK makes the
// layer of the clicked entity the draw target and goes back to SELECT.
#include "app/tools/tool.h"

namespace pelmio {

class LayerPickTool final : public Tool {
public:
    LayerPickTool(ToolHost& host, ToolMode mode) : Tool(host), mode_(mode) {}
    void press(dxf::Vec2 at) override;
    void cancel() override { hidden_ = 0; }
    /// How many layers this entry of the layer-off tool has hidden.
    int hidden() const { return hidden_; }

private:
    void make_current(const dxf::EntityPtr& picked);
    void hide(const dxf::EntityPtr& picked);

    ToolMode mode_;
    int hidden_ = 0;
};

/// Adds the two layer pick tools to `tools`, each seeing the application through `host`.
void add_layer_pick_tools(ToolRegistry& tools, ToolHost& host);

} // namespace pelmio
