#pragma once
// The modeless print dialog: paper, scale, percent, margin and position of
// the print frame (the frame object the window attached to the drawing, not
// a copy: the canvas follows every change at once), the colour mode, the line
// widths and the per-colour pen table. Printing is the window's job; the
// dialog signals the request and answers what was chosen.
#include <QDialog>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "modules/state/print_frame/print_frame.h"
#include "render/print_scene.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace pelmio {

class ExprDoubleSpinBox;

/// Jw_cad pen colour → ACI in a DXF written by Jw_cad (pen 7 has none).
extern const std::map<int, int> JW_PEN_TO_ACI;
/// Jw_cad pen colour → print width in 1/100 mm.
extern const std::map<int, int> JW_PRINT_WIDTH_PRESET_HMM;

/// Where a stored pen width goes: to the nearest whole hundredth, halves to even.
int round_pen_width(double hmm);

class PrintDialog : public QDialog {
    Q_OBJECT
public:
    inline static const QString PEN_TABLE_KEY = QStringLiteral("print/pen_width_table");
    inline static const QString PEN_ENABLED_KEY = QStringLiteral("print/pen_width_enabled");
    inline static const QString COLOR_MODE_KEY = QStringLiteral("print/color_mode");
    inline static const QString OBJECT_LW_KEY = QStringLiteral("print/object_lineweights");
    /// The item data role of a pen row's memo (on its ACI cell).
    static constexpr int PEN_MEMO_ROLE = Qt::UserRole + 1;

    using BboxProvider = std::function<std::optional<print_frame::Bbox>()>;
    using UsedColors = std::function<std::vector<int>()>;

    PrintDialog(QWidget* parent, const QString& drawing_scale, UsedColors used_colors,
                std::optional<std::map<int, int>> jw_pen_map, std::optional<std::string> basis,
                print_frame::FramePtr frame, std::optional<double> base, BboxProvider bbox_provider);

    /// The drawing and layout the dialog was opened for (the window refuses to print another).
    const void* drawing = nullptr;
    std::string layout_name;

    print_frame::FramePtr frame() const { return _frame; }
    std::pair<double, double> paper_size_mm() const;
    double margin_mm() const;
    bool white_background() const;
    bool monochrome() const;
    double line_scale() const;
    bool object_lineweights() const;
    /// The pen table in millimetres; none while the group is off or has no valid row.
    std::optional<PenTable> pen_widths_mm() const;
    double scale_factor() const;

    /// Fills the controls from the frame (after the window changed it).
    void sync_from_frame();
    /// The grey note under the frame controls; hidden for an empty text.
    void set_frame_note(const QString& text);
    /// The note of `count` temporarily hidden entities that print; hidden for 0.
    void set_hidden_note(std::size_t count);
    /// Fills the table with the Jw_cad pen widths and switches the group on.
    void apply_jw_preset();
    /// The valid rows: ACI → hundredths of a millimetre (a later row wins).
    std::map<int, int> pen_width_table_hmm() const;
    /// The stored `print/object_lineweights`, true when it does not read.
    static bool object_lineweights_setting();

    // What tests drive, as the user would.
    QComboBox* paper_combo() const { return _paper; }
    QComboBox* scale_combo() const { return _scale; }
    QComboBox* color_combo() const { return _color; }
    QCheckBox* white_box() const { return _white; }
    QGroupBox* pen_group() const { return _pen_group; }
    QTableWidget* pen_table() const { return _table; }
    ExprDoubleSpinBox* custom_field() const { return _custom; }
    ExprDoubleSpinBox* percent_field() const { return _percent; }
    ExprDoubleSpinBox* margin_field() const { return _margin; }
    QLabel* info_label() const { return _info; }
    QLabel* hidden_label() const { return _hidden; }
    /// "図面の色を追加", "標準縮尺で収める", "図面の中央へ", "行を追加", "選択行を削除", "印刷プレビュー", "PDF出力", "閉じる".
    QPushButton* button(const QString& text) const;

signals:
    void frame_changed();
    void pick_position_requested(const QString& anchor);
    void print_requested(int kind);

private:
    /// A table row that takes part in printing: ACI 1–255 and a width above 0.
    struct PenRow {
        int aci;
        double width;
        QString memo;
    };
    std::vector<PenRow> _valid_rows() const;
    void _build();
    double _base() const;
    std::optional<print_frame::Bbox> _valid_bbox() const;
    void _picked_scale();
    void _refit();
    void _changed();
    void _on_paper(int index);
    void _on_scale(int index);
    void _on_custom();
    void _on_percent();
    void _on_margin();
    void _on_color_mode(int index);
    void _fit_standard();
    void _center();
    void _add_row(int aci, int width, const QString& memo);
    void _paint_row(int row);
    void _add_used_colors();
    void _delete_selected_rows();
    void _load_pen_table();
    void _store_pen_settings();
    void _request(int kind);

    print_frame::FramePtr _frame;
    std::optional<double> _drawing_base;
    BboxProvider _bbox_provider;
    UsedColors _used_colors;
    std::map<int, int> _jw_map;
    bool _jw_from_drawing = false;
    bool _syncing = false;

    QComboBox* _paper = nullptr;
    QComboBox* _scale = nullptr;
    ExprDoubleSpinBox* _custom = nullptr;
    ExprDoubleSpinBox* _percent = nullptr;
    ExprDoubleSpinBox* _margin = nullptr;
    QCheckBox* _white = nullptr;
    QComboBox* _color = nullptr;
    ExprDoubleSpinBox* _line_scale = nullptr;
    QCheckBox* _object_lw = nullptr;
    QGroupBox* _frame_group = nullptr;
    QLabel* _info = nullptr;
    QCheckBox* _show_frame = nullptr;
    QComboBox* _anchor = nullptr;
    QLabel* _frame_note = nullptr;
    QGroupBox* _pen_group = nullptr;
    QWidget* _pen_body = nullptr;
    QTableWidget* _table = nullptr;
    QLabel* _hidden = nullptr;
};

} // namespace pelmio
