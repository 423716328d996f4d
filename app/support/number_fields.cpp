#include "app/support/number_fields.h"

#include "app/support/status_bar.h"
#include "modules/draw/expr_input/expr_input.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QStatusBar>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <charconv>
#include <chrono>
#include <cmath>

namespace pelmio {

namespace {

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/// The value as a field with `decimals` decimals holds it, rounded correctly
/// in decimal (2.675 with 2 decimals is the double nearest "2.67" or "2.68"
/// exactly as printing it would show).
double round_to_decimals(double value, int decimals) {
    char buf[512];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (ec != std::errc{}) {
        return value;
    }
    double rounded = value;
    std::from_chars(buf, end, rounded);
    return rounded;
}

void show_on(QStatusBar* bar, const QString& text, int ms) {
    if (auto* tracking = qobject_cast<TrackingStatusBar*>(bar)) {
        tracking->showMessage(text, ms);
    } else if (bar) {
        bar->showMessage(text, ms);
    }
}

/// A plain floating-point number with optional white space around it:
/// optional sign, digits, fraction, exponent (and the words inf and nan).
std::optional<double> plain_float(const QString& text) {
    const std::string s = text.trimmed().toStdString();
    std::string_view v = s;
    if (!v.empty() && v.front() == '+') {
        v.remove_prefix(1);
        if (!v.empty() && v.front() == '-') {
            return std::nullopt;
        }
    }
    double value = 0.0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
    if (v.empty() || ec != std::errc{} || end != v.data() + v.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

int utf16_index(const QString& text, int chars) {
    int at = 0;
    for (int n = 0; n < chars && at < text.size(); ++n) {
        at += (text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate()) ? 2 : 1;
    }
    return at;
}

ExprDoubleSpinBox::ExprDoubleSpinBox(QWidget* parent) : QDoubleSpinBox(parent) {
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] { _on_text_edited(); });
    connect(this, &QAbstractSpinBox::editingFinished, this, [this] { _expr_base.reset(); });
}

QString ExprDoubleSpinBox::_core(const QString& text) const {
    QString core = text;
    const QString pre = prefix();
    const QString suf = suffix();
    if (!pre.isEmpty() && core.startsWith(pre)) {
        core = core.mid(pre.size());
    }
    if (!suf.isEmpty() && core.endsWith(suf)) {
        core.chop(suf.size());
    } else if (const QString bare = suf.trimmed(); !bare.isEmpty()) {
        // "910*2 mm" in a field whose suffix is " mm" typed without the blank, or with more.
        QString right = core;
        while (!right.isEmpty() && right.back().isSpace()) {
            right.chop(1);
        }
        if (right.endsWith(bare)) {
            core = right.chopped(bare.size());
        }
    }
    return core.trimmed();
}

std::optional<QString> ExprDoubleSpinBox::pending_expression() const { return _pending(lineEdit()->text()); }

std::optional<QString> ExprDoubleSpinBox::_pending(const QString& text) const {
    const QString core = _core(text);
    if (core.isEmpty() || (!specialValueText().isEmpty() && core == specialValueText().trimmed())) {
        return std::nullopt;
    }
    const std::string typed = core.toStdString();
    if (expr_input::is_expression_like(typed)) {
        return core;
    }
    // A plain number beyond the range: the toolkit would drop the key that
    // makes it ("1820" on the way to "1820/2" in a field up to 1000) and go on
    // with a different number; it is read like an expression instead, so that
    // it can grow into one or be refused with the range.
    if (expr_input::is_plain_number(typed)) {
        const std::optional<double> plain = plain_float(core);
        if (plain) {
            const double value = round_to_decimals(*plain, decimals());
            if (value < minimum() || value > maximum()) {
                return core;
            }
        }
    }
    return std::nullopt;
}

void ExprDoubleSpinBox::_on_text_edited() {
    if (!_expr_base) {
        // The spin box may already have taken the readable start of the text
        // ("1820" of "1820/0") as its value; the value before the key is the one to return to.
        _expr_base = _value_before_key.value_or(value());
    }
    last_expr_error.clear();
}

QValidator::State ExprDoubleSpinBox::validate(QString& input, int& pos) const {
    QString own = input;
    int own_pos = pos;
    const QValidator::State state = QDoubleSpinBox::validate(own, own_pos);
    if (state != QValidator::Acceptable && _pending(input)) {
        return QValidator::Intermediate;
    }
    input = own;
    pos = own_pos;
    return state;
}

void ExprDoubleSpinBox::fixup(QString& input) const {
    const std::optional<QString> core = _pending(input);
    if (!core) {
        QDoubleSpinBox::fixup(input);
        return;
    }
    // The toolkit's fix-up is const, but reading the expression tells the
    // user and sends the field's signals, as leaving the field should.
    auto* self = const_cast<ExprDoubleSpinBox*>(this);
    const std::optional<double> read = self->_expr_value(*core, false);
    const double shown = read ? *read : _expr_base.value_or(value());
    input = prefix() + textFromValue(shown) + suffix();
}

std::optional<double> ExprDoubleSpinBox::_expr_value(const QString& core, bool stay) {
    double result = 0.0;
    try {
        result = expr_input::evaluate(core.toStdString());
    } catch (const expr_input::ExprError& e) {  // boundary: the unreadable expression is the field's refusal
        if (stay && e.pos) {
            const QString text = lineEdit()->text();
            const int at = std::max<qsizetype>(text.indexOf(core), 0);
            lineEdit()->setCursorPosition(at + utf16_index(core, *e.pos + 1));
        }
        _refuse(core, QString::fromStdString(e.message()), stay);
        return std::nullopt;
    }
    const double value = round_to_decimals(result, decimals());
    if (value < minimum() || value > maximum()) {
        // Never clamped: a number silently put at the limit makes geometry the user did not mean.
        _refuse(core,
                QStringLiteral("計算の結果 %1 は、この欄に入れられる範囲 (%2 〜 %3) の外です")
                    .arg(textFromValue(value), textFromValue(minimum()), textFromValue(maximum())),
                stay);
        return std::nullopt;
    }
    last_expr_error.clear();
    emit expr_evaluated(core, value);
    tell(core + QStringLiteral(" = ") + textFromValue(value), 4000, false);
    return value;
}

void ExprDoubleSpinBox::_refuse(const QString& core, const QString& reason, bool stay) {
    const QString tail = stay ? QStringLiteral("直して Enter を押してください")
                              : QStringLiteral("値は %1 のままです").arg(textFromValue(_expr_base.value_or(value())));
    const QString message = QStringLiteral("式「%1」を読めません — %2。%3").arg(core, reason, tail);
    last_expr_error = message;
    emit expr_rejected(core, message);
    tell(message, 8000, true);
}

void ExprDoubleSpinBox::tell(const QString& message, int ms, bool tooltip) {
    const double now = steady_seconds();
    if (message == _note_text && now - _note_time < 0.5) {
        return;
    }
    _note_text = message;
    _note_time = now;
    show_on(status_bar_for(this), message, ms);
    if (tooltip && isVisible()) {
        QToolTip::showText(mapToGlobal(QPoint(0, height())), message, this, {}, ms);
    }
}

void ExprDoubleSpinBox::reset_repeat_note() {
    _note_text.clear();
    _note_time = -1.0;
}

void ExprDoubleSpinBox::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter) {
        if (const std::optional<QString> core = pending_expression()) {
            const std::optional<double> read = _expr_value(*core, true);
            if (!read) {
                // The typed text and the cursor stay for correction; the key is
                // consumed so a dialog's default button does not close with the old value.
                if (_expr_base && value() != *_expr_base) {
                    const QString text = lineEdit()->text();
                    const int cursor = lineEdit()->cursorPosition();
                    setValue(*_expr_base);
                    lineEdit()->setText(text);
                    lineEdit()->setCursorPosition(cursor);
                }
                event->accept();
                return;
            }
            setValue(*read);
        }
    }
    _value_before_key = _expr_base ? std::nullopt : std::optional<double>(value());
    QDoubleSpinBox::keyPressEvent(event);
    _value_before_key.reset();
}

