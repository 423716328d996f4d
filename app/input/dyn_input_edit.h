#pragma once
// The small text box beside the cursor on the canvas where the next point,
// or a grip's offset, radius or displacement, is typed.
#include <QLineEdit>

namespace pelmio {

class DynInputEdit : public QLineEdit {
    Q_OBJECT
public:
    static constexpr int WIDTH = 168;
    static inline const QString PLACEHOLDER = QStringLiteral("寸法入力 例:1000,2000");

    explicit DynInputEdit(QWidget* parent = nullptr);

signals:
    /// Enter or Return, with the text as typed.
    void committed(const QString& text);
    /// Esc, or the focus lost while the box is shown.
    void cancelled();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

} // namespace pelmio
