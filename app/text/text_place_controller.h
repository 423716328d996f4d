#pragma once
// The way into the TEXT and MTEXT tools from the menus, the toolbar and the
// command bar: the input dialog first, then the tool with the text it gave.
#include <optional>
#include <vector>

#include "core/text/text_style.h"

namespace pelmio {

class CommandTable;
class DialogHost;
class DimensionSettingsController;
class DocumentAccess;
class StatusSink;
class ToolRegistry;
class ToolSwitch;
class TextPlaceTool;

class TextPlaceController {
public:
    /// `registry` holds the TEXT and MTEXT tools; `dims` gives the symbol scale.
    TextPlaceController(DocumentAccess& documents, ToolSwitch& tools, StatusSink& status, DialogHost& dialogs,
                        const ToolRegistry& registry, DimensionSettingsController& dims);
    /// Registers the two start operations.
    void register_commands(CommandTable& table);

    /// Asks for the text and its settings, then enters the tool; Cancel or
    /// an empty text leaves the tool that runs, its buttons re-synchronised.
    void start_text_tool(bool mtext);
    /// The tool object of the kind.
    TextPlaceTool* tool(bool mtext) const;

    /// The fonts offered in place of the installed ones (tests).
    std::optional<std::vector<FontChoice>> font_choices;

private:
    DocumentAccess& documents_;
    ToolSwitch& tools_;
    StatusSink& status_;
    DialogHost& dialogs_;
    const ToolRegistry& registry_;
    DimensionSettingsController& dims_;
};

} // namespace pelmio
