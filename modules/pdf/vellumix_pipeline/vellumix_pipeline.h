#pragma once
// One offline run from a scanned page to a DXF of straight lines: load,
// deskew, remove a faint grid, clean, mask text, extract Hough lines, snap
// them orthogonal, merge their ends, trace leftover curves, drop the sheet
// border and write the lines on the layer "VELLUMIX". Lines follow the faces
// of the ink, so a wall drawn as two lines comes back as its two faces.
#include <stdexcept>
#include <string>
#include <utility>

#include <opencv2/core.hpp>

#include "modules/pdf/pdf_image_cleaner/cleaning_preset.h"
#include "modules/pdf/vellumix_types/vellumix_types.h"

namespace pelmio::vellumix_pipeline {

/// Whether the run cleans the page with the page cleaner; `automatic` cleans
/// when the page's degradation score is 0.1 or more.
enum class CleanSwitch { off, on, automatic };

struct Scenario1Options {
    int page = 0;         ///< page of a PDF input, from 0
    double dpi = 150.0;   ///< render resolution of a PDF page; also the assessment's dpi
    bool enable_deskew = true;
    bool enable_grid_remove = true;
    CleanSwitch enable_phase_d_clean = CleanSwitch::on;
    bool enable_orthogonal_snap = true;
    bool enable_endpoint_snap = true;
    bool enable_text_mask = false;
    bool enable_border_mask = false;
    bool enable_curve_trace = false;
    pdf_image_cleaner::CleaningPreset cleaning_preset = pdf_image_cleaner::CleaningPreset::PRESERVE_LINES_STRONG;
    int min_line_length_px = 30;
    double snap_tolerance_deg = 2.0;
    double endpoint_snap_tol_mm = 1.0;  ///< in output millimetres
    double px_to_mm = 0.5;              ///< output millimetres per image pixel
};

/// Runs the pipeline from `input_path` (PDF, png, jpg, jpeg, tif, tiff or
/// bmp) to the DXF at `output_path`. Never throws: a failure ends in a result
/// with `success` false, `error` "<kind>: <message>" and no file written.
vellumix_types::PipelineResult run_scenario1(const std::string& input_path, const std::string& output_path,
                                             const Scenario1Options& options = {});

/// Steps 3 to 11 of the run on a loaded page: deskew, grid removal,
/// cleaning, text mask, Hough lines, orthogonal snap, end-point merge, curve
/// trace and border drop as the options say, each stage's statistics and
/// warnings added to `result`. The lines in the pixels of the page as its
/// steps left it. Throws the steps' errors.
vellumix_types::LineSegmentBundle extract_page_lines(cv::Mat image, const Scenario1Options& options,
                                                     vellumix_types::PipelineResult& result);

/// The page as a blue-green-red image: page `page` of a PDF rendered at
/// `dpi`, or a picture file decoded in colour. Throws PipelineError.
cv::Mat load_image(const std::string& path, double dpi = 150.0, int page = 0);

/// Ink that the bundle's lines do not explain (curves, door swings) as short
/// segments appended to the bundle (confidence 0.5, kind "curve"): contours
/// of the ink left after erasing every line `erase_thickness_px` wide, at
/// least `min_arc_len_px` long, simplified within `approx_eps_px`, edges of at
/// least 6 px; at most `max_segments` added. Returns (added, polylines).
std::pair<int, int> trace_residual_curves(const cv::Mat& image, vellumix_types::LineSegmentBundle& bundle,
                                          double min_arc_len_px = 30.0, double approx_eps_px = 2.0,
                                          int erase_thickness_px = 5, int max_segments = 20000);

/// Writes the bundle as an R2010 DXF (code page ANSI_932) of LINEs on
/// `layer_name` (colour 7), the image's y axis turned upwards: pixel (x, y)
/// becomes (x · px_to_mm, (h − y) · px_to_mm), h the bundle's image height.
/// Saved through the converted-drawing save; throws its errors.
void bundle_to_dxf(const vellumix_types::LineSegmentBundle& bundle, const std::string& output_path,
                   double px_to_mm = 0.5, const std::string& layer_name = "VELLUMIX");

/// A failure of the pipeline's own steps, with the kind the result names.
class PipelineError : public std::runtime_error {
public:
    PipelineError(std::string kind, const std::string& message)
        : std::runtime_error(message), kind(std::move(kind)) {}
    std::string kind;
};

} // namespace pelmio::vellumix_pipeline
