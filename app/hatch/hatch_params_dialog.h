#pragma once
// The short hatch question of a window that cannot show the settings panel:
// one of three patterns and a scale.
#include <QDialog>

#include "app/tools/tool_values.h"

class QComboBox;

namespace pelmio {

class ExprDoubleSpinBox;

class HatchParamsDialog final : public QDialog {
    Q_OBJECT
public:
    /// Starts from `last`: its pattern when offered (else the first row) and its scale.
    HatchParamsDialog(QWidget* parent, const HatchParams& last);
    /// The chosen pattern name (the row's text before its first blank) and scale; angle 0.
    HatchParams params() const;

    QComboBox* pattern_box() const { return _pattern; }
    ExprDoubleSpinBox* scale_field() const { return _scale; }

private:
    QComboBox* _pattern = nullptr;
    ExprDoubleSpinBox* _scale = nullptr;
};

} // namespace pelmio
