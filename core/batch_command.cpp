/*
 * Runs a list of commands as one step: forward in list order, backward in reverse. A run that
 * fails midway reverses the members it had finished, newest first, and then passes the failure on.
 * The derived batches reuse these two runs and change what surrounds them: one lets its first
 * execute pass without running the members, the other copies clipboard metadata once the members
 * have run and runs them back if that fails.
 */
#include "core/batch_command.h"
#include "core/base/log.h"
#include "core/services/clipboard_metadata.h"

#include <exception>

namespace pelmio {

// A null list becomes an empty one, because both runs dereference `commands` unchecked. A list
// that is given stays shared with the caller.
BatchCommand::BatchCommand(std::shared_ptr<CommandList> commands_, std::string desc)
    : commands(commands_ ? std::move(commands_) : std::make_shared<CommandList>()), _desc(std::move(desc)) {}

BatchCommand::BatchCommand(CommandList commands_, std::string desc)
    : commands(std::make_shared<CommandList>(std::move(commands_))), _desc(std::move(desc)) {}

void BatchCommand::run_forward() {
    // A copy, so that a member that changes the list cannot upset the run.
    const CommandList members = *commands;
    // Raw pointers are enough here: `members` owns the commands until the run ends.
    std::vector<Command*> done;
    done.reserve(members.size());
    for (const CommandPtr& c : members) {
        try {
            c->execute();
        } catch (...) {
            // If C of A, B, C throws, B is undone and then A. C is not in `done`, so a member has
            // to clean up after its own failed execute. An undo that throws is logged and the
            // remaining ones still run.
            for (auto it = done.rbegin(); it != done.rend(); ++it) {
                try {
                    (*it)->undo();
                } catch (...) {
                    log_caught("history", "a member of a failed batch could not be undone");
                }
            }
            throw;
        }
        done.push_back(c.get());
    }
}

void BatchCommand::run_backward() {
    const CommandList members = *commands;
    std::vector<Command*> done;
    done.reserve(members.size());
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        try {
            (*it)->undo();
        } catch (...) {
            // `done` holds the members in the order they were undone, so walking it in reverse
            // restores list order: with C and B undone and A failing, B is executed again before
            // C.
            for (auto d = done.rbegin(); d != done.rend(); ++d) {
                try {
                    (*d)->execute();
                } catch (...) {
                    log_caught("history", "a member of a failed batch undo could not be redone");
                }
            }
            throw;
        }
        done.push_back(it->get());
    }
}

void BatchCommand::execute() { run_forward(); }
void BatchCommand::undo() { run_backward(); }

void AppliedBatchCommand::execute() {
    // The flag stands for changes that are in the drawing before the first execute. It is used up
    // here, so a redo after an undo does run the members.
    if (_already_applied) {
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
    try {
        // The first member's document serves as the target for the whole batch; an empty batch
        // passes null.
        dxf::Document* target = commands->empty() ? nullptr : commands->front()->command_doc();
        missing_references = clipboard_metadata().paste_metadata(*commands, source, target);
    } catch (...) {
        // All members succeeded by now, so run_forward no longer compensates for anything and the
        // batch has to be run back here. A failure of that is logged, so that the metadata error
        // is the one passed on.
        try {
            run_backward();
        } catch (...) {
            log_caught("history", "a paste whose metadata failed could not be undone");
        }
        throw;
    }
}

} // namespace pelmio
