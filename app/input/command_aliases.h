#pragma once
// The aliases of the command bar as one table: each row names its aliases
// and either the tool they enter or the operation of the command table they
// run.
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

#include "app/command_table/command_id.h"
#include "app/tools/tool_mode.h"

namespace pelmio {

/// One row of the alias table: blank-separated upper-case aliases and
/// either a tool (`command` none) or an operation of the command table.
struct AliasRow {
    const char* aliases;
    std::optional<ToolMode> tool;
    CommandId command = CommandId::none;
};

/// Every alias of the command bar: 102 that enter tools, 138 that run actions.
extern const std::vector<AliasRow> COMMAND_ALIASES;

/// What an alias does: enter `tool`, or run `command`.
struct AliasTarget {
    std::optional<ToolMode> tool;
    CommandId command = CommandId::none;
};

/// The alias table keyed by the upper-case alias, built from the command table.
std::map<QString, AliasTarget> make_alias_map();

/// All alias keys in sorted order, for the completer.
QStringList alias_keys();

} // namespace pelmio
