#pragma once
// The two number dialogs of the rotate and scale tools, and the Japanese kind
// name of an entity that the modify tools' status texts show.
#include <QString>

#include <optional>

#include "app/number_fields.h"
#include "dxf/model/entity.h"

class QCheckBox;

namespace pelmio {

/// "回転角度": the angle in degrees, counter-clockwise positive (−360 to 360, default 90).
class RotateDialog : public _ExprNumberDialog {
    Q_OBJECT
public:
    explicit RotateDialog(QWidget* parent);
    double angle() const { return field()->value(); }
};

/// "尺度変更": the factor by which the entities themselves change size (0.001 to 10000, default 2).
class ScaleDialog : public _ExprNumberDialog {
    Q_OBJECT
public:
    explicit ScaleDialog(QWidget* parent);
    double factor() const { return field()->value(); }
};

/// "オフセット距離" (or the title given): the distance "距離:" (0.001 to
/// 100000, two decimals) and, when asked for, the check of offsetting on both sides.
class OffsetDialog : public _ExprNumberDialog {
    Q_OBJECT
public:
    OffsetDialog(QWidget* parent, double start, bool with_both_sides, bool both_sides = false,
                 const QString& title = QStringLiteral("オフセット距離"));
    double distance() const { return field()->value(); }
    /// The check's state; nothing when the dialog has no check.
    std::optional<bool> both_sides() const;

private:
    QCheckBox* _both = nullptr;
};

/// A number as the modify tools' messages show it: its shortest decimal form
/// with at least one decimal (90 → "90.0", 2.5 → "2.5").
QString short_decimal(double value);

} // namespace pelmio
