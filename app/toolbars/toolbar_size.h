#pragma once
// The sizes of the grouped toolbars: the seven scales, the size modes of the
// View menu, every pixel and point size at one scale, and the choice of the
// automatic mode from the room the window offers.
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace pelmio {

/// The sizes, smallest first.
inline constexpr std::array<double, 7> TOOLBAR_SCALES = {1.0, 1.1, 1.2, 1.3, 1.4, 1.5, 1.6};
/// Spare width demanded before the automatic mode grows, in pixels.
inline constexpr int TOOLBAR_AUTO_MARGIN = 24;
/// Share of the window's height that all toolbar rows together may take.
inline constexpr double TOOLBAR_MAX_H_RATIO = 0.2;
/// Top plus bottom margin of a grouped toolbar around its groups.
inline constexpr int TOOLBAR_ROW_MARGINS = 2 + 2;
/// Scales closer than this are the same scale.
inline constexpr double TOOLBAR_SCALE_EPS = 0.000001;

/// A size mode: its settings key, its menu text and its fixed scale (none
/// for the automatic mode).
struct ToolbarSizeChoice {
    QString key;
    QString name;
    std::optional<double> scale;
};

/// The five modes in menu order; "auto" first.
extern const std::vector<ToolbarSizeChoice> TOOLBAR_SIZE_CHOICES;

/// The mode of `key`; the automatic one for any key not in the table.
const ToolbarSizeChoice& toolbar_size_choice(const QString& key);

/// Every size of the grouped toolbars and the accent panel at one scale
/// (clamped to 1.0 … 1.6). Pixel sizes are rounded half to even, point sizes
/// to the nearest half point, so that 16.5 px gives 16 and 22.5 px gives 22.
struct ToolbarMetrics {
    explicit ToolbarMetrics(double scale = 1.0);
    double scale = 1.0;
    int row_h = 23;
    int icon = 16;
    int icon_gap = 4;
    int pad_l = 3;
    int pad_r = 5;
    int cap_h = 15;
    int icon_only_w = 28;
    double font_pt = 9.0;
    double cap_pt = 8.0;
    int cap_indent = 10;
    int mark_w = 3;
    int slider_w = 76;
    int group_h = 63;
    int accent_label_h = 14;
    int accent_icon = 22;
    int accent_btn_h = 43;
    double accent_pt = 8.0;

    /// The height of one grouped toolbar row: `group_h` and its margins.
    int row_height() const { return group_h + TOOLBAR_ROW_MARGINS; }
};

/// The scale of the automatic mode: the largest from 1.6 down to 1.1 whose
/// rows take at most a fifth of `avail_h` and whose widest row fits
/// `avail_w` (with TOOLBAR_AUTO_MARGIN to spare when it is larger than
/// `current`); 1.0 when none does.
double toolbar_scale_for(int avail_w, int avail_h, const std::function<int(double)>& need_w,
                         const std::function<int(double)>& need_h, double current = 1.0);

/// A scale rounded to two decimals, as the window keeps it.
double round_toolbar_scale(double scale);

}  // namespace pelmio
