#pragma once
// The window's drawing comparison: 表示 → 図面比較... opens the comparison
// window over the open drawings, or says how to open two first.
namespace pelmio {

class CommandTable;
class DialogHost;
class DocumentList;

class CompareController {
public:
    CompareController(DocumentList& documents, DialogHost& dialogs);
    /// Registers the operation its menu entry runs.
    void register_commands(CommandTable& table);
    /// The menu entry: the comparison window over the open drawings, modal.
    void compare_drawings();

private:
    DocumentList& documents_;
    DialogHost& dialogs_;
};

} // namespace pelmio
