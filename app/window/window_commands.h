#pragma once
// The operations of the window itself that menus, toolbars, keys and aliases
// run, registered with the window's command table when the window is built.
namespace pelmio {

class CommandTable;
class MainWindow;

void register_window_commands(MainWindow& window, CommandTable& table);

} // namespace pelmio
