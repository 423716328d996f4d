// The dimension style dialog and the window command that opens it.
#include "app/dimensions/dimension_style_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QStatusBar>
#include <QVBoxLayout>

#include <cstdio>

#include "app/dimensions/dimension_settings_controller.h"
#include "app/host/dialog_host.h"
#include "app/host/document_access.h"
#include "app/host/status_sink.h"
#include "app/support/number_fields.h"
#include "core/history/document_context.h"

namespace pelmio {
namespace {

// Stands in for a blank layer field as well as being the field's starting text, so the dialog does
// not hand back an empty layer name.
const QString DEFAULT_LAYER = QStringLiteral("寸法");

// Decimals and range go in before the value, because a Qt spin box rounds and clamps a value at
// the moment it is set. Against Qt's default maximum of 99.99, a larger start value would be cut.
ExprDoubleSpinBox* number_field(QWidget* parent, int decimals, double lowest, double highest, double step,
                                 double value) {
    auto* field = new ExprDoubleSpinBox(parent);
    field->setDecimals(decimals);
    field->setRange(lowest, highest);
    field->setSingleStep(step);
    field->setValue(value);
    return field;
}

} // namespace

// Starts from "%.4g" and adds commas to the integer part: 1250 gives "1250" and then "1,250",
// while 25000 gives "2.5e+04" and is returned as it is.
QString format_auto_size(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4g", value);
    QString text = QString::fromLatin1(buf);
    // An exponent form must not be grouped, and the "n" test catches both "nan" and "inf".
    if (text.contains(QLatin1Char('e')) || text.contains(QLatin1String("n"))) return text;
    const bool negative = text.startsWith(QLatin1Char('-'));
    // The sign comes off first so that the loop counts digits alone; "-125" would otherwise become
    // "-,125".
    if (negative) text.remove(0, 1);
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    QString whole = dot < 0 ? text : text.left(dot);
    const QString rest = dot < 0 ? QString() : text.mid(dot);
    // Works from the right, so an insertion does not shift the positions still to come. For
    // "1250", i starts at 1 and the next step ends the loop.
    for (qsizetype i = whole.size() - 3; i > 0; i -= 3) whole.insert(i, QLatin1Char(','));
    return (negative ? QStringLiteral("-") : QString()) + whole + rest;
}

// The values set here are starting values; dim_style_dialog() overwrites them through fill()
// before the dialog is shown.
DimensionStyleDialog::DimensionStyleDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("寸法線スタイル"));
    setMinimumWidth(350);
    auto* form = new QFormLayout;
    auto_box_ = new QCheckBox(QStringLiteral("図面の大きさに合わせる (推奨)"), this);
    auto_box_->setToolTip(QStringLiteral("文字高さと矢印サイズを図面に合わせて自動で決めます。\n"
                                         "図面にある寸法値・文字の大きさ → 図面縮尺 (用紙上 2.5mm) → 図面の外形 の順に決めます。\n"
                                         "建築図面(数十m)とミリ単位の機械図面では適切な値が3桁ちがうため、\n"
                                         "既定では自動にしています。外すと下の数値をそのまま使います。"));
    auto_box_->setChecked(true);
    form->addRow(auto_box_);
    text_height_ = number_field(this, 3, 0.01, 100000.0, 0.5, 2.5);
    form->addRow(QStringLiteral("文字高さ:"), text_height_);
    arrow_size_ = number_field(this, 3, 0.01, 100000.0, 0.5, 2.5);
    form->addRow(QStringLiteral("矢印サイズ:"), arrow_size_);
    offset_ = number_field(this, 2, 0.1, 1000.0, 1.0, 10.0);
    form->addRow(QStringLiteral("寸法線オフセット:"), offset_);
    precision_ = new QSpinBox(this);
    precision_->setRange(0, 6);
    precision_->setValue(0);
    form->addRow(QStringLiteral("小数桁数:"), precision_);
    scale_factor_ = number_field(this, 3, 0.001, 100000.0, 0.1, 1.0);
    form->addRow(QStringLiteral("寸法倍率(DIMLFAC):"), scale_factor_);
    layer_ = new QLineEdit(DEFAULT_LAYER, this);
    form->addRow(QStringLiteral("レイヤ:"), layer_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &DimensionStyleDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &DimensionStyleDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    connect(auto_box_, &QCheckBox::toggled, this, &DimensionStyleDialog::follow_auto_size);
    // The box was checked before the signal was connected, so the enabled state of the two size
    // fields has to be set once by hand.
    follow_auto_size(auto_box_->isChecked());
}

