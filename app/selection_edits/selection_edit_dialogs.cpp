/*
 * Builds the forms that ask how to divide an entity and how to clean up a drawing, and returns the
 * answers as plain values. The constructors bring the caller's starting values into range and
 * disable a choice that does not apply. The values() methods read the widgets at the moment of the
 * call, so the caller runs the dialog first and reads them while it still exists. Nothing here
 * touches the drawing; checks that depend on it are left to the caller.
 */
#include "app/selection_edits/selection_edit_dialogs.h"
#include "app/support/dialog_buttons.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

#include "app/support/number_fields.h"

namespace pelmio {
namespace {

/// The grey two-line note under a form.
QLabel* grey_note(QWidget* parent, const QString& first, const QString& second) {
    auto* note = new QLabel(first + QStringLiteral("\n") + second, parent);
    note->setStyleSheet(QStringLiteral("color: #9a9da5;"));
    note->setWordWrap(true);
    return note;
}

/// Two exclusive choices stacked in one form row.
QWidget* choice_column(QWidget* parent, QRadioButton* first, QRadioButton* second) {
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    // The column sits inside a form row, so its own margins would push the buttons out of line
    // with the label.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(first);
    layout->addWidget(second);
    // The group belongs to the column and is deleted with it. Giving each pair its own group keeps
    // its exclusivity independent of other radio buttons in the dialog.
    auto* group = new QButtonGroup(column);
    group->addButton(first);
    group->addButton(second);
    return column;
}

} // namespace

DivideDialog::DivideDialog(QWidget* parent, int parts, bool split, const QString& kind, double length, bool can_split,
                           const QString& no_split_reason)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("等分割"));
    auto* form = new QFormLayout(this);
    form->addRow(new QLabel(QStringLiteral("選んだ図形: %1（長さ %2）").arg(kind).arg(length, 0, 'f', 1), this));
    _parts = new QSpinBox(this);
    _parts->setRange(2, 1000);
    // A count of 0 starts at 2; others are clamped, so 1 becomes 2 and 5000 becomes 1000.
    _parts->setValue(std::clamp(parts == 0 ? 2 : parts, 2, 1000));
    form->addRow(QStringLiteral("分割数 (2 〜 1000):"), _parts);
    _points = new QRadioButton(QStringLiteral("分割の位置に点を打つ（図形はそのまま）"), this);
    _split = new QRadioButton(QStringLiteral("図形を等しい長さに分ける"), this);
    // With splitting unavailable, the points choice is checked below even if the caller asked for
    // a split, so values() cannot return a disabled choice.
    if (!can_split) {
        _split->setEnabled(false);
        _split->setToolTip(no_split_reason);
    }
    (split && can_split ? _split : _points)->setChecked(true);
    form->addRow(QStringLiteral("方法:"), choice_column(this, _points, _split));
    form->addRow(grey_note(this, QStringLiteral("点は、いまの作図先のレイヤに置きます。"),
                           QStringLiteral("分けた図形は、元の図形のレイヤ・色・線種・線幅を引き継ぎます。")));
    form->addRow(ok_cancel_buttons(this));
    // The count has the focus and is selected, so typing replaces it at once.
    _parts->setFocus();
    _parts->selectAll();
}

std::pair<int, bool> DivideDialog::values() const { return {_parts->value(), _split->isChecked()}; }

OverkillDialog::OverkillDialog(QWidget* parent, int n_selected, double tol, bool duplicates, bool join, bool whole)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("データ整理"));
    setMinimumWidth(420);
    auto* form = new QFormLayout(this);
    _selection = new QRadioButton(QStringLiteral("選択した図形（%1 個）").arg(n_selected), this);
    _whole = new QRadioButton(QStringLiteral("図面全体"), this);
    // With nothing selected this choice is disabled and the whole drawing is checked, whatever
    // `whole` says.
    _selection->setEnabled(n_selected > 0);
    (whole || n_selected <= 0 ? _whole : _selection)->setChecked(true);
    form->addRow(QStringLiteral("対象:"), choice_column(this, _selection, _whole));
    _tol = new ExprDoubleSpinBox(this);
    _tol->setDecimals(4);
    _tol->setRange(0.0, 1000.0);
    _tol->setSingleStep(0.01);
    // A negative tolerance becomes 0. The order of the arguments matters for NaN: std::max returns
    // its first argument when the comparison is false, so NaN gives 0 as well.
    _tol->setValue(std::max(0.0, tol));
    _tol->setToolTip(QStringLiteral("この値より近い点・線を「同じ位置」とみなします（図面の単位）"));
    form->addRow(QStringLiteral("許容差:"), _tol);
    auto* actions = new QWidget(this);
    auto* column = new QVBoxLayout(actions);
    column->setContentsMargins(0, 0, 0, 0);
    _duplicates = new QCheckBox(
        QStringLiteral("重複した図形を削除（同じ形・同じレイヤ・同じ色と線種の図形を 1 つだけ残す）"), actions);
    _duplicates->setChecked(duplicates);
    _join = new QCheckBox(QStringLiteral("同じ直線の上で重なる線・つながる線を 1 本に連結"), actions);
    _join->setChecked(join);
    column->addWidget(_duplicates);
    column->addWidget(_join);
    form->addRow(QStringLiteral("行うこと:"), actions);
    form->addRow(grey_note(this, QStringLiteral("ロックしたレイヤ・非表示のレイヤの図形、寸法・ハッチ・ブロックは変えません。"),
                           QStringLiteral("実行の前に件数を確認できます。実行の後は、1 回の取り消しで元に戻せます。")));
    form->addRow(ok_cancel_buttons(this));
}

OverkillOptions OverkillDialog::values() const {
    // The order must match the fields of OverkillOptions: whole, tol, duplicates, join. Swapping
    // the two last flags would still compile.
    return {_whole->isChecked(), _tol->value(), _duplicates->isChecked(), _join->isChecked()};
}

void OverkillDialog::accept() {
    // A tolerance typed as a calculation that could not be read keeps the dialog open once.
    if (expr_error_pending(this)) return;
    QDialog::accept();
}

} // namespace pelmio

// Meta-object code, compiled in this file's batch (see app/CMakeLists.txt).
#include "moc_selection_edit_dialogs.cpp"
