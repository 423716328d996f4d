#pragma once
// The settings window of the hatch tool: pattern, scale, angle,
// transparency with its live sample, whether islands stay open and how far
// apart line ends may lie and still bound a region, the note on how to use
// the tool and the reason of the last refusal. It floats above the main
// window without taking the keyboard focus, so the canvas keeps its keys
// and Esc. The panel stores nothing itself: its owner takes every change
// through the signals.
#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QSlider;

namespace pelmio {

class HatchOpacityPreview;
class NoWheelComboBox;
class NoWheelDoubleSpinBox;

/// A pattern the panel offers: the name the HATCH receives and the label the list shows.
struct HatchPatternChoice {
    const char* name;
    const char* label;
};

/// The patterns offered, in the order the list shows them.
inline constexpr HatchPatternChoice HATCH_PATTERNS[] = {
    {"ANSI31", "斜線 (ANSI31)"},          {"ANSI37", "クロス (ANSI37)"},
    {"ANSI32", "鋼 (ANSI32)"},            {"ANSI33", "青銅・銅 (ANSI33)"},
    {"ANSI34", "プラスチック (ANSI34)"},  {"ANSI38", "アルミ (ANSI38)"},
    {"AR-CONC", "コンクリート (AR-CONC)"}, {"AR-SAND", "砂・モルタル (AR-SAND)"},
    {"BRICK", "レンガ (BRICK)"},          {"EARTH", "土 (EARTH)"},
    {"GRAVEL", "砂利 (GRAVEL)"},          {"INSUL", "断熱材 (INSUL)"},
    {"DOTS", "点 (DOTS)"},                {"NET", "網 (NET)"},
    {"GRASS", "草 (GRASS)"},              {"STEEL", "鋼材 (STEEL)"},
    {"SOLID", "塗り潰し (SOLID)"},
};

class HatchSettingsPanel final : public QDialog {
    Q_OBJECT
public:
    struct Values {
        QString pattern;
        double scale = 50.0;
        double angle = 0.0;
    };
    struct BoundaryOptions {
        bool keep_islands = true;
        double gap_tolerance = 0.0;
    };

    explicit HatchSettingsPanel(QWidget* parent = nullptr);

    /// (pattern name, scale, angle); the name is "ANSI31" while the list has no current row.
    Values values() const;
    /// Shows the three without emitting `changed`; a name the list lacks is
    /// added as a row of its own.
    void set_values(const QString& pattern, double scale, double angle);
    /// The transparency as a fraction 0 … 0.9.
    double transparency() const;
    void set_transparency(double fraction);
    BoundaryOptions boundary_options() const;
    /// Shows them without emitting `options_changed`; the gap never below 0.
    void set_boundary_options(bool keep_islands, double gap_tolerance);
    /// Shows the refusal in red, or hides the notice for an empty text.
    void set_notice(const QString& text);
    QString notice() const;

    NoWheelComboBox* pattern_box() const { return _pattern; }
    NoWheelDoubleSpinBox* scale_field() const { return _scale; }
    NoWheelDoubleSpinBox* angle_field() const { return _angle; }
    QSlider* transparency_slider() const { return _slider; }
    NoWheelDoubleSpinBox* transparency_field() const { return _percent; }
    QCheckBox* islands_box() const { return _islands; }
    NoWheelDoubleSpinBox* gap_field() const { return _gap; }
    HatchOpacityPreview* preview() const { return _preview; }

signals:
    void changed(const QString& pattern, double scale, double angle);
    void transparency_changed(double fraction);
    void options_changed(bool keep_islands, double gap_tolerance);
    /// The user closed the panel (Esc or its close box).
    void closed();

public slots:
    void reject() override;

private:
    void _update_preview();
    void _on_values_changed();
    void _on_percent_changed(double percent);

    NoWheelComboBox* _pattern = nullptr;
    NoWheelDoubleSpinBox* _scale = nullptr;
    NoWheelDoubleSpinBox* _angle = nullptr;
    QSlider* _slider = nullptr;
    NoWheelDoubleSpinBox* _percent = nullptr;
    HatchOpacityPreview* _preview = nullptr;
    QCheckBox* _islands = nullptr;
    NoWheelDoubleSpinBox* _gap = nullptr;
    QLabel* _notice = nullptr;
};

} // namespace pelmio
