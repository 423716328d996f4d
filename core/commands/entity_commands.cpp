#include "core/commands/entity_commands.h"

#include <map>

#include "core/base/log.h"
#include "core/base/user_error.h"
#include "core/entity_refs.h"
#include "dxf/document/entity_types.h"
#include "dxf/errors.h"

namespace pelmio {
namespace {

dxf::BlockLayout& msp(dxf::Document* doc) {
    if (!doc) throw dxf::DxfValueError("the command has no drawing");
    return doc->modelspace();
}

void shift_point(dxf::Entity& e, std::string_view name, double dx, double dy) {
    const dxf::AttrIndex index = e.schema().index_of(name);
    if (!index) return;
    const std::size_t i = *index;
    if (auto p = e.attribs().get_point(i)) {
        const bool has_z = e.attribs().point_has_z(i);
        e.attribs().set_point(i, {p->x + dx, p->y + dy, p->z}, has_z);
    }
}

} // namespace

std::string _type_ja(std::string_view dxftype) {
    static const std::map<std::string_view, std::string_view> names = {
        {"LINE", "線"},         {"CIRCLE", "円"},          {"ARC", "円弧"},           {"POINT", "点"},
        {"TEXT", "文字"},       {"MTEXT", "文字"},         {"LWPOLYLINE", "ポリライン"}, {"POLYLINE", "ポリライン"},
        {"INSERT", "ブロック"}, {"ELLIPSE", "楕円"},       {"SPLINE", "スプライン"},   {"HATCH", "ハッチング"},
        {"DIMENSION", "寸法"},  {"ACAD_TABLE", "表"},      {"IMAGE", "画像"}};
    auto it = names.find(dxftype);
    return it != names.end() ? std::string(it->second) : std::string(dxftype);
}

void _move_entity(const EntityPtr& e, double dx, double dy) {
    if (!e) return;
    try {
        for (std::string_view name : {"start", "end", "location", "center", "insert", "align_point", "text_midpoint",
                                      "defpoint", "defpoint2", "defpoint3", "defpoint4", "defpoint5"}) {
            shift_point(*e, name, dx, dy);
        }
        if (auto* lw = dynamic_cast<dxf::LWPolyline*>(e.get())) {
            std::vector<dxf::LwVertex> v = lw->vertices();
            for (dxf::LwVertex& p : v) {
                p.x += dx;
                p.y += dy;
            }
            lw->set_vertices(std::move(v));
        }
        for (const EntityPtr& sub : e->sub_entities()) _move_entity(sub, dx, dy);
    } catch (...) {
        // A move never fails after the fact; an entity it cannot shift stays.
        log_caught("commands", "an entity could not be shifted and stays where it was");
    }
}

// ------------------------------------------------------------ AddEntityDirect

AddEntityDirectCommand::AddEntityDirectCommand(dxf::Document* doc_, std::string method_name_, RecipeArgs args_,
                                               RecipeKeywords keywords_)
    : doc(doc_), method_name(std::move(method_name_)), args(std::move(args_)), keywords(std::move(keywords_)) {}

void AddEntityDirectCommand::execute() {
    dxf::BlockLayout& space = msp(doc);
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
        msp(doc).delete_entity(entity);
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
    dxf::BlockLayout& space = msp(doc);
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
    dxf::BlockLayout& space = msp(doc);
    const EntityPtr copy = _dxf_copy;
    space.add_entity(copy);
    if (_index && *_index < space.size() - 1) space.move_to(copy, *_index);
    entity = copy;
    _dxf_copy = nullptr;
}

// ----------------------------------------------------------------- MoveEntity

MoveEntityCommand::MoveEntityCommand(dxf::Document* doc_, EntityPtr entity_, double dx_, double dy_)
    : doc(doc_), entity(std::move(entity_)), dx(dx_), dy(dy_) {}

void MoveEntityCommand::execute() { _move_entity(entity, dx, dy); }
void MoveEntityCommand::undo() { _move_entity(entity, -dx, -dy); }
std::string MoveEntityCommand::description() const { return "Move " + (entity ? entity->dxftype() : std::string()); }

// ---------------------------------------------------------- ChangeEntityLayer

ChangeEntityLayerCommand::ChangeEntityLayerCommand(EntityPtr entity_, std::string new_layer_)
    : entity(std::move(entity_)), new_layer(std::move(new_layer_)) {}

void ChangeEntityLayerCommand::execute() {
    _old_layer = std::string(entity->layer());
    entity->set_layer(new_layer);
}

void ChangeEntityLayerCommand::undo() { entity->set_layer(_old_layer); }

CreationLayers ChangeEntityLayerCommand::creation_layers() const {
    return {entity ? entity->doc() : nullptr, {new_layer}};
}

// ----------------------------------------------------------------- CopyEntity

CopyEntityCommand::CopyEntityCommand(dxf::Document* doc_, EntityPtr original_, double dx_, double dy_)
    : doc(doc_), original(std::move(original_)), dx(dx_), dy(dy_) {}

void CopyEntityCommand::execute() {
    EntityPtr copy = original->copy_entity();
    msp(doc).add_entity(copy);
    copied = copy;
    _move_entity(copied, dx, dy);
}

void CopyEntityCommand::undo() {
    if (!copied) return;
    try {
        msp(doc).delete_entity(copied);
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
    msp(doc).add_entity(copy);
    copied = copy;
}

CreationLayers AddEntityCopyCommand::creation_layers() const {
    if (!layer.empty()) return {doc, {layer}};
    return {doc, {original ? std::string(original->layer()) : std::string("0")}};
}

} // namespace pelmio
