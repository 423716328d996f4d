#pragma once
// Deleting a selection and the data clean-up, both as one step on very large
// drawings: the entities leave their layout in one pass and come back, the
// very objects under their own handles, in one pass at their old positions.
#include <optional>
#include <string>
#include <vector>

#include "core/history/batch_command.h"
#include "core/commands/recipe.h"
#include "dxf/document/blocks.h"

namespace pelmio {

/// Deletes a selection: one DeleteEntityCommand per entity (so that the
/// locked-layer gate can take members out), all taken out in one pass per
/// layout after every member was checked, and put back in one pass on undo.
class DeleteEntitiesCommand : public BatchCommand {
public:
    DeleteEntitiesCommand(dxf::Document* doc, const std::vector<EntityPtr>& entities,
                          std::optional<std::string> desc = std::nullopt);
    /// Raises, with nothing changed, when one member cannot delete its entity.
    void execute() override;
    /// Raises, with nothing changed, when an entity cannot come back.
    void undo() override;
    /// The only member's description without a given one, else the given one or "Delete".
    std::string description() const override;
    dxf::Document* command_doc() const override { return doc; }
    /// While every member is a delete, which keeps its entity.
    bool keeps_entity_refs() const override;

    dxf::Document* doc;
    bool _desc_given = false;
};

/// One replacement recipe of the clean-up.
struct ReplacementSpec {
    std::string method;
    RecipeArgs args;
    RecipeKeywords keywords;
};

/// The data clean-up: removes `_remove` from model space and adds the
/// replacements of `_specs` in one step. The removed entities are kept (not
/// destroyed) and return at their positions on undo.
class BulkEntitiesCommand : public Command {
public:
    BulkEntitiesCommand(dxf::Document* doc, std::vector<EntityPtr> remove, std::vector<ReplacementSpec> specs,
                        std::string desc = "データ整理");
    /// A recipe that fails takes back the partial replacements, puts the
    /// removed entities back and raises.
    void execute() override;
    void undo() override;
    std::string description() const override { return _desc; }
    void visit_entity_refs(EntityRefVisitor& v) override;
    dxf::Document* command_doc() const override { return doc; }
    LockLeaf lock_leaf() const override { return {true, false, {"_remove"}}; }
    CreationLayers creation_layers() const override;

    dxf::Document* doc;
    std::vector<EntityPtr> _remove;
    std::vector<ReplacementSpec> _specs;
    std::string _desc;
    /// The entities the last execute took out, with their places.
    dxf::TakenOut _originals;
    /// The replacements the last undo deleted, for the rebinding of the next execute.
    std::vector<EntityPtr> _added_before;
    /// Model-space size before the last execute took anything out.
    std::size_t _total = 0;
    /// The replacements of the last execute, in recipe order.
    std::vector<EntityPtr> added;
};

} // namespace pelmio
