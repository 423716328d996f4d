#pragma once
// What a part of the window needs to ask the user: message boxes, a line of
// text, a choice from a list, its own dialogs run modally over the window and
// the canvas's menu. Tests give a host that answers without showing anything.
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

class QDialog;
class QMenu;
class QPoint;
class QWidget;

namespace pelmio {

class DialogHost {
public:
    virtual ~DialogHost() = default;
    /// The widget dialogs stand over.
    virtual QWidget* dialog_parent() = 0;
    /// Runs `dialog` modally; its result code.
    virtual int exec_dialog(QDialog& dialog) = 0;
    /// A message box over the window, `labels` renaming its buttons.
    virtual QMessageBox::StandardButton ask(QMessageBox::Icon icon, const QString& title, const QString& text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton default_button = QMessageBox::NoButton,
                                            const std::map<QMessageBox::StandardButton, QString>& labels = {}) = 0;
    /// A box with an OK button whose `details` (technical text, lists) sit
    /// behind the toolkit's details button.
    virtual void show_with_details(QMessageBox::Icon icon, const QString& title, const QString& text,
                                   const QString& details) = 0;
    /// A text-input box prefilled with `text` (a multi-line editor when
    /// asked); nothing when cancelled.
    virtual std::optional<QString> ask_text(const QString& title, const QString& label, const QString& text,
                                            bool multiline = false) = 0;
    /// A not editable list of `items` starting on `current`; nothing when cancelled.
    virtual std::optional<QString> ask_item(const QString& title, const QString& label, const QStringList& items,
                                            int current) = 0;
    /// Shows `menu` at the screen position `global_pos` until it closes.
    virtual void show_menu(QMenu& menu, const QPoint& global_pos) = 0;
};

/// Runs a message box a part built itself (its own icon, text format or
/// parent) through `dialogs`; the button that answered it.
inline QMessageBox::StandardButton run_box(DialogHost& dialogs, QMessageBox& box) {
    const int answer = dialogs.exec_dialog(box);
    if (QAbstractButton* clicked = box.clickedButton()) return box.standardButton(clicked);
    return static_cast<QMessageBox::StandardButton>(answer);
}

/// A Yes/No question (No the default) standing over `over`, one of the
/// part's own dialogs, run through `dialogs`; the button that answered it.
inline QMessageBox::StandardButton ask_yes_no_over(DialogHost& dialogs, QWidget* over, const QString& title,
                                                   const QString& text) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, over);
    box.setDefaultButton(QMessageBox::No);
    return run_box(dialogs, box);
}

} // namespace pelmio
