#pragma once
// The aliases of the command bar as one table: each row names its aliases
// and either the tool they enter or the window handler they run. The window
// resolves handler names to its own operations when it builds the bar.
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

#include "app/tools/tool_mode.h"

namespace pelmio {

/// One row of the alias table: blank-separated upper-case aliases and
/// either a tool (`handler` null) or the name of a window handler.
struct AliasRow {
    const char* aliases;
    std::optional<ToolMode> tool;
    const char* handler = nullptr;
};

/// Every alias of the command bar: 102 that enter tools, 138 that run actions.
extern const std::vector<AliasRow> COMMAND_ALIASES;

/// What an alias does: enter `tool`, or run the handler named `handler`.
struct AliasTarget {
    std::optional<ToolMode> tool;
    QString handler;
};

/// The alias table keyed by the upper-case alias (`_make_command_map`).
std::map<QString, AliasTarget> make_alias_map();

/// All alias keys in sorted order, for the completer.
QStringList alias_keys();

} // namespace pelmio
