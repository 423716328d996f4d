#pragma once
// Deleting and copying single entities. Each holds live entity objects of its
// drawing in the reference fields the history, the gate and the refresh read.
#include <optional>
#include <string>

#include "core/command.h"

namespace pelmio {

/// Deletes one entity. Undo adds the kept copy back at the old storage
/// position (a new object: the history rebinds older commands to it); an
/// entity the library cannot copy is taken out of its layout without being
/// destroyed and put back itself.
class DeleteEntityCommand : public Command {
public:
    DeleteEntityCommand(dxf::Document* doc, EntityPtr entity);
    void execute() override;
    void undo() override;
    std::string description() const override;
    void visit_entity_refs(EntityRefVisitor& v) override;
    dxf::Document* command_doc() const override { return doc; }
    std::optional<std::vector<std::string_view>> touched_fields() const override {
        return std::vector<std::string_view>{"entity", "_dxf_copy"};
    }
    LockLeaf lock_leaf() const override { return {true, true, {"entity"}}; }

    dxf::Document* doc;
    EntityPtr entity;
    EntityPtr _dxf_copy;
    /// Set by a batch that restores the storage positions of all its members.
    bool _batch_restores_storage = false;

private:
    void detach();

    std::optional<std::size_t> _index;
    bool _detached = false;
    dxf::BlockLayoutPtr _detach_layout;
    dxf::Handle _detach_owner = 0;
};

/// Adds a copy of `original` to model space, shifted by (dx, dy). Every
/// execute makes a new copy; undo deletes it and keeps it in `_removed`.
class CopyEntityCommand : public Command {
public:
    CopyEntityCommand(dxf::Document* doc, EntityPtr original, double dx, double dy);
    void execute() override;
    void undo() override;
    std::string description() const override { return "Copy"; }
    void visit_entity_refs(EntityRefVisitor& v) override;
    dxf::Document* command_doc() const override { return doc; }
    std::optional<std::vector<std::string_view>> touched_fields() const override {
        return std::vector<std::string_view>{"copied", "_removed"};
    }
    LockLeaf lock_leaf() const override { return {true, true, {"original"}}; }

    dxf::Document* doc;
    EntityPtr original;
    double dx;
    double dy;
    EntityPtr copied;
    EntityPtr _removed;
};

/// A copy without a shift; a creation on its `layer` (or the original's).
class AddEntityCopyCommand : public CopyEntityCommand {
public:
    AddEntityCopyCommand(dxf::Document* doc, EntityPtr original, std::string layer = {});
    void execute() override;
    std::string description() const override { return "Add"; }
    LockLeaf lock_leaf() const override { return {}; }
    CreationLayers creation_layers() const override;

    std::string layer;
};

} // namespace pelmio
