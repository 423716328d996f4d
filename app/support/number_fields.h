#pragma once
// Number fields that accept small calculations ("1820/2", full-width digits)
// through the expression reader, and the reader of one typed number for plain
// line edits. A result outside a field's range is refused, never clamped: a
// number silently put at the limit would make geometry the user did not mean.
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QString>

#include <exception>
#include <optional>
#include <utility>

class QLabel;
class QLineEdit;
class QStatusBar;

namespace pelmio {

/// The largest magnitude of a number typed into the dynamic input, the grip
/// input, the command bar and the size fields of the properties panel.
inline constexpr double DYN_INPUT_MAX = 1e9;

/// The UTF-16 index in `text` of the character at `chars` (a position the
/// expression reader counts in characters); the text's length past its end.
int utf16_index(const QString& text, int chars);

/// A double spin box that also takes an expression: it shows the result, or
/// keeps its old value and says why when the expression cannot be read or the
/// result lies outside the range. Plain ASCII numbers stay the spin box's own.
class ExprDoubleSpinBox : public QDoubleSpinBox {
    Q_OBJECT
public:
    explicit ExprDoubleSpinBox(QWidget* parent = nullptr);

    /// The message of the last refused expression; empty when none. Cleared by
    /// the next edit or the next accepted expression; dialogs read it before
    /// they accept.
    QString last_expr_error;

    /// The field's text is an expression to read (see is_expression_like), or none.
    std::optional<QString> pending_expression() const;
    /// The field's text editor (the toolkit keeps it protected).
    QLineEdit* line_edit() const { return lineEdit(); }
    /// Forgets when the last message was told, so the next one shows even if repeated.
    void reset_repeat_note();
    /// Shows `message` in the owning main window's status bar for `ms` and,
    /// when asked and the field is visible, as a tooltip under the field.
    void tell(const QString& message, int ms, bool tooltip);

signals:
    void expr_evaluated(const QString& expression, double value);
    void expr_rejected(const QString& expression, const QString& message);

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    /// The field's text without prefix and suffix, trimmed.
    QString _core(const QString& text) const;
    /// The expression in `text` when it holds one.
    std::optional<QString> _pending(const QString& text) const;
    /// Reads the pending expression `core`; none when it is refused. `stay`:
    /// the typed text stays for correction (Enter) rather than being replaced.
    std::optional<double> _expr_value(const QString& core, bool stay);
    void _refuse(const QString& core, const QString& reason, bool stay);
    void _on_text_edited();

    std::optional<double> _expr_base;
    /// The value before the key or input-method event being handled.
    std::optional<double> _value_before_key;
    QString _note_text;
    double _note_time = -1.0;
};

/// A spin box the mouse wheel changes only while it has the keyboard focus;
/// otherwise the wheel goes on to the panel under the cursor.
class NoWheelDoubleSpinBox : public ExprDoubleSpinBox {
    Q_OBJECT
public:
    explicit NoWheelDoubleSpinBox(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

/// A combo box the mouse wheel never changes while it is closed.
class NoWheelComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit NoWheelComboBox(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

/// The question for one number, like QInputDialog's: a label, one
/// expression field, a hint and an error note.
class ExprNumberDialog : public QDialog {
    Q_OBJECT
public:
    ExprNumberDialog(QWidget* parent, const QString& title, const QString& label, double value,
                      double lowest, double highest, int decimals);

    ExprDoubleSpinBox* field() const { return _field; }
    QLabel* note() const { return _note; }

public slots:
    void accept() override;

private:
    ExprDoubleSpinBox* _field = nullptr;
    QLabel* _note = nullptr;
};

/// The accept guard of dialogs holding expression fields: true (the dialog
/// stays open, once) when one of them has just refused an expression.
bool expr_error_pending(QWidget* dialog);

/// Reads one typed number: a plain floating-point number, else an expression.
/// Throws expr_input::ExprError (with its source set) for an unreadable
/// expression and a ValueError without a user message for a result that is
/// not finite or larger than DYN_INPUT_MAX.
double finite_num(const QString& text);

/// The user message for a failed finite_num, or empty when the caller's own
/// message for a number not finite or too large is to be used.
QString num_error_text(const std::exception& error);

/// The status bar of the main window the widget belongs to, or none.
QStatusBar* status_bar_for(QWidget* widget);

} // namespace pelmio
