#include "core/commands/add_commands.h"
#include "core/commands/entity_commands.h"
#include "core/commands/property_commands.h"
#include "core/commands/transform_commands.h"
#include "core/transforms.h"

#include "core/base/log.h"
#include "core/base/user_error.h"
#include "core/entity_refs.h"
#include "core/transforms.h"
#include "dxf/document/entity_types.h"
#include "dxf/errors.h"

namespace pelmio {
// --------------------------------------------------------------- DeleteEntity

DeleteEntityCommand::DeleteEntityCommand(dxf::Document* doc_, EntityPtr entity_)
    : doc(doc_), entity(std::move(entity_)) {}

std::string DeleteEntityCommand::description() const {
    return "Delete " + (entity ? entity->dxftype() : (_dxf_copy ? _dxf_copy->dxftype() : std::string()));
}

void DeleteEntityCommand::visit_entity_refs(EntityRefVisitor& v) {
    v.ref("entity", entity);
    v.ref("_dxf_copy", _dxf_copy);
}

void DeleteEntityCommand::execute() {
    _detached = false;
    if (!entity || !entity->is_alive())
        throw UserError(_type_ja(entity ? entity->dxftype() : std::string()) + "は、もう図面にありません");
    try {
        _dxf_copy = entity->copy_entity();
    } catch (const dxf::DxfTypeError&) {
        _dxf_copy = nullptr;
        detach();
        return;
    }
    dxf::BlockLayout& space = modelspace_of(doc);
    _index.reset();
    if (!_batch_restores_storage) {
        const std::ptrdiff_t at = space.index_of(entity);
        if (at >= 0) _index = static_cast<std::size_t>(at);
    }
    try {
        space.delete_entity(entity);
    } catch (...) {
        log_caught("commands", "the entity could not be taken out of its space");
    }
}

void DeleteEntityCommand::detach() {
    dxf::BlockLayoutPtr layout;
    try {
        if (doc && entity->owner_value() != 0) layout = doc->blocks().by_record_handle(entity->owner_value());
    } catch (...) {
        // the model space below takes it
        log_caught("commands", "the space of the entity could not be found");
    }
    if (!layout && doc) layout = doc->layouts().modelspace()->block();
    const std::ptrdiff_t at = layout ? layout->index_of(entity) : -1;
    if (at < 0) throw UserError(_type_ja(entity->dxftype()) + "が図面の中にありません");
    _detach_owner = entity->owner_value();
    layout->unlink(entity);
    entity->set_owner(0);
    DETACHED().add(entity);
    _detach_layout = layout;
    _index = static_cast<std::size_t>(at);
    _detached = true;
}

void DeleteEntityCommand::undo() {
    if (_detached) {
        _detach_layout->relink(entity, _index);
        DETACHED().remove(entity.get());
        if (_detach_owner != 0) entity->set_owner(_detach_owner);
        _detached = false;
        // The very entity came back: no reference changes, but its groups take it back.
        REPLACED_NOTES().push_back({entity, entity});
        return;
    }
    if (!_dxf_copy) return;
    dxf::BlockLayout& space = modelspace_of(doc);
    const EntityPtr copy = _dxf_copy;
    space.add_entity(copy);
    if (_index && *_index < space.size() - 1) space.move_to(copy, *_index);
    entity = copy;
    _dxf_copy = nullptr;
}

// ----------------------------------------------------------------- CopyEntity

CopyEntityCommand::CopyEntityCommand(dxf::Document* doc_, EntityPtr original_, double dx_, double dy_)
    : doc(doc_), original(std::move(original_)), dx(dx_), dy(dy_) {}

void CopyEntityCommand::execute() {
    EntityPtr copy = original->copy_entity();
    modelspace_of(doc).add_entity(copy);
    copied = copy;
    _move_entity(copied, dx, dy);
}

void CopyEntityCommand::undo() {
    if (!copied) return;
    try {
        modelspace_of(doc).delete_entity(copied);
    } catch (...) {
        log_caught("commands", "the copy could not be taken out on undo");
    }
    _removed = copied;
    copied = nullptr;
}

void CopyEntityCommand::visit_entity_refs(EntityRefVisitor& v) {
    v.ref("original", original);
    v.ref("copied", copied);
    v.ref("_removed", _removed);
}

AddEntityCopyCommand::AddEntityCopyCommand(dxf::Document* doc_, EntityPtr original_, std::string layer_)
    : CopyEntityCommand(doc_, std::move(original_), 0.0, 0.0), layer(std::move(layer_)) {}

void AddEntityCopyCommand::execute() {
    EntityPtr copy = original->copy_entity();
    if (!layer.empty()) copy->set_layer(layer);
    modelspace_of(doc).add_entity(copy);
    copied = copy;
}

CreationLayers AddEntityCopyCommand::creation_layers() const {
    if (!layer.empty()) return {doc, {layer}};
    return {doc, {original ? std::string(original->layer()) : std::string("0")}};
}

} // namespace pelmio
