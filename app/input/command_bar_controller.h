#pragma once
// The command bar: its dock at the bottom, the run of one entry (an alias of
// a tool or an operation, else numeric input) and the result label that tells
// how the entry ended.
#include <QString>

#include <map>

#include "app/input/command_aliases.h"

class QDockWidget;
class QLabel;
class QMainWindow;

namespace pelmio {

class CommandLineEdit;
class CommandTable;
class DynamicInputController;
class StatusSink;
class ToolSwitch;

class CommandBarController {
public:
    /// The bar docks in `frame`; an entry enters a tool by `tools`, runs an
    /// operation of `commands`, or goes to `dyn_input` as numeric input, and
    /// tells on `status` how it ended.
    CommandBarController(QMainWindow& frame, ToolSwitch& tools, const CommandTable& commands,
                         DynamicInputController& dyn_input, StatusSink& status);

    /// Builds the bar in its dock at the bottom of the window.
    void build_command_bar();
    /// Runs one entry of the command bar.
    void execute_command(const QString& text);

    /// The entry field, the result label and the dock; null before the bar is built.
    CommandLineEdit* edit() const { return edit_; }
    QLabel* result() const { return result_; }
    QDockWidget* dock() const { return dock_; }

private:
    /// Numeric input in the bar; false when the text is no numeric input.
    bool command_bar_number(const QString& text);

    QMainWindow& frame_;
    ToolSwitch& tools_;
    const CommandTable& commands_;
    DynamicInputController& dyn_input_;
    StatusSink& status_;
    /// The alias table (`make_alias_map`).
    std::map<QString, AliasTarget> cmd_map_;
    CommandLineEdit* edit_ = nullptr;
    QLabel* result_ = nullptr;
    QDockWidget* dock_ = nullptr;
};

} // namespace pelmio
