#pragma once
// The dialog of the SXF export: automatic or given scale, and whether an SFC
// holds real-size geometry in a sub-figure.
#include <QDialog>

class QCheckBox;
class QRadioButton;

namespace pelmio {

class ExprDoubleSpinBox;

class SxfExportDialog : public QDialog {
public:
    /// `denom` is the drawing's scale denominator: above 1 the given scale is
    /// chosen with it, otherwise the automatic scale with 100 in the field.
    SxfExportDialog(double denom, QWidget* parent = nullptr);

    /// 0 for the automatic scale, else the denominator in the field.
    double scale_denom() const;
    bool sfig_mode() const;

    QRadioButton* auto_choice() const { return auto_; }
    QRadioButton* manual_choice() const { return manual_; }
    ExprDoubleSpinBox* denom_field() const { return denom_; }
    QCheckBox* sfig_box() const { return sfig_; }

private:
    QRadioButton* auto_;
    QRadioButton* manual_;
    ExprDoubleSpinBox* denom_;
    QCheckBox* sfig_;
};

} // namespace pelmio
