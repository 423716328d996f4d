#pragma once
// The record a raster page conversion gives back, shared by the conversion,
// its DXF writer, the window and the batch child, and the constants every
// stage of that conversion reads.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "dxf/math/shapes.h"

namespace pelmio::raster_vectorizer {

/// A grey value below this is ink.
inline constexpr int INK_THRESHOLD = 160;
/// Degradation score from which a page is cleaned before it is traced.
inline constexpr double DEGRADATION_CLEAN_THRESHOLD = 0.1;
/// Relative difference up to which the title scale and the measured scale agree.
inline constexpr double DIM_MATCH_MAX_DEV = 0.2;
/// Fewest measured dimension labels that make a measured scale.
inline constexpr int DIM_MIN_SUPPORT = 3;
/// Width of the page border band as a fraction of the shorter page side.
inline constexpr double BORDER_BAND_FRAC = 0.05;

/// The primitives of the graph modes in real millimetres, y upwards; widths
/// are line widths on paper in millimetres, angles degrees. The optional
/// lists exist only where the redraw mode made them.
struct PrimsMm {
    struct Line {
        dxf::Vec2 start;
        dxf::Vec2 end;
        double width = 0.0;
        std::string linetype = "CONTINUOUS";  ///< or "DASHED"
    };
    struct Arc {
        dxf::Vec2 centre;
        double radius = 0.0;
        double start_angle = 0.0;  ///< counter-clockwise from here …
        double end_angle = 0.0;    ///< … to here
        double width = 0.0;
    };
    struct Circle {
        dxf::Vec2 centre;
        double radius = 0.0;
        double width = 0.0;
    };
    struct Poly {
        std::vector<dxf::Vec2> points;  ///< a closed chain repeats its first point at its end
        double width = 0.0;
        bool closed = false;
    };
    struct CheckLine {
        dxf::Vec2 start;
        dxf::Vec2 end;
        double width = 0.0;
    };
    struct CheckPoly {
        std::vector<dxf::Vec2> points;
        double width = 0.0;
    };
    struct Text {
        dxf::Vec2 insert;
        double height = 0.0;  ///< real millimetres
        std::string text;
        int rotation = 0;  ///< 0 or 90
        std::string layer;
    };
    struct Dim {
        dxf::Vec2 p1;
        dxf::Vec2 p2;
        dxf::Vec2 base;  ///< on the dimension line, equal to p1
        int angle = 0;   ///< 0 horizontal, 90 vertical
        std::string text;
        std::string status;  ///< "confirmed" or "corrected"
        std::string corrected_from;
    };

    std::vector<Line> lines;
    std::vector<Arc> arcs;
    std::vector<Circle> circles;
    std::vector<Poly> polys;
    std::optional<std::vector<CheckLine>> check_lines;
    std::optional<std::vector<CheckPoly>> check_polys;
    std::optional<std::vector<Text>> texts;
    std::optional<std::vector<Dim>> dims;
    /// Boxes (x0, y0, x1, y1) around ink that no output explains.
    std::optional<std::vector<dxf::Box>> todo;
};

/// What one raster page conversion gives back, whatever happened.
struct RasterConvertResult {
    bool success = false;
    /// Line geometry in real millimetres, y upwards, origin at the lower-left
    /// corner of the page image.
    std::vector<dxf::Segment> segments_mm;
    std::optional<double> scale_denom;
    /// "manual", "ocr", "dimension", "text" or "none".
    std::string scale_source = "none";
    /// Real millimetres per page pixel: 25.4 / dpi × denominator (1 when unknown).
    double px_to_mm = 0.0;
    std::pair<double, double> page_size_mm{0.0, 0.0};
    nlohmann::json stats = nlohmann::json::object();
    /// Japanese, in the order they arose.
    std::vector<std::string> warnings;
    std::string error;
    std::optional<PrimsMm> prims_mm;
    std::string source_pdf;
    int source_page = -1;
    std::string source_mode;
    int source_dpi = 300;
};

} // namespace pelmio::raster_vectorizer
