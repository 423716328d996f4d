/*
 * Builds the export options dialog and turns its widgets into the values the export reads. The two
 * radio buttons decide whether the denominator field counts: the field is enabled only with the
 * manual choice, and scale_denom() ignores it otherwise. The widgets are the only state, so the
 * getters can be read after the dialog has closed, as long as the object exists.
 */
#include "app/sxf/sxf_export_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/support/number_fields.h"

namespace pelmio {

SxfExportDialog::SxfExportDialog(double denom, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("SXF(SFC) 形式でエクスポート"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel(QStringLiteral("図面を SXF(SFC) 形式で書き出します（Jw_cad 等の国内CADで開けます）。"), this));
    auto_ = new QRadioButton(QStringLiteral("縮尺を自動決定（標準縮尺で用紙に収まる最小・推奨）"), this);
    layout->addWidget(auto_);
    auto* row = new QHBoxLayout();
    manual_ = new QRadioButton(QStringLiteral("縮尺を指定  1 :"), this);
    denom_ = new ExprDoubleSpinBox(this);
    denom_->setRange(1.0, 5000.0);
    denom_->setDecimals(1);
    // A drawing at 1:50 starts with 50; a denominator of 1 or 0.5 starts with 100, ready for a
    // switch to the manual choice.
    denom_->setValue(denom > 1.0 ? denom : 100.0);
    row->addWidget(manual_);
    row->addWidget(denom_);
    row->addStretch(1);
    layout->addLayout(row);
    sfig_ = new QCheckBox(QStringLiteral("部分図に実寸で書き出す（推奨・SFCのみ対象）"), this);
    sfig_->setChecked(true);
    sfig_->setToolTip(QStringLiteral("SXFの部分図 (sfig) に図形を実寸mmのまま書き、縮尺は配置情報として記録します "
                                     "(電子納品としてより正式な形・Jw_cad実機検証済)。\n"
                                     "OFF=v1 (図形を用紙座標へ縮小して書く従来方式)。\n"
                                     "P21/P2Z は元々実寸+縮尺記録のため本設定の影響を受けません。"));
    layout->addWidget(sfig_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    connect(manual_, &QRadioButton::toggled, denom_, &QWidget::setEnabled);
    (denom > 1.0 ? manual_ : auto_)->setChecked(true);
    // Checking auto_ leaves manual_ unchecked as it was, so manual_ emits no toggled signal and
    // the connection above does not run. Without this line the field would stay enabled on the
    // automatic choice.
    denom_->setEnabled(manual_->isChecked());
}

double SxfExportDialog::scale_denom() const { return manual_->isChecked() ? denom_->value() : 0.0; }

bool SxfExportDialog::sfig_mode() const { return sfig_->isChecked(); }

} // namespace pelmio
