#pragma once
// The dialog of the drawing's text styles: the rows with their font, sizes,
// use and the draw-target mark, and one button per edit. Every button press
// is one undo step made at once by the window; closing changes nothing.
#include <QDialog>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/text/text_style.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace pelmio {

class DialogHost;
class DocumentAccess;
class StyleEdit;
class TextStylesController;

class TextStyleDialog : public QDialog {
public:
    /// `choices` are the fonts offered, read once by the caller.
    TextStyleDialog(DocumentAccess& documents, DialogHost& dialogs, TextStylesController& styles,
                    std::vector<FontChoice> choices);

    /// The name in the first column of the selected row, or nothing.
    std::optional<std::string> selected_name() const;
    /// Selects the first row named `name` in any case.
    void select_name(const std::string& name);
    /// Rebuilds the rows from the drawing, keeping `keep` (default the
    /// selected name) selected when it is still there, else the first row.
    void refresh(const std::optional<std::string>& keep = std::nullopt);
    /// The proposed name of a new style of `choice`: its label without blanks, numbered when taken.
    std::string suggest_name(const FontChoice& choice) const;

    /// The rows last shown.
    const std::vector<StyleRow>& rows() const { return _rows; }
    QTableWidget* table() const { return _table; }
    QComboBox* font_list() const { return _fonts; }
    QLabel* current_line() const { return _current; }
    QPushButton* new_button() const { return _new; }
    QPushButton* rename_button() const { return _rename; }
    QPushButton* delete_button() const { return _delete; }
    QPushButton* font_button() const { return _set_font; }
    QPushButton* current_button() const { return _make_current; }
    QPushButton* apply_button() const { return _apply; }

private:
    void _on_new();
    void _on_rename();
    void _on_delete();
    void _on_set_font();
    void _on_current();
    void _on_apply();
    /// Hands `edit` to the styles controller and refreshes keeping `keep`; whether it was made.
    bool _run(std::shared_ptr<StyleEdit> edit, const std::optional<std::string>& keep);
    /// The row named exactly like the selection.
    const StyleRow* _selected_row() const;
    void _sync_buttons();
    /// The font list's current choice, or nothing.
    std::optional<FontChoice> _current_choice() const;
    void _tell(const QString& text);

    DocumentAccess& _documents;
    DialogHost& _dialogs;
    TextStylesController& _styles;
    std::vector<FontChoice> _choices;
    std::vector<StyleRow> _rows;
    QLabel* _current = nullptr;
    QTableWidget* _table = nullptr;
    QComboBox* _fonts = nullptr;
    QPushButton* _set_font = nullptr;
    QPushButton* _new = nullptr;
    QPushButton* _rename = nullptr;
    QPushButton* _delete = nullptr;
    QPushButton* _make_current = nullptr;
    QPushButton* _apply = nullptr;
};

} // namespace pelmio
