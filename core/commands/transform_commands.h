#pragma once
// Commands that move, rotate and transform one entity in world coordinates.
#include <optional>
#include <string>

#include "core/command.h"

namespace pelmio {

/// Moves one entity by (dx, dy).
class MoveEntityCommand : public Command {
public:
    MoveEntityCommand(dxf::Document* doc, EntityPtr entity, double dx, double dy);
    void execute() override;
    void undo() override;
    std::string description() const override;
    void visit_entity_refs(EntityRefVisitor& v) override { v.ref("entity", entity); }
    dxf::Document* command_doc() const override { return doc; }
    std::optional<std::vector<std::string_view>> touched_fields() const override {
        return std::vector<std::string_view>{"entity"};
    }
    LockLeaf lock_leaf() const override { return {true, true, {"entity"}}; }

    dxf::Document* doc;
    EntityPtr entity;
    double dx;
    double dy;
};

} // namespace pelmio
