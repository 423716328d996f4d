#pragma once
// The one table of what the window's entries run. The window and its feature
// controllers register a typed callable per operation when they are built;
// menus, toolbars, the canvas menu, keys and command-bar aliases read it. An
// operation nobody registered is not built: its entries stay disabled and say
// why in their tooltip, and its alias answers with the same reason.
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "app/command_table/command_id.h"

class QMenu;

namespace pelmio {

class CommandTable {
public:
    /// Runs the operation as it stands.
    using Run = std::function<void()>;
    /// Sets a switch to the new check state of its entry; nothing flips it
    /// (a typed command or a key has no state to pass).
    using Toggle = std::function<void(std::optional<bool>)>;
    /// Takes the key of the chosen entry of an exclusive group ("" for the
    /// automatic choice).
    using Choose = std::function<void(const QString&)>;
    /// Adds its own entries to the menu it is given.
    using Fill = std::function<void(QMenu*)>;
    /// Answers a yes-or-no question about the window.
    using Query = std::function<bool()>;

    void add_run(CommandId id, Run run);
    void add_toggle(CommandId id, Toggle toggle);
    void add_choice(CommandId id, Choose choose);
    void add_fill(CommandId id, Fill fill);
    void add_query(CommandId id, Query query);

    /// Whether something is registered for `id`.
    bool built(CommandId id) const;

    /// A call without an argument (a switch flips); empty while `id` is not
    /// built or needs an argument.
    Run call(CommandId id) const;
    /// The effect of a checkable entry: a switch gets the new state, a plain
    /// operation runs as it stands; empty while not built.
    std::function<void(bool)> check_effect(CommandId id) const;
    /// The fill of a submenu: with the menu, or as it stands; empty while not built.
    Fill fill(CommandId id) const;
    /// The exclusive-choice operation; empty while not built.
    Choose choice(CommandId id) const;
    /// The answer of a query; `fallback` while it is not built.
    bool query(CommandId id, bool fallback) const;

    /// Every id registered, in id order.
    std::vector<CommandId> registered() const;

private:
    using Handler = std::variant<std::monostate, Run, Toggle, Choose, Fill, Query>;
    std::array<Handler, COMMAND_COUNT> handlers_{};
    void set(CommandId id, Handler handler);
};

/// Why the operation is not built, for the tooltip of its disabled entries
/// and the answer of its alias; empty when it is not one of the operations
/// still to come.
QString not_built_reason(CommandId id);

/// The feature an operation still to come belongs to, as the README's
/// "Not yet" list names it; empty when it is not one of them.
QString not_built_feature(CommandId id);

/// Every operation still to come, in id order.
std::vector<CommandId> not_built_commands();

} // namespace pelmio
