/*
 * Asks for the drawing's scale and for what its coordinates mean, and explains the consequence of
 * the choice while it is being made. The constructor builds the widgets from the proposed scale,
 * basis and reason, and each change of scale or basis rewrites the effect line from the current
 * widget state. Nothing is stored here: the caller reads scale() and basis() after the dialog is
 * accepted, and the widgets themselves are the only state.
 */
#include "app/dimensions/drawing_scale_dialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/base/number_format.h"
#include "modules/state/coord_basis/coord_basis.h"

namespace pelmio {

DrawingScaleDialog::DrawingScaleDialog(QWidget* parent, const QString& scale, const QString& basis,
                                       const QString& reason)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("図面縮尺設定"));
    setMinimumWidth(460);
    auto* layout = new QVBoxLayout(this);

    auto* form = new QFormLayout();
    _scale_combo = new QComboBox(this);
    _scale_combo->setEditable(false);
    _scale_combo->addItems(DRAWING_SCALES);
    // A scale outside the list is appended so that it can be shown and kept: "1:75" becomes the
    // eleventh entry and is selected. An empty text is not added, finds no match and falls back to
    // the first entry, 1:1.
    if (!scale.isEmpty() && !DRAWING_SCALES.contains(scale)) _scale_combo->addItem(scale);
    const int at = _scale_combo->findText(scale);
    _scale_combo->setCurrentIndex(at >= 0 ? at : 0);
    form->addRow(QStringLiteral("図面の縮尺:"), _scale_combo);
    layout->addLayout(form);

    auto* group = new QGroupBox(QStringLiteral("この図面の座標は"), this);
    auto* group_layout = new QVBoxLayout(group);
    _real_button = new QRadioButton(QStringLiteral("実寸（1 単位＝実物の 1mm）"), group);
    _paper_button = new QRadioButton(QStringLiteral("用紙の mm（紙の上の大きさでかいてある）"), group);
    auto* buttons = new QButtonGroup(group);
    buttons->setExclusive(true);
    buttons->addButton(_real_button);
    buttons->addButton(_paper_button);
    (basis == QLatin1String(coord_basis::BASIS_PAPER.data()) ? _paper_button : _real_button)->setChecked(true);
    group_layout->addWidget(_real_button);
    group_layout->addWidget(_paper_button);
    // Without a reason the label is not created and _reason_label stays null, so it must be tested
    // before use.
    if (!reason.isEmpty()) {
        _reason_label = new QLabel(QStringLiteral("判定: ") + reason, group);
        _reason_label->setWordWrap(true);
        _reason_label->setStyleSheet(QStringLiteral("color: #9a9da5;"));
        group_layout->addWidget(_reason_label);
    }
    layout->addWidget(group);

    _effect_label = new QLabel(this);
    _effect_label->setWordWrap(true);
    layout->addWidget(_effect_label);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);

    // Connected only after the starting values are set and _effect_label exists, because
    // update_effect() writes to that label.
    connect(_scale_combo, &QComboBox::currentTextChanged, this, [this] { update_effect(); });
    // Watching one of the two buttons is enough: they are exclusive, so choosing the other one
    // toggles this one off.
    connect(_paper_button, &QRadioButton::toggled, this, [this] { update_effect(); });
    // The starting values were set before the connections, so the first text has to be produced by
    // hand.
    update_effect();
}

QString DrawingScaleDialog::scale() const { return _scale_combo->currentText(); }

// The paper button alone decides, so the result is one of the two known basis names whatever text
// the constructor was given.
QString DrawingScaleDialog::basis() const {
    return QString::fromUtf8(_paper_button->isChecked() ? coord_basis::BASIS_PAPER.data() : coord_basis::BASIS_REAL.data());
}

QString DrawingScaleDialog::effect_text() const { return _effect_label->text(); }

// Uses the same denominator and factor functions as set_drawing_scale(), so the factor announced
// here is the one applied on OK. The paper text quotes the factor; the real-size text states × 1
// outright and quotes the scale and its denominator, as in 1:50 and 1/50.
void DrawingScaleDialog::update_effect() {
    const std::string text = scale().toStdString();
    const double n = coord_basis::parse_denom(text).value_or(1.0);
    const double f = coord_basis::dim_scale_factor(basis().toStdString(), n);
    const QString fs = QString::fromStdString(format_general(f));
    const QString ns = QString::fromStdString(format_general(n));
    if (_paper_button->isChecked()) {
        _effect_label->setText(QStringLiteral("寸法の数字は、測った長さ × %1 で出ます。印刷の既定は 1:1（座標がもう紙の大きさのため）。")
                                   .arg(fs));
    } else {
        _effect_label->setText(
            QStringLiteral("寸法の数字は、測った長さのまま（× 1）で出ます。印刷の既定は %1（実物を 1/%2 に縮めて印刷）。")
                .arg(scale(), ns));
    }
}

} // namespace pelmio

// Meta-object code, compiled in this file's batch (see app/CMakeLists.txt).
#include "moc_drawing_scale_dialog.cpp"
