#pragma once
// Typing into a widget as a user does: ASCII through key presses, anything
// else as an input method commits it (QTest's key clicks carry Latin-1 only,
// so full-width text must come the way a Japanese input method sends it).
#include <QApplication>
#include <QInputMethodEvent>
#include <QString>
#include <QTest>
#include <QWidget>

namespace typing_test {

inline void commit_text(QWidget* widget, const QString& text) {
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(widget, &event);
}

/// Types `text` into `widget`, each run of ASCII as key clicks and each run
/// of other characters as one input-method commit.
inline void type_text(QWidget* widget, const QString& text) {
    qsizetype i = 0;
    while (i < text.size()) {
        const bool ascii = text.at(i).unicode() < 0x80;
        qsizetype j = i;
        while (j < text.size() && (text.at(j).unicode() < 0x80) == ascii) {
            ++j;
        }
        if (ascii) {
            QTest::keyClicks(widget, text.mid(i, j - i));
        } else {
            commit_text(widget, text.mid(i, j - i));
        }
        i = j;
    }
}

} // namespace typing_test
