#pragma once
// How the real-size scale of a PDF page is found — (A) from its dimension
// labels, (B) a typed scale 1:N, (C) two points clicked on the page — and
// every option of the conversion. The caller reads the choices through the
// getters once the dialog was accepted.
#include <QDialog>
#include <QString>

#include <optional>
#include <string>

#include "app/pdf/pdf_inherit_checks.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QRadioButton;

namespace pelmio {

class ExprDoubleSpinBox;

/// Which optional steps of the conversion can run; the box of a step that
/// cannot stays disabled (its tick is kept, and the command passes it on
/// only for a step that runs).
struct ConversionSteps {
    bool ocr = false;        ///< an OCR engine can be used
    bool dim_snap = false;   ///< the snap onto written dimensions
    bool fills = false;      ///< fills as solid hatches
    bool take_over = false;  ///< PDF layers, dashes and lineweights
    bool regions = false;    ///< closed regions and opening bridges
    bool raster = false;     ///< the raster (scan) conversion
};

/// The steps of this build; OCR when an engine is found.
ConversionSteps available_conversion_steps();

class ScaleMethodDialog : public QDialog {
    Q_OBJECT
public:
    /// Built and sized, not shown.
    explicit ScaleMethodDialog(QWidget* parent = nullptr, const ConversionSteps& steps = available_conversion_steps());

    /// "auto", "manual" or "two_point".
    QString get_method() const;
    /// The typed scale, only with (B).
    std::optional<double> get_manual_scale() const;
    bool get_enable_ocr() const;
    bool get_noise_filter() const;
    /// The shortest kept segment in points; none for "OFF".
    std::optional<double> get_noise_min_pt() const;
    bool get_dim_exact_fit() const;
    bool get_enable_dim_snap() const;
    bool get_fill_hatch() const;
    /// "em" or "cap".
    QString get_text_height_mode() const;
    pdf_layers::InheritFlags get_pdf_inherit_options() const;
    bool get_extract_regions() const;
    /// Only when closed regions are ticked too.
    bool get_bridge_openings() const;
    bool get_raster_mode() const;
    /// "skeleton", "faceline", "graph", "redraw2" or "redraw".
    QString get_raster_config() const;

    /// Stores the take-over choices, then accepts.
    void accept() override;

    QRadioButton* auto_button() const { return _auto; }
    QRadioButton* manual_button() const { return _manual; }
    QRadioButton* two_point_button() const { return _two_point; }
    ExprDoubleSpinBox* scale_field() const { return _scale; }
    QComboBox* noise_combo() const { return _noise; }
    QComboBox* raster_combo() const { return _raster_config; }
    QCheckBox* ocr_check() const { return _ocr; }
    QCheckBox* exact_fit_check() const { return _exact_fit; }
    QCheckBox* dim_snap_check() const { return _dim_snap; }
    QCheckBox* fill_check() const { return _fill; }
    QCheckBox* em_check() const { return _em; }
    QCheckBox* regions_check() const { return _regions; }
    QCheckBox* bridge_check() const { return _bridge; }
    QCheckBox* raster_check() const { return _raster; }
    const PdfInheritChecks& inherit_checks() const { return _inherit; }

private:
    void apply_enabling();
    void on_regions_toggled(bool on);
    void fit_to_screen();

    ConversionSteps _steps;
    QRadioButton* _auto = nullptr;
    QRadioButton* _manual = nullptr;
    QRadioButton* _two_point = nullptr;
    QButtonGroup* _methods = nullptr;
    ExprDoubleSpinBox* _scale = nullptr;
    QComboBox* _noise = nullptr;
    QCheckBox* _ocr = nullptr;
    QCheckBox* _exact_fit = nullptr;
    QCheckBox* _dim_snap = nullptr;
    QCheckBox* _fill = nullptr;
    QCheckBox* _em = nullptr;
    PdfInheritChecks _inherit;
    QCheckBox* _regions = nullptr;
    QCheckBox* _bridge = nullptr;
    QCheckBox* _raster = nullptr;
    QComboBox* _raster_config = nullptr;
    QDialogButtonBox* _buttons = nullptr;
    QWidget* _content = nullptr;
};

} // namespace pelmio
