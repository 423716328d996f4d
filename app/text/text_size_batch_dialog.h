#pragma once
// The dialog of the batch text-size change: what the drawing's texts are
// now, which of them to change (all, the selection, one layer) and how (a
// real-size height, a height on paper times the scale denominator, or a
// factor), with the outcome previewed on one line.
#include <QDialog>
#include <QString>
#include <QStringList>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;

namespace pelmio {

class ExprDoubleSpinBox;

/// What the dialog is told about the texts it may change.
struct TextSizeStats {
    int text = 0;
    int mtext = 0;
    int dim = 0;
    /// The smallest, median and largest known height; none when no height is known.
    std::optional<double> min, median, max;
};

/// What the user chose.
struct TextSizeParams {
    QString scope = QStringLiteral("all");  ///< "all", "selected" or "layer"
    QString layer;                          ///< the layer chosen for "layer", as written
    QString mode = QStringLiteral("fixed"); ///< "fixed", "paper" or "factor"
    /// The new height in drawing units: the fixed one, or the paper height ×
    /// the denominator (× 1 when unknown) ÷ the millimetres of one unit.
    double height = 2.5;
    double paper = 2.5;
    double factor = 1.0;
    bool include_dims = false;
};

class TextSizeBatchDialog : public QDialog {
public:
    /// `unit_mm` and `unit_label` are the drawing unit: heights are shown
    /// and typed in it, and a paper height becomes paper × denominator ÷ unit_mm.
    TextSizeBatchDialog(QWidget* parent, const TextSizeStats& stats, const QStringList& layers, int selected_count,
                        std::optional<double> denominator, const QString& note, double unit_mm = 1.0,
                        const QString& unit_label = QStringLiteral("mm"));

    TextSizeParams params() const;

    // The controls, for the window's tests.
    QRadioButton* scope_all = nullptr;
    QRadioButton* scope_selected = nullptr;
    QRadioButton* scope_layer = nullptr;
    QComboBox* layer_combo = nullptr;
    QRadioButton* mode_fixed = nullptr;
    QRadioButton* mode_paper = nullptr;
    QRadioButton* mode_factor = nullptr;
    ExprDoubleSpinBox* fixed_field = nullptr;
    ExprDoubleSpinBox* paper_field = nullptr;
    ExprDoubleSpinBox* factor_field = nullptr;
    QCheckBox* include_dims = nullptr;
    QLabel* info_label = nullptr;
    QLabel* note_label = nullptr;
    QLabel* result_label = nullptr;

private:
    /// Writes the result line for the present method and values.
    void update_result();

    TextSizeStats _stats;
    std::optional<double> _denominator;
    double _unit_mm;
    QString _unit;
};

} // namespace pelmio
