#pragma once
// Editing what texts say from the window: the content of one TEXT or MTEXT
// as typed (double click, the Edit menu, ED and DDEDIT, the canvas menu), the
// plain text of the selected texts to the system clipboard, the right press
// that selects a text for the canvas menu, and the canvas menu's clipboard
// entries.
#include <functional>

#include "dxf/model/entity.h"

namespace pelmio {

class CommandTable;
class DialogHost;
class DocumentAccess;
class PickAccess;
class SceneAccess;
class SelectionAccess;
class StatusSink;
class ToolSwitch;

class TextEditController {
public:
    TextEditController(DocumentAccess& documents, SelectionAccess& selection, ToolSwitch& tools, StatusSink& status,
                       DialogHost& dialogs, PickAccess& picking, SceneAccess& scene);
    /// Registers the text edit and the copy of text content.
    void register_commands(CommandTable& table);

    /// Asks for the new content of a TEXT or MTEXT and writes it as one undo
    /// step; content with codes typed text cannot show is edited raw.
    void edit_text_entity(const dxf::EntityPtr& text);
    /// Edits the first selected text; without one, a box says how to pick it.
    void edit_selected_text();
    /// Puts the plain text of the selected texts, one per line, on the system clipboard.
    void copy_text_content();
    /// A right press at (x, y), before any snapping: in SELECT a text under it
    /// becomes the selection (unless already selected) for the menu that
    /// follows; true when the press was a text's.
    bool text_context_pick(double x, double y);
    /// Gives the keyboard focus to the canvas, then runs `operation`, so that
    /// a clipboard entry of the menu acts on the drawing, not on a field.
    void canvas_clipboard(const std::function<void()>& operation);

private:
    DocumentAccess& documents_;
    SelectionAccess& selection_;
    ToolSwitch& tools_;
    StatusSink& status_;
    DialogHost& dialogs_;
    PickAccess& picking_;
    SceneAccess& scene_;
};

} // namespace pelmio
