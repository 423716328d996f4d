#include "app/input/command_line_edit.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QKeyEvent>

namespace pelmio {

CommandLineEdit::CommandLineEdit(Runner run, QWidget* parent) : QLineEdit(parent), _run(std::move(run)) {
    setClearButtonEnabled(true);
    setPlaceholderText(QStringLiteral("コマンド入力 (L=線 O=オフセット M=移動 C=円 Z=全体 U=戻す…) Enterで実行 / ↑↓履歴"));
    setToolTip(QStringLiteral("コマンドの名前のほかに、数値と式も打てます。\n"
                              "・式だけ (例 1820/2・910*3+455) → 計算の結果を右に表示\n"
                              "・作図中 (1 点目を置いた後) → 次の点 (例 @910*2,0・1820/2<45・455+910)"));
}

void CommandLineEdit::recall(int index) {
    _hist_idx = index;
    setText(index < _history.size() ? _history[index] : QString());
}

void CommandLineEdit::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const QString entry = text().trimmed();
        if (entry.isEmpty()) {
            // The window's own Enter handling gets the key.
            event->ignore();
            return;
        }
        event->accept();
        // The list of matching names belongs to the entry just run; left open
        // it would cover the canvas over an empty bar.
        if (completer() && completer()->popup()) completer()->popup()->hide();
        if (_history.isEmpty() || _history.back() != entry) _history.push_back(entry);
        _hist_idx = _history.size();
        clear();
        if (_run) _run(entry);
        return;
    }
    case Qt::Key_Up:
        event->accept();
        if (!_history.isEmpty()) recall(std::max(0, _hist_idx - 1));
        return;
    case Qt::Key_Down:
        event->accept();
        if (!_history.isEmpty()) recall(std::min(static_cast<int>(_history.size()), _hist_idx + 1));
        return;
    case Qt::Key_Escape:
        if (!text().isEmpty()) {
            event->accept();
            clear();
            return;
        }
        clearFocus();
        event->ignore();
        return;
    default: QLineEdit::keyPressEvent(event);
    }
}

} // namespace pelmio

// Meta-object code, compiled in this file's batch (see app/CMakeLists.txt).
#include "moc_command_line_edit.cpp"
