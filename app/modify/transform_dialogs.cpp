/*
 * Builds the angle and factor dialogs by handing fixed titles, defaults and ranges to their shared
 * base, and formats numbers for messages.
 */
#include "app/modify/transform_dialogs.h"

#include <array>
#include <string_view>
#include <utility>

#include "core/base/log.h"

namespace pelmio {

RotateDialog::RotateDialog(QWidget* parent)
    : ExprNumberDialog(parent, QStringLiteral("回転角度"), QStringLiteral("角度(°):"), 90.0, -360.0, 360.0, 2) {}

ScaleDialog::ScaleDialog(QWidget* parent)
    : ExprNumberDialog(parent, QStringLiteral("尺度変更"), QStringLiteral("倍率:"), 2.0, 0.001, 10000.0, 4) {}

QString short_decimal(double value) {
    // Fifteen digits hide binary noise, so 0.1 + 0.2 gives "0.3"; exponent forms such as "1e+20"
    // get no suffix.
    QString text = QString::number(value, 'g', 15);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) text += QStringLiteral(".0");
    return text;
}

} // namespace pelmio

// Meta-object code, compiled in this file's batch (see app/CMakeLists.txt).
#include "moc_transform_dialogs.cpp"
