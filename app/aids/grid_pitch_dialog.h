#pragma once
// The small modal dialog that chooses the grid pitch: follow the displayed
// grid (the pitch changes with the zoom) or a fixed pitch in millimetres.
#include <QDialog>

#include <optional>

class QLabel;
class QRadioButton;

namespace pelmio {

class DialogHost;
class ExprDoubleSpinBox;

class GridPitchDialog : public QDialog {
    Q_OBJECT
public:
    /// `pitch`: the current fixed pitch (0 or less for none); `automatic`: the
    /// displayed fine spacing at the current zoom.
    GridPitchDialog(QWidget* parent, double pitch, double automatic);

    /// 0 for the displayed grid, else the fixed pitch in the field.
    double result_pitch() const;

    QRadioButton* automatic_choice() const { return _auto; }
    QRadioButton* fixed_choice() const { return _fixed; }
    ExprDoubleSpinBox* field() const { return _field; }
    QLabel* note() const { return _note; }

public slots:
    void accept() override;

private:
    QRadioButton* _auto = nullptr;
    QRadioButton* _fixed = nullptr;
    ExprDoubleSpinBox* _field = nullptr;
    QLabel* _note = nullptr;
};

/// Shows the pitch dialog through `dialogs`: 0 for the displayed grid, a
/// fixed pitch, or none when it was cancelled.
std::optional<double> ask_grid_pitch(DialogHost& dialogs, double pitch, double automatic);

} // namespace pelmio
