/*
 * Finds out which entities were replaced by new objects while commands ran, and points the
 * commands at the new ones. _snapshot_entities records the entity fields beforehand,
 * _replacements_since compares them with the fields afterwards, and _rebind_entities writes the
 * resulting pairs into the command trees. note_entity_replaced collects pairs reported directly in
 * one shared list.
 */
#include "core/entity_refs.h"

namespace pelmio {

ReplacementPairs& REPLACED_NOTES() {
    static ReplacementPairs notes;
    return notes;
}

void note_entity_replaced(const EntityPtr& old_entity, const EntityPtr& new_entity) {
    if (!old_entity || !new_entity || old_entity == new_entity) return;
    REPLACED_NOTES().push_back({old_entity, new_entity});
}

// An entity without a document or with handle 0 skips the handle lookup, so only being alive and
// not detached counts for it. Another object filed under the same handle makes the answer false.
bool _in_drawing(const EntityPtr& e) {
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

bool _is_dxf_entity(const dxf::ObjectPtr& value) { return value != nullptr; }

// The old entity must be dead: a field that merely moved from one living entity to another is not
// a replacement.
bool _same_entity_kind(const EntityPtr& old_entity, const EntityPtr& new_entity) {
    if (!old_entity || !new_entity) return false;
    return !old_entity->is_alive() && new_entity->is_alive() && old_entity->dxftype() == new_entity->dxftype();
}

std::vector<Command*> _iter_commands(Command& root) {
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

// The entries hold plain command pointers, so the snapshot is usable only while those commands
// exist.
EntitySnapshot _snapshot_entities(Command& root) {
    EntitySnapshot snap;
    for (Command* c : _iter_commands(root)) {
        snap.push_back({c, entity_field(*c, "entity"), entity_field(*c, "copied"), entity_field(*c, "_removed")});
    }
    return snap;
}

ReplacementPairs _replacements_since(const EntitySnapshot& snapshot) {
    ReplacementPairs pairs;
    for (const SnapshotEntry& entry : snapshot) {
        for (std::string_view field : _REBIND_SCAN_ATTRS) {
            // Any field name other than "entity" reads the old value from `copied`, so a further
            // name in _REBIND_SCAN_ATTRS would need its own snapshot member.
            const EntityPtr& old_e = field == "entity" ? entry.entity : entry.copied;
            const EntityPtr now = entity_field(*entry.command, field);
            if (old_e && now && old_e != now && _same_entity_kind(old_e, now)) {
                pairs.push_back({old_e, now});
            } else if (!old_e && now && entry.removed && _same_entity_kind(entry.removed, now)) {
                // The field was empty at the snapshot and is filled now, as after a redo; the
                // entity it replaces is then the one remembered in `_removed`.
                pairs.push_back({entry.removed, now});
            }
        }
    }
    return pairs;
}

std::size_t _rebind_entities(const std::vector<Command*>& roots, const ReplacementPairs& pairs) {
    // Keyed by object address; when two pairs name the same old entity, the later one wins.
    std::unordered_map<const dxf::Entity*, EntityPtr> mapping;
    for (const ReplacementPair& p : pairs) {
        if (p.old_entity) mapping[p.old_entity.get()] = p.new_entity;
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
                // Counts rewritten slots, so one entity referenced from three places adds 3.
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
