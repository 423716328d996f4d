#pragma once
// The distance dialog of the offset tool, which the chamfer and fillet tools
// also use (without the both-sides check, under their own titles).
#include <QDialog>
#include <QString>

#include <optional>

class QCheckBox;

namespace pelmio {

class ExprDoubleSpinBox;

/// Modal, titled `title` ("オフセット距離" by default): the row "距離:" with a
/// number field that takes arithmetic (0.001 to 100000, two decimals; starts
/// at `initial` when above 0, else 100, its text selected so typing replaces
/// it) and, only with `show_both`, the check "両側に作る（同じ距離で両方向・
/// 方向クリック不要）" ticked as `both`. OK is refused once while the field
/// still holds an expression it could not read.
class OffsetDialog : public QDialog {
    Q_OBJECT
public:
    explicit OffsetDialog(QWidget* parent, double initial = 100.0, bool both = false, bool show_both = false,
                          const QString& title = QStringLiteral("オフセット距離"));

    double distance() const;
    /// The check's state; nothing when the dialog has no check.
    std::optional<bool> both_sides() const;
    ExprDoubleSpinBox* field() const { return _field; }

public slots:
    void accept() override;

private:
    ExprDoubleSpinBox* _field = nullptr;
    QCheckBox* _both = nullptr;
};

} // namespace pelmio
