#pragma once
// The drawing-scale dialog: the scale 1:N and what one drawing unit means
// (real millimetres or millimetres on the sheet), with the proposal's reason
// and a line that states what the choice does to dimensions and printing.
#include <QDialog>
#include <QString>
#include <QStringList>

class QComboBox;
class QLabel;
class QRadioButton;

namespace pelmio {

/// The scales the dialog lists; a current scale not among them is added.
inline const QStringList DRAWING_SCALES = {QStringLiteral("1:1"),  QStringLiteral("1:2"),  QStringLiteral("1:5"),
                                           QStringLiteral("1:10"), QStringLiteral("1:20"), QStringLiteral("1:30"),
                                           QStringLiteral("1:50"), QStringLiteral("1:100"), QStringLiteral("1:200"),
                                           QStringLiteral("1:500")};

class DrawingScaleDialog : public QDialog {
    Q_OBJECT
public:
    DrawingScaleDialog(QWidget* parent, const QString& scale = QStringLiteral("1:1"),
                       const QString& basis = QStringLiteral("real"), const QString& reason = {});

    /// The chosen scale text.
    QString scale() const;
    /// "paper" when the paper button is checked, else "real".
    QString basis() const;
    /// The effect line as it stands.
    QString effect_text() const;

    QComboBox* _scale_combo = nullptr;
    QRadioButton* _real_button = nullptr;
    QRadioButton* _paper_button = nullptr;
    QLabel* _reason_label = nullptr;
    QLabel* _effect_label = nullptr;

private:
    void update_effect();
};

} // namespace pelmio
