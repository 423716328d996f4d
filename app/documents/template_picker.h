#pragma once
// The modal list of templates behind "テンプレートから新規": choose one to
// open a new untitled drawing from it, or delete one. The folder is listed
// afresh when the dialog opens, after a deletion and when a chosen entry
// turns out to be gone; nothing of it is kept between openings.
#include <QDialog>
#include <QMessageBox>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace pelmio {

class TemplatePickerDialog : public QDialog {
    Q_OBJECT
public:
    static const QString LEAD_TEXT;
    static const QString EMPTY_TEXT;

    /// Lists the templates of `root` (the template folder).
    TemplatePickerDialog(QWidget* parent, QString root);

    /// After the dialog was accepted: the chosen file and its name.
    const QString& selected_path() const noexcept { return _selected_path; }
    const QString& selected_name() const noexcept { return _selected_name; }

    /// Fills the list from the folder, makes the first row current and
    /// shows the lead text or the empty text.
    void reload();
    /// Open and delete are enabled exactly while a row is current.
    void _sync_buttons();
    /// Shows the notice, or hides it for an empty text.
    void _say(const QString& text);
    /// Closes as accepted unless the current row's file is gone meanwhile.
    void _accept_selected();
    /// Asks, then deletes the current row's template; the dialog stays open.
    void _delete_selected();

    /// Answers the delete question instead of showing it (tests).
    std::function<QMessageBox::StandardButton(const QString& title, const QString& text)> question_hook;

    QLabel* lead = nullptr;
    QTreeWidget* list = nullptr;
    QLabel* notice = nullptr;
    QLabel* folder_label = nullptr;
    QPushButton* btn_delete = nullptr;
    QPushButton* btn_open = nullptr;
    QPushButton* btn_cancel = nullptr;

private:
    QString _root;
    QString _selected_path;
    QString _selected_name;
};

} // namespace pelmio
