#pragma once
// The dimension style dialog: the sizes, decimals, factor and layer every
// new dimension takes. It changes the window's settings, never the drawing.
#include <QDialog>
#include <QString>

class QCheckBox;
class QLineEdit;
class QSpinBox;

namespace pelmio {

class ExprDoubleSpinBox;
struct DimStyleSettings;

class DimensionStyleDialog : public QDialog {
    Q_OBJECT
public:
    explicit DimensionStyleDialog(QWidget* parent = nullptr);

    /// Fills the fields from `settings`; values outside a field's range show clamped.
    void fill(const DimStyleSettings& settings);

    double text_height() const;
    double arrow_size() const;
    double dim_offset() const;
    int precision() const;
    double scale_factor() const;
    /// The layer as typed, "寸法" when empty.
    QString layer() const;
    bool auto_size() const;

    QCheckBox* auto_box() const { return auto_box_; }
    ExprDoubleSpinBox* text_height_field() const { return text_height_; }
    ExprDoubleSpinBox* arrow_size_field() const { return arrow_size_; }
    ExprDoubleSpinBox* offset_field() const { return offset_; }
    QSpinBox* precision_field() const { return precision_; }
    ExprDoubleSpinBox* scale_factor_field() const { return scale_factor_; }
    QLineEdit* layer_field() const { return layer_; }

public slots:
    void accept() override;

private:
    void follow_auto_size(bool on);

    QCheckBox* auto_box_ = nullptr;
    ExprDoubleSpinBox* text_height_ = nullptr;
    ExprDoubleSpinBox* arrow_size_ = nullptr;
    ExprDoubleSpinBox* offset_ = nullptr;
    QSpinBox* precision_ = nullptr;
    ExprDoubleSpinBox* scale_factor_ = nullptr;
    QLineEdit* layer_ = nullptr;
};

/// A resolved size for the status line: four significant digits at most,
/// comma groups, no trailing zeros, an exponent from 10,000 on.
QString format_auto_size(double value);

} // namespace pelmio
