#pragma once
// The small layer manager: freeze, lock, colour, linetype, lineweight, rename
// and delete per layer. The dialog changes nothing in the drawing; it keeps
// the user's edits for the window to run as one undoable batch after OK.
#include <QDialog>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dxf/document/document.h"

class QTableWidget;
class QTableWidgetItem;

namespace pelmio {

class LayerPropertiesDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int COL_NAME = 0;
    static constexpr int COL_STATE = 1;
    static constexpr int COL_FREEZE = 2;
    static constexpr int COL_LOCK = 3;
    static constexpr int COL_COLOR = 4;
    static constexpr int COL_LT = 5;
    static constexpr int COL_LW = 6;

    /// One accepted edit: exactly one of the three values is set.
    struct Change {
        std::string name;
        std::optional<int> color;
        std::optional<std::string> linetype;
        std::optional<int> lineweight;
        bool operator==(const Change&) const = default;
    };
    /// A remaining row's marks.
    struct ViewState {
        std::string name;
        bool frozen = false;
        bool locked = false;
    };

    LayerPropertiesDialog(dxf::Document& doc, QWidget* parent = nullptr);

    /// The edits in their order, under the names the rows show at the end.
    std::vector<Change> changes;
    /// (name in the drawing, new name), at most one pair per layer.
    std::vector<std::pair<std::string, std::string>> renames;
    /// The names of the deleted rows as they showed them.
    std::vector<std::string> deletes;
    /// Every remaining row's shown name with its frozen and locked marks, in row order.
    std::vector<ViewState> get_view_states() const;

    void _populate();
    /// Flips a frozen or locked mark; other cells stay.
    void _on_item_clicked(QTableWidgetItem* item);
    void _edit_layer_color();
    void _edit_layer_linetype();
    void _edit_layer_lineweight();
    void _rename_layer();
    void _delete_layer();
    /// The drawing's name of a row renamed here; any other name unchanged.
    std::string _original_name(const std::string& name) const;

    QTableWidget* table = nullptr;

    // Answers to the platform's input and message boxes (tests); nothing cancels.
    std::function<std::optional<int>(const QString& title, const QString& label, int value, int min, int max)>
        int_hook;
    std::function<std::optional<QString>(const QString& title, const QString& label, const QStringList& items,
                                         int current)>
        item_hook;
    std::function<std::optional<QString>(const QString& title, const QString& label, const QString& text)> text_hook;
    std::function<QMessageBox::StandardButton(QMessageBox::Icon icon, const QString& title, const QString& text,
                                              QMessageBox::StandardButtons buttons)>
        box_hook;

private:
    /// The selected row, or -1.
    int _row() const;
    QString _name_at(int row) const;
    std::optional<int> _ask_int(const QString& title, const QString& label, int value, int min, int max);
    std::optional<QString> _ask_item(const QString& title, const QString& label, const QStringList& items,
                                     int current);
    std::optional<QString> _ask_text(const QString& title, const QString& label, const QString& text);
    QMessageBox::StandardButton _ask_box(QMessageBox::Icon icon, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons);

    dxf::Document& _doc;
};

} // namespace pelmio
