/*
 * Builds two dialogs that show the stored colour or linetype of what is being edited and hold the
 * user's choice until the caller asks for it. The constructors fill the widgets, using a default
 * where a value is missing or has another type. The answers are read from the widgets after OK,
 * and nothing here writes to the entity. The colour lives in chosen, from which the button is
 * painted, while the pattern scale counts only as long as its box is ticked.
 */
#include "app/styles/style_dialogs.h"
#include "app/support/dialog_buttons.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/support/number_fields.h"
#include "app/support/qt_text.h"
#include "dxf/document/tables.h"

namespace pelmio {
namespace {

// A missing value and one that is not held as an integer both come back as nothing, so the callers
// need a single fallback.
std::optional<std::int64_t> stored_int(const dxf::Entity& e, const char* name) {
    const auto value = e.get(name);
    if (!value) return std::nullopt;
    if (const auto* i = std::get_if<std::int64_t>(&*value)) return *i;
    return std::nullopt;
}

} // namespace

ColorEditDialog::ColorEditDialog(const dxf::EntityPtr& entity, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("色の編集"));
    setMinimumWidth(320);
    auto* form = new QFormLayout(this);
    aci_spin = new QSpinBox(this);
    aci_spin->setRange(0, 256);
    aci_spin->setToolTip(QStringLiteral("0=BYBLOCK, 256=BYLAYER, 1-255=ACI色"));
    const std::optional<std::int64_t> aci = entity ? stored_int(*entity, "color") : std::nullopt;
    // A missing number or one outside 0 to 256 opens as 256, so a stored 300 is shown as BYLAYER.
    aci_spin->setValue(aci && *aci >= 0 && *aci <= 256 ? static_cast<int>(*aci) : 256);
    form->addRow(QStringLiteral("ACI色番号:"), aci_spin);

    const std::optional<std::int64_t> rgb = entity ? stored_int(*entity, "true_color") : std::nullopt;
    true_color_check = new QCheckBox(QStringLiteral("TrueColor使用"), this);
    true_color_check->setChecked(rgb.has_value());
    form->addRow(true_color_check);
    // Only the low 24 bits are taken as the colour; without a stored one, white is where the
    // picker starts.
    chosen = rgb ? QColor::fromRgb(static_cast<QRgb>(*rgb & 0xFFFFFF)) : QColor(Qt::white);
    rgb_button = new QPushButton(this);
    rgb_button->setMinimumSize(80, 24);
    connect(rgb_button, &QPushButton::clicked, this, &ColorEditDialog::_pick_color);
    form->addRow(QStringLiteral("RGB:"), rgb_button);
    _show_chosen();
    form->addRow(ok_cancel_buttons(this));
}

void ColorEditDialog::_show_chosen() {
    rgb_button->setStyleSheet(QStringLiteral("background-color: %1; min-width: 80px; min-height: 24px;").arg(chosen.name()));
}

void ColorEditDialog::_pick_color() {
    std::optional<QColor> picked;
    if (color_hook) {
        picked = color_hook(chosen);
    } else {
        picked = QColorDialog::getColor(chosen, this, QStringLiteral("色を選択"));
    }
    // A cancelled colour dialog returns an invalid colour and the hook may return nothing; both
    // keep the old choice. A pick does not tick the TrueColor box, so get_result() leaves the
    // colour out until the box is ticked.
    if (!picked || !picked->isValid()) return;
    chosen = *picked;
    _show_chosen();
}

std::pair<int, std::optional<std::int64_t>> ColorEditDialog::get_result() const {
    std::optional<std::int64_t> rgb;
    // Red goes in the high byte and blue in the low one: 255, 128, 0 gives 16711680 + 32768 + 0 =
    // 16744448.
    if (true_color_check->isChecked())
        rgb = (std::int64_t{chosen.red()} << 16) | (std::int64_t{chosen.green()} << 8) | chosen.blue();
    return {aci_spin->value(), rgb};
}

LinetypeDialog::LinetypeDialog(const std::vector<line_styles::Choice>& rows, const QString& target,
                               const QString& current, std::optional<double> scale, QWidget* parent)
    : QDialog(parent), _rows(rows) {
    setWindowTitle(QStringLiteral("線種の設定"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(target, this));
    auto* form = new QFormLayout;
    linetype_combo = new NoWheelComboBox(this);
    int preselect = 0;
    const std::string current_key = dxf::name_key(current.toStdString());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        linetype_combo->addItem(q(rows[i].label), q(rows[i].name));
        // Names are compared by their keys, not their spelling. Row 0 stays selected when no row
        // matches.
        if (preselect == 0 && dxf::name_key(rows[i].name) == current_key) preselect = static_cast<int>(i);
    }
    linetype_combo->setCurrentIndex(preselect);
    form->addRow(QStringLiteral("線種"), linetype_combo);

    auto* scale_row = new QHBoxLayout;
    scale_spin = new NoWheelDoubleSpinBox(this);
    // Set before the value, because the spin box rounds to its decimals: with Qt's default of two,
    // 0.0125 would become 0.01.
    scale_spin->setDecimals(4);
    scale_spin->setRange(0.0001, 1000000.0);
    scale_spin->setValue(scale.value_or(1.0));
    scale_check = new QCheckBox(QStringLiteral("模様の倍率も変更する"), this);
    scale_spin->setEnabled(scale.has_value());
    scale_check->setEnabled(scale.has_value());
    // Connected after the first setValue(), so that filling in the stored scale does not tick the
    // box; a later change of the value does.
    connect(scale_spin, &QDoubleSpinBox::valueChanged, scale_check, [this] { scale_check->setChecked(true); });
    scale_row->addWidget(scale_spin, 1);
    scale_row->addWidget(scale_check);
    form->addRow(QStringLiteral("倍率"), scale_row);
    layout->addLayout(form);
    auto* note = new QLabel(QStringLiteral("倍率を大きくすると破線などの間隔が広がります。\n"
                                           "レイヤに設定すると、そのレイヤに従う図形と、これから描く線に反映します。\n"
                                           "図形ごとの倍率は、図形を選択して設定してください。"),
                            this);
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addWidget(ok_cancel_buttons(this));
}

std::string LinetypeDialog::chosen_name() const { return linetype_combo->currentData().toString().toStdString(); }

std::optional<double> LinetypeDialog::chosen_scale() const {
    if (!scale_check->isEnabled() || !scale_check->isChecked()) return std::nullopt;
    return scale_spin->value();
}

void LinetypeDialog::accept() {
    // While an expression error is pending in the dialog, OK does nothing and the dialog stays
    // open.
    if (expr_error_pending(this)) return;
    QDialog::accept();
}

} // namespace pelmio

// Meta-object code, compiled in this file's batch (see app/CMakeLists.txt).
#include "moc_style_dialogs.cpp"
