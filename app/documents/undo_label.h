#pragma once
// The name of an undone or redone operation as the status bar shows it.
#include <QString>

#include "core/history/command.h"

namespace pelmio {

/// The Japanese name of `cmd` for the undo and redo messages; "操作" on any error.
QString undo_label(const CommandPtr& cmd);

} // namespace pelmio
