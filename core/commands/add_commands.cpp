#include "core/commands/add_commands.h"

#include "core/base/log.h"
#include "core/text_start.h"
#include "dxf/errors.h"

namespace pelmio {
// ------------------------------------------------------------ AddEntityDirect

AddEntityDirectCommand::AddEntityDirectCommand(dxf::Document* doc_, std::string method_name_, RecipeArgs args_,
                                               RecipeKeywords keywords_)
    : doc(doc_), method_name(std::move(method_name_)), args(std::move(args_)), keywords(std::move(keywords_)) {}

void AddEntityDirectCommand::execute() {
    dxf::BlockLayout& space = modelspace_of(doc);
    if (font_edit) font_edit->apply(*doc);
    try {
        entity = run_recipe(space, method_name, args, keywords);
        if (font_edit && entity->dxftype() == "TEXT") _sync_text_start(entity);
    } catch (...) {
        if (entity) {
            try {
                space.delete_entity(entity);
            } catch (...) {
                log_caught("commands", "the entity of a failed add could not be removed");
            }
        }
        entity = nullptr;
        if (font_edit) {
            try {
                font_edit->revert(*doc);
            } catch (...) {
                log_caught("commands", "the font edit of a failed add could not be reverted");
            }
        }
        throw;
    }
}

void AddEntityDirectCommand::undo() {
    if (entity) {
        try {
            modelspace_of(doc).delete_entity(entity);
        } catch (...) {
            log_caught("commands", "the added entity could not be taken out on undo");
        }
        _removed = entity;
        entity = nullptr;
    }
    if (font_edit) font_edit->revert(*doc);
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
