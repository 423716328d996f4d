#pragma once
// Written dimension values checked against the drawing they stand on. Each
// numeric label finds its dimension line and the two separators (ticks,
// dots, extension lines) that bound its span, and the written value is
// compared with the measured span: close enough confirms it; a misread digit
// that the measurement explains alone corrects it; otherwise the label is a
// mismatch, or unpaired when nothing measures it. The geometry is the only
// evidence for a correction. Positions are image pixels (y down); nothing
// here changes its inputs or keeps state.
#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include "modules/annotate/graph_prim_types/graph_prim_types.h"

namespace pelmio::graph_dimensions {

using graph_prim_types::DimRecord;
using graph_prim_types::LinePrim;

/// Relative deviation of a confirmed label.
inline constexpr double DIM_CONFIRM_TOL = 0.03;
/// Widest relative deviation at which a span is taken at all.
inline constexpr double DIM_SEARCH_WIN = 0.12;
/// Relative deviation of a digit-corrected value.
inline constexpr double DIM_CORRECT_TOL = 0.015;
/// How far an extension line may stop short of the dimension line …
inline constexpr double DIM_TOUCH_PX = 14.0;
/// … and the same for an extension line of DIM_TICK_LONG_PX or more.
inline constexpr double DIM_TOUCH_LONG_PX = 40.0;
inline constexpr double DIM_TICK_LONG_PX = 100.0;
/// A dimension line lies within this many label thicknesses of the label's centre.
inline constexpr double DIM_LINE_DIST_FACTOR = 1.6;
/// Pieces of one dimension line lie within this many pixels of each other.
inline constexpr double DIM_COLLINEAR_PX = 3.0;
/// Nearest separator candidates kept on each side.
inline constexpr int DIM_NCAND = 4;
/// Separators must lie this far outside the label.
inline constexpr double DIM_GUARD_PX = 2.0;
/// Largest gap between chained pieces of one dimension line.
inline constexpr double DIM_CHAIN_GAP_PX = 40.0;
/// Smallest ink support of a vector span …
inline constexpr double DIM_LINE_MIN_SUPPORT = 0.5;
/// … and when measuring a corrected reading.
inline constexpr double DIM_LINE_MIN_SUPPORT_CORR = 0.85;

/// A text read on the page: its text, 0 (upright) or 90 (read turned) and
/// its box (x0, y0, x1, y1).
struct DimTextItem {
    std::string text;
    int rot = 0;
    std::array<int, 4> bbox{};
};

/// The value in millimetres a label states: blanks removed, "d,ddd" or
/// "d.ddd" (one to three digits, a thousands separator, three digits) or two
/// to five digits not starting with 0; any decimal digit of any script counts
/// as a digit, the leading digit of a plain number excepted. Else nothing.
std::optional<int> parse_dim_value(std::string_view text);

/// `value` in the notation of `label`: with its thousands separator when the
/// label has one and the value reaches 1000, else plain digits.
std::string format_like(int value, std::string_view label);

/// The readings of `label` one classic OCR confusion away: a lost leading
/// digit first (when it starts with "." or ","), then each digit from the
/// left swapped for its look-alikes; no duplicates, never the label itself.
std::vector<std::string> digit_alternatives(std::string_view label);

/// The separator candidates beside one dimension line near a label.
struct Bracket {
    double line_pos = 0.0;       ///< the line's position across the dimension
    std::vector<double> left;    ///< nearest first
    std::vector<double> right;   ///< nearest first
    double distance = 0.0;       ///< from the label's centre, across
};

/// The brackets of a label box rotated `rot` for an expected span of
/// `expected_px` (0 for none), nearest dimension line first.
std::vector<Bracket> vector_brackets(const std::vector<LinePrim>& lines, const std::array<int, 4>& bbox, int rot,
                                     double expected_px);

struct Pairing {
    /// One per numeric label, in the order of the text items.
    std::vector<DimRecord> records;
    /// "dim_numeric", "dim_confirmed", "dim_corrected", "dim_mismatch",
    /// "dim_unpaired", "dim_corrections", and when they apply
    /// "dim_scale_ratio" and "dim_rescued_by_scale".
    nlohmann::json stats;
};

/// The raw ink a page's pairings measure against, shared by pairings of one
/// page at several scales: the ink (8-bit, non-zero is ink, before text
/// masking; empty for none) and its copy turned a quarter turn clockwise,
/// made when first needed.
class DimInk {
public:
    DimInk() = default;
    explicit DimInk(const cv::Mat& ink_raw);
    const cv::Mat& raw() const { return raw_; }
    const cv::Mat& turned() const;
    /// Whether ink lies within 3.0 pixels of the pixel (x, y).
    bool near_ink(int x, int y) const;

private:
    cv::Mat raw_;
    mutable std::once_flag turned_once_;
    mutable cv::Mat turned_;
};

/// Pairs every numeric label of `items` with the regularised `lines`
/// (horizontal and vertical ones exact), falling back to ticks traced in
/// `ink_raw` (0/1 before text masking; empty for none). `px_to_mm` is the
/// real millimetres per pixel; ≤ 0 gives no records.
Pairing pair_dimensions(const std::vector<LinePrim>& lines, const std::vector<DimTextItem>& items,
                        const cv::Mat& ink_raw, double dpi, double px_to_mm);
/// The same over ink prepared beforehand.
Pairing pair_dimensions(const std::vector<LinePrim>& lines, const std::vector<DimTextItem>& items, const DimInk& ink,
                        double dpi, double px_to_mm);

/// `lines` without the traced copies of the confirmed and corrected
/// dimension lines: a line lying on a span within `tol_px` is cut back to
/// its remnants of 8 pixels or more outside it. Extension lines are never
/// touched. Returns the new list and how many lines were removed or cut.
std::pair<std::vector<LinePrim>, int> trim_dim_line_pieces(const std::vector<LinePrim>& lines,
                                                           const std::vector<DimRecord>& records,
                                                           double tol_px = 3.0);

} // namespace pelmio::graph_dimensions
