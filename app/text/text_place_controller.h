#pragma once
// The way into the TEXT and MTEXT tools from the menus, the toolbar and the
// command bar: the input dialog first, then the tool with the text it gave.
#include <functional>
#include <optional>
#include <vector>

#include "core/text/text_style.h"

namespace pelmio {

class CommandTable;
class MainWindow;
class TextInputDialog;
class TextPlaceTool;

class TextPlaceController {
public:
    explicit TextPlaceController(MainWindow& window);
    /// Registers the two start operations.
    void register_commands(CommandTable& table);

    /// Asks for the text and its settings, then enters the tool; Cancel or
    /// an empty text leaves the tool that runs, its buttons re-synchronised.
    void start_text_tool(bool mtext);
    /// The tool object of the kind.
    TextPlaceTool* tool(bool mtext) const;

    /// Runs the input dialog instead of exec() (tests).
    std::function<int(TextInputDialog&)> dialog_hook;
    /// The fonts offered in place of the installed ones (tests).
    std::optional<std::vector<FontChoice>> font_choices;

private:
    MainWindow& window_;
};

} // namespace pelmio
