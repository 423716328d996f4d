#pragma once
// The window's dialogs as the user sees them: message boxes, input boxes and
// menus shown modally over one widget.
#include "app/host/dialog_host.h"

namespace pelmio {

class QtDialogHost : public DialogHost {
public:
    /// Every box and dialog stands over `parent`.
    explicit QtDialogHost(QWidget* parent) : parent_(parent) {}

    QWidget* dialog_parent() override { return parent_; }
    int exec_dialog(QDialog& dialog) override;
    QMessageBox::StandardButton ask(QMessageBox::Icon icon, const QString& title, const QString& text,
                                    QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton default_button = QMessageBox::NoButton,
                                    const std::map<QMessageBox::StandardButton, QString>& labels = {}) override;
    void show_with_details(QMessageBox::Icon icon, const QString& title, const QString& text,
                           const QString& details) override;
    std::optional<QString> ask_text(const QString& title, const QString& label, const QString& text,
                                    bool multiline = false) override;
    std::optional<QString> ask_item(const QString& title, const QString& label, const QStringList& items,
                                    int current) override;
    void show_menu(QMenu& menu, const QPoint& global_pos) override;

private:
    QWidget* parent_;
};

} // namespace pelmio
