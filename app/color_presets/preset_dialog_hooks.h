#pragma once
// The platform dialogs that the colour-preset dialogs open (message boxes,
// the colour picker, name input, file choice), each answerable by a hook so
// that tests can drive the dialogs without showing them.
#include <QColor>
#include <QMessageBox>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace pelmio {

struct PresetDialogHooks {
    /// Answers a message box; returns the button.
    std::function<QMessageBox::StandardButton(QMessageBox::Icon icon, const QString& title, const QString& text,
                                              QMessageBox::StandardButtons buttons)>
        box;
    /// Answers the colour picker; nothing cancels.
    std::function<std::optional<QColor>(const QColor& start, const QString& title)> color;
    /// Answers the name input; nothing cancels.
    std::function<std::optional<QString>(const QString& title, const QString& label)> text;
    /// Answers an open-file or save-file dialog ("" cancels); `save` tells which.
    std::function<QString(const QString& title, const QString& filter, bool save)> file;
};

QMessageBox::StandardButton ask_box(const PresetDialogHooks& hooks, QWidget* parent, QMessageBox::Icon icon,
                                    const QString& title, const QString& text,
                                    QMessageBox::StandardButtons buttons = QMessageBox::Ok);
/// A valid colour, or nothing when the picker was cancelled.
std::optional<QColor> ask_color(const PresetDialogHooks& hooks, QWidget* parent, const QColor& start,
                                const QString& title);
std::optional<QString> ask_text(const PresetDialogHooks& hooks, QWidget* parent, const QString& title,
                                const QString& label);
/// The chosen path, "" when cancelled.
QString ask_file(const PresetDialogHooks& hooks, QWidget* parent, const QString& title, const QString& filter,
                 bool save);

} // namespace pelmio
