/*
 * Puts each question to its hook when one is set and otherwise to the matching Qt dialog, so
 * callers handle one form of answer. Cancelling comes back as nothing for a colour or a text and
 * as "" for a file.
 */
#include "app/color_presets/preset_dialog_hooks.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QInputDialog>

namespace pelmio {

QMessageBox::StandardButton ask_box(const PresetDialogHooks& hooks, QWidget* parent, QMessageBox::Icon icon,
                                    const QString& title, const QString& text, QMessageBox::StandardButtons buttons) {
    // The hook gets no parent; that argument serves the fallback box alone.
    if (hooks.box) return hooks.box(icon, title, text, buttons);
    QMessageBox box(icon, title, text, buttons, parent);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

std::optional<QColor> ask_color(const PresetDialogHooks& hooks, QWidget* parent, const QColor& start,
                                const QString& title) {
    const std::optional<QColor> picked =
        hooks.color ? hooks.color(start, title) : std::optional<QColor>(QColorDialog::getColor(start, parent, title));
    // QColorDialog::getColor() reports a cancel as an invalid colour, which still fills the
    // optional, so validity is tested as well.
    if (!picked || !picked->isValid()) return std::nullopt;
    return picked;
}

std::optional<QString> ask_text(const PresetDialogHooks& hooks, QWidget* parent, const QString& title,
                                const QString& label) {
    if (hooks.text) return hooks.text(title, label);
    bool ok = false;
    const QString answer = QInputDialog::getText(parent, title, label, QLineEdit::Normal, QString(), &ok);
    // `ok` separates a cancel from an empty text that was confirmed: the latter is returned as an
    // empty string, not as nothing.
    return ok ? std::optional<QString>(answer) : std::nullopt;
}

QString ask_file(const PresetDialogHooks& hooks, QWidget* parent, const QString& title, const QString& filter,
                 bool save) {
    if (hooks.file) return hooks.file(title, filter, save);
    return save ? QFileDialog::getSaveFileName(parent, title, QString(), filter)
                : QFileDialog::getOpenFileName(parent, title, QString(), filter);
}

} // namespace pelmio
