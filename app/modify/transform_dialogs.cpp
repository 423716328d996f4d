#include "app/modify/transform_dialogs.h"

#include <array>
#include <string_view>
#include <utility>

#include <QCheckBox>
#include <QLayout>

#include "core/base/log.h"

namespace pelmio {

RotateDialog::RotateDialog(QWidget* parent)
    : _ExprNumberDialog(parent, QStringLiteral("回転角度"), QStringLiteral("角度(°):"), 90.0, -360.0, 360.0, 2) {}

ScaleDialog::ScaleDialog(QWidget* parent)
    : _ExprNumberDialog(parent, QStringLiteral("尺度変更"), QStringLiteral("倍率:"), 2.0, 0.001, 10000.0, 4) {}

OffsetDialog::OffsetDialog(QWidget* parent, double start, bool with_both_sides, bool both_sides, const QString& title)
    : _ExprNumberDialog(parent, title, QStringLiteral("距離:"), start, 0.001, 100000.0, 2) {
    if (!with_both_sides) return;
    _both = new QCheckBox(QStringLiteral("両側に作る（同じ距離で両方向・方向クリック不要）"), this);
    _both->setChecked(both_sides);
    // Above the buttons, which the base dialog put last.
    if (auto* box = qobject_cast<QBoxLayout*>(layout())) box->insertWidget(box->count() - 1, _both);
    else if (layout()) layout()->addWidget(_both);
}

std::optional<bool> OffsetDialog::both_sides() const {
    if (!_both) return std::nullopt;
    return _both->isChecked();
}

QString short_decimal(double value) {
    QString text = QString::number(value, 'g', 15);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) text += QStringLiteral(".0");
    return text;
}

} // namespace pelmio
