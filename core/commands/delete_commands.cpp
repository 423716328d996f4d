#include "core/commands/delete_commands.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "core/base/type_names.h"
#include "core/base/user_error.h"
#include "core/commands/entity_commands.h"
#include "core/history/edit_transaction.h"
#include "core/history/entity_refs.h"
#include "core/services/draw_order.h"
#include "core/edit/transforms.h"
#include "dxf/document/document.h"
#include "dxf/errors.h"
#include "dxf/model/handle_table.h"

namespace pelmio {

namespace {

/// Raises what put_back would refuse, before anything is changed.
void check_can_put_back(const dxf::BlockLayout& layout, const dxf::TakenOut& taken) {
    if (!taken.places.empty() && taken.owner != layout.record_handle())
        throw dxf::DxfValueError("the entities were taken out of another block record");
    for (const dxf::SpaceSlot& slot : taken.places) {
        if (!slot.entity->is_alive()) throw dxf::DxfValueError("a destroyed entity cannot be put back");
    }
}

/// The members as deletes; empty when one of them is another kind of command
/// (then the batch runs them one by one).
std::vector<DeleteEntityCommand*> deletes_of(const CommandList& members) {
    std::vector<DeleteEntityCommand*> out;
    out.reserve(members.size());
    for (const CommandPtr& m : members) {
        auto* del = dynamic_cast<DeleteEntityCommand*>(m.get());
        if (!del) return {};
        out.push_back(del);
    }
    return out;
}

/// The members that hold their entity taken out, gathered per layout, in the
/// order the layouts first occur.
std::vector<std::pair<dxf::BlockLayoutPtr, dxf::TakenOut>> taken_per_layout(
    const std::vector<DeleteEntityCommand*>& members) {
    std::vector<std::pair<dxf::BlockLayoutPtr, dxf::TakenOut>> out;
    for (DeleteEntityCommand* m : members) {
        if (!m->is_taken_out()) continue;
        auto it = std::find_if(out.begin(), out.end(), [&](const auto& p) { return p.first == m->taken_from(); });
        if (it == out.end()) {
            out.push_back({m->taken_from(), dxf::TakenOut{m->taken_owner(), {}}});
            it = std::prev(out.end());
        }
        it->second.places.push_back(m->taken_slot());
    }
    return out;
}

/// Puts every taken-out entity of the members back, one pass per layout.
/// Checks first what put_back would refuse, so that nothing changes on error.
void put_back_members(const std::vector<DeleteEntityCommand*>& members) {
    const auto per_layout = taken_per_layout(members);
    for (const auto& [layout, taken] : per_layout) check_can_put_back(*layout, taken);
    for (const auto& [layout, taken] : per_layout) put_back_in_place(*layout, taken);
    for (DeleteEntityCommand* m : members) {
        if (m->is_taken_out()) m->put_back_by_batch();
    }
}

} // namespace

// ------------------------------------------------------------ DeleteEntities

DeleteEntitiesCommand::DeleteEntitiesCommand(dxf::Document* doc_, const std::vector<EntityPtr>& entities,
                                             std::optional<std::string> desc)
    : BatchCommand(CommandList{}, desc.value_or("Delete")), doc(doc_), _desc_given(desc.has_value()) {
    // The members live in one block that each of them keeps alive: a
    // selection of a hundred thousand entities would otherwise cost as many
    // allocations, more than taking the entities out.
    auto block = std::make_shared<std::vector<std::optional<DeleteEntityCommand>>>(entities.size());
    commands->reserve(entities.size());
    for (std::size_t i = 0; i < entities.size(); ++i) {
        DeleteEntityCommand& member = (*block)[i].emplace(doc_, entities[i]);
        member._batch_restores_storage = true;
        commands->push_back(CommandPtr(block, &member));
    }
}

std::string DeleteEntitiesCommand::description() const {
    if (!_desc_given && commands->size() == 1) return commands->front()->description();
    return _desc;
}

bool DeleteEntitiesCommand::keeps_entity_refs() const {
    return std::all_of(commands->begin(), commands->end(), [](const CommandPtr& m) {
        return m && dynamic_cast<const DeleteEntityCommand*>(m.get()) && m->keeps_entity_refs();
    });
}

void DeleteEntitiesCommand::execute() {
    const std::vector<DeleteEntityCommand*> members = deletes_of(*commands);
    if (members.size() != commands->size()) {
        BatchCommand::execute();
        return;
    }
    // Every member is checked before anything leaves the drawing; an entity
    // named twice fails as its second delete would.
    std::vector<std::pair<dxf::BlockLayoutPtr, std::vector<EntityPtr>>> victims;
    // By the entity's address, in one flat table: a node per member costs
    // an allocation each on a large selection.
    const auto key = [](const EntityPtr& e) { return static_cast<dxf::Handle>(reinterpret_cast<std::uintptr_t>(e.get())); };
    dxf::HandleTable<DeleteEntityCommand*> member_of(members.size());
    for (DeleteEntityCommand* m : members) {
        dxf::BlockLayoutPtr layout = m->layout_to_delete_from();
        if (member_of.contains(key(m->entity)))
            throw UserError(type_name(m->entity->dxftype()) + "は、もう図面にありません");
        member_of.set(key(m->entity), m);
        auto it = std::find_if(victims.begin(), victims.end(), [&](const auto& v) { return v.first == layout; });
        if (it == victims.end()) {
            victims.push_back({layout, {}});
            it = std::prev(victims.end());
            // a selection mostly lies in one layout: room for all in the first
            if (victims.size() == 1) it->second.reserve(members.size());
        }
        it->second.push_back(m->entity);
    }
    EditTransaction edit("commands");
    edit.on_rollback("the entities of a failed delete", [&] { put_back_members(members); });
    for (auto& [layout, entities] : victims) {
        const dxf::TakenOut taken = layout->take_out(entities);
        for (const dxf::SpaceSlot& slot : taken.places) {
            DeleteEntityCommand* const* member = member_of.find(key(slot.entity));
            if (!member) throw std::logic_error("an entity taken out belongs to no member");
            (*member)->taken_out_by_batch(layout, taken.owner, slot);
        }
    }
    edit.commit();
}

void DeleteEntitiesCommand::undo() {
    const std::vector<DeleteEntityCommand*> members = deletes_of(*commands);
    if (members.size() != commands->size()) {
        BatchCommand::undo();
        return;
    }
    put_back_members(members);
}

// ---------------------------------------------------------------------- Bulk

BulkEntitiesCommand::BulkEntitiesCommand(dxf::Document* doc_, std::vector<EntityPtr> remove,
                                         std::vector<ReplacementSpec> specs, std::string desc)
    : doc(doc_), _remove(std::move(remove)), _specs(std::move(specs)), _desc(std::move(desc)) {}

void BulkEntitiesCommand::visit_entity_refs(EntityRefVisitor& v) {
    v.refs("_remove", _remove);
    v.refs("added", added);
    v.refs("_added_before", _added_before);
}

CreationLayers BulkEntitiesCommand::creation_layers() const {
    CreationLayers out{doc, {}};
    for (const ReplacementSpec& spec : _specs) out.names.push_back(recipe_layer(spec.keywords));
    return out;
}

void BulkEntitiesCommand::execute() {
    dxf::BlockLayout& space = modelspace_of(doc);
    _total = space.size();
    std::vector<EntityPtr> victims;
    victims.reserve(_remove.size());
    for (const EntityPtr& e : _remove) {
        if (e && still_in_drawing(e)) victims.push_back(e);
    }
    _originals = space.take_out(victims);
    added.clear();
    {
        EditTransaction edit("commands");
        edit.on_rollback("the partial work of a replacement", [&] {
            space.delete_many(added);
            added.clear();
            put_back_in_place(space, _originals);
            _originals = {};
        });
        added.reserve(_specs.size());
        for (const ReplacementSpec& spec : _specs)
            added.push_back(run_recipe(space, spec.method, spec.args, spec.keywords));
        edit.commit();
    }
    // A redo made the replacements anew: commands that held the previous ones
    // follow them, position by position, where both are of one kind.
    if (_added_before.size() == added.size()) {
        for (std::size_t i = 0; i < added.size(); ++i) {
            if (_added_before[i] && added[i] && _added_before[i]->type_id() == added[i]->type_id())
                note_entity_replaced(_added_before[i], added[i]);
        }
    }
    _added_before.clear();
}

void BulkEntitiesCommand::undo() {
    dxf::BlockLayout& space = modelspace_of(doc);
    // Checked before the replacements go, so that a refusal changes nothing.
    check_can_put_back(space, _originals);
    std::vector<EntityPtr> live;
    live.reserve(added.size());
    for (const EntityPtr& e : added) {
        if (e && e->is_alive()) live.push_back(e);
    }
    space.delete_many(live);
    _added_before = std::move(added);
    added.clear();
    // An entity added behind the command's back upsets every recorded
    // position: the originals then follow at the end, in their old order.
    if (space.size() + _originals.places.size() != _total) {
        for (std::size_t i = 0; i < _originals.places.size(); ++i) _originals.places[i].index = _total + space.size() + i;
    }
    put_back_in_place(space, _originals);
    _originals = {};
}

} // namespace pelmio