// Disabling a field leaves its value in place, so text_height() and arrow_size() still return
// numbers while automatic sizing is on.
void DimensionStyleDialog::follow_auto_size(bool on) {
    text_height_->setEnabled(!on);
    arrow_size_->setEnabled(!on);
}

void DimensionStyleDialog::fill(const DimStyleSettings& s) {
    auto_box_->setChecked(s.auto_size);
    // toggled is emitted only when the check state changes, so the fields are brought into line
    // here whether or not the line above changed it.
    follow_auto_size(s.auto_size);
    text_height_->setValue(s.text_height);
    arrow_size_->setValue(s.arrow_size);
    offset_->setValue(s.offset);
    precision_->setValue(s.precision);
    layer_->setText(s.layer);
    scale_factor_->setValue(s.scale_factor);
}

// Returning early keeps the dialog open with everything typed still in it; the OK button reaches
// this override through the connection made in the constructor.
void DimensionStyleDialog::accept() {
    // A typed expression still in a field is read before the values are taken.
    if (expr_error_pending(this)) return;
    QDialog::accept();
}

double DimensionStyleDialog::text_height() const { return text_height_->value(); }
double DimensionStyleDialog::arrow_size() const { return arrow_size_->value(); }
double DimensionStyleDialog::dim_offset() const { return offset_->value(); }
int DimensionStyleDialog::precision() const { return precision_->value(); }
double DimensionStyleDialog::scale_factor() const { return scale_factor_->value(); }
// Trimming serves the blank test alone: a field of spaces gives the default layer, but a name with
// spaces around it is returned with them.
QString DimensionStyleDialog::layer() const {
    const QString typed = layer_->text();
    return typed.trimmed().isEmpty() ? DEFAULT_LAYER : typed;
}
bool DimensionStyleDialog::auto_size() const { return auto_box_->isChecked(); }

// Sizes are resolved before fill(), so the dialog opens with whatever resolve_dim_sizes() leaves
// in dim_style_settings_. That step has already run when the user cancels; the values in the
// dialog are what a cancel discards.
void DimensionSettingsController::dim_style_dialog() {
    DimensionStyleDialog dialog(dialogs_.dialog_parent());
    resolve_dim_sizes();
    dialog.fill(dim_style_settings_);
    const int result = dialogs_.exec_dialog(dialog);
    if (result != QDialog::Accepted) return;
    // Built from scratch rather than copied from the current settings, so a field added to
    // DimStyleSettings must be copied here too, or OK will put it back to its default.
    DimStyleSettings chosen;
    chosen.text_height = dialog.text_height();
    chosen.arrow_size = dialog.arrow_size();
    chosen.offset = dialog.dim_offset();
    chosen.precision = dialog.precision();
    chosen.layer = dialog.layer();
    chosen.scale_factor = dialog.scale_factor();
    chosen.auto_size = dialog.auto_size();
    dim_style_settings_ = chosen;
    // The factor is held twice, in the window's settings and in the active document's context.
    // set_drawing_scale() writes the same pair, and both places must stay in step.
    if (DocumentContext* ctx = documents_.context()) ctx->dim_scale_factor = chosen.scale_factor;
    // With automatic sizing on, the heights just read from the disabled fields are resolved again
    // before the message quotes the text height and where it came from.
    if (chosen.auto_size) {
        resolve_dim_sizes();
        status_.show_status(QStringLiteral("寸法スタイルを更新しました（自動: 文字高さ %1・%2）")
                                .arg(format_auto_size(dim_style_settings_.text_height),
                                     dim_auto_source_label()),
                            5000);
    } else {
        status_.show_status(QStringLiteral("寸法スタイルを更新しました"), 3000);
    }
}

} // namespace pelmio

// Meta-object code, compiled in this file's batch (see app/CMakeLists.txt).
#include "moc_dimension_style_dialog.cpp"
