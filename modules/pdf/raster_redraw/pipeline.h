#pragma once
// The clean redraw of one scanned PDF page, start to end: the page rendered
// grey, cleaned when degraded, levelled; its lines, dashed lines, diagonals
// and circles perceived; the scale taken from the written dimensions, the
// caller, the title band or the paper, in that order of trust; the axis
// positions solved at the written sizes; the geometry checked against the
// ink and refined; a standard frame, a faint underlay and the page's texts
// added. Never throws: every failure comes back in the result. Draws no
// random numbers, so the same page and answers give the same result. No
// window toolkit.
#include <optional>
#include <string>
#include <vector>

#include "modules/pdf/raster_redraw/perception.h"
#include "modules/pdf/raster_redraw/redraw_types.h"
#include "modules/pdf/raster_redraw/solve.h"

namespace pelmio::raster_redraw {

/// Width of the page border band as a share of the shorter page side:
/// clusters inside it are the sheet's own edge, not the drawing.
inline constexpr double BORDER_BAND_FRAC = 0.04;
/// How far (pixels at 300 dpi) a line end reaches for a perpendicular cluster.
inline constexpr double JOIN_TOL_PX = 20.0;
/// More circles than this on one page are window hatching or texture.
inline constexpr int CIRCLE_GUARD = 40;
/// Page OCR text heights: the box less a pad, shrunk to the letters' cap height.
inline constexpr double TEXT_HEIGHT_FACTOR = 0.62;
inline constexpr double TEXT_MIN_BOX_PX = 4.0;
inline constexpr double TEXT_BOX_PAD_PX = 6.0;
/// Page OCR text heights on paper, millimetres (× the scale denominator).
inline constexpr double TEXT_MIN_PAPER_MM = 1.2;
inline constexpr double TEXT_MAX_PAPER_MM = 4.0;
/// Two texts overlapping by more than this share of the smaller box: the later goes.
inline constexpr double TEXT_OVERLAP_SHARE = 0.3;
/// Two scales further apart than this share are reported as a mismatch.
inline constexpr double SCALE_MISMATCH_SHARE = 0.2;

/// The clean redraw of page `page` (from 0) of the PDF at `pdf_path`,
/// rendered at `dpi`. `scale_denom` > 0 is a scale 1:N fixed by the caller;
/// `vlm` is "auto", "off" or a model name. `progress` hears a Japanese
/// message and a percentage at each stage and may ask to cancel.
RedrawResult redraw_page(const std::string& pdf_path, int page = 0, int dpi = 300, double scale_denom = 0.0,
                         const std::string& vlm = "auto", const RedrawProgress& progress = {});

/// The stages of the run that decide on their own, offered for checking.

/// Keeps the circles unless there are more than CIRCLE_GUARD; then drops
/// them all, records `circles_suppressed` and warns with their number.
std::vector<dxf::Circle> guard_circles(RedrawResult& res, std::vector<dxf::Circle> circles);

/// Each dash chain inside the border band (`band_px` from the page edges of
/// a `width_px` × `height_px` page) joins the first cluster of its axis
/// within CLUSTER_POS_TOL_PX · f as a dashed run, or becomes a cluster of its own.
void add_dash_chains(std::vector<AxisCluster>& h_clusters, std::vector<AxisCluster>& v_clusters,
                     const std::vector<DashChain>& chains, double f, double width_px, double height_px,
                     double band_px);

/// The scale of the page from the dimension scale `s_dim` (mm per pixel),
/// the caller's denominator (> 0 when given) and the title band's: sets
/// `scale_mm_per_px`, `scale_denom`, `scale_source` and the warnings. A
/// lone constraint far from the caller's scale is a misreading: it is
/// removed from `constraints` and the caller's scale holds.
void decide_scale(RedrawResult& res, std::optional<double> s_dim, double caller_denom,
                  std::optional<double> title_denom, double dpi, std::vector<DimConstraint>& constraints);

/// A line end `e` (pixels) snapped against the perpendicular clusters at
/// position `p`: the nearest cluster whose runs reach p (20 · f either side)
/// and that lies within 20 · f + 1 pixels gives its `pos_mm`; else e · s.
double snap_end(double e, double p, const std::vector<AxisCluster>& perpendicular, double f, double s);

/// One page OCR text: its pixel box (x0, y0, x1, y1), text and rotation.
struct PageText {
    std::array<int, 4> bbox{};
    std::string text;
    int rotation = 0;
};

/// The page texts in drawing millimetres at `s` (1 when 0) on a page
/// `height_px` high; heights kept to 1.2 to 4 mm on paper at the denominator.
std::vector<RedrawResult::Text> place_page_texts(const std::vector<PageText>& texts, double s,
                                                 std::optional<double> denom, double height_px);

/// Drops the texts whose box overlaps an already kept one by more than
/// TEXT_OVERLAP_SHARE of the smaller box; rotated texts are kept first.
/// Returns the number dropped.
int thin_overlapping_texts(std::vector<RedrawResult::Text>& texts);

} // namespace pelmio::raster_redraw
