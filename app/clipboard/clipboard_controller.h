#pragma once
// Copy, cut and paste of the window through the internal clipboard, also
// between tabs and after the source tab has closed. Ctrl+C, Ctrl+X and
// Ctrl+V stay text keys while a text field has the focus.
#include <QString>

#include <functional>
#include <vector>

#include "dxf/model/entity.h"
#include "modules/io/clipboard/clipboard_state.h"

namespace pelmio {

class CommandTable;
class DocumentAccess;
class EraseController;
class SelectionAccess;
class StatusSink;

/// The clipboard state of the process, shared by every window and tab; only a copy replaces it.
clipboard::ClipboardState& process_clipboard();

class ClipboardController {
public:
    /// `new_document` opens an empty drawing for a paste with none open.
    ClipboardController(DocumentAccess& documents, SelectionAccess& selection, StatusSink& status,
                        EraseController& erase, std::function<void()> new_document);
    /// Registers the operations its menu entries, keys and aliases run.
    void register_commands(CommandTable& table);

    void copy_selection();
    void cut_selection();
    void paste_clipboard();
    /// One paste step of the recipes into the active drawing, reported under
    /// `label`; false when nothing was pasted.
    bool paste_specs(const std::vector<clipboard::EntitySpec>& specs, const QString& label);

    /// The entities the last copy to the clipboard skipped.
    const std::vector<dxf::EntityPtr>& clipboard_left_entities() const { return clipboard_left_entities_; }

private:
    DocumentAccess& documents_;
    SelectionAccess& selection_;
    StatusSink& status_;
    EraseController& erase_;
    std::function<void()> new_document_;
    std::vector<dxf::EntityPtr> clipboard_copied_entities_;
    std::vector<dxf::EntityPtr> clipboard_left_entities_;
};

} // namespace pelmio
