/*
 * Writes one of the two prepared draw-order states of the plan to model space, without working out
 * an order itself.
 */
#include "core/commands/draw_order_command.h"

namespace pelmio {

DrawOrderCommand::DrawOrderCommand(dxf::Document* doc_, DrawOrderPlan plan_) : doc(doc_), plan(std::move(plan_)) {}

void DrawOrderCommand::execute() { apply_state(modelspace_of(doc), plan.after); }

void DrawOrderCommand::undo() { apply_state(modelspace_of(doc), plan.before); }

std::string DrawOrderCommand::description() const {
    // A key missing from the table gives an empty label.
    auto it = WHERE_LABEL.find(plan.where);
    const std::string label = it == WHERE_LABEL.end() ? std::string() : it->second;
    return "表示順序 (" + label + "へ・" + std::to_string(plan.moved.size()) + " 個)";
}

} // namespace pelmio
