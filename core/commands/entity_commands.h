#pragma once
// The single-entity commands the history works with: add from a recipe,
// delete, move, change layer and copy. Each holds live entity objects of its
// drawing in the reference fields the history, the gate and the refresh read.
#include <optional>
#include <string>

#include "core/command.h"
#include "core/commands/recipe.h"

namespace pelmio {

/// Adds one entity to model space from a construction recipe.
class AddEntityDirectCommand : public Command {
public:
    AddEntityDirectCommand(dxf::Document* doc, std::string method_name, RecipeArgs args, RecipeKeywords keywords);
    /// Calls the factory; a failure removes what it half made and passes on.
    void execute() override;
    /// Deletes `entity` from model space and keeps it in `_removed`.
    void undo() override;
    std::string description() const override { return method_name; }
    void visit_entity_refs(EntityRefVisitor& v) override;
    dxf::Document* command_doc() const override { return doc; }
    std::optional<std::vector<std::string_view>> touched_fields() const override {
        return std::vector<std::string_view>{"entity", "_removed"};
    }
    CreationLayers creation_layers() const override;

    dxf::Document* doc;
    std::string method_name;
    RecipeArgs args;
    RecipeKeywords keywords;
    EntityPtr entity;
    EntityPtr _removed;
};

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

/// The Japanese name of an entity type for messages ("線" for a LINE).
std::string _type_ja(std::string_view dxftype);
/// Shifts an entity in the drawing plane; never raises.
void _move_entity(const EntityPtr& e, double dx, double dy);

} // namespace pelmio
