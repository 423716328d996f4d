/*
 * Builds a small form with a pattern list, a scale field and OK/Cancel, filled from the last
 * parameters. A row carries its pattern name only as the text before the first blank: the
 * constructor finds the row by that prefix, and params() cuts it out again.
 */
#include "app/hatch/hatch_params_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>

#include "app/support/number_fields.h"

namespace pelmio {

HatchParamsDialog::HatchParamsDialog(QWidget* parent, const HatchParams& last) : QDialog(parent) {
    setWindowTitle(QStringLiteral("ハッチ"));
    auto* form = new QFormLayout(this);
    _pattern = new QComboBox(this);
    _pattern->addItems({QStringLiteral("ANSI31 (斜線)"), QStringLiteral("ANSI37 (クロス)"), QStringLiteral("SOLID (塗り潰し)")});
    // Any other pattern starts from the first row.
    const int row = _pattern->findText(QString::fromStdString(last.pattern) + QLatin1Char(' '), Qt::MatchStartsWith);
    // The blank added to the search text makes the whole name count: "ANSI3" does not match
    // "ANSI31 (…". findText() gives -1 when nothing matches.
    _pattern->setCurrentIndex(row < 0 ? 0 : row);
    form->addRow(QStringLiteral("パターン:"), _pattern);
    _scale = new ExprDoubleSpinBox(this);
    _scale->setDecimals(2);
    _scale->setRange(0.1, 10000.0);
    // The range is already set, so a last scale of 0.05 shows as 0.1.
    _scale->setValue(last.scale);
    form->addRow(QStringLiteral("スケール:"), _scale);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

HatchParams HatchParamsDialog::params() const {
    const QString label = _pattern->currentText();
    return HatchParams{label.section(QLatin1Char(' '), 0, 0).toStdString(), _scale->value(), 0.0};
}

} // namespace pelmio
