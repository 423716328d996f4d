/*
 * Moves commands between an undo and a redo stack and carries out the work around each run.
 * Execute, undo and redo all go through run, which notes the entity references beforehand, runs
 * the command, then rebinds replaced entities in both stacks and syncs the groups. Stacks are
 * pushed only after run returns, so a command that raised is never recorded as applied. The last
 * functions work out which entities a command touched, descending into batches.
 */
#include "core/history/command_history.h"

#include <algorithm>
#include <exception>
#include <typeinfo>

#include "core/base/log.h"
#include "core/history/batch_command.h"
#include "core/history/edit_transaction.h"
#include "core/history/entity_refs.h"
#include "core/history/lock_gate.h"
#include "core/history/looks_only.h"

namespace pelmio {

// A depth below 1 becomes 1, so the newest command can be undone.
CommandHistory::CommandHistory(int max_depth) : _max(max_depth < 1 ? 1 : max_depth) {}

const CommandPtr& CommandHistory::top() const noexcept {
    // A static null pointer gives the empty case something to return by reference.
    static const CommandPtr none;
    return _undo_stack.empty() ? none : _undo_stack.back();
}

namespace {

/// Whether running `cmd` can point none of its references at another
/// entity: a batch can when every member can.
bool keeps_refs(Command& cmd) {
    if (cmd.keeps_entity_refs()) return true;
    const auto* batch = dynamic_cast<BatchCommand*>(&cmd);
    if (!batch) return false;
    // Recurses through nested batches. A null member counts as unable to promise anything, so the
    // snapshot is taken; an empty batch passes and needs none.
    return std::all_of(batch->members().begin(), batch->members().end(),
                       [](const CommandPtr& m) { return m && keeps_refs(*m); });
}

} // namespace

void CommandHistory::run(Command& cmd, Op op) {
    if (before_change) before_change();
    // Leftover notes would otherwise be taken for replacements made by this run.
    REPLACED_NOTES().clear();
    EntitySnapshot snapshot;
    try {
        // A batch delete of a large selection, or a batch of property changes
        // over 100,000 entities, holds a reference per member: noting them
        // all is needless when none of them can change.
        if (!keeps_refs(cmd)) snapshot = snapshot_entities(cmd);
    } catch (const std::exception&) {
        // The command still runs; replacements noted in REPLACED_NOTES during the run are followed
        // up all the same.
        log_caught("history", "the entities before the command could not be noted");
    }
    const auto after = [&] {
        ReplacementPairs pairs = replacements_since(snapshot);
        ReplacementPairs& notes = REPLACED_NOTES();
        pairs.insert(pairs.end(), notes.begin(), notes.end());
        notes.clear();
        if (!pairs.empty()) {
            std::vector<Command*> roots;
            roots.reserve(_undo_stack.size() + _redo_stack.size() + 1);
            for (const CommandPtr& c : _undo_stack) roots.push_back(c.get());
            for (const CommandPtr& c : _redo_stack) roots.push_back(c.get());
            // The running command is on neither stack at this point: execute has not pushed it
            // yet, and undo and redo have already popped it. Without this line its own references
            // would miss the rebinding.
            roots.push_back(&cmd);
            rebind_entities(roots, pairs);
        }
        sync_groups_after(*this, cmd, pairs);
    };
    {
        // A failed command is still followed up, and leaves no notes behind.
        EditTransaction failed("history");
        // Rollback actions run in reverse order, so the follow-up registered next reads the notes
        // before this one clears them.
        failed.on_rollback("the notes of a failed command", [] { REPLACED_NOTES().clear(); });
        failed.on_rollback("the follow-up of a failed command", after);
        if (op == Op::Execute) cmd.execute();
        else cmd.undo();
        failed.commit();
    }
    // Called outside the transaction, so an error raised in here does not set off the follow-up a
    // second time.
    after();
}

void CommandHistory::execute(const CommandPtr& cmd) {
    if (!cmd) return;
    const std::optional<LockVerdict> verdict = lock_gate(*cmd);
    if (verdict && lock_notice) lock_notice(verdict->count, verdict->layers, verdict->refused);
    if (verdict && verdict->refused) {
        // The empty batch only gives take_pending something to hand out; the refused command is
        // neither run nor stored.
        _pending = std::make_shared<BatchCommand>(CommandList{}, "ロックしたレイヤ");
        return;
    }
    run(*cmd, Op::Execute);
    _undo_stack.push_back(cmd);
    // Each push adds one command, so dropping one is enough: at a depth of 100, the 101st push
    // removes the oldest.
    if (static_cast<int>(_undo_stack.size()) > _max) _undo_stack.erase(_undo_stack.begin());
    // The undone commands were made for a drawing state that this new command has just replaced.
    _redo_stack.clear();
    _pending = cmd;
}

CommandPtr CommandHistory::undo() {
    if (_undo_stack.empty()) return nullptr;
    CommandPtr cmd = _undo_stack.back();
    // Popped before the run, so a command whose undo raises ends up on neither stack; `cmd` keeps
    // it alive meanwhile.
    _undo_stack.pop_back();
    {
        EditTransaction failed("history");
        if (on_diverged) failed.on_rollback("the handler of a failed undo", on_diverged);
        run(*cmd, Op::Undo);
        failed.commit();
    }
    _redo_stack.push_back(cmd);
    _pending = cmd;
    return cmd;
}

CommandPtr CommandHistory::redo() {
    if (_redo_stack.empty()) return nullptr;
    CommandPtr cmd = _redo_stack.back();
    _redo_stack.pop_back();
    {
        // After a failed redo the rest of the redo stack no longer fits the drawing.
        EditTransaction failed("history");
        // The failed command itself was popped above, so it leaves the history together with the
        // rest.
        failed.on_rollback("the redo stack of a failed redo", [this] { _redo_stack.clear(); });
        run(*cmd, Op::Execute);
        failed.commit();
    }
    _undo_stack.push_back(cmd);
    if (static_cast<int>(_undo_stack.size()) > _max) _undo_stack.erase(_undo_stack.begin());
    _pending = cmd;
    return cmd;
}

CommandPtr CommandHistory::take_pending() {
    CommandPtr out;
    // The swap leaves the member null, so a second call returns null until another command runs.
    out.swap(_pending);
    return out;
}

void CommandHistory::clear() {
    _undo_stack.clear();
    _redo_stack.clear();
    _pending.reset();
}

void sync_groups_after(CommandHistory& history, Command& cmd, const ReplacementPairs& pairs) {
    GroupSync* sync = group_sync_if_installed();
    if (!sync) return;
    dxf::Document* doc = history.doc_getter ? history.doc_getter() : nullptr;
    // The root comes first in the walk: a batch of a hundred thousand members
    // that names its drawing itself is not walked.
    if (!doc) doc = cmd.command_doc();
    if (!doc) {
        for (Command* c : iter_commands(cmd)) {
            // The first command in the tree that names a drawing decides; when none does, the
            // groups are left alone.
            if ((doc = c->command_doc())) break;
        }
    }
    if (!doc) return;
    try {
        // The command has already changed the drawing by now. Letting an error out would keep
        // execute, undo and redo from pushing it, so the failure is only recorded.
        sync->after_command(*doc, pairs);
    } catch (const std::exception& e) {
        history.group_sync_error = short_type_name(typeid(e)) + ": " + e.what();
        log_line("groups", std::string("グループの仲間を図形に合わせられませんでした: ") + e.what());
    }
}

namespace {

std::optional<std::vector<EntityPtr>> touched_entities(const CommandPtr& cmd, bool reshaped_only) {
    if (!cmd) return std::nullopt;
    // An empty list means that nothing was touched, whereas nullopt means unknown.
    if (cmd->touches_no_entities() || (reshaped_only && dynamic_cast<const LooksOnlyChange*>(cmd.get())))
        return std::vector<EntityPtr>{};
    if (auto* batch = dynamic_cast<BatchCommand*>(cmd.get())) {
        std::vector<EntityPtr> out;
        for (const CommandPtr& m : batch->members()) {
            auto part = touched_entities(m, reshaped_only);
            // One unknown member makes the whole batch unknown: members with 2 and 3 entities give
            // 5, duplicates included, but a third without an answer gives nullopt and not those 5.
            if (!part) return std::nullopt;
            out.insert(out.end(), part->begin(), part->end());
        }
        return out;
    }
    const auto fields = cmd->touched_fields();
    if (!fields) return std::nullopt;
    return entities_of_fields(*cmd, *fields);
}

} // namespace

std::optional<std::vector<EntityPtr>> command_touched_entities(const CommandPtr& cmd) {
    return touched_entities(cmd, false);
}

std::optional<std::vector<EntityPtr>> command_reshaped_entities(const CommandPtr& cmd) {
    // Differs from the function above only in counting a LooksOnlyChange, also inside a batch, as
    // touching nothing.
    return touched_entities(cmd, true);
}

} // namespace pelmio
