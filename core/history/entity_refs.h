#pragma once
// Keeping entity references valid across the history. Several operations
// replace an entity by a new object instead of bringing the old one back
// (undoing a delete adds a copy, redoing an add creates a new entity); after
// every run the history finds those replacements and rewrites every reference
// to the old entity, in every command of both stacks, to the new one.
#include <unordered_map>
#include <vector>

#include "core/history/command.h"
#include "core/history/groups_sync.h"

namespace pelmio {

/// A command reports during its run that it rebuilt `old_entity` as
/// `new_entity`; ignored when either is null or both are the same object.
void note_entity_replaced(const EntityPtr& old_entity, const EntityPtr& new_entity);
/// The notes of the running operation, in the order they were made. A delete
/// that re-attaches its very entity appends (e, e) here directly: it changes no
/// reference but tells the group step that the entity has come back.
ReplacementPairs& REPLACED_NOTES();

/// Whether the reference still stands for an entity of the drawing: alive,
/// filed under its handle in its drawing (a delete takes it out of there) and
/// not held detached for undo. The owner is not consulted.
bool still_in_drawing(const EntityPtr& e);
/// Both are DXF objects, old is no longer alive, new is alive, same DXF type.
bool same_entity_kind(const EntityPtr& old_entity, const EntityPtr& new_entity);

/// The command tree in pre-order: the command, then commands held in its
/// fields and member lists, followed down to command level 7 (a command at
/// level 7 is listed but not searched).
std::vector<Command*> iter_commands(Command& root);

struct SnapshotEntry {
    Command* command = nullptr;
    EntityPtr entity;
    EntityPtr copied;
    EntityPtr removed;
};
struct EntitySnapshot {
    Command* root = nullptr;
    std::vector<SnapshotEntry> rows;
    /// The row of each command by its pre-order place in one walk of the tree
    /// (NO_ROW for a command holding none of the fields); empty when the rows
    /// were read command by command.
    std::vector<std::size_t> row_of_index;
    static constexpr std::size_t NO_ROW = static_cast<std::size_t>(-1);
};

/// Taken before a run: `entity`, `copied` and `_removed` of the commands of the
/// tree, the root first; commands holding none of them may be left out.
EntitySnapshot snapshot_entities(Command& root);
/// Compared after the run: the pairs whose references must be rebound.
ReplacementPairs replacements_since(const EntitySnapshot& snapshot);

/// Rewrites every reference to an old entity in the roots (and everything they
/// hold, down to level 7) to its new entity; the later pair wins for one old
/// entity. `_removed` fields keep the entity the last undo took out. Returns
/// the number of references replaced.
std::size_t rebind_entities(const std::vector<Command*>& roots, const ReplacementPairs& pairs);

} // namespace pelmio
