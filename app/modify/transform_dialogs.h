#pragma once
// The two number dialogs of the rotate and scale tools, and the Japanese kind
// name of an entity that the modify tools' status texts show.
#include <QString>

#include <optional>

#include "app/modify/offset_dialog.h"
#include "app/support/number_fields.h"
#include "dxf/model/entity.h"

namespace pelmio {

/// "回転角度": the angle in degrees, counter-clockwise positive (−360 to 360, default 90).
class RotateDialog : public ExprNumberDialog {
    Q_OBJECT
public:
    explicit RotateDialog(QWidget* parent);
    double angle() const { return field()->value(); }
};

/// "尺度変更": the factor by which the entities themselves change size (0.001 to 10000, default 2).
class ScaleDialog : public ExprNumberDialog {
    Q_OBJECT
public:
    explicit ScaleDialog(QWidget* parent);
    double factor() const { return field()->value(); }
};


/// A number as the modify tools' messages show it: its shortest decimal form
/// with at least one decimal (90 → "90.0", 2.5 → "2.5").
QString short_decimal(double value);

} // namespace pelmio
