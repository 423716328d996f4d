#pragma once
// A dialog host for tests: each answer that is set replaces the dialog it
// answers; what is not set shows the real dialog, so that tests which close
// real dialogs with timers keep doing so.
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPoint>

#include <functional>
#include <memory>
#include <optional>

#include "app/host/dialog_host.h"
#include "app/window/main_window.h"
#include "app/window/qt_dialog_host.h"

namespace pelmio {

/// Answers a message box instead of showing it; returns the button.
using MessageBoxHook = std::function<QMessageBox::StandardButton(
    QMessageBox::Icon icon, const QString& title, const QString& text, QMessageBox::StandardButtons buttons)>;

class FakeDialogHost : public QtDialogHost {
public:
    using QtDialogHost::QtDialogHost;

    /// Answers message boxes: those asked by text, and those a part built
    /// itself and ran (given their icon, title, text and buttons). A box with
    /// details is given its text, an empty line and the details.
    MessageBoxHook box;
    /// Runs every other dialog instead of exec(); its result code.
    std::function<int(QDialog&)> dialog;
    /// Answers text-input boxes: the text typed, nothing for Cancel.
    std::function<std::optional<QString>(const QString& title, const QString& label, const QString& text,
                                         bool multiline)>
        input;
    /// Answers list choices: the item chosen, nothing for Cancel.
    std::function<std::optional<QString>(const QString& title, const QString& label, const QStringList& items,
                                         int current)>
        item;
    /// Takes the canvas's menu instead of showing it.
    std::function<void(QMenu&, const QPoint&)> menu;

    /// The real run of a dialog, for answers that handle only some dialogs.
    int show_real(QDialog& shown) { return QtDialogHost::exec_dialog(shown); }

    int exec_dialog(QDialog& shown) override {
        if (auto* message = qobject_cast<QMessageBox*>(&shown)) {
            if (!box) return QtDialogHost::exec_dialog(shown);
            QString text = message->text();
            if (!message->detailedText().isEmpty()) text += QStringLiteral("\n\n") + message->detailedText();
            return box(message->icon(), message->windowTitle(), text, message->standardButtons());
        }
        return dialog ? dialog(shown) : QtDialogHost::exec_dialog(shown);
    }
    QMessageBox::StandardButton ask(QMessageBox::Icon icon, const QString& title, const QString& text,
                                    QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton default_button = QMessageBox::NoButton,
                                    const std::map<QMessageBox::StandardButton, QString>& labels = {}) override {
        if (box) return box(icon, title, text, buttons);
        return QtDialogHost::ask(icon, title, text, buttons, default_button, labels);
    }
    std::optional<QString> ask_text(const QString& title, const QString& label, const QString& text,
                                    bool multiline = false) override {
        if (input) return input(title, label, text, multiline);
        return QtDialogHost::ask_text(title, label, text, multiline);
    }
    std::optional<QString> ask_item(const QString& title, const QString& label, const QStringList& items,
                                    int current) override {
        if (item) return item(title, label, items, current);
        return QtDialogHost::ask_item(title, label, items, current);
    }
    void show_menu(QMenu& shown, const QPoint& global_pos) override {
        if (menu) menu(shown, global_pos);
        else QtDialogHost::show_menu(shown, global_pos);
    }
};

/// The window's fake dialog host, installed the first time it is asked for.
inline FakeDialogHost& fake_dialogs(MainWindow& window) {
    if (auto* fake = dynamic_cast<FakeDialogHost*>(&window.dialog_answers())) return *fake;
    auto fake = std::make_unique<FakeDialogHost>(&window);
    FakeDialogHost& installed = *fake;
    window.answer_dialogs_with(std::move(fake));
    return installed;
}

/// Answers every dialog of type `Shown` the window runs with `answer` (its
/// result code); any other dialog shows for real.
template <class Shown, class Answer>
void answer_dialogs(MainWindow& window, Answer answer) {
    FakeDialogHost& fake = fake_dialogs(window);
    fake.dialog = [&fake, answer = std::move(answer)](QDialog& dialog) mutable -> int {
        if (auto* shown = dynamic_cast<Shown*>(&dialog)) return answer(*shown);
        return fake.show_real(dialog);
    };
}

} // namespace pelmio
