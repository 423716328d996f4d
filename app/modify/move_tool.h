#pragma once
// The move and copy tools: a base point, then a destination that moves the
// selection, or any number of destinations that each copy it. Every click
// that changes the drawing is one batch, so one undo takes it back.
#include <vector>

#include "app/tools/tool.h"
#include "core/history/command.h"

namespace pelmio {

class MoveTool final : public Tool {
public:
    using Tool::Tool;
    void press(dxf::Vec2 at) override;
    bool move(dxf::Vec2 at) override;
    void cancel() override { retargeted_ = false; }

    /// The canvas's drag code switched the move to another entity at a press;
    /// the click that press ends in is used up. A drop clears it.
    void set_retargeted(bool on) { retargeted_ = on; }
    bool retargeted() const { return retargeted_; }

private:
    bool retargeted_ = false;
};

class CopyTool final : public Tool {
public:
    using Tool::Tool;
    void press(dxf::Vec2 at) override;
    bool move(dxf::Vec2 at) override;
    void cancel() override { batches_.clear(); }

    /// Copies made from the current base point that are still on the undo stack.
    int done_count();

private:
    /// The copy batches made from the current base point.
    std::vector<CommandPtr> batches_;
};

} // namespace pelmio
