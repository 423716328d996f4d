#pragma once
// The drawing's text styles from the window: the style dialog (Edit menu and
// STYLE), one undo step per edit it makes, a style given to the selected
// texts from the canvas menu, and the height and font of one selected text.
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/text/text_style.h"
#include "dxf/model/entity.h"

namespace pelmio {

class CommandTable;
class DialogHost;
class DimensionSettingsController;
class DocumentAccess;
class SceneAccess;
class SelectionAccess;
class StatusSink;
class TextEditController;
class StyleEdit;

class TextStylesController {
public:
    /// `dims` gives the symbol scale; `text_edit` copies a text's content
    /// from the one-text size and font dialog.
    TextStylesController(DocumentAccess& documents, SelectionAccess& selection, SceneAccess& scene, StatusSink& status,
                         DialogHost& dialogs, DimensionSettingsController& dims, TextEditController& text_edit);
    /// Registers the style dialog and the canvas menu's style change.
    void register_commands(CommandTable& table);

    /// Opens the style dialog over the active drawing; without one, says so.
    void open_text_styles();
    /// Runs one edit as one undo step and redraws everything; false, with the
    /// reason on the status bar, when it was refused or failed.
    bool run_text_style_edit(std::shared_ptr<StyleEdit> edit);
    /// Gives the TEXT and MTEXT among `entities` the style `name` as one undo
    /// step; nothing changes when one of them lies on a locked layer.
    bool apply_text_style_to(const std::vector<dxf::EntityPtr>& entities, const std::string& name);
    /// The canvas menu's entry: a style chosen from a list for the selected texts.
    void change_selected_text_style();
    /// The Edit and canvas menus' "文字サイズ・書体を変更...": asks for the
    /// height and font of the one selected text and sets them as one undo
    /// step; nothing runs when the dialog is left unchanged.
    void edit_text_appearance();
    /// The selected TEXT and MTEXT, in selection order.
    std::vector<dxf::EntityPtr> selected_texts() const;

    /// The fonts offered in place of the installed ones (tests).
    std::optional<std::vector<FontChoice>> font_choices;

private:
    DocumentAccess& documents_;
    SelectionAccess& selection_;
    SceneAccess& scene_;
    StatusSink& status_;
    DialogHost& dialogs_;
    DimensionSettingsController& dims_;
    TextEditController& text_edit_;
};

} // namespace pelmio
