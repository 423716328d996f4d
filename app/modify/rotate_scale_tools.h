#pragma once
// The rotate and scale tools: with a selection, the click is the base point
// of a rotation by the angle, or of a resize by the factor, that their dialog
// asks. A rotation keeps the selection; a resize empties it.
#include <vector>

#include "app/tools/tool.h"
#include "core/history/command.h"

namespace pelmio {

class RotateTool final : public Tool {
public:
    using Tool::Tool;
    void press(dxf::Vec2 at) override;
};

class ScaleTool final : public Tool {
public:
    using Tool::Tool;
    void press(dxf::Vec2 at) override;
};

/// One rotation of every entity about `base` by `angle` degrees, as the batch "Rotate".
CommandPtr rotation_batch(const std::vector<dxf::EntityPtr>& entities, dxf::Vec2 base, double angle);

} // namespace pelmio
