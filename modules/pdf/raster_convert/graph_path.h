#pragma once
// The graph modes' engine: a scanned page's ink traced once along its
// centre, fitted as lines, arcs, circles, dashed lines and polylines, the
// sheet frame dropped and everything turned into real millimetres. With
// regularisation (the "redraw2" mode) the page is also straightened, the
// primitives tidied, its text read, the scale re-decided from notations in
// the drawing or from the dimension labels, the labels paired with their
// dimension lines and the geometry moved to agree with them; how much ink
// the output explains is measured, and ink nothing explains is boxed.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include "dxf/math/shapes.h"
#include "modules/pdf/graph_dimensions/graph_dimensions.h"
#include "modules/pdf/pdf_vectorizer/stages.h"
#include "modules/pdf/raster_vectorizer/raster_result.h"

namespace pelmio::raster_convert {

/// The scale denominators the dimension labels are tried at when nothing
/// else states the scale, in this order.
inline const std::vector<double> LADDER_DENOMS = {20, 30, 50, 100, 150, 200, 250, 300, 400, 500, 600, 1000};

struct GraphPathOptions {
    double dpi = 300.0;
    bool compute_coverage = true;
    /// The "redraw2" steps: straightening, regularisation, texts, scale,
    /// dimension pairing and snap, boxes round unexplained ink.
    bool regularize = false;
    /// "manual", "ocr", "dimension", "text" or "none"; a manual scale is never changed.
    std::string scale_source = "manual";
    /// The page to read text from when the lines come from a cleaned copy;
    /// empty (or of another size): the page itself.
    cv::Mat gray_text;
    pdf_vectorizer::ProgressCallback progress_callback;
};

struct GraphPathResult {
    /// Line geometry in real millimetres, y upwards.
    std::vector<dxf::Segment> segments;
    /// Nothing after a cancel.
    std::optional<raster_vectorizer::PrimsMm> prims_mm;
    /// Only {"cancelled": true} after a cancel.
    nlohmann::json stats = nlohmann::json::object();
};

/// Traces the grey page (`px_to_mm` real millimetres per pixel). Failures
/// other than a failing straightening propagate; a missing OCR engine only
/// leaves the texts out.
GraphPathResult graph_segments_from_image(const cv::Mat& gray, double px_to_mm, const GraphPathOptions& options = {});

/// A copy of `prims` stretched by kx along x and ky along y: every point,
/// text insertion, dimension point and box. Equal factors keep arcs and
/// circles (radius × kx); unequal ones turn an arc into a 48-point open
/// polyline and a circle into a closed 64-point one.
raster_vectorizer::PrimsMm apply_axis_correction_to_prims(const raster_vectorizer::PrimsMm& prims, double kx,
                                                          double ky);

/// Whether a page's frame is all a primitive is: none of its probe points
/// inside the border band of a `w` × `h` page. A line probes its ends and its
/// midpoint, so a wall running from one side band to the other stays.
bool line_in_border_band(const dxf::Vec2& p0, const dxf::Vec2& p1, double w, double h);

/// The paper height in millimetres of a text read in the box (x0, y0, x1,
/// y1) at rotation `rot` (0 or 90), 1.2 to 4.0.
double text_paper_height_mm(const std::array<int, 4>& bbox, int rot, double dpi);

/// The (start, end) angles, degrees, of the counter-clockwise arc from
/// `a0` to `a1` that passes `am`: swapped when `am` lies clockwise.
std::pair<double, double> ccw_arc_angles(double a0, double am, double a1);

/// The denominator a text vote sets against the current one `current`, or
/// nothing when it lies within 5 % of it.
std::optional<double> text_vote_denom(std::optional<double> vote, double current);

/// The scale ladder after a first pairing at `current` that confirmed too
/// few labels: every denominator of LADDER_DENOMS not within 2 % of
/// `current` is paired by `pair_at`; the one confirming most (the first on a
/// tie) is returned with its pairing when it confirms at least max(3, 0.4 ×
/// the first pairing's numeric labels) and at least twice its confirmed ones.
struct LadderChoice {
    double denom = 0.0;
    graph_dimensions::Pairing pairing;
};
std::optional<LadderChoice> scale_ladder(const graph_dimensions::Pairing& first, double current,
                                         const std::function<graph_dimensions::Pairing(double denom)>& pair_at);

/// Whether the ladder runs at all: no scale source, no text scale, at least
/// four numeric labels of which fewer than max(3, 0.25 × them) confirmed.
bool ladder_wanted(const graph_dimensions::Pairing& first, const std::string& scale_source, bool text_scale_found);

} // namespace pelmio::raster_convert
