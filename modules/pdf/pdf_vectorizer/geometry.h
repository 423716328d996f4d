#pragma once
// The geometry of the vector conversion: page points to world millimetres,
// the colour word, curve flattening, circle and arc fitting, end-point
// snapping and the bridging of collinear gaps. A PDF keeps circles as Bézier
// pieces, dashed lines as one path per dash and corners that miss by a hair;
// these pure functions turn that into CAD geometry without touching a
// drawing. The end-point snap also serves the raster side on pixel points.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "dxf/math/circles.h"
#include "dxf/math/shapes.h"
#include "modules/pdf/pdf_backend/pdf_types.h"
#include "modules/pdf/pdf_layers/pdf_layers.h"

namespace pelmio::pdf_vectorizer {

/// A point of the converted drawing, in world millimetres; page positions
/// stay `PagePoint`s until `ToWorld` maps them.
using Point = dxf::Vec2;
using pdf_backend::PagePoint;
using Matrix = pdf_backend::Matrix;
using Rgb = pdf_backend::Rgb;

using pdf_backend::PT_TO_MM;
/// Chord tolerance of curve flattening, paper millimetres.
inline constexpr double CHORD_TOL_MM_PAPER = 0.05;
/// Tolerances of snapping and gap merging are real millimetres at 1:20 and
/// coarser, and shrink with the scale below it.
inline constexpr double R1_SAFE_SCALE = 20.0;
/// A gap above the small gap is bridged only up to this part of the shorter line.
inline constexpr double GAP_MERGE_MAX_DASH_RATIO = 0.5;
/// The default small gap of the gap merge, always bridgeable.
inline constexpr double GAP_MERGE_SMALL_ABS_MM = 1.0;
/// The conversion's snap tolerance, largest gap, angle tolerance and pass
/// limit before the factor of `merge_tol_scale`.
inline constexpr double GLOBAL_SNAP_MM_REAL = 2.0;
inline constexpr double GAP_MERGE_MAX_MM = 500.0;
inline constexpr double GAP_MERGE_ANGLE_TOL_DEG = 1.0;
inline constexpr int GAP_MERGE_ITERATIONS = 10;

using Segment = dxf::Segment;

/// What a PDF path carries over when a take-over option is on: its PDF layer
/// (with `use_pdf_layers`), normalised dash pattern (with `keep_dashes`) and
/// paper line width in millimetres (with `keep_lineweights`). The geometry
/// functions never look inside; it travels with its line unchanged.
struct AttrTriple {
    std::optional<std::string> pdf_layer;
    std::optional<pdf_layers::DashPattern> dashes;
    std::optional<double> width_mm;
    bool operator==(const AttrTriple&) const = default;
};

/// One line of the conversion: the line, its `PDF_RRGGBB_www` layer, its true
/// colour 0xRRGGBB and, when any take-over option is on, its triple.
struct LineRecord {
    Segment line;
    std::string layer;
    int color = 0;
    std::optional<AttrTriple> attrs;
    bool operator==(const LineRecord&) const = default;
};

/// Display-space point (y down) to world millimetres (y up, origin at the
/// displayed page's bottom-left corner): (x × PT_TO_MM × scale, (H − y) × PT_TO_MM × scale).
Point pt_to_mm_world(double x, double y, double page_height_pt, double scale);

/// The page-to-world mapping of one conversion: unrotated page points through
/// the page's rotation matrix into display space, then `pt_to_mm_world`.
/// The pipeline, the text output and the dimension snap share one.
struct ToWorld {
    Matrix rotation;              ///< unrotated page space → display space
    double display_height = 0.0;  ///< page height in display orientation, points
    double scale = 1.0;           ///< the scale denominator N of 1:N

