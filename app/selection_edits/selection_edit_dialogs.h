#pragma once
// The dialogs of the divide and the data clean-up: how many parts and how,
// and what to clean up over which entities with which tolerance.
#include <QDialog>
#include <QString>

#include <utility>

class QCheckBox;
class QRadioButton;
class QSpinBox;

namespace pelmio {

class ExprDoubleSpinBox;

/// The options of one clean-up run.
struct OverkillOptions {
    /// The whole drawing instead of the selection.
    bool whole = false;
    /// Points and lines nearer than this count as the same place, drawing units.
    double tol = 0.01;
    bool duplicates = true;
    bool join = true;
};

/// "等分割": the number of parts (2 to 1000) and whether to place points at
/// the division places or split the entity into equal pieces; the split is
/// disabled (with `no_split_reason` as its tooltip) when `can_split` is false.
class DivideDialog : public QDialog {
    Q_OBJECT
public:
    DivideDialog(QWidget* parent, int parts = 2, bool split = false, const QString& kind = QStringLiteral("図形"),
                 double length = 0.0, bool can_split = true, const QString& no_split_reason = {});
    /// The number of parts and whether the entity is split.
    std::pair<int, bool> values() const;
    QSpinBox* parts_field() const { return _parts; }
    QRadioButton* split_choice() const { return _split; }

private:
    QSpinBox* _parts = nullptr;
    QRadioButton* _points = nullptr;
    QRadioButton* _split = nullptr;
};

/// "データ整理": the scope (the selection, offered only when something is
/// selected, or the whole drawing), the tolerance and the two actions.
class OverkillDialog : public QDialog {
    Q_OBJECT
public:
    OverkillDialog(QWidget* parent, int n_selected = 0, double tol = 0.01, bool duplicates = true, bool join = true,
                   bool whole = false);
    OverkillOptions values() const;
    QRadioButton* selection_choice() const { return _selection; }
    QRadioButton* whole_choice() const { return _whole; }
    ExprDoubleSpinBox* tol_field() const { return _tol; }

public slots:
    void accept() override;

private:
    QRadioButton* _selection = nullptr;
    QRadioButton* _whole = nullptr;
    ExprDoubleSpinBox* _tol = nullptr;
    QCheckBox* _duplicates = nullptr;
    QCheckBox* _join = nullptr;
};

} // namespace pelmio
