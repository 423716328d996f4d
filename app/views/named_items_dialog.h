#pragma once
// The list dialog of the things a drawing holds under names (named views,
// layer states): one row per item with its detail, rows that cannot be gone
// to in grey with the reason, and buttons to go to, add, rename and delete.
// The dialog changes nothing itself: each button calls the operation it was
// given and reads the list afresh from the drawing afterwards.
#include <QDialog>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace pelmio {

class NamedItemsDialog : public QDialog {
    Q_OBJECT
public:
    /// (name, detail, reason); a non-empty reason makes the row unselectable for going.
    struct Row {
        QString name;
        QString detail;
        QString reason;
    };
    struct Setup {
        QString title;
        QString intro;
        QString go_text;
        QString add_text;
        std::function<std::vector<Row>()> rows;
        std::function<bool(const QString&)> on_go;
        std::function<bool()> on_add;
        std::function<bool(const QString&)> on_rename;
        std::function<bool(const QString&)> on_delete;
        QString empty_text = QStringLiteral("まだありません");
        std::function<QString()> message;
    };

    NamedItemsDialog(QWidget* parent, Setup setup);

    /// The names listed, in order.
    QStringList names() const;
    /// The name of the current row, empty when none.
    QString current_name() const;
    /// Makes the first row with the same name key current; whether there was one.
    bool select(const QString& name);
    /// Reads the rows again, keeping `keep` (else the current row) current.
    void refresh(const std::optional<QString>& keep = std::nullopt);

    /// The note under the list.
    QString note() const;
    /// The row shown for an item (tests and the layout).
    static QString row_text(const Row& row);

    void go();
    void add();
    void rename();
    void remove();

    QListWidget* list() const { return _list; }
    QPushButton* go_button() const { return _go; }
    QPushButton* add_button() const { return _add; }
    QPushButton* rename_button() const { return _rename; }
    QPushButton* delete_button() const { return _delete; }

private:
    void _update_buttons();
    void _show_message();
    /// The case-folded names listed.
    QStringList _keys() const;
    /// The first listed name whose key is not among `before`.
    std::optional<QString> _new_name(const QStringList& before) const;
    /// The current item's name, nothing when none or empty.
    std::optional<QString> _current() const;

    Setup _setup;
    QLabel* _intro = nullptr;
    QListWidget* _list = nullptr;
    QLabel* _note = nullptr;
    QPushButton* _go = nullptr;
    QPushButton* _add = nullptr;
    QPushButton* _rename = nullptr;
    QPushButton* _delete = nullptr;
};

} // namespace pelmio
