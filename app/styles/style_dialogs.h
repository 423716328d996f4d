#pragma once
// The colour dialog of the selection and the linetype dialog of the
// selection or a layer. Both only read; the window turns their answers into
// commands after OK.
#include <QColor>
#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "dxf/model/entity.h"
#include "modules/state/line_styles/line_styles.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace pelmio {

class NoWheelComboBox;
class NoWheelDoubleSpinBox;

class ColorEditDialog : public QDialog {
    Q_OBJECT
public:
    ColorEditDialog(const dxf::EntityPtr& entity, QWidget* parent = nullptr);
    /// (ACI, true colour): the chosen colour as 24 bits when the box is ticked, else nothing.
    std::pair<int, std::optional<std::int64_t>> get_result() const;
    /// Opens the colour picker on the chosen colour; a valid pick replaces it.
    void _pick_color();

    QSpinBox* aci_spin = nullptr;
    QCheckBox* true_color_check = nullptr;
    QPushButton* rgb_button = nullptr;
    QColor chosen;
    /// Answers the platform colour dialog (tests); nothing cancels.
    std::function<std::optional<QColor>(const QColor& start)> color_hook;

private:
    void _show_chosen();
};

class LinetypeDialog : public QDialog {
    Q_OBJECT
public:
    /// `target`: the line telling what is changed; `current`: the linetype to
    /// preselect (any case); `scale`: the first entity's pattern scale, nothing
    /// for a layer (then the scale field and its box stay disabled).
    LinetypeDialog(const std::vector<line_styles::Choice>& rows, const QString& target, const QString& current,
                   std::optional<double> scale, QWidget* parent = nullptr);
    /// The chosen row's linetype name.
    std::string chosen_name() const;
    /// The scale when the box is ticked, else nothing.
    std::optional<double> chosen_scale() const;

    NoWheelComboBox* linetype_combo = nullptr;
    NoWheelDoubleSpinBox* scale_spin = nullptr;
    QCheckBox* scale_check = nullptr;

public slots:
    void accept() override;

private:
    std::vector<line_styles::Choice> _rows;
};

} // namespace pelmio
