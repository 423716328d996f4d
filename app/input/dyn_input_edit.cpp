/*
 * Turns Enter and Esc in a one-line box into the committed and cancelled signals and leaves other
 * keys to QLineEdit. The box neither reads the number nor closes itself: whoever is connected must
 * interpret the text and hide the box.
 */
#include "app/input/dyn_input_edit.h"

#include <QFocusEvent>
#include <QKeyEvent>

namespace pelmio {
namespace {

const QString BOX_STYLE = QStringLiteral(
    "QLineEdit { background: #15171c; color: #e6e6e9; border: 2px solid #3b82f6; border-radius: 5px;"
    " padding: 2px 6px; font-size: 9pt; font-family: Consolas, 'MS Gothic'; }"
    "QLineEdit:focus { border: 2px solid #5b9bf8; }");

} // namespace

DynInputEdit::DynInputEdit(QWidget* parent) : QLineEdit(parent) {
    setFixedWidth(WIDTH);
    setPlaceholderText(PLACEHOLDER);
    setStyleSheet(BOX_STYLE);
    setToolTip(QStringLiteral("数値入力: 幅,高さ(相対) / 長さ / 長さ<角度(度)。@1000,2000 / @100<45 も可 (先頭の @ "
                              "は同じ意味)。式も打てます (例 1820/2・910*3+455)。Enter=確定 / Esc=取消"));
}

void DynInputEdit::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        emit committed(text());
        return;
    case Qt::Key_Escape:
        event->accept();
        emit cancelled();
        return;
    default: QLineEdit::keyPressEvent(event);
    }
}

void DynInputEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // Hiding the box can take its focus as well; the visibility check keeps that from being
    // reported as a cancel.
    if (isVisible()) emit cancelled();
}

} // namespace pelmio

// Meta-object code, compiled in this file's batch (see app/CMakeLists.txt).
#include "moc_dyn_input_edit.cpp"