    Point operator()(double x, double y) const;
    Point operator()(const PagePoint& p) const { return (*this)(p.x, p.y); }
};

/// 0xRRGGBB from components 0..1 (each × 255 rounded half to even, clamped);
/// none is black, 0.
int color_rgb_to_int(const std::optional<Rgb>& color);

/// A cubic Bézier as points from p0 to p3 by recursive halving until each
/// piece's inner control points lie within `tol` of its chord (depth ≤ 12,
/// so at most 8192 pieces). A curve whose ends coincide gives its end alone.
std::vector<Point> flatten_cubic_bezier(const Point& p0, const Point& p1, const Point& p2, const Point& p3,
                                        double tol);
/// The same, appending to `out` (the first control point included).
void flatten_cubic_bezier(const Point& p0, const Point& p1, const Point& p2, const Point& p3, double tol,
                          std::vector<Point>& out);

/// The cubic's point at parameter t in Bernstein form.
Point cubic_point(const Point& p0, const Point& p1, const Point& p2, const Point& p3, double t);

/// Kåsa's algebraic least-squares circle about the centroid; none for fewer
/// than 3 points or a degenerate (collinear) set.
using dxf::CircleFit;
using dxf::fit_circle_kasa;

/// A fitted circle, or an arc running counter-clockwise from `start_deg` to
/// `end_deg` (degrees as atan2 gives them, −180..180) over the points.
struct CircleOrArc {
    enum class Kind : std::uint8_t { circle, arc };
    Kind kind = Kind::circle;
    double cx = 0, cy = 0, r = 0;
    double start_deg = 0, end_deg = 0;  ///< arcs only
    bool operator==(const CircleOrArc&) const = default;
};
/// A run of world points as one circle or arc within `tol` millimetres (and
/// 3 % of the radius), or none when it is neither.
std::optional<CircleOrArc> detect_circle_or_arc(std::span<const Point> points, double tol);

/// A path made only of cubic curves (page points, each p0 c1 c2 p3), tried as
/// one circle or arc in world millimetres: flattened at the fit tolerance,
/// resampled at t = k/8 when that gives fewer than 7 points, then detected.
std::optional<CircleOrArc> curves_as_circle_or_arc(std::span<const std::array<PagePoint, 4>> curves,
                                                   const ToWorld& to_world);

/// The factor k (0 < k ≤ 1) of the snap and gap tolerances: min(1, max(scale, 1) / 20),
/// 1 for a scale that is not a number; with no scale found, further limited
/// to max(scale, 1) / 100.
double merge_tol_scale(double scale, bool scale_found = true);

/// Lines in input order with every end point moved to the centroid of its
/// cluster (points within `tol` of a neighbour, transitively), and the number
/// of clusters of more than one point. Each end is compared only with the ends
/// in the neighbouring cells of a grid of side `tol`.
struct SnapResult {
    std::vector<Segment> lines;
    int clusters = 0;
};
SnapResult snap_endpoints_globally(std::vector<Segment> lines, double tol);
/// The same on the lines of records, in place; returns the cluster count.
int snap_endpoints_globally(std::vector<LineRecord>& records, double tol);

/// Records whose keys differ are never joined (the conversion keys by dash pattern).
using GapMergeKey = std::function<std::string(const LineRecord&)>;

/// One pass of the collinear gap merge: a free end of a record takes the far
/// end of a collinear record on the same layer whose free end lies within
/// `max_gap` (and within the small gap or half the shorter line), which is
/// dropped. Returns the surviving records in input order and the gaps bridged.
struct GapMergeResult {
    std::vector<LineRecord> records;
    int bridged = 0;
};
GapMergeResult merge_gap_collinear(std::vector<LineRecord> records, double max_gap, double angle_tol_deg,
                                   double small_gap = GAP_MERGE_SMALL_ABS_MM, const GapMergeKey& key = {});

/// Up to `max_passes` passes of `merge_gap_collinear`, each on the output of
/// the one before, ending after the first that bridges nothing; the same
/// records as passes made one by one. A pass after the first judges afresh
/// only the ends that the pass before changed: on a page of long lines in
/// every direction each end has hundreds of neighbours, and judging them
/// all again ten times over was most of the conversion.
GapMergeResult merge_gap_passes(std::vector<LineRecord> records, double max_gap, double angle_tol_deg,
                                double small_gap, const GapMergeKey& key, int max_passes,
                                const std::function<void()>& between_passes = {});

/// Direction of a line modulo π, in [0, π).
double line_angle(const Segment& line);
double line_angle(const LineRecord& record);

/// Whether two directions differ by less than `tol_deg`, modulo π.
bool angles_collinear(double a, double b, double tol_deg);

} // namespace pelmio::pdf_vectorizer
