#pragma once
// One command of a selection edit through the active history: the lock
// notice attached, an error caught as a value (the history has already taken
// back what the command did), and whether it became the newest step.
#include <QString>

#include "core/history/command.h"

namespace pelmio {

class DocumentAccess;
class SceneAccess;

struct StepOutcome {
    /// The command ran and is the newest step (false when the lock gate refused it).
    bool ran = false;
    /// The error's message when the command failed; empty otherwise.
    QString error;
    bool failed() const { return !error.isEmpty(); }
};

/// Runs `cmd`; with `refresh` the canvas follows at once.
StepOutcome run_selection_step(DocumentAccess& documents, SceneAccess& scene, const CommandPtr& cmd,
                               bool refresh = true);

} // namespace pelmio
