#pragma once
// The two labels every floating tool panel ends with: a grey note on how to
// use the tool and a red notice of the last refusal, so that all panels
// look and behave alike.
#include <QFormLayout>
#include <QLabel>
#include <QString>

namespace pelmio {

/// A grey, wrapped note added as the form's next row.
inline QLabel* add_panel_note(QFormLayout& form, const QString& text) {
    auto* note = new QLabel(text, form.parentWidget());
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: gray;"));
    form.addRow(note);
    return note;
}

/// A red, wrapped notice added as the form's next row, hidden while empty.
inline QLabel* add_panel_notice(QFormLayout& form) {
    auto* notice = new QLabel(form.parentWidget());
    notice->setWordWrap(true);
    notice->setStyleSheet(QStringLiteral("color: #C0392B;"));
    notice->hide();
    form.addRow(notice);
    return notice;
}

} // namespace pelmio
