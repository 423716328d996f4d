#pragma once
// The records every stage of the clean redraw shares, the exception that
// ends a cancelled run, the page coordinate conventions and the closed list
// of labels the vision model may read a handwritten annotation as. No
// window toolkit.
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "dxf/math/shapes.h"

namespace pelmio::raster_redraw {

/// Page pixels are the deskewed page image's, origin top left, y down.
/// Drawing millimetres have their origin at the image's lower left corner,
/// y up: (x_px · s, H · s − y_px · s) for s millimetres per pixel.
dxf::Vec2 page_point_mm(double x_px, double y_px, double height_px, double mm_per_px);
struct RedrawResult;
/// The result's scale in millimetres per pixel, or 1 while it is unset (0).
double result_scale(const RedrawResult& res);
/// f = dpi / 300: pixel constants are stated for 300 dpi and scaled by f
/// (areas by f squared).
double resolution_factor(double dpi);

/// The bands in which a scanned sheet's own frame stands: the edge bands, a
/// share of the page width or height, and the bottom title band, a share of
/// the page height.
inline constexpr double FRAME_EDGE_FRAC = 0.08;
inline constexpr double FRAME_TITLE_FRAC = 0.11;

/// One extent of a cluster's lines along its axis, in pixels.
struct AxisRun {
    double lo = 0.0;
    double hi = 0.0;
    std::string style = "solid";  ///< or "dashed"
};

/// A family of lines on one axis position.
struct AxisCluster {
    std::string axis;  ///< "h": horizontal lines, the position is a y; "v": vertical, an x
    double pos_px = 0.0;
    double support_px = 0.0;  ///< summed length of the segments that formed it
    std::vector<AxisRun> runs;
    double pos_mm = 0.0;  ///< solved, from the left ("v") or the top ("h") page edge
    int index = -1;       ///< rank among the clusters of its axis by pos_px
};

/// A written dimension between two clusters of one axis.
struct DimConstraint {
    std::string axis;  ///< "v": an x distance between vertical clusters; "h": a y distance
    int i = 0;         ///< cluster indexes, i < j
    int j = 0;
    double value_mm = 0.0;
    double line_px = 0.0;  ///< the dimension line across the measured direction (row for "v", column for "h")
    double span_px = 0.0;  ///< the measured pixel distance between the clusters
};

/// Ends the whole run when the progress callback asks to cancel from inside
/// a stage's loop; the redraw catches it and never lets it out.
class RedrawCancelled : public std::runtime_error {
public:
    RedrawCancelled() : std::runtime_error("キャンセルされました") {}
};

/// The result of one redraw. Lengths in drawing millimetres, angles degrees
/// counter-clockwise from +X, except the arcs' (dxf::Arc, radians).
struct RedrawResult {
    struct Line {
        dxf::Segment line;
        std::string style = "solid";  ///< or "dashed"
    };
    struct ArcItem {
        dxf::Arc arc;
        std::string style = "solid";
    };
    struct Dim {
        dxf::Vec2 p1;
        dxf::Vec2 p2;    ///< the measured points
        dxf::Vec2 base;  ///< a point on the dimension line
        double angle = 0.0;  ///< 0 horizontal, 90 vertical
        double value = 0.0;  ///< the written value
    };
    struct TodoRegion {
        dxf::Box bbox_mm;
        std::array<int, 4> bbox_px{};  ///< x, y, width, height in page pixels
        std::string kind;              ///< "element", "unknown", "text" or "stain"
    };
    /// Per line: an axis-parallel line's pixel axis, position and extent, or
    /// the pixel diagonal that was snapped to an axis, or nothing.
    struct LineMeta {
        struct Axis {
            std::string axis;
            double pos_px = 0.0;
            double lo = 0.0;
            double hi = 0.0;
        };
        std::optional<Axis> axis;
        std::optional<dxf::Segment> diag_px;
    };
    struct Text {
        dxf::Vec2 insert;
        double height = 0.0;
        std::string text;
        std::optional<int> rotation;  ///< 0 or 90 on page OCR texts; none on the vision model's
    };
    struct Frame {
        dxf::Box rect;
        std::vector<dxf::Segment> lines;
        std::vector<Text> texts;  ///< left baseline at the insertion point, no rotation
    };
    struct Hatch {
        std::string kind;  ///< "circle" (center, r) or "rect" (bbox)
        dxf::Vec2 center;
        double r = 0.0;
        dxf::Box bbox;
    };

    bool success = false;  ///< true only when the pipeline ran to its end
    std::vector<Line> lines_mm;
    std::vector<dxf::Circle> circles_mm;
    std::vector<ArcItem> arcs_mm;
    std::vector<Dim> dims_mm;
    std::vector<TodoRegion> todo_regions;
    std::vector<int> check_lines;  ///< indexes into lines_mm set apart for checking
    double scale_mm_per_px = 0.0;
    std::optional<double> scale_denom;
    std::string scale_source = "none";  ///< "dimension", "manual", "ocr" or "none"
    std::pair<double, double> page_size_mm{0.0, 0.0};
    nlohmann::json stats = nlohmann::json::object();
    std::vector<std::string> warnings;  ///< Japanese, in the order raised
    std::string error;
    std::vector<LineMeta> lines_meta;  ///< parallel to lines_mm
    std::optional<Frame> frame;
    std::optional<std::vector<std::uint8_t>> underlay_png;
    std::vector<Hatch> hatches_mm;
    std::vector<Text> texts_mm;
};

/// Keeps the lines of `order`, in that order, with their metas: line k of
/// the result is the old line order[k]. Every stage that removes or reorders
/// lines goes through here (or `keep_lines`), so that `lines_meta` always
/// describes `lines_mm` index by index; a meta list shorter than the lines is
/// first padded with empty metas. `check_lines` is left as it is: its indexes
/// are valid only until the next reordering. An index outside the lines
/// throws std::out_of_range.
void select_lines(RedrawResult& res, const std::vector<int>& order);
/// Keeps the lines whose `keep` entry is true, in their order, with their
/// metas; lines beyond the end of `keep` are kept. Returns the number removed.
int keep_lines(RedrawResult& res, const std::vector<bool>& keep);
/// Appends a line with its meta (none by default), keeping both lists in step.
void append_line(RedrawResult& res, RedrawResult::Line line, RedrawResult::LineMeta meta = {});

/// The labels the vision model may choose from for a handwritten
/// annotation, in the order they are offered.
inline const std::vector<std::string> ANNOT_VOCAB = {
    "防火塀", "遠方注油口", "通気口", "保護柵", "保護網", "アイランド",
    "計量機", "切替バルブ", "検知管", "タンク支柱", "タンク支持台", "軽油",
    "ジョボイ収納BOX", "SGP100A", "SGP50A", "SGP40A", "9,500", "H:4000以上",
};

} // namespace pelmio::raster_redraw
