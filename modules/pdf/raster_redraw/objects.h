#pragma once
// Recurring symbols of plant drawings rebuilt as ideal shapes from their
// traced fragments: stadium outlines (tanks dashed, islands solid) of two
// flanks and two half-circle caps, dispensers (a box with both diagonals),
// filled circles given a circular hatch, and dense clusters of short
// diagonals replaced by one hatched box, or by a window sash on an
// elevation page. Every shape needs its own ink on the page.
//
// Each recogniser changes the result in place, keeps `lines_meta` in step
// with `lines_mm` and returns a count. Millimetres have y up; s is the
// result's scale (1 when it is 0), ylim = H · s, pixel row y is
// ylim − y · s. Ink is the page's full ink, a 0/1 mask (CV_8U); f = dpi / 300.
#include <utility>

#include <opencv2/core.hpp>

#include "dxf/math/shapes.h"
#include "modules/pdf/raster_redraw/redraw_types.h"

namespace pelmio::raster_redraw {

/// The smallest and largest stadium width in pixels at 300 dpi (× f).
inline constexpr std::pair<double, double> STADIUM_W_RANGE_PX{70.0, 220.0};
/// The smallest overlap of a solid stadium's two flanks over their union.
inline constexpr double STADIUM_OVERLAP_MIN = 0.35;

/// An elevation page is one whose circle detector was suppressed (the
/// statistic `circles_suppressed` is present).
bool is_elevation_page(const RedrawResult& res);

/// The share of 20 samples on the half circle of radius r (pixels) about
/// (cx, cy) bulging to `side` (−1 left, +1 right) whose 5 × 5 neighbourhood
/// holds ink; samples closer than 2 pixels to the page edge do not count.
double cap_coverage(const cv::Mat& ink, double cx, double cy, double r, int side);

/// Pairs of horizontal flanks (axis lines, and dash chains of the ink)
/// closed by inked caps and empty inside, replaced by two flanks and two
/// half-circle arcs. Returns the number of stadiums built.
int assemble_stadiums(RedrawResult& res, const cv::Mat& ink_full, double f);

/// Boxes with both diagonals, from crossing diagonals with inked sides and
/// from the ink between two lines inside an island. Returns the number built.
int assemble_dispensers(RedrawResult& res, const cv::Mat& ink_full, double f);

/// Circles whose inner square is at least 20 % ink get a circle hatch, and
/// the strokes inside them go. Writes `hatched_circles`; returns the count.
int hatch_circles(RedrawResult& res, const cv::Mat& ink_full, double f);

/// Groups of six or more short diagonals replaced by a hatched box, or on an
/// elevation page (`circles_suppressed` set, ink given) by a sash. Writes
/// `hatch_regions` (and `sash_lines`); returns the number of groups.
int hatch_diag_clusters(RedrawResult& res, double f, const cv::Mat& ink_full = {});

/// A window sash in the box (millimetres): its frame and one bar at each
/// dense column and row band of the ink. Returns the number of lines added.
int emit_sash(RedrawResult& res, const dxf::Box& bbox_mm, const cv::Mat& ink_full, double f);

} // namespace pelmio::raster_redraw
