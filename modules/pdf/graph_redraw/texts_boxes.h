#pragma once
// The other two duties of a clean redraw beside the tidying: the page's text
// read into text candidates (labels that lost their leading digit marked for
// checking, never repaired), and the structure ink that no output explains
// boxed for review instead of hidden. Image pixels, y down; deterministic.
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

namespace pelmio {
class JobContext;
}

namespace pelmio::graph_redraw {

inline constexpr int TODO_MIN_AREA_PX = 900;
inline constexpr int TODO_MAX_BOXES = 12;
inline constexpr double TODO_MAX_AREA_FRAC = 0.35;
inline constexpr double TODO_MAX_SIDE_FRAC = 0.9;

/// One line of text read from the page.
struct TextItem {
    /// x0, y0, x1, y1 in whole pixels as the reader gives it (padded and
    /// clipped to the page).
    std::array<int, 4> bbox{};
    /// The corrected text.
    std::string text;
    double conf = 0.0;
    /// How the correction accepted it: "pattern", "fixed", "vocab" or "vocab_exact".
    std::string kind;
    /// 0 horizontal, 90 vertical.
    int rot = 0;
    /// `dim_suspicious` of the text.
    bool suspicious = false;
    bool operator==(const TextItem&) const = default;
};

struct RealizedTexts {
    std::vector<TextItem> items;
    /// The raw reads the correction rejected as unlikely words, in read order.
    std::vector<std::string> dropped_words;
    /// "ocr_texts", "ocr_suspicious" and "ocr_dropped_words" (reads the
    /// correction rejected as unlikely words); only "ocr" = "unavailable"
    /// when there is no engine.
    nlohmann::json stats = nlohmann::json::object();
};

/// A label whose leading digit was lost: not empty and starting with "." or ",".
bool dim_suspicious(std::string_view text);

/// Every text line of a grey page image (before binarisation) through the
/// Japanese OCR, in the reader's order. No engine is no failure: no items.
RealizedTexts realize_texts(const cv::Mat& gray, double min_conf = 0.75, const JobContext* job = nullptr);

/// x0, y0, x1, y1 in whole pixels, right and bottom exclusive.
using TodoBox = std::array<int, 4>;

/// Boxes around the connected structure ink (8-bit, non-zero is ink) that
/// lies away from the output (`near_output`: non-zero on the pixels within
/// tolerance of a rendered pixel, 8-bit, the ink's size; any other size means
/// nothing was rendered), outside text boxes and the page-edge band:
/// components of at least 900 pixels, page-sized ones left out, largest
/// first, at most 12.
std::vector<TodoBox> residual_todo_boxes(const cv::Mat& ink, const cv::Mat& near_output,
                                         std::span<const TextItem> texts = {}, int border_band_px = 0);

} // namespace pelmio::graph_redraw
