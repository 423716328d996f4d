#pragma once
// Selections by condition: select all, select similar, quick select and
// invert. They change only the active document's selection and the status
// bar: no command, no undo entry, no change mark.
#include <cstddef>
#include <string>
#include <vector>

namespace pelmio {

class CommandTable;
class DialogHost;
class DocumentAccess;
class PickAccess;
class SelectionAccess;
class StatusSink;
struct Condition;
struct Signature;

class QuickSelectController {
public:
    QuickSelectController(DocumentAccess& documents, SelectionAccess& selection, PickAccess& picking, StatusSink& status,
                          DialogHost& dialogs);

    /// Select all, select similar, quick select and invert.
    void register_commands(CommandTable& table);

    /// Every model-space entity inside the pick scope becomes the selection.
    void select_all();
    /// The entities of the same kind (block, or type and layer) as the selected examples.
    void select_similar();
    /// The quick-select dialog, then its condition applied.
    void quick_select();
    /// The reachable entities that are not selected become the selection.
    void invert_selection();
    /// The signatures of the selectable entities of the selection ("selection")
    /// or of the model space (any other scope); empty without a drawing.
    std::vector<Signature> quick_select_signatures(const std::string& scope);
    /// Selects by `condition` in `scope`, combined with the selection by `how`;
    /// the number of entities found.
    std::size_t apply_quick_select(const Condition& condition, const std::string& how = "new",
                                   const std::string& scope = "all");

private:
    DocumentAccess& documents_;
    SelectionAccess& selection_;
    PickAccess& picking_;
    StatusSink& status_;
    DialogHost& dialogs_;
};

} // namespace pelmio
