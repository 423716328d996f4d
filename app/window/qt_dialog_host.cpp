// The window's dialogs as the user sees them.
#include "app/window/qt_dialog_host.h"

#include <QAbstractButton>
#include <QDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>

namespace pelmio {

// Blocks in a nested event loop until the dialog closes and returns its result code; the dialog
// stays the caller's.
int QtDialogHost::exec_dialog(QDialog& dialog) { return dialog.exec(); }

QMessageBox::StandardButton QtDialogHost::ask(QMessageBox::Icon icon, const QString& title, const QString& text,
                                              QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton default_button,
                                              const std::map<QMessageBox::StandardButton, QString>& labels) {
    QMessageBox box(icon, title, text, buttons, parent_);
    // NoButton means the caller has no preference, and Qt picks the default itself.
    if (default_button != QMessageBox::NoButton) box.setDefaultButton(default_button);
    // button() gives null for a button the box does not have, so a label for one missing from
    // `buttons` is skipped.
    for (const auto& [button, label] : labels)
        if (QAbstractButton* b = box.button(button)) b->setText(label);
    // Escape and the window's close button then answer Cancel, whatever other buttons are shown.
    if (buttons.testFlag(QMessageBox::Cancel)) box.setEscapeButton(QMessageBox::Cancel);
    return run_box(*this, box);
}

void QtDialogHost::show_with_details(QMessageBox::Icon icon, const QString& title, const QString& text,
                                     const QString& details) {
    // Without details a plain OK box is enough; setDetailedText would otherwise add a button to
    // unfold them.
    if (details.isEmpty()) {
        ask(icon, title, text, QMessageBox::Ok);
        return;
    }
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent_);
    box.setDetailedText(details);
    run_box(*this, box);
}

std::optional<QString> QtDialogHost::ask_text(const QString& title, const QString& label, const QString& text,
                                              bool multiline) {
    // The flag tells a cancelled box from an empty answer: OK on an empty field returns an empty
    // string, and only cancelling returns no value.
    bool ok = false;
    const QString answer = multiline ? QInputDialog::getMultiLineText(parent_, title, label, text, &ok)
                                     : QInputDialog::getText(parent_, title, label, QLineEdit::Normal, text, &ok);
    if (!ok) return std::nullopt;
    return answer;
}

std::optional<QString> QtDialogHost::ask_item(const QString& title, const QString& label, const QStringList& items,
                                              int current) {
    bool ok = false;
    // `false` makes the list not editable, so the answer is one of `items`; `current` is the index
    // selected at first.
    const QString answer = QInputDialog::getItem(parent_, title, label, items, current, false, &ok);
    if (!ok) return std::nullopt;
    return answer;
}

// The chosen action is not returned, so a menu entry must do its work through its own triggered
// signal.
void QtDialogHost::show_menu(QMenu& menu, const QPoint& global_pos) { menu.exec(global_pos); }

} // namespace pelmio
