#pragma once
// Batches: a list of commands run as one undo step, all or nothing in both
// directions. The batch keeps the caller's very member list, so that the
// locked-layer gate can take members out in place and the caller sees what ran.
#include <memory>
#include <string>
#include <vector>

#include "core/history/command.h"

namespace pelmio {

using CommandList = std::vector<CommandPtr>;

class BatchCommand : public Command {
public:
    /// Shares `commands` with the caller.
    explicit BatchCommand(std::shared_ptr<CommandList> commands, std::string desc = "Batch");
    /// Takes its own member list.
    explicit BatchCommand(CommandList commands = {}, std::string desc = "Batch");

    /// Executes the members in order; when one raises, undoes the finished ones
    /// in reverse (ignoring their errors) and passes the error on.
    void execute() override;
    /// Undoes the members in reverse; when one raises, executes the undone ones
    /// again in forward order (ignoring their errors) and passes the error on.
    void undo() override;
    std::string description() const override { return _desc; }
    void visit_entity_refs(EntityRefVisitor& v) override { v.commands("commands", *commands); }
    /// A batch's touched list is built from its members (see command_touched_entities).
    std::optional<std::vector<std::string_view>> touched_fields() const override { return std::nullopt; }

    CommandList& members() { return *commands; }
    const CommandList& members() const { return *commands; }

    std::shared_ptr<CommandList> commands;
    std::string _desc;

protected:
    void run_forward();
    void run_backward();
};

/// The same behaviour under the name the modify tools use.
class AtomicBatchCommand : public BatchCommand {
public:
    using BatchCommand::BatchCommand;
};

/// Wraps commands that have already run one by one; its first execute only
/// records that, later ones (redo) run the members as a batch. The lock gate
/// lets it pass: each member was checked by its caller.
class AppliedBatchCommand : public BatchCommand {
public:
    using BatchCommand::BatchCommand;
    void execute() override;
    bool _already_applied = true;
};

/// The paste of clipboard entities: a batch that, after every run (redo
/// included), maps the pasted extended data onto the new entities.
class PasteMetadataBatchCommand : public BatchCommand {
public:
    PasteMetadataBatchCommand(std::shared_ptr<CommandList> commands, std::string desc = "Batch",
                              const dxf::Document* source = nullptr);
    PasteMetadataBatchCommand(CommandList commands, std::string desc = "Batch", const dxf::Document* source = nullptr);
    /// Runs the batch, then the metadata; when that raises, undoes the batch
    /// and passes the error on.
    void execute() override;

    /// The drawing the pasted entities came from (null when it is gone).
    const dxf::Document* source;
    /// References of the last run that could not be mapped.
    int missing_references = 0;
};

} // namespace pelmio
