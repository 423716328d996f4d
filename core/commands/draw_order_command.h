#pragma once
// Bringing a selection to the front or the back as one undoable step.
#include <string>

#include "core/history/command.h"
#include "core/services/draw_order.h"

namespace pelmio {

/// Applies a draw-order plan of model space; undo applies the state before.
/// No field names an entity: the gate lets it pass and the window redraws fully.
class DrawOrderCommand : public Command {
public:
    DrawOrderCommand(dxf::Document* doc, DrawOrderPlan plan);
    void execute() override;
    void undo() override;
    /// "表示順序 (最前面へ・3 個)".
    std::string description() const override;
    dxf::Document* command_doc() const override { return doc; }

    dxf::Document* doc;
    DrawOrderPlan plan;
};

} // namespace pelmio
