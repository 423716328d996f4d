#pragma once
// The block browser: every block definition of the drawing with its entity
// count and kind, and the insertion's scale, rotation and layer; placed as
// insertions or as the block's parts.
#include <QDialog>

#include <optional>
#include <string>
#include <utility>

class QLineEdit;
class QTreeWidget;

namespace pelmio {
namespace dxf {
class Document;
}

class ExprDoubleSpinBox;

class BlockBrowserDialog : public QDialog {
    Q_OBJECT
public:
    /// Result codes besides Rejected (0): place insertions, place exploded parts.
    static constexpr int PLACE = 1;
    static constexpr int PLACE_EXPLODED = 2;

    BlockBrowserDialog(const dxf::Document& doc, QWidget* parent = nullptr, const QString& default_layer = "0");

    /// The current row's block; none without one.
    std::optional<std::string> block_name() const;
    std::pair<double, double> insert_scale() const;
    double insert_angle() const;
    /// The layer field's text, "0" when empty.
    std::string insert_layer() const;

    QTreeWidget* tree() const { return _tree; }
    ExprDoubleSpinBox* x_scale() const { return _sx; }
    ExprDoubleSpinBox* y_scale() const { return _sy; }
    ExprDoubleSpinBox* angle() const { return _angle; }
    QLineEdit* layer() const { return _layer; }

private:
    QTreeWidget* _tree = nullptr;
    ExprDoubleSpinBox* _sx = nullptr;
    ExprDoubleSpinBox* _sy = nullptr;
    ExprDoubleSpinBox* _angle = nullptr;
    QLineEdit* _layer = nullptr;
};

} // namespace pelmio
