#pragma once
// The window's handlers by name. Menus, the command bar and the other tables
// that name an operation of the window look it up here, so that an entry
// whose operation is not built yet can stay in place, disabled, and starts
// working once its owner adds its one line to the table.
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <variant>

class QMenu;

namespace pelmio {

class MainWindow;

/// Runs the operation as it stands.
using PlainHandler = void (*)(MainWindow&);
/// Sets a switch to the new check state of its entry; nothing flips it (a
/// typed command has no state to pass).
using ToggleHandler = void (*)(MainWindow&, std::optional<bool>);
/// Takes the key of the chosen entry of an exclusive group ("" for the
/// automatic choice).
using ChoiceHandler = void (*)(MainWindow&, const QString&);
/// Adds its own entries to the menu it is given.
using MenuHandler = void (*)(MainWindow&, QMenu*);
/// Answers a yes-or-no question about the window.
using QueryHandler = bool (*)(MainWindow&);
using WindowHandler = std::variant<PlainHandler, ToggleHandler, ChoiceHandler, MenuHandler, QueryHandler>;

/// Every handler built so far, by the window method name tables give it.
const std::map<QString, WindowHandler>& window_handlers();

/// The handler named `name`, or null while it is not built.
const WindowHandler* window_handler(const QString& name);

/// A call of the handler named `name` without an argument (a switch flips);
/// an empty function while it is not built or needs an argument.
std::function<void()> window_call(MainWindow& window, const QString& name);

/// The answer of the query named `name`; `fallback` while it is not built.
bool window_query(MainWindow& window, const QString& name, bool fallback);

} // namespace pelmio
