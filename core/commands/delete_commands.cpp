#include "core/commands/delete_commands.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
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
#include "dxf/util/prefetch.h"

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

/// Asks ahead for what checking a member reads: its entity, and the place of
/// the entity's handle in the handle table, which needs the entity first.
void prefetch_for_check(const std::vector<DeleteEntityCommand*>& members, std::size_t k) {
    if (k + 2 * dxf::PREFETCH_AHEAD < members.size()) {
        if (const dxf::Entity* e = members[k + 2 * dxf::PREFETCH_AHEAD]->entity.get()) dxf::prefetch_object(e);
    }
    if (k + dxf::PREFETCH_AHEAD < members.size()) {
        const dxf::Entity* e = members[k + dxf::PREFETCH_AHEAD]->entity.get();
        if (e && e->doc()) e->doc()->entitydb().objects().prefetch(e->handle_value());
    }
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
    // named twice fails as its second delete would. Each layout's members are
    // kept with their entities' positions: the places take_out returns come
    // in storage order, so sorted by position the members line up with them
    // one for one, and a byte per stored entity finds a repeat without a
    // table keyed by entity.
    struct LayoutVictims {
        dxf::BlockLayoutPtr layout;
        std::vector<EntityPtr> entities;
        std::vector<std::pair<std::size_t, DeleteEntityCommand*>> members;
        std::vector<char> named;
    };
    std::vector<LayoutVictims> victims;
    for (std::size_t k = 0; k < members.size(); ++k) {
        prefetch_for_check(members, k);
        DeleteEntityCommand* m = members[k];
        dxf::BlockLayoutPtr layout = m->layout_to_delete_from();
        auto it = std::find_if(victims.begin(), victims.end(), [&](const auto& v) { return v.layout == layout; });
        if (it == victims.end()) {
            victims.push_back({layout, {}, {}, std::vector<char>(layout->size(), 0)});
            it = std::prev(victims.end());
            // a selection mostly lies in one layout: room for all in the first
            if (victims.size() == 1) {
                it->entities.reserve(members.size());
                it->members.reserve(members.size());
            }
        }
        const auto at = static_cast<std::size_t>(layout->index_of(m->entity));
        if (it->named[at]) throw UserError(type_name(m->entity->dxftype()) + "は、もう図面にありません");
        it->named[at] = 1;
        it->entities.push_back(m->entity);
        it->members.push_back({at, m});
    }
    EditTransaction edit("commands");
    edit.on_rollback("the entities of a failed delete", [&] { put_back_members(members); });
    for (LayoutVictims& v : victims) {
        v.named = {};
        const auto by_position = [](const auto& a, const auto& b) { return a.first < b.first; };
        if (!std::is_sorted(v.members.begin(), v.members.end(), by_position))
            std::sort(v.members.begin(), v.members.end(), by_position);
        dxf::TakenOut taken = v.layout->take_out(v.entities);
        const bool lined_up = std::equal(taken.places.begin(), taken.places.end(), v.members.begin(), v.members.end(),
                                         [](const dxf::SpaceSlot& slot, const auto& member) {
                                             return slot.index == member.first && slot.entity == member.second->entity;
                                         });
        if (!lined_up) {
            // No member holds them yet: the rollback would not bring them back.
            put_back_in_place(*v.layout, taken);
            throw std::logic_error("the entities taken out are not those of the members");
        }
        // Handed over, not copied: a copy counts each entity's owners up now
        // and down again when `taken` goes, two more misses per entity.
        for (std::size_t i = 0; i < taken.places.size(); ++i)
            v.members[i].second->taken_out_by_batch(v.layout, taken.owner, std::move(taken.places[i]));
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
