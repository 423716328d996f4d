/*
 * Runs a list of commands forward or backward as one step. After each finished member an inverse
 * action is handed to an EditTransaction, so leaving the function before commit takes the finished
 * part back. The plain batch maps execute and undo straight onto these two runs. The two derived
 * classes here change only execute: one skips its first run, the other adds a metadata step once
 * the members are done.
 */
#include "core/history/batch_command.h"
#include "core/history/edit_transaction.h"
#include "core/history/clipboard_metadata.h"

namespace pelmio {

BatchCommand::BatchCommand(std::shared_ptr<CommandList> commands_, std::string desc)
    : commands(commands_ ? std::move(commands_) : std::make_shared<CommandList>()), _desc(std::move(desc)) {}

BatchCommand::BatchCommand(CommandList commands_, std::string desc)
    : commands(std::make_shared<CommandList>(std::move(commands_))), _desc(std::move(desc)) {}

void BatchCommand::run_forward() {
    // A copy, so that a member that changes the list cannot upset the run.
    const CommandList members = *commands;
    // Should a member fail, those done before it are undone.
    EditTransaction edit("history");
    for (const CommandPtr& c : members) {
        c->execute();
        Command* done = c.get();
        // Registered only after execute has returned, so a member that raises must take back its
        // own partial work. With members A, B, C and C raising, B and then A are undone. The raw
        // pointer stays valid because `members` is declared before `edit` and so outlives it.
        edit.on_rollback("a batch member", [done] { done->undo(); });
    }
    edit.commit();
}

void BatchCommand::run_backward() {
    const CommandList members = *commands;
    // Should a member's undo fail, those undone before it are done again.
    EditTransaction edit("history");
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        (*it)->undo();
        Command* undone = it->get();
        edit.on_rollback("a batch member's undo", [undone] { undone->execute(); });
    }
    edit.commit();
}

void BatchCommand::execute() { run_forward(); }
void BatchCommand::undo() { run_backward(); }

void AppliedBatchCommand::execute() {
    if (_already_applied) {
        // Cleared here so that the redo after an undo really runs the members.
        _already_applied = false;
        return;
    }
    run_forward();
}

PasteMetadataBatchCommand::PasteMetadataBatchCommand(std::shared_ptr<CommandList> commands_, std::string desc,
                                                     const dxf::Document* source_)
    : BatchCommand(std::move(commands_), std::move(desc)), source(source_) {}

PasteMetadataBatchCommand::PasteMetadataBatchCommand(CommandList commands_, std::string desc,
                                                     const dxf::Document* source_)
    : BatchCommand(std::move(commands_), std::move(desc)), source(source_) {}

void PasteMetadataBatchCommand::execute() {
    run_forward();
    // run_forward has already committed its own transaction, so a failure of the metadata step
    // needs this second one to take the members back.
    EditTransaction edit("history");
    edit.on_rollback("a paste whose metadata failed", [this] { run_backward(); });
    // The first member alone decides the target drawing; an empty batch passes null.
    dxf::Document* target = commands->empty() ? nullptr : commands->front()->command_doc();
    missing_references = clipboard_metadata().paste_metadata(*commands, source, target);
    edit.commit();
}

} // namespace pelmio
