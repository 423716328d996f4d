#pragma once
// What a paste puts into its target before the one undo step: the recipes made
// fit for an R12 target, the layers, table rows and block definitions the
// pasted entities need (these stay after an undo, so that redo finds them),
// and one command per recipe for the paste batch.
#include <memory>
#include <string>
#include <vector>

#include "core/history/batch_command.h"
#include "modules/io/clipboard/clipboard_state.h"

namespace pelmio::clipboard {

struct PastePlan {
    /// One command per pasted recipe, in order.
    CommandList commands;
    /// Block references left out because their block cannot be provided.
    int no_block = 0;
    /// What an R12 target could not take; empty otherwise.
    std::string r12_note;
    /// A member that changes nothing and holds the drawings the batch refers
    /// to (the source its extended data is mapped from, R12 scratch
    /// drawings), so that a redo after the source tab closed and the
    /// clipboard was replaced finds them.
    CommandPtr keeper;

    /// The members of the paste batch: the commands, then the keeper.
    CommandList batch_members() const;
};

/// Prepares `target` and builds the paste commands of the recipes. A copy pasted
/// into another drawing gets the fix-up of its references; every paste
/// command keeps alive the drawings its stored copy refers to.
PastePlan plan_paste(ClipboardState& state, const std::shared_ptr<dxf::Document>& target,
                     const std::vector<EntitySpec>& specs);

/// The entity a paste command added (its copy or its new entity), or null.
dxf::EntityPtr pasted_entity(const CommandPtr& command);

} // namespace pelmio::clipboard
