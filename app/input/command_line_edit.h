#pragma once
// The text field of the command bar: runs the typed entry on Enter, keeps a
// history of this session's entries that Up and Down recall, and clears
// itself or gives the focus away on Esc.
#include <QLineEdit>
#include <QStringList>

#include <functional>

namespace pelmio {

class CommandLineEdit : public QLineEdit {
    Q_OBJECT
public:
    using Runner = std::function<void(const QString&)>;

    CommandLineEdit(Runner run, QWidget* parent = nullptr);

    /// The entries run so far, oldest first; not saved.
    QStringList _history;
    /// 0 … size of the history; the size stands for the place after the newest.
    int _hist_idx = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void recall(int index);
    Runner _run;
};

} // namespace pelmio
