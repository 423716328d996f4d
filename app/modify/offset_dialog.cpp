/*
 * Asks for an offset distance and, if wanted, whether to offset to both sides. The caller runs the
 * dialog and reads distance() and both_sides() after it was accepted.
 */
#include "app/modify/offset_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

#include "app/support/number_fields.h"

namespace pelmio {

OffsetDialog::OffsetDialog(QWidget* parent, double initial, bool both, bool show_both, const QString& title)
    : QDialog(parent) {
    setWindowTitle(title);
    auto* form = new QFormLayout(this);
    _field = new ExprDoubleSpinBox(this);
    _field->setRange(0.001, 100000.0);
    _field->setDecimals(2);
    // Set after the range and decimals, because a spin box fits a value to the limits in force at
    // that moment.
    _field->setValue(initial > 0.0 ? initial : 100.0);
    form->addRow(QStringLiteral("距離:"), _field);
    // Otherwise _both stays null, which is how both_sides() knows to answer with nothing.
    if (show_both) {
        _both = new QCheckBox(QStringLiteral("両側に作る（同じ距離で両方向・方向クリック不要）"), this);
        _both->setChecked(both);
        form->addRow(_both);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Connected to the override below, so OK passes its check; returning early there leaves the
    // dialog open with the input intact.
    connect(buttons, &QDialogButtonBox::accepted, this, &OffsetDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
    _field->setFocus();
    _field->selectAll();
}

double OffsetDialog::distance() const { return _field->value(); }

std::optional<bool> OffsetDialog::both_sides() const {
    if (!_both) return std::nullopt;
    return _both->isChecked();
}

void OffsetDialog::accept() {
    if (expr_error_pending(this)) return;
    QDialog::accept();
}

} // namespace pelmio

// Meta-object code, compiled in this file's batch (see app/CMakeLists.txt).
#include "moc_offset_dialog.cpp"
