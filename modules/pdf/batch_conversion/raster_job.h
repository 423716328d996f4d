#pragma once
// One scanned page into a saved DXF file: convert the page, correct its
// axes, write it into a new drawing, close its regions and bridge its door
// openings when asked, fall back from the skeleton to the face lines on
// sheets without rooms, and save. It touches only its own new drawing and
// never a widget, so it runs on a worker thread of the window as well as in
// the batch run.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/math/shapes.h"
#include "modules/pdf/raster_convert/raster_convert.h"
#include "modules/pdf/region_closer/region_closer.h"

namespace pelmio::batch_conversion {

using raster_vectorizer::RasterConvertResult;

/// The resolution a scanned page is converted at; the window's preview maps
/// the job's pixels back with it.
inline constexpr double RASTER_JOB_DPI = 300.0;
inline constexpr const char* BRIDGE_LAYER = "PELMIO_BRIDGE";
/// ACI colour of the bridge layer (orange).
inline constexpr int BRIDGE_LAYER_ACI = 30;
/// From this many bridges the regions are rejected.
inline constexpr std::size_t PATHOLOGICAL_BRIDGES = 300;
/// From this many polygons the area spread is looked at.
inline constexpr std::size_t PATHOLOGICAL_POLYGONS = 150;
/// Median area below this fraction of the largest: micro regions.
inline constexpr double PATHOLOGICAL_MEDIAN_RATIO = 0.005;
/// Factors that differ from 1 by no more than this leave the axes alone.
inline constexpr double AXIS_FACTOR_TOL = 1e-9;

inline constexpr const char* FALLBACK_MESSAGE = "立面図とみられるため細部忠実で引き直しています...";
inline constexpr const char* FALLBACK_WARNING =
    "🖨 立面図フォールバック: 部屋単位 (スケルトン) は間取り向けの構成のため、この頁は細部忠実 (faceline) で引き直しました。";

struct Pathology {
    bool pathological = false;
    std::string reason;
};

/// Whether closed regions and opening bridges look like a sheet without rooms
/// (an elevation or a section): 300 or more bridges, or 150 or more polygons
/// whose median area is below 0.5 % of the largest. Counts and area ratios
/// only, so it holds in paper and in real millimetres alike.
Pathology regions_look_pathological(const std::vector<std::vector<dxf::Vec2>>& polygons,
                                    const std::vector<dxf::Segment>& bridges);

/// Every X times `kx` and every Y times `ky`; with both factors 1 the very
/// same segments come back.
std::vector<dxf::Segment> apply_axis_correction(const std::vector<dxf::Segment>& segments, double kx, double ky);

struct RasterJobRequest {
    std::string pdf_path;
    int page_index = 0;
    std::string out_path;
    /// 0 detects the scale; above 0 a scale fixed by the user.
    double denominator = 0.0;
    /// "skeleton", "faceline", "graph" or "redraw2".
    std::string config = "skeleton";
    bool extract_regions = false;
    bool bridge_openings = false;
    std::optional<std::pair<double, double>> axis_correction;
    /// "auto" lets the scale check ask a local vision model, "off" reads by OCR alone.
    std::string dim_vlm = "auto";
};

/// What a job that was not cancelled hands back: the conversion result, and
/// after a save either its failure or the counts written.
struct RasterJobResult {
    RasterConvertResult res;
    std::optional<std::string> save_error;
    int region_count = 0;
    int bridge_count = 0;
    /// The page went through the face-line fallback.
    bool fell_back = false;
    /// The drawing was saved to the output path.
    bool saved = false;
};

/// The engines of the job; empty members use the real ones.
struct RasterJobEngines {
    std::function<RasterConvertResult(const std::string& pdf_path, int page,
                                      const raster_convert::ConvertOptions& options)>
        convert;
    std::function<region_closer::RegionResult(const std::vector<region_closer::LineRecord>& lines,
                                              const region_closer::RegionOptions& options)>
        close_regions;
    /// Writes the drawing to the path; throws on failure.
    std::function<void(dxf::Document& doc, const std::string& path)> save;
};

/// Runs the job. `progress` takes a message and a percentage and answers
/// whether to cancel; `cancelled` is the cancel flag. Nothing comes back when
/// the job was cancelled before the save; a failed conversion comes back
/// with its result alone. Errors other than a failed save propagate.
std::optional<RasterJobResult> run_raster_job(const RasterJobRequest& request,
                                              const pdf_vectorizer::ProgressCallback& progress,
                                              const std::function<bool()>& cancelled,
                                              const RasterJobEngines& engines = {});

/// Saves a converted drawing through the safe save (code page 932).
void save_raster_dxf(dxf::Document& doc, const std::string& path);

} // namespace pelmio::batch_conversion
