/*
 * Shows the statistics of the drawing's texts and collects the scope, method and value of a size
 * change. The constructor builds the controls and picks the starting choices from the statistics,
 * the selection count and the scale denominator; only then does it connect the method buttons and
 * value fields to the result line. params() turns the controls into plain values and converts a
 * paper height to drawing units. The result line is written from params() too, so the preview and
 * the caller work with the same height. The drawing itself is not touched here.
 */
#include "app/text/text_size_batch_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/support/number_fields.h"
#include "core/base/number_format.h"

namespace pelmio {
namespace {

QString size_general(double value) { return QString::fromStdString(format_general(value)); }

// Range and decimals are set before the value because the spin box clamps and rounds whatever it
// is given. With Qt's default maximum of 99.99, a height of 250 set first would be cut down.
ExprDoubleSpinBox* size_batch_field(QWidget* parent, double low, double high, int decimals, double value) {
    auto* field = new ExprDoubleSpinBox(parent);
    field->setRange(low, high);
    field->setDecimals(decimals);
    field->setValue(value);
    return field;
}

} // namespace

// A unit_mm that is zero, negative or NaN is stored as 1, because the paper conversions divide by
// it.
TextSizeBatchDialog::TextSizeBatchDialog(QWidget* parent, const TextSizeStats& stats, const QStringList& layers,
                                         int selected_count, std::optional<double> denominator, const QString& note,
                                         double unit_mm, const QString& unit_label)
    : QDialog(parent), _stats(stats), _denominator(denominator), _unit_mm(unit_mm > 0.0 ? unit_mm : 1.0),
      _unit(unit_label) {
    setWindowTitle(QStringLiteral("文字サイズの一括変更"));
    setMinimumWidth(480);
    auto* layout = new QVBoxLayout(this);

    QString info = QStringLiteral("図面内の文字: TEXT %1 / MTEXT %2 / 寸法値 %3").arg(stats.text).arg(stats.mtext).arg(stats.dim);
    // The median stands for all three figures: the minimum and maximum are read below without a
    // check of their own, so a caller has to fill them together.
    if (!stats.median) {
        info += QStringLiteral("\n現在の高さ: —");
    } else {
        info += QStringLiteral("\n現在の高さ: 最小 %1 / 中央値 %2 / 最大 %3 %4")
                    .arg(size_general(*stats.min), size_general(*stats.median), size_general(*stats.max), _unit);
        // Converts the median back to paper size: 250 units of 1 mm at 1:100 give 250 × 1 / 100 =
        // 2.50 mm, and 0.25 units of 1000 mm give the same.
        if (denominator)
            info += QStringLiteral("（用紙換算 中央値 %1 mm・縮尺 1:%2）")
                        .arg(QString::number(*stats.median * _unit_mm / *denominator, 'f', 2), size_general(*denominator));
    }
    info_label = new QLabel(info, this);
    layout->addWidget(info_label);

    // note_label stays null when there is no note, so code that reads it has to check first.
    if (!note.isEmpty()) {
        note_label = new QLabel(note, this);
        note_label->setWordWrap(true);
        note_label->setStyleSheet(QStringLiteral("color: #B26A00; font-weight: bold;"));
        layout->addWidget(note_label);
    }

    // Radio buttons with the same parent exclude each other, so the scope box and the method box
    // below each keep a choice of their own.
    auto* scope_box = new QGroupBox(QStringLiteral("範囲"), this);
    auto* scope_grid = new QGridLayout(scope_box);
    scope_all = new QRadioButton(QStringLiteral("図面全体"), scope_box);
    scope_selected = new QRadioButton(QStringLiteral("選択中の図形 (%1)").arg(selected_count), scope_box);
    // With nothing suitable selected this choice cannot be picked, and the start choice below
    // falls on the whole drawing.
    scope_selected->setEnabled(selected_count > 0);
    scope_layer = new QRadioButton(QStringLiteral("レイヤを指定:"), scope_box);
    layer_combo = new QComboBox(scope_box);
    layer_combo->addItems(layers);
    scope_layer->setEnabled(!layers.isEmpty());
    layer_combo->setEnabled(!layers.isEmpty());
    scope_grid->addWidget(scope_all, 0, 0, 1, 2);
    scope_grid->addWidget(scope_selected, 1, 0, 1, 2);
    scope_grid->addWidget(scope_layer, 2, 0);
    scope_grid->addWidget(layer_combo, 2, 1);
    (selected_count > 0 ? scope_selected : scope_all)->setChecked(true);
    layout->addWidget(scope_box);

    auto* mode_box = new QGroupBox(QStringLiteral("変換方法"), this);
    auto* mode_grid = new QGridLayout(mode_box);
    mode_fixed = new QRadioButton(QStringLiteral("高さを指定 (実寸 %1)").arg(_unit), mode_box);
    mode_paper = new QRadioButton(QStringLiteral("用紙上の高さで指定 (mm × 縮尺の分母)"), mode_box);
    mode_factor = new QRadioButton(QStringLiteral("倍率"), mode_box);
    // Starts at the median, as far as the field's range and two decimals can hold it, or at 2.5
    // when no height is known.
    fixed_field = size_batch_field(mode_box, 0.01, 1000000.0, 2, stats.median.value_or(2.5));
    paper_field = size_batch_field(mode_box, 0.1, 100.0, 2, 2.5);
    // Accepting the starting factor of 1 changes nothing, since the controller skips texts that
    // already have the computed height.
    factor_field = size_batch_field(mode_box, 0.01, 100.0, 3, 1.0);
    factor_field->setSuffix(QStringLiteral(" 倍"));
    mode_grid->addWidget(mode_fixed, 0, 0);
    mode_grid->addWidget(fixed_field, 0, 1);
    mode_grid->addWidget(mode_paper, 1, 0);
    mode_grid->addWidget(paper_field, 1, 1);
    mode_grid->addWidget(mode_factor, 2, 0);
    mode_grid->addWidget(factor_field, 2, 1);
    // The scale decides the starting method. At 1:100 the tip shows 2.5 × 100 / 1 = 250 for
    // millimetres, or 0.25 for metres; without a scale a paper height has no real size, so that
    // method is switched off and the fixed height is chosen.
    if (denominator) {
        const QString tip = QStringLiteral("縮尺 1:%1 → 用紙 2.5 mm は実寸 %2 %3")
                                .arg(size_general(*denominator), size_general(2.5 * *denominator / _unit_mm), _unit);
        mode_paper->setToolTip(tip);
        paper_field->setToolTip(tip);
        mode_paper->setChecked(true);
    } else {
        const QString tip = QStringLiteral("図面縮尺が未設定 (表示→図面縮尺設定 で入れると使えます)");
        mode_paper->setToolTip(tip);
        paper_field->setToolTip(tip);
        mode_paper->setEnabled(false);
        paper_field->setEnabled(false);
        mode_fixed->setChecked(true);
    }
    layout->addWidget(mode_box);

    include_dims = new QCheckBox(QStringLiteral("寸法値の文字 (DIMENSION) も含める"), this);
    // Dimensions are included from the start when there are some; otherwise the box is off and
    // cannot be ticked.
    include_dims->setChecked(stats.dim > 0);
    include_dims->setEnabled(stats.dim > 0);
    layout->addWidget(include_dims);

    auto* grey = new QLabel(QStringLiteral("ブロックの中の文字は対象外 (分解すると対象になります)。文字の幅係数と位置は変えません。"
                                           "複数行の文字の文中で高さを指定している箇所も、同じ比で変わります。Ctrl+Z で戻せます。"),
                            this);
    grey->setWordWrap(true);
    grey->setStyleSheet(QStringLiteral("color: gray;"));
    layout->addWidget(grey);

    result_label = new QLabel(this);
    result_label->setWordWrap(true);
    layout->addWidget(result_label);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Changing the method toggles two buttons and so calls the update twice. That does no harm,
    // because the line is rebuilt from the controls each time.
    for (QRadioButton* choice : {mode_fixed, mode_paper, mode_factor})
        connect(choice, &QRadioButton::toggled, this, [this] { update_result(); });
    for (ExprDoubleSpinBox* field : {fixed_field, paper_field, factor_field})
        connect(field, &QDoubleSpinBox::valueChanged, this, [this] { update_result(); });
    // The choices above were set before the connections existed, so the first result line has to
    // be written here.
    update_result();
}

// All fields are filled whatever is chosen, so a reader has to look at scope and mode first: layer
// only means something for "layer", and factor only for "factor".
TextSizeParams TextSizeBatchDialog::params() const {
    TextSizeParams p;
    p.scope = scope_selected->isChecked() ? QStringLiteral("selected")
              : scope_layer->isChecked()  ? QStringLiteral("layer")
                                          : QStringLiteral("all");
    p.layer = layer_combo->currentText();
    p.mode = mode_paper->isChecked()    ? QStringLiteral("paper")
             : mode_factor->isChecked() ? QStringLiteral("factor")
                                        : QStringLiteral("fixed");
    p.paper = paper_field->value();
    p.factor = factor_field->value();
    // Paper 2.5 at 1:100 in a metre drawing gives 2.5 × 100 / 1000 = 0.25 units. In factor mode
    // this holds the fixed field's value, which the controller replaces with a height worked out
    // for each text.
    p.height = p.mode == QStringLiteral("paper") ? p.paper * _denominator.value_or(1.0) / _unit_mm : fixed_field->value();
    p.include_dims = include_dims->isChecked();
    return p;
}

void TextSizeBatchDialog::update_result() {
    const TextSizeParams p = params();
    QString text;
    if (p.mode == QStringLiteral("factor")) {
        text = QStringLiteral("→ 文字を %1 倍に").arg(size_general(p.factor));
        // The median serves as the worked example for the user: 2.5 with factor 2 is shown as 2.5
        // → 5. Without known heights only the factor is shown.
        if (_stats.median)
            text += QStringLiteral("（中央値 %1 → %2 %3）")
                        .arg(size_general(*_stats.median), size_general(*_stats.median * p.factor), _unit);
    } else {
        text = QStringLiteral("→ 文字を %1 %2 (実寸) に").arg(size_general(p.height), _unit);
        if (p.mode == QStringLiteral("paper") && _denominator)
            text += QStringLiteral("（用紙 %1 mm × %2）").arg(size_general(p.paper), size_general(*_denominator));
    }
    result_label->setText(text);
}

} // namespace pelmio
