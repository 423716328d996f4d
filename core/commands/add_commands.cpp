#include "core/commands/add_commands.h"

#include "core/base/log.h"
#include "dxf/errors.h"

namespace pelmio {
// ------------------------------------------------------------ AddEntityDirect

AddEntityDirectCommand::AddEntityDirectCommand(dxf::Document* doc_, std::string method_name_, RecipeArgs args_,
                                               RecipeKeywords keywords_)
    : doc(doc_), method_name(std::move(method_name_)), args(std::move(args_)), keywords(std::move(keywords_)) {}

void AddEntityDirectCommand::execute() {
    dxf::BlockLayout& space = modelspace_of(doc);
    const std::size_t before = space.size();
    try {
        entity = run_recipe(space, method_name, args, keywords);
    } catch (...) {
        // Remove whatever the factory left behind.
        if (entity) {
            try {
                space.delete_entity(entity);
            } catch (...) {
                log_caught("commands", "the entity of a failed add could not be removed");
            }
        } else if (space.size() > before) {
            try {
                space.delete_entity(space.space().entities().back());
            } catch (...) {
                log_caught("commands", "what a failed add left behind could not be removed");
            }
        }
        entity = nullptr;
        throw;
    }
}

void AddEntityDirectCommand::undo() {
    if (!entity) return;
    try {
        modelspace_of(doc).delete_entity(entity);
    } catch (...) {
        log_caught("commands", "the added entity could not be taken out on undo");
    }
    _removed = entity;
    entity = nullptr;
}

void AddEntityDirectCommand::visit_entity_refs(EntityRefVisitor& v) {
    v.ref("entity", entity);
    v.ref("_removed", _removed);
}

CreationLayers AddEntityDirectCommand::creation_layers() const {
    auto it = keywords.dxfattribs.find("layer");
    std::string layer = "0";
    if (it != keywords.dxfattribs.end()) {
        if (const std::string* s = std::get_if<std::string>(&it->second)) layer = *s;
    }
    return {doc, {layer}};
}

} // namespace pelmio
