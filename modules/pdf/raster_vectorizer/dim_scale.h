#pragma once
// The drawing scale measured from the drawing itself: horizontal dimension
// labels are found, their values read, the span between the ticks of the
// dimension line beside each label measured in pixels, and every pair turned
// into an implied denominator (real length over paper length); the largest
// cluster of agreeing values gives the scale. A reduced copy or a cut-off
// title block cannot fool this the way it fools the title band. Pixel sizes
// are stated for 300 dpi and scale with f = dpi / 300.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

namespace pelmio::raster_vectorizer {

inline constexpr double DIM_INLIER_TOL = 0.12;
inline constexpr int DIM_ADOPT_MIN_SUPPORT = 5;
inline constexpr double DIM_ADOPT_MAX_SPREAD = 0.06;
inline constexpr int DIM_ADOPT_ALT_SUPPORT = 4;
inline constexpr double DIM_ADOPT_ALT_SPREAD = 0.04;
inline constexpr double DIM_SNAP_TOL = 0.03;
/// The denominators a measured scale snaps to, tried in this order.
inline const std::vector<double> DIM_SNAP_DENOMS = {10,  20,  25,  30,  40,  50,  60,  75,  100,
                                                    150, 200, 250, 300, 400, 500, 600, 750, 1000};

/// A label box in pixels: x, y the top-left corner.
using LabelBox = cv::Rect;

/// Where the dimension line of a label was measured: the columns of the
/// ticks left and right of the label and the row of the line.
struct DimTicks {
    int t1 = 0;
    int t2 = 0;
    int line_row = 0;
};

/// Reads one black-on-white label crop to its text; nothing when the read
/// failed (the box is then skipped).
using LabelCropReader = std::function<std::optional<std::string>(const cv::Mat&)>;

/// The values read off the label boxes. `engine_available` false tells that
/// no OCR engine could run at all, which is a reason, not an error.
struct LabelReads {
    bool engine_available = true;
    std::vector<std::pair<LabelBox, int>> values;
};

/// What a vision model read off label crops: the model chosen (empty when
/// none was) and the values by box.
struct VisionLabelReads {
    std::string model;
    std::vector<std::pair<LabelBox, int>> values;
};
/// Chooses a model for `vlm` ("auto" or a name) and reads the crops of
/// `boxes` of a grey page rendered at `dpi`. The client lives above this
/// library, so the conversion hands it in.
using VisionLabelReader = std::function<VisionLabelReads(const cv::Mat& ocr_source, const std::vector<LabelBox>& boxes,
                                                         double dpi, const std::string& vlm)>;

/// Candidate label boxes of a 0/1 ink image: long lines opened away, the
/// character-sized components joined into words, words of label size and
/// ink density kept away from the image edge, in labelling order.
std::vector<LabelBox> find_dim_tokens(const cv::Mat& ink, double dpi);

/// The label value a read text holds: the text trimmed, "," and "." deleted,
/// exactly 3 to 5 digits from 100 to 50000; else nothing.
std::optional<int> parse_dim_label(const std::string& text);

/// The values of the first `max_tokens` boxes of a grey image, each crop
/// enlarged, binarised and read by `reader`, or by the OCR engine of ocr_jp
/// as one word of digits when `reader` is empty. Without any engine the
/// reads say so and hold nothing.
LabelReads ocr_dim_tokens(const cv::Mat& gray, const std::vector<LabelBox>& boxes, double dpi, int max_tokens = 80,
                          const LabelCropReader& reader = {});

/// The ticks of the dimension line below (tried first) or above a label, or
/// nothing. A chain of dimensions gives only the stretch the label is
/// centred on.
std::optional<DimTicks> measure_dim_ticks(const cv::Mat& ink, const LabelBox& box, double dpi);
/// t2 − t1 of the ticks, or nothing.
std::optional<int> measure_dim_span_px(const cv::Mat& ink, const LabelBox& box, double dpi);

/// The consensus of implied denominators: the largest cluster within 12 %
/// of a seed, tightened to 6 % of its median while that keeps at least 3;
/// (denominator or nothing, the remaining inliers, {consensus, n_trimmed}).
struct Consensus {
    std::optional<double> denom;
    std::vector<double> inliers;
    nlohmann::json stats = nlohmann::json::object();
};
Consensus consensus_denom(const std::vector<double>& values);

/// Whether a measured scale is sure enough to overrule or replace the title
/// scale: 5 inliers within 6 %, or 4 within 4 %.
bool dim_adopt_strong(int n_inliers, double spread);

/// The scale denominator a grey page's dimension labels imply, with the
/// calibration statistics (`reason` when there is none). `vlm` "off" reads
/// by OCR alone; any other value lets `vision` read crops as well. `reader`
/// replaces the OCR engine's read of a crop (empty: the engine).
std::pair<std::optional<double>, nlohmann::json> calibrate_scale_from_dimensions(
    const cv::Mat& gray, double dpi = 300, int max_tokens = 80, const std::string& vlm = "off",
    const LabelCropReader& reader = {}, const VisionLabelReader& vision = {});

} // namespace pelmio::raster_vectorizer
