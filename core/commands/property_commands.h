#pragma once
// Commands that change the properties of one entity or of the layer table.
#include <optional>
#include <string>

#include "core/command.h"

namespace pelmio {

/// Puts one entity on another layer.
class ChangeEntityLayerCommand : public Command {
public:
    ChangeEntityLayerCommand(EntityPtr entity, std::string new_layer);
    void execute() override;
    void undo() override;
    void visit_entity_refs(EntityRefVisitor& v) override { v.ref("entity", entity); }
    std::optional<std::vector<std::string_view>> touched_fields() const override {
        return std::vector<std::string_view>{"entity"};
    }
    LockLeaf lock_leaf() const override { return {true, true, {"entity"}}; }
    CreationLayers creation_layers() const override;

    EntityPtr entity;
    std::string new_layer;

private:
    std::string _old_layer;
};

} // namespace pelmio
