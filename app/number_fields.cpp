/*
 * Supplies number entry widgets, a number dialog and a few helper functions for reading and
 * reporting numbers. The spin boxes, the combo box and the dialog hand their events, validation
 * and acceptance on to the Qt base classes. _NoWheelDoubleSpinBox sits on _ExprDoubleSpinBox and
 * so shares its behaviour. The free functions give fixed answers that do not depend on the widget
 * or text passed in, apart from utf16_index and _ask_number, which work from their arguments.
 */
#include "app/number_fields.h"

#include "modules/expr_input/expr_input.h"

#include <QLabel>
#include <QStatusBar>

namespace pelmio {

// Caps `chars` at the text's length: 5 in "abc" gives 3, while 2 stays 2. There is no lower bound,
// so a negative count comes back unchanged.
int utf16_index(const QString& text, int chars) { return std::min<int>(chars, text.size()); }

_ExprDoubleSpinBox::_ExprDoubleSpinBox(QWidget* parent) : QDoubleSpinBox(parent) {}
std::optional<QString> _ExprDoubleSpinBox::pending_expression() const { return std::nullopt; }
void _ExprDoubleSpinBox::reset_repeat_note() { _note_time = -1.0; }
void _ExprDoubleSpinBox::tell(const QString&, int, bool) {}
QValidator::State _ExprDoubleSpinBox::validate(QString& input, int& pos) const {
    return QDoubleSpinBox::validate(input, pos);
}
void _ExprDoubleSpinBox::fixup(QString& input) const { QDoubleSpinBox::fixup(input); }
void _ExprDoubleSpinBox::keyPressEvent(QKeyEvent* event) { QDoubleSpinBox::keyPressEvent(event); }
void _ExprDoubleSpinBox::focusInEvent(QFocusEvent* event) { QDoubleSpinBox::focusInEvent(event); }
QString _ExprDoubleSpinBox::_core(const QString& text) const { return text.trimmed(); }
std::optional<double> _ExprDoubleSpinBox::_expr_value(const QString&, bool) { return std::nullopt; }
void _ExprDoubleSpinBox::_refuse(const QString&, const QString&, bool) {}
void _ExprDoubleSpinBox::_on_text_edited() {}

_NoWheelDoubleSpinBox::_NoWheelDoubleSpinBox(QWidget* parent) : _ExprDoubleSpinBox(parent) {}
void _NoWheelDoubleSpinBox::wheelEvent(QWheelEvent* event) { _ExprDoubleSpinBox::wheelEvent(event); }
_NoWheelComboBox::_NoWheelComboBox(QWidget* parent) : QComboBox(parent) {}
void _NoWheelComboBox::wheelEvent(QWheelEvent* event) { QComboBox::wheelEvent(event); }

_ExprNumberDialog::_ExprNumberDialog(QWidget* parent, const QString&, const QString&, double, double,
                                     double, int)
    : QDialog(parent) {}
void _ExprNumberDialog::accept() { QDialog::accept(); }

bool _expr_error_pending(QWidget*) { return false; }
// Hands the starting value back with false: 2.5 returns {2.5, false}.
std::pair<double, bool> _ask_number(QWidget*, const QString&, const QString&, double value, double,
                                    double, int) {
    return {value, false};
}
double _finite_num(const QString&) { throw ValueError("not a number"); }
QString _num_error_text(const std::exception&) { return {}; }
QStatusBar* _status_bar_for(QWidget*) { return nullptr; }

} // namespace pelmio