void ExprDoubleSpinBox::inputMethodEvent(QInputMethodEvent* event) {
    _value_before_key = _expr_base ? std::nullopt : std::optional<double>(value());
    QDoubleSpinBox::inputMethodEvent(event);
    _value_before_key.reset();
}

void ExprDoubleSpinBox::focusInEvent(QFocusEvent* event) {
    _expr_base.reset();
    QDoubleSpinBox::focusInEvent(event);
}

NoWheelDoubleSpinBox::NoWheelDoubleSpinBox(QWidget* parent) : ExprDoubleSpinBox(parent) {
    setFocusPolicy(Qt::StrongFocus);
}

void NoWheelDoubleSpinBox::wheelEvent(QWheelEvent* event) {
    if (hasFocus()) {
        ExprDoubleSpinBox::wheelEvent(event);
    } else {
        event->ignore(); // the panel under the cursor scrolls instead
    }
}

NoWheelComboBox::NoWheelComboBox(QWidget* parent) : QComboBox(parent) { setFocusPolicy(Qt::StrongFocus); }

void NoWheelComboBox::wheelEvent(QWheelEvent* event) {
    // Focus or not: a combo box keeps the focus after a choice and may get it
    // just by its window being moved, so a passing wheel must never choose.
    event->ignore();
}

