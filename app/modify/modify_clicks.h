#pragma once
// The offset's both-sides switch with its menu check.
#include <optional>

class QAction;

namespace pelmio {

class ToolRegistry;

/// Sets the offset tool's both-sides switch among `tools` (flips it without
/// a value), keeping the menu's `check` (when there is one) in step.
void set_offset_both(ToolRegistry& tools, QAction* check, std::optional<bool> on);

} // namespace pelmio
