#pragma once
// The redraw checked against its page and refined: the geometry drawn back
// over the ink, what nothing explains recovered as arcs and lines where the
// ink plainly holds them, the rest sorted into regions for the user to
// check, handwritten annotations read by the vision model from a closed list
// of labels, and finally the geometry cleaned, symbols assembled, the share
// of the structure ink it explains measured and weakly inked lines set apart.
// The vision model is optional and asked one crop at a time. No window
// toolkit.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include "modules/pdf/raster_redraw/redraw_types.h"
#include "modules/pdf/raster_redraw/solve.h"

namespace pelmio::raster_redraw {

/// Rounds of recovery before the regions to check are taken.
inline constexpr int VERIFY_MAX_ITER = 2;
/// Lines the recovery adds at most (checked once per region).
inline constexpr int VERIFY_MAX_RECOVERED_LINES = 150;
/// The share of a recovered line's samples that must find structure ink.
inline constexpr double VERIFY_LINE_MIN_COVERAGE = 0.75;
/// Time-out of one vision-model request, seconds.
inline constexpr double VLM_CROP_TIMEOUT_S = 45.0;

inline constexpr const char* CLASSIFY_PROMPT =
    "This is a small crop from an old blueprint scan. Classify what it mainly contains. Reply with exactly one "
    "word: 'element' (drawing geometry: lines, curves, symbols), 'text' (handwritten or printed "
    "annotations/numbers), or 'stain' (paper fold, shadow, dirt, no real content).";

/// The question for one annotation crop, the vocabulary's labels offered in order.
std::string annotation_prompt();

/// A word of lettering that the structure step took out of the ink.
struct AnnotationCandidate {
    std::array<int, 4> bbox_px{};  ///< x, y, width, height
    int area = 0;                  ///< pixels of its word component
};

/// Called with (crops asked so far, crops to ask); true asks to cancel.
using AnnotationProgress = std::function<bool(int done, int total)>;

/// Checks the result against the page, refines it in place and returns the
/// report (the `verify` statistic). `ink_struct` and `ink_full` are the
/// page's 0/1 structure and full ink, `ocr_src` the clean page picture a
/// vision model is shown. Without a model nothing is classified or read.
/// A cancel from `progress` during the model's work throws RedrawCancelled;
/// during the recovery rounds it only ends the rounds.
nlohmann::json verify_and_refine(RedrawResult& res, const cv::Mat& ink_struct, const cv::Mat& ink_full,
                                 const cv::Mat& ocr_src, double f,
                                 const std::optional<std::string>& vlm_model = std::nullopt,
                                 int max_iter = VERIFY_MAX_ITER, const RedrawProgress& progress = {});

/// The words of lettering (full ink minus structure ink, closed into words)
/// of an annotation's size and density, largest first, at most `max_regions`.
std::vector<AnnotationCandidate> collect_annotation_regions(const cv::Mat& ink_full, const cv::Mat& ink_struct,
                                                            double f, int max_regions = 18);

/// Reads handwritten annotations: first the result's "text" regions to
/// check (at most `max_regions`), then the candidates in `extra_regions`.
/// A reply that is exactly a vocabulary label is placed as a text. Returns
/// the number of texts placed; a cancel from `progress` throws RedrawCancelled.
int vlm_read_annotations(RedrawResult& res, const cv::Mat& ocr_src, const std::string& model, double f,
                         int max_regions = 10, const std::vector<AnnotationCandidate>& extra_regions = {},
                         const AnnotationProgress& progress = {});

/// What the region of the page picture mainly holds by the model's word:
/// "element", "text" or "stain", or nothing without a usable answer.
std::optional<std::string> vlm_classify_region(const cv::Mat& ocr_src, const cv::Rect& box, const std::string& model);

/// Adds a region arc (page pixels, y-up angles) to the result as a circle
/// (a span of 350° or more) or an arc in `style`, unless an arc or a circle
/// already there has its centre within 10 · f · s mm on both axes and its
/// radius within 8 · f · s mm. True when it was added.
bool admit_region_arc(RedrawResult& res, const dxf::Arc& arc_px, const std::string& style, double height_px,
                      double f);

} // namespace pelmio::raster_redraw
