#pragma once
// Reading the label rows of tools and operations: a field that is left out
// stands for the name (or for nothing), and a note goes after the name in
// brackets.
#include <QString>

namespace pelmio {

/// The text of one field of a label row; `fallback` when the row or the field is absent.
template <typename Row>
QString row_text(const Row* row, const char* Row::*member, const QString& fallback = {}) {
    const char* text = row ? row->*member : nullptr;
    return text ? QString::fromUtf8(text) : fallback;
}

/// "name (note)", or the name alone without a note.
inline QString with_note(const QString& name, const QString& note) {
    return note.isEmpty() ? name : name + QStringLiteral(" (") + note + QLatin1Char(')');
}

/// A toolbar text's name without its leading symbol: the text after the first
/// blank, or all of it.
inline QString without_symbol(const QString& text) {
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    return blank < 0 ? text : text.mid(blank + 1);
}

} // namespace pelmio
