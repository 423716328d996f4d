#pragma once
// The commands that add one new entity to model space from a construction
// recipe. The new entity is kept in `entity`; undo moves it to `_removed`, and
// the next execute makes a new object that the history rebinds references to.
#include <memory>
#include <optional>
#include <string>

#include "core/command.h"
#include "core/commands/recipe.h"
#include "core/services/text_service.h"

namespace pelmio {

/// Adds one entity to model space from a construction recipe.
class AddEntityDirectCommand : public Command {
public:
    AddEntityDirectCommand(dxf::Document* doc, std::string method_name, RecipeArgs args, RecipeKeywords keywords);
    /// Applies `font_edit`, calls the factory and re-measures the start of a
    /// new TEXT; a failure removes what it half made, reverts the font edit
    /// and passes on.
    void execute() override;
    /// Deletes `entity` from model space, keeps it in `_removed` and reverts `font_edit`.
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
    /// A text-style edit made with the new entity (set by the caller), or null.
    std::shared_ptr<StyleEdit> font_edit;
    EntityPtr entity;
    EntityPtr _removed;
};

} // namespace pelmio
