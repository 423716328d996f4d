/*
 * Lets the user choose between following the displayed grid and a fixed pitch, and reduces the
 * answer to one number in which 0 means the displayed grid. ask_grid_pitch builds the dialog on
 * the stack, runs it through the dialog host and reads the result before the dialog is destroyed.
 * The constructor turns the current pitch into the starting choice and field value, and the field
 * is enabled only while the fixed choice is checked. Nothing is applied here: the caller gets the
 * pitch, or no value after a cancel.
 */
#include "app/aids/grid_pitch_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/host/dialog_host.h"
#include "app/support/number_fields.h"
#include "modules/geom/canvas_aids/constraints.h"

namespace pelmio {
namespace {

// The lower bound is the smallest step of a field with three decimals. It also keeps a fixed pitch
// above 0, the value that stands for the displayed grid.
constexpr double FIELD_LOWEST = 0.001;
constexpr double FIELD_HIGHEST = 1'000'000.0;

/// The field's first value: the fixed pitch, else the displayed spacing;
/// 1 when neither is known.
double initial_field_value(double pitch, double automatic) {
    // A pitch of 2.5 starts the field at 2.5. With pitch 0 and a spacing of 0.0004 it starts at
    // 0.001, and with neither usable at 1.
    if (pitch > 0 && std::isfinite(pitch)) return pitch;
    if (automatic > 0 && std::isfinite(automatic)) return std::max(FIELD_LOWEST, automatic);
    return 1.0;
}

} // namespace

GridPitchDialog::GridPitchDialog(QWidget* parent, double pitch, double automatic) : QDialog(parent) {
    setWindowTitle(QStringLiteral("グリッドの間隔"));
    auto* layout = new QVBoxLayout(this);
    const double shown = std::isfinite(automatic) ? automatic : 0.0;
    _auto = new QRadioButton(QStringLiteral("表示中のグリッドに合わせる (ズームで変わる。いまは ") +
                                 QString::fromStdString(grid_mm_text(shown)) + QStringLiteral(" mm)"),
                             this);
    // Both radio buttons have the dialog as parent, which makes them exclude each other although
    // they sit in different layouts.
    _fixed = new QRadioButton(QStringLiteral("決まった間隔 (mm):"), this);
    _field = new ExprDoubleSpinBox(this);
    // Set before range and value, because a Qt double spin box rounds both to its decimals; with
    // the default of two, 0.001 would become 0.
    _field->setDecimals(3);
    _field->setRange(FIELD_LOWEST, FIELD_HIGHEST);
    _field->setValue(initial_field_value(pitch, automatic));
    _note = new QLabel(QStringLiteral("決まった間隔にすると、グリッド表示もその間隔で描きます。画面で線が細かすぎるときは、"
                                      "線だけを 5・10・50 … 間隔ごとに間引いて描きます (合わせる点は間引きません)。"),
                       this);
    _note->setWordWrap(true);
    _note->setStyleSheet(QStringLiteral("color: #8a8d95; font-size: 8pt;"));

    auto* fixed_row = new QHBoxLayout;
    fixed_row->addWidget(_fixed);
    fixed_row->addWidget(_field, 1);
    layout->addWidget(_auto);
    layout->addLayout(fixed_row);
    layout->addWidget(_note);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Connected to the override, so OK passes the check for a pending expression error before the
    // dialog closes.
    connect(buttons, &QDialogButtonBox::accepted, this, &GridPitchDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    connect(_fixed, &QRadioButton::toggled, _field, &QWidget::setEnabled);
    const bool fixed = pitch > 0 && std::isfinite(pitch);
    (fixed ? _fixed : _auto)->setChecked(true);
    // Needed for the displayed-grid start: _fixed is unchecked from the beginning, so it emits no
    // toggled signal that would disable the field.
    _field->setEnabled(fixed);
}

double GridPitchDialog::result_pitch() const { return _fixed->isChecked() ? _field->value() : 0.0; }

void GridPitchDialog::accept() {
    // Returning without calling the base keeps the dialog open. An error in the field does not
    // matter while the displayed grid is chosen, since the field is not read then.
    if (_fixed->isChecked() && expr_error_pending(this)) return;
    QDialog::accept();
}

std::optional<double> ask_grid_pitch(DialogHost& dialogs, double pitch, double automatic) {
    GridPitchDialog dialog(dialogs.dialog_parent(), pitch, automatic);
    const int code = dialogs.exec_dialog(dialog);
    // No value means cancelled and must stay distinct from 0, which is a real choice.
    if (code != QDialog::Accepted) return std::nullopt;
    return dialog.result_pitch();
}

} // namespace pelmio

// Meta-object code, compiled in this file's batch (see app/CMakeLists.txt).
#include "moc_grid_pitch_dialog.cpp"
