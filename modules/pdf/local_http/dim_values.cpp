/*
 * Cuts each label box with some margin out of the page, enlarges small ones, and asks the vision
 * model for the number in it. Answers pass a strict digit filter before they are stored under
 * their box. The loop distinguishes skipping one crop from ending the whole reading, and whatever
 * was read before an early end is still returned.
 */
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

#include "core/base/log.h"
#include "modules/pdf/local_http/local_http.h"
#include "modules/state/image_attach/codec_library.h"

namespace pelmio::local_http {
namespace {

constexpr int MAX_FAILURES_IN_A_ROW = 3;

/// Nearest integer, halves to the even one.
int round_even(double value) { return static_cast<int>(std::nearbyint(value)); }

/// The value an answer names: its digits alone, 3 to 5 of them, from 100 to 50000.
std::optional<double> dimension_value(const std::string& answer) {
    // "4,030" gives "4030" and is accepted; "?" leaves no digits and gives nothing. The length
    // check comes before std::stoi, which would throw on a number too long for int.
    std::string digits;
    for (char ch : answer)
        if (ch >= '0' && ch <= '9') digits += ch;
    if (digits.size() < 3 || digits.size() > 5) return std::nullopt;
    const int value = std::stoi(digits);
    if (value < 100 || value > 50000) return std::nullopt;
    return static_cast<double>(value);
}

} // namespace

DimValues vlm_read_dim_values(const cv::Mat& picture, const std::vector<LabelBox>& boxes, double dpi,
                              const std::string& model, int most_crops, const CropProgress& progress,
                              const std::string& base_url) {
    DimValues out;
    const std::string url = base_url.empty() ? vlm_base_url() : base_url;
    // Pixel limits are written for 300 dpi and scaled: at 600 dpi f is 2, the least margin 8 px
    // and the lowest box read 16 px.
    const double f = dpi / 300.0;
    const int min_pad = static_cast<int>(4.0 * f);
    int failures = 0;
    for (const LabelBox& box : boxes) {
        if (out.sent >= most_crops) break;
        if (progress && progress(out.sent, most_crops)) {
            out.cancelled = true;
            break;
        }
        const auto [x, y, w, h] = box;
        if (h < 8.0 * f) continue;
        // The margin grows with the text height: at 300 dpi a box 20 px high gets 30 px above and
        // below and 16 px on either side.
        const int pad_y = std::max(min_pad, round_even(1.5 * h));
        const int pad_x = std::max(min_pad, round_even(0.8 * h));
        const int x0 = std::max(0, x - pad_x), y0 = std::max(0, y - pad_y);
        const int x1 = std::min(picture.cols, x + w + pad_x), y1 = std::min(picture.rows, y + h + pad_y);
        // A box wholly outside the picture is left with no area after clamping; it is skipped
        // before it counts against most_crops.
        if (x1 <= x0 || y1 <= y0) continue;
        ++out.sent;
        // The crop shares the picture's pixels. Enlarging writes to a matrix of its own, so the
        // caller's page stays unchanged.
        cv::Mat crop = picture(cv::Rect(x0, y0, x1 - x0, y1 - y0));
        // Small handwriting is enlarged so that the model sees strokes, not pixels.
        const double factor = std::min(6.0, std::max(1.0, 48.0 / h));
        // A height of 20 px gives factor 2.4, 8 px reaches the cap of 6, and 48 px or more stays
        // at 1.
        if (factor > 1.01) {
            cv::Mat larger;
            cv::resize(crop, larger, cv::Size(), factor, factor, cv::INTER_CUBIC);
            crop = larger;
        }
        std::vector<std::uint8_t> png;
        try {
            if (!encode_image(".png", crop, png)) continue;
        } catch (const cv::Exception& error) {
            log_line("vlm", std::string("cannot encode a dimension crop: ") + error.what());
            continue;
        }
        std::optional<std::string> answer;
        try {
            answer = vlm_chat(model, VLM_PROMPT, png, DIM_CROP_TIMEOUT_S, url);
        } catch (const VlmLoadError& error) {
            log_line("vlm", std::string("dimension reading stopped: ") + error.what());
            break;
        }
        if (!answer) {
            if (++failures >= MAX_FAILURES_IN_A_ROW) break;
            continue;
        }
        // Any reply ends the run of failures, even "?" or an empty one, because only failed
        // requests count towards the limit.
        failures = 0;
        if (const std::optional<double> value = dimension_value(*answer)) out.values[box] = *value;
    }
    return out;
}

} // namespace pelmio::local_http
