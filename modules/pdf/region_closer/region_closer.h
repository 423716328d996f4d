#pragma once
// Closed regions for area take-off: the boundary lines of a converted
// drawing become one closed polygon per bounded face. The extraction works
// on its own copy of the line work; the caller's lines and the entities
// already written stay as they are, and the regions are only added, on
// their own layer, as closed LWPOLYLINEs the area calculation reads.
//
// Vector mode takes the vector conversion's real millimetres with
// tolerances from the drawing scale; raster mode (a pixel size given)
// takes a traced scan, with tolerances from the pixel size and three more
// closing stages for its ragged, broken lines.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dxf/document/document.h"
#include "modules/pdf/region_closer/region_types.h"

namespace pelmio::region_closer {

inline constexpr const char* REGION_LAYER = "PELMIO_REGION";
inline constexpr std::array<int, 3> REGION_LAYER_COLOR{0, 200, 120};
inline constexpr double SNAP_TOL_PER_SCALE_MM = 0.08;
inline constexpr double SNAP_TOL_MIN_MM = 3.0;
inline constexpr double SNAP_TOL_MAX_MM = 40.0;
inline constexpr double EXTEND_DIST_PER_SCALE_MM = 0.18;
inline constexpr double EXTEND_DIST_MIN_MM = 8.0;
inline constexpr double EXTEND_DIST_MAX_MM = 30.0;
inline constexpr double RASTER_SNAP_TOL_PX = 5.0;
inline constexpr double RASTER_EXTEND_DIST_PX = 12.0;
inline constexpr double RASTER_CBRIDGE_MAX_GAP_MM = 1400.0;
inline constexpr double RASTER_CBRIDGE_LATERAL_PX = 3.0;
inline constexpr double RASTER_CBRIDGE_LATERAL_MIN_MM = 30.0;
inline constexpr double RASTER_CBRIDGE_LONG_LEN_MM = 1200.0;
inline constexpr double RASTER_CBRIDGE_LONG_GAP_MM = 2400.0;
inline constexpr bool RASTER_LOOPTIP_PROTECTED = true;
/// Layers whose names contain one of these, upper-cased, are no boundaries.
inline constexpr std::array<std::string_view, 16> EXCLUDE_LAYER_KEYWORDS{
    "TEXT", "DIM", "寸法", "HATCH", "ハッチ", "LEADER", "引出", "AXIS",
    "通り芯", "GRID", "CENTER", "中心", "DEFPOINTS", "注記", "NOTE", "符号"};

/// A line record: the two points and the layer; the colour is carried but not read.
struct LineRecord {
    Vec2 start, end;
    std::string layer;
    std::array<int, 3> color{};
};

/// A closed outline: its vertices (the first not repeated) and its layer.
struct RectRecord {
    std::vector<Vec2> vertices;
    std::string layer;
};

struct RegionOptions {
    /// Denominator N of 1:N; sets the vector-mode tolerances.
    double scale_factor = 1.0;
    std::vector<RectRecord> rect_buffer;
    /// Handed to compute_snap_tol_mm; no caller passes one yet.
    std::optional<double> grid_pitch_mm;
    bool enable_extend = true;
    /// Also polygonize the unchanged selection and report both counts.
    bool measure_before = false;
    ProgressFn progress_callback;
    /// Above this many boundary segments the run is skipped.
    std::optional<std::size_t> max_segments;
    bool bridge_openings = false;
    double bridge_min_gap_mm = 450.0;
    double bridge_max_gap_mm = 1400.0;
    bool bridge_require_pair = true;
    /// Millimetres per pixel of a traced page; above 0 selects raster mode.
    double raster_px_to_mm = 0.0;
    std::optional<double> min_polygon_area_mm2;
    bool raster_collinear_bridge = true;
};

struct RegionResult {
    bool success = false;
    /// Outer rings in millimetres, at least 3 points, closing point not repeated.
    std::vector<std::vector<Vec2>> polygons;
    Stats stats = Stats::object();
    std::vector<std::string> warnings;
    std::optional<std::string> error;
    /// Every temporary boundary added on the way (not the extension welds).
    std::vector<Segment> bridges;
    /// How many of `bridges`, at its end, close a door or window gap in a
    /// wall; the rest mend breaks of the traced line work.
    std::size_t opening_bridges = 0;
};

/// Segments kept and the selection statistics.
struct Selection {
    std::vector<Segment> segments;
    std::size_t excluded_aux_entities = 0;
    std::size_t rect_edges_added = 0;
};

class RegionCloser {
public:
    /// Never throws: cancellation and every failure come back in the result.
    RegionResult close_regions(const std::vector<LineRecord>& line_buffer, const RegionOptions& options = {}) const;
};

/// Adds each polygon of 3 or more points as a closed LWPOLYLINE on
/// REGION_LAYER in the region colour, making the layer when no layer of
/// that name in any letter case exists; an empty list makes nothing.
/// Returns the number added.
int add_regions_to_modelspace(dxf::BlockLayout& msp, dxf::Document& doc,
                              const std::vector<std::vector<Vec2>>& polygons);

/// Whether a GEOS context can be made; settled once, on first use.
bool geos_available();
/// Why GEOS could not be started, empty when it could.
std::string geos_load_error();
/// The GEOS library's version text.
std::string geos_version();

/// Tests only: answers geos_available / geos_load_error as if the probe had
/// given this error (none puts the real probe back).
void set_geos_probe_error_for_tests(std::optional<std::string> error);

double compute_snap_tol_mm(double scale_factor, std::optional<double> grid_pitch_mm = std::nullopt);
double compute_extend_dist_mm(double scale_factor);
bool is_boundary_layer(std::string_view layer);
Selection select_boundary_segments(const std::vector<LineRecord>& lines, const std::vector<RectRecord>& rects);

} // namespace pelmio::region_closer
