#pragma once
// Removing the selection: as one undo step from the menus and keys, and from
// the delete button, which then enters the erase tool.
namespace pelmio {

class CommandTable;
class DocumentAccess;
class SelectionAccess;
class StatusSink;
class ToolSwitch;

class EraseController {
public:
    EraseController(DocumentAccess& documents, SelectionAccess& selection, ToolSwitch& tools, StatusSink& status);

    /// Deleting the selection and the delete button.
    void register_commands(CommandTable& table);

    /// Deletes the selection as one step; the number deleted.
    int delete_selected();
    /// Deletes the selection when there is one, then enters ERASE.
    void delete_button();

private:
    DocumentAccess& documents_;
    SelectionAccess& selection_;
    ToolSwitch& tools_;
    StatusSink& status_;
};

} // namespace pelmio
