// The regularisation passes over fitted primitives.
#include "modules/pdf/graph_redraw/regularize.h"

namespace pelmio::graph_redraw {
namespace detail {

LinesCount merge_collinear(const std::vector<LinePrim>& lines) { return {lines, 0}; }
LinesCount snap_ortho(const std::vector<LinePrim>& lines) { return {lines, 0}; }
cv::Mat ink_distance_map(const cv::Mat&) { return {}; }
double ink_support(const Point2&, const Point2&, double, const cv::Mat&) { return 0.0; }
LinesCount straighten_end_stubs(const std::vector<LinePrim>& lines, const cv::Mat&) { return {lines, 0}; }
LinesCount align_axes(const std::vector<LinePrim>& lines) { return {lines, 0}; }
LinesCount align_edges(const std::vector<LinePrim>& lines) { return {lines, 0}; }
LinesCount close_junctions(const std::vector<LinePrim>& lines) { return {lines, 0}; }
Scribbles isolate_scribbles(const std::vector<LinePrim>& lines, const std::vector<PolyPrim>& polys) {
    return {lines, polys, {}, {}, 0};
}
Rings rings_to_circles(const std::vector<PolyPrim>& polys) { return {{}, polys, 0}; }
std::pair<GraphPrims, int> sweep_crumbs(const GraphPrims& prims) { return {prims, 0}; }

} // namespace detail

Regularized regularize_prims(const GraphPrims& prims, const cv::Mat&) {
    Regularized out;
    out.prims = prims;
    return out;
}

} // namespace pelmio::graph_redraw
