/*
 * Builds the form and keeps its fields, the live preview and the outgoing signals in step. An edit
 * of pattern, scale, angle or transparency refreshes the preview first and is then emitted; the
 * island and gap options do not touch the preview and are emitted directly. The setters run the
 * other way under signal blockers, so an owner can push its settings in without hearing them
 * echoed. The slider and the percent field show one value, and the field is the one that is read
 * back.
 */
#include "app/hatch/hatch_settings_panel.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <cmath>

#include "app/support/number_fields.h"
#include "app/support/panel_notes.h"
#include "app/styles/hatch_opacity_preview.h"

namespace pelmio {
namespace {

const QString DEFAULT_PATTERN = QStringLiteral("ANSI31");
constexpr int MAX_HATCH_PERCENT = 90;

/// A number field of the panel: it takes expressions, and the wheel only while focused.
NoWheelDoubleSpinBox* no_wheel_field(QWidget* parent, double lowest, double highest, int decimals, double value) {
    auto* field = new NoWheelDoubleSpinBox(parent);
    // Decimals come first because QDoubleSpinBox rounds its range and value to the precision in
    // force.
    field->setDecimals(decimals);
    field->setRange(lowest, highest);
    field->setValue(value);
    // A typed value applies once it is complete (Enter or leaving the field), not at every digit.
    field->setKeyboardTracking(false);
    return field;
}

} // namespace

HatchSettingsPanel::HatchSettingsPanel(QWidget* parent) : QDialog(parent, Qt::Tool) {
    setWindowTitle(QStringLiteral("ハッチの設定"));
    // Shown without taking the focus: the canvas keeps its keys and Esc.
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* form = new QFormLayout(this);
    form->setContentsMargins(10, 8, 10, 8);
    form->setSpacing(6);

    _pattern = new NoWheelComboBox(this);
    // The label is what the list shows, the pattern name is the row's data; values() and
    // set_values() work on the data only, so labels can change freely.
    for (const HatchPatternChoice& choice : HATCH_PATTERNS)
        _pattern->addItem(QString::fromUtf8(choice.label), QString::fromUtf8(choice.name));
    _pattern->setToolTip(QStringLiteral("塗る模様 (SOLID は塗り潰し)"));
    form->addRow(QStringLiteral("パターン"), _pattern);

    _scale = no_wheel_field(this, 0.01, 100000.0, 2, 50.0);
    _scale->setToolTip(
        QStringLiteral("模様のピッチ (図面単位)。1/100 の実寸図面なら 50〜100 が目安・用紙 mm の図面なら 1〜3"));
    form->addRow(QStringLiteral("スケール"), _scale);

    _angle = no_wheel_field(this, -360.0, 360.0, 1, 0.0);
    _angle->setSuffix(QStringLiteral("°"));
    _angle->setToolTip(QStringLiteral("模様の向き (反時計回り・度)"));
    form->addRow(QStringLiteral("角度"), _angle);

    auto* opacity_row = new QHBoxLayout();
    _slider = new QSlider(Qt::Horizontal, this);
    _slider->setRange(0, MAX_HATCH_PERCENT);
    // No decimals: the field holds whole percents, so the integer slider can show each of its
    // values exactly.
    _percent = no_wheel_field(this, 0.0, MAX_HATCH_PERCENT, 0, 0.0);
    _percent->setSuffix(QStringLiteral(" %"));
    _percent->setToolTip(QStringLiteral("0% = 不透明、50% = 半透明、90% = 薄い表示。保存・印刷にも反映します"));
    opacity_row->addWidget(_slider, 1);
    opacity_row->addWidget(_percent);
    form->addRow(QStringLiteral("透過率"), opacity_row);
    auto* scale_note = new QLabel(QStringLiteral("0% = 不透明 ／ 50% = 半透明 ／ 90% = 薄い表示"), this);
    form->addRow(scale_note);

    _preview = new HatchOpacityPreview(this);
    form->addRow(_preview);

    _islands = new QCheckBox(QStringLiteral("内側の島を塗り残す"), this);
    _islands->setChecked(true);
    // A click on the box toggles it without pulling the keyboard focus into the panel.
    _islands->setFocusPolicy(Qt::NoFocus);
    _islands->setToolTip(QStringLiteral("囲まれた範囲の内側をクリックして塗るとき、その中にある閉じた図形 (柱など) を塗り残します。\n"
                                        "外すと、中の図形ごと塗ります"));
    form->addRow(_islands);

    _gap = no_wheel_field(this, 0.0, 100000.0, 2, 0.0);
    _gap->setToolTip(QStringLiteral("囲まれた範囲の内側をクリックして塗るとき、線の端がこの長さ以内で離れている所を、\n"
                                    "つながっているものとして境界を探します。0 = 付いている所だけ"));
    form->addRow(QStringLiteral("すき間の許容 (mm)"), _gap);

    add_panel_note(*form, QStringLiteral("閉じた図形 (閉ポリライン・円) をクリック、または囲まれた範囲の内側をクリックで塗ります。\n"
                                         "設定は次のクリックから適用。透過率は保存・印刷にも反映します。\n"
                                         "既存のハッチ・塗りは、選択して Ctrl+T で編集できます。Esc で終了。"));
    _notice = add_panel_notice(*form);

    // Draws the first sample by hand, as the fields were filled before any signal was connected.
    _update_preview();
    connect(_pattern, &QComboBox::currentIndexChanged, this, [this] { _on_values_changed(); });
    connect(_scale, &QDoubleSpinBox::valueChanged, this, [this] { _on_values_changed(); });
    connect(_angle, &QDoubleSpinBox::valueChanged, this, [this] { _on_values_changed(); });
    // The slider only writes into the field, and the field's handler does the rest. Dragging to 40
    // sets the field to 40, which updates the preview and emits 0.4 once.
    connect(_slider, &QSlider::valueChanged, this, [this](int percent) { _percent->setValue(percent); });
    connect(_percent, &QDoubleSpinBox::valueChanged, this, [this](double percent) { _on_percent_changed(percent); });
    connect(_islands, &QCheckBox::toggled, this, [this] {
        // Both options are read and sent together, so the receiver gets a complete pair whichever
        // of the two changed.
        const BoundaryOptions now = boundary_options();
        emit options_changed(now.keep_islands, now.gap_tolerance);
    });
    connect(_gap, &QDoubleSpinBox::valueChanged, this, [this] {
        const BoundaryOptions now = boundary_options();
        emit options_changed(now.keep_islands, now.gap_tolerance);
    });
    // An expression a field cannot accept shows its reason in the panel's notice line.
    for (NoWheelDoubleSpinBox* field : {_scale, _angle, _percent, _gap})
        connect(field, &ExprDoubleSpinBox::expr_rejected, this,
                [this](const QString&, const QString& message) { set_notice(message); });
}

HatchSettingsPanel::Values HatchSettingsPanel::values() const {
    const QString name = _pattern->currentIndex() < 0 ? DEFAULT_PATTERN : _pattern->currentData().toString();
    // A row added by set_values() may carry an empty name, which also reads as the default
    // pattern.
    return {name.isEmpty() ? DEFAULT_PATTERN : name, _scale->value(), _angle->value()};
}

void HatchSettingsPanel::set_values(const QString& pattern, double scale, double angle) {
    {
        // Without the blockers, each of the three writes would emit `changed` with a mix of new
        // and old values.
        const QSignalBlocker quiet_pattern(_pattern);
        const QSignalBlocker quiet_scale(_scale);
        const QSignalBlocker quiet_angle(_angle);
        // The search goes by the row's data, so a name added earlier is found again and gets no
        // second row.
        int row = _pattern->findData(pattern);
        if (row < 0) {
            // A pattern of the drawing the list does not offer is kept by its own name.
            _pattern->addItem(pattern, pattern);
            row = _pattern->count() - 1;
        }
        _pattern->setCurrentIndex(row);
        _scale->setValue(scale);
        _angle->setValue(angle);
    }
    // The blocked signals did not reach _on_values_changed(), so the sample is refreshed here.
    _update_preview();
}

double HatchSettingsPanel::transparency() const { return _percent->value() / 100.0; }

// Takes a fraction and shows a whole percent: 0.333 becomes 33. Nothing is emitted, so a caller
// that keeps its own copy still has the unrounded fraction.
void HatchSettingsPanel::set_transparency(double fraction) {
    const QSignalBlocker quiet_field(_percent);
    const QSignalBlocker quiet_slider(_slider);
    _percent->setValue(std::round(fraction * 100.0));
    // The slider and the preview take the value back from the field, after its limit: a fraction
    // of 0.95 asks for 95, the field holds 90, and all three show 90.
    _slider->setValue(static_cast<int>(std::lround(_percent->value())));
    _preview->set_transparency(_percent->value());
}

HatchSettingsPanel::BoundaryOptions HatchSettingsPanel::boundary_options() const {
    return {_islands->isChecked(), _gap->value()};
}

void HatchSettingsPanel::set_boundary_options(bool keep_islands, double gap_tolerance) {
    const QSignalBlocker quiet_islands(_islands);
    const QSignalBlocker quiet_gap(_gap);
    _islands->setChecked(keep_islands);
    _gap->setValue(std::max(0.0, gap_tolerance));
}

void HatchSettingsPanel::set_notice(const QString& text) {
    // Skips the relayout when text and visibility already fit. isHidden() is the label's own flag;
    // isVisible() would also be false whenever the whole panel is hidden.
    if (_notice->text() == text && _notice->isHidden() == text.isEmpty()) return;
    _notice->setText(text);
    _notice->setVisible(!text.isEmpty());
    // The notice line comes and goes, so the window is fitted to its contents again.
    adjustSize();
}

QString HatchSettingsPanel::notice() const { return _notice->text(); }

// QDialog brings both Esc and the close box here, while a plain hide() does not pass through. That
// is how `closed` stands for the user's act and not for the tool hiding its panel.
void HatchSettingsPanel::reject() {
    emit closed();
    QDialog::reject();
}

void HatchSettingsPanel::_update_preview() {
    const Values now = values();
    _preview->set_pattern(now.pattern, now.scale, now.angle);
    _preview->set_transparency(_percent->value());
}

void HatchSettingsPanel::_on_values_changed() {
    _update_preview();
    const Values now = values();
    emit changed(now.pattern, now.scale, now.angle);
}

void HatchSettingsPanel::_on_percent_changed(double percent) {
    {
        // Keeps the slider from sending its value back into the field that is just reporting it.
        // When the drag began at the slider, it already holds this value.
        const QSignalBlocker quiet(_slider);
        _slider->setValue(static_cast<int>(std::lround(percent)));
    }
    _preview->set_transparency(percent);
    emit transparency_changed(percent / 100.0);
}

} // namespace pelmio