ExprNumberDialog::ExprNumberDialog(QWidget* parent, const QString& title, const QString& label, double value,
                                     double lowest, double highest, int decimals)
    : QDialog(parent) {
    setWindowTitle(title);
    setMinimumWidth(360);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(label, this));
    _field = new ExprDoubleSpinBox(this);
    _field->setDecimals(decimals);
    _field->setRange(lowest, highest);
    _field->setValue(value);
    layout->addWidget(_field);
    auto* hint = new QLabel(QStringLiteral("式も打てます (例 1820/2・910*3+455)"), this);
    hint->setStyleSheet(QStringLiteral("color: #8a8d95; font-size: 8pt;"));
    layout->addWidget(hint);
    _note = new QLabel(this);
    _note->setWordWrap(true);
    _note->setStyleSheet(QStringLiteral("color: #e5484d;"));
    _note->hide();
    layout->addWidget(_note);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &ExprNumberDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    connect(_field, &ExprDoubleSpinBox::expr_rejected, this, [this](const QString&, const QString& message) {
        _note->setText(message);
        _note->show();
        adjustSize(); // room for the whole wrapped message
    });
    connect(_field, &ExprDoubleSpinBox::expr_evaluated, _note, &QWidget::hide);
    connect(_field->line_edit(), &QLineEdit::textEdited, _note, &QWidget::hide);
    _field->setFocus();
    _field->selectAll();
}

void ExprNumberDialog::accept() {
    if (expr_error_pending(this)) {
        return;
    }
    QDialog::accept();
}

bool expr_error_pending(QWidget* dialog) {
    if (!dialog) {
        return false;
    }
    for (ExprDoubleSpinBox* field : dialog->findChildren<ExprDoubleSpinBox*>()) {
        if (field->last_expr_error.isEmpty()) {
            continue;
        }
        const QString message = field->last_expr_error;
        field->last_expr_error.clear();
        field->setFocus();
        field->selectAll();
        field->reset_repeat_note();
        field->tell(message, 8000, true);
        return true;
    }
    return false;
}

double finite_num(const QString& text) {
    std::optional<double> value = plain_float(text);
    if (!value) {
        const QString trimmed = text.trimmed();
        try {
            value = expr_input::evaluate(trimmed.toStdString());
        } catch (expr_input::ExprError& e) {
            e.source = trimmed.toStdString();
            throw;
        }
    }
    if (!std::isfinite(*value) || std::fabs(*value) > DYN_INPUT_MAX) {
        throw ValueError("number not finite or beyond the input limit");
    }
    return *value;
}

QString num_error_text(const std::exception& error) {
    const auto* expr = dynamic_cast<const expr_input::ExprError*>(&error);
    if (!expr) {
        return {};
    }
    const QString why = QString::fromStdString(expr->message());
    if (why.isEmpty()) {
        return {};
    }
    if (expr->source) {
        return QStringLiteral("「%1」を読めません — %2").arg(QString::fromStdString(*expr->source), why);
    }
    return QStringLiteral("式を読めません — %1").arg(why);
}

QStatusBar* status_bar_for(QWidget* widget) {
    QWidget* window = widget ? widget->window() : nullptr;
    for (int step = 0; step < 8 && window; ++step) {
        if (auto* main = qobject_cast<QMainWindow*>(window)) {
            // The bar the window already has; asking QMainWindow for it would make one.
            return main->findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly);
        }
        QWidget* parent = window->parentWidget();
        window = parent ? parent->window() : nullptr;
    }
    return nullptr;
}

} // namespace pelmio

// Meta-object code, compiled in this file's batch (see app/CMakeLists.txt).
#include "moc_number_fields.cpp"
