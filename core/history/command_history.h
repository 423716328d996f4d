#pragma once
// The undo history of one document: the applied commands for undo, the undone
// ones for redo, at most 100 deep. Every run passes the locked-layer gate
// (execute only), rebinds entity references across both stacks when the run
// replaced entities, brings the groups in line, and leaves the command for the
// window's refresh to take once.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/history/command.h"
#include "core/history/groups_sync.h"

namespace pelmio {

class CommandHistory {
public:
    using DocGetter = std::function<dxf::Document*()>;
    using LockNotice = std::function<void(int count, const std::vector<std::string>& layers, bool refused)>;

    explicit CommandHistory(int max_depth = 100);

    /// Runs the command through the gate; a refused command leaves both stacks
    /// unchanged and makes an empty batch "ロックしたレイヤ" the pending command.
    /// Raises what the command raised (then nothing is pushed).
    void execute(const CommandPtr& cmd);
    /// The undone command, or null when there is nothing to undo. On failure the
    /// command leaves the history, on_diverged is called and the error passes on.
    CommandPtr undo();
    /// The redone command, or null. The gate is not asked again. On failure the
    /// whole redo stack is cleared and the error passes on.
    CommandPtr redo();
    /// The command last executed, undone or redone, handed out once.
    CommandPtr take_pending();
    bool can_undo() const noexcept { return !_undo_stack.empty(); }
    bool can_redo() const noexcept { return !_redo_stack.empty(); }
    /// The newest applied command, or null.
    const CommandPtr& top() const noexcept;
    void clear();

    const std::vector<CommandPtr>& undo_stack() const noexcept { return _undo_stack; }
    const std::vector<CommandPtr>& redo_stack() const noexcept { return _redo_stack; }
    int max_depth() const noexcept { return _max; }

    /// Names the drawing this history edits (set by the document context).
    DocGetter doc_getter;
    /// The last failure of the group sync, shown once by the window.
    std::string group_sync_error;
    /// Receives every verdict of the gate (the window binds its notice).
    LockNotice lock_notice;
    /// Called when an undo failed.
    std::function<void()> on_diverged;
    /// Called before every run changes the drawing (execute, undo, redo):
    /// the window stops there the work that still reads the drawing on
    /// another thread.
    std::function<void()> before_change;

private:
    enum class Op { Execute, Undo };
    void run(Command& cmd, Op op);

    std::vector<CommandPtr> _undo_stack;
    std::vector<CommandPtr> _redo_stack;
    int _max;
    CommandPtr _pending;
};

/// The group step after every run: the drawing named by the history (else the
/// first `doc` of the command tree) gets the run's pairs; a failure is kept in
/// group_sync_error and logged, never raised.
void sync_groups_after(CommandHistory& history, Command& cmd, const ReplacementPairs& pairs);

/// The model-space entities the command added, removed or changed in its last
/// run; nothing when that cannot be told cheaply (then redraw everything).
std::optional<std::vector<EntityPtr>> command_touched_entities(const CommandPtr& cmd);

} // namespace pelmio
