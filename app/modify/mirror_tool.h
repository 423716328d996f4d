#pragma once
// The mirror tool: with a selection, the first and the second point of the
// axis, after which the selection is mirrored (moved, or copied keeping the
// source, as set) and emptied. Between the two points the ghost of the result
// follows the pointer.
#include "app/tools/tool.h"

namespace pelmio {

class MirrorTool final : public Tool {
public:
    using Tool::Tool;
    void press(dxf::Vec2 at) override;
    bool move(dxf::Vec2 at) override;
};

} // namespace pelmio
