#pragma once
// Commands that change how entities look and never their shape or place.
#include <optional>
#include <vector>

#include "core/history/command.h"

namespace pelmio {

/// Borne by a command that changes only how its entities look (layer,
/// colour, linetype, lineweight and the like): the spatial index and the
/// snap candidates, which hold geometry alone, need not follow it.
class LooksOnlyChange {
public:
    virtual ~LooksOnlyChange() = default;
};

/// The model-space entities whose shape or place the command may have
/// changed in its last run: its touched entities (command_touched_entities)
/// less those of the members that change looks only; nothing when unknown.
std::optional<std::vector<EntityPtr>> command_reshaped_entities(const CommandPtr& cmd);

} // namespace pelmio
