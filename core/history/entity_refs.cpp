#include "core/history/entity_refs.h"

#include <cstdint>
#include <unordered_map>

namespace pelmio {

ReplacementPairs& REPLACED_NOTES() {
    static ReplacementPairs notes;
    return notes;
}

void note_entity_replaced(const EntityPtr& old_entity, const EntityPtr& new_entity) {
    if (!old_entity || !new_entity || old_entity == new_entity) return;
    REPLACED_NOTES().push_back({old_entity, new_entity});
}

bool still_in_drawing(const EntityPtr& e) {
    if (!e) return false;
    if (!e->is_alive()) return false;
    // A delete takes its entity out of the handle table without destroying
    // it, so a stored entity is one that its handle still finds.
    if (const dxf::Document* doc = e->doc(); doc && e->handle_value() != 0) {
        const dxf::ObjectPtr* filed = doc->entitydb().objects().lookup(e->handle_value());
        if (!filed || filed->get() != e.get()) return false;
    }
    const DetachedSet& detached = DETACHED();
    if (!detached.empty() && detached.contains(e.get())) return false;
    return true;
}

bool same_entity_kind(const EntityPtr& old_entity, const EntityPtr& new_entity) {
    if (!old_entity || !new_entity) return false;
    return !old_entity->is_alive() && new_entity->is_alive() && old_entity->dxftype() == new_entity->dxftype();
}

std::vector<Command*> iter_commands(Command& root) {
    std::vector<Command*> out;
    EntityRefVisitor v(
        nullptr,
        [&](Command& c, int) {
            out.push_back(&c);
            return true;
        },
        /*commands_only=*/true);
    v.walk(root);
    return out;
}

namespace {

bool is_scanned(std::string_view path, bool& entity, bool& copied, bool& removed) {
    entity = path == "entity";
    copied = !entity && path == "copied";
    removed = !entity && !copied && path == "_removed";
    return entity || copied || removed;
}

void add_pair_if_rebound(ReplacementPairs& pairs, const EntityPtr& before, const EntityPtr& removed,
                         const EntityPtr& now) {
    if (before && now && before != now && same_entity_kind(before, now)) {
        pairs.push_back({before, now});
    } else if (!before && now && removed && same_entity_kind(removed, now)) {
        pairs.push_back({removed, now});
    }
}

/// The snapshot read command by command, for a tree nested deeper than one walk enters.
EntitySnapshot snapshot_per_command(Command& root) {
    EntitySnapshot snap;
    snap.root = &root;
    for (Command* c : iter_commands(root)) {
        snap.rows.push_back(
            {c, entity_field(*c, "entity"), entity_field(*c, "copied"), entity_field(*c, "_removed")});
    }
    return snap;
}

ReplacementPairs replacements_per_command(const EntitySnapshot& snapshot) {
    ReplacementPairs pairs;
    for (const SnapshotEntry& entry : snapshot.rows) {
        add_pair_if_rebound(pairs, entry.entity, entry.removed, entity_field(*entry.command, "entity"));
        add_pair_if_rebound(pairs, entry.copied, entry.removed, entity_field(*entry.command, "copied"));
    }
    return pairs;
}

} // namespace

// A large batch has a member per entity, and a walk per member and field cost
// more than the command itself: both the snapshot and the comparison after the
// run read the whole tree in one walk, and fall back to reading command by
// command only when the tree is nested deeper than one walk enters.
EntitySnapshot snapshot_entities(Command& root) {
    EntitySnapshot snap;
    snap.root = &root;
    EntityRefVisitor v(
        [&](std::string_view path, EntityPtr& slot) {
            bool entity = false, copied = false, removed = false;
            if (!slot || !is_scanned(path, entity, copied, removed)) return;
            const std::size_t index = v.current_index();
            if (index >= snap.row_of_index.size()) snap.row_of_index.resize(index + 1, EntitySnapshot::NO_ROW);
            std::size_t& row = snap.row_of_index[index];
            if (row == EntitySnapshot::NO_ROW) {
                row = snap.rows.size();
                snap.rows.push_back({v.current_command(), nullptr, nullptr, nullptr});
            }
            SnapshotEntry& entry = snap.rows[row];
            EntityPtr& target = entity ? entry.entity : copied ? entry.copied : entry.removed;
            if (!target) target = slot;
        },
        nullptr);
    v.walk(root);
    if (v.pruned()) return snapshot_per_command(root);
    return snap;
}

ReplacementPairs replacements_since(const EntitySnapshot& snapshot) {
    if (!snapshot.root) return {};
    if (snapshot.row_of_index.empty()) return replacements_per_command(snapshot);
    ReplacementPairs pairs;
    // The first reference of each field per command counts, as when reading it alone.
    std::vector<std::uint8_t> seen(snapshot.rows.size(), 0);
    std::unordered_map<const Command*, std::size_t> row_of_command;
    const auto row_of = [&](std::size_t index, const Command* c) -> std::size_t {
        if (index < snapshot.row_of_index.size()) {
            const std::size_t row = snapshot.row_of_index[index];
            if (row != EntitySnapshot::NO_ROW && snapshot.rows[row].command == c) return row;
        }
        // The tree changed shape during the run: find the command's row by identity.
        if (row_of_command.empty()) {
            for (std::size_t i = 0; i < snapshot.rows.size(); ++i) row_of_command.emplace(snapshot.rows[i].command, i);
        }
        auto it = row_of_command.find(c);
        return it == row_of_command.end() ? EntitySnapshot::NO_ROW : it->second;
    };
    EntityRefVisitor v(
        [&](std::string_view path, EntityPtr& slot) {
            bool entity = false, copied = false, removed = false;
            if (!slot || !is_scanned(path, entity, copied, removed) || removed) return;
            const std::size_t row = row_of(v.current_index(), v.current_command());
            if (row == EntitySnapshot::NO_ROW) return;
            const std::uint8_t bit = entity ? 1 : 2;
            if (seen[row] & bit) return;
            seen[row] |= bit;
            const SnapshotEntry& before = snapshot.rows[row];
            add_pair_if_rebound(pairs, entity ? before.entity : before.copied, before.removed, slot);
        },
        nullptr);
    v.walk(*snapshot.root);
    if (v.pruned()) return replacements_per_command(snapshot);
    return pairs;
}

std::size_t rebind_entities(const std::vector<Command*>& roots, const ReplacementPairs& pairs) {
    std::unordered_map<const dxf::Entity*, EntityPtr> mapping;
    for (const ReplacementPair& p : pairs) {
        // A pair of one entity with itself (a delete's undo putting the very
        // object back) changes no reference; it is news for the groups only.
        if (p.old_entity && p.old_entity != p.new_entity) mapping[p.old_entity.get()] = p.new_entity;
    }
    if (mapping.empty()) return 0;
    std::size_t replaced = 0;
    // One visitor for all roots: shared structures are entered once.
    EntityRefVisitor v(
        [&](std::string_view path, EntityPtr& slot) {
            // `_removed` records what an undo took out; the refresh still needs
            // that object to drop its items after the redo that replaced it.
            if (!slot || path == "_removed") return;
            auto it = mapping.find(slot.get());
            if (it != mapping.end() && it->second != slot) {
                slot = it->second;
                ++replaced;
            }
        },
        nullptr);
    for (Command* root : roots) {
        if (root) v.walk(*root);
    }
    return replaced;
}

} // namespace pelmio
