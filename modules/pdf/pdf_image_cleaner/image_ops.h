#pragma once
// The cleaner's building blocks, each a whole-image operation on 8-bit
// arrays (grey, or blue-green-red). Exposed for the cleaner's pipelines and
// their tests.
#include <vector>

#include <opencv2/core.hpp>

namespace pelmio::pdf_image_cleaner {

/// Removes the paper's colour cast in LAB: with the paper the pixels whose L
/// is at least the 70th percentile, a yellowish paper (median b above 128)
/// has b lowered by trunc(b − 128), and any paper off neutral in a has a
/// moved by trunc(a − 128). A bluish b is left alone; a grey image comes
/// back unchanged.
cv::Mat lab_b_neutralize(const cv::Mat& image);

/// A blue-green-red page neutralised as `lab_b_neutralize` does, with the L
/// channel of the result's own LAB conversion.
struct NeutralPage {
    cv::Mat image;      ///< 8-bit, three channels
    cv::Mat lightness;  ///< 8-bit, one channel
};
NeutralPage lab_b_neutralize_with_lightness(const cv::Mat& image);

/// Evens out paper shading: each channel divided by its background (a
/// closing with a `kernel_size` square, then a Gaussian blur of σ 15) and
/// scaled to 255, truncated. A uniform image becomes 255.
cv::Mat normalize_division(const cv::Mat& image, int kernel_size);

/// Entry i of the table is trunc(255 × (i / 255)^(1/γ)); γ > 1 lightens.
cv::Mat gamma_correction(const cv::Mat& image, double gamma);

/// The skew of a page in degrees, positive when a counter-clockwise turn
/// levels it: the median of the folded angles of its long Hough lines
/// (quarter-degree steps on a copy whose shorter side is at most 1000 px),
/// 0 under five lines.
double detect_skew_angle(const cv::Mat& image);

/// A line's angle (atan2, degrees, y downwards) folded onto the nearer axis,
/// into (−45, 45]: 89° gives −1, 91° gives 1.
double fold_to_axis(double angle_deg);

/// The image turned by `angle_deg` counter-clockwise about its centre into
/// the bounding box of the turn (bicubic, white corners): a straightened
/// page grows. Under 0.001° an unchanged copy.
cv::Mat rotate_image(const cv::Mat& image, double angle_deg);

/// Linear-interpolated percentile `q` (0 to 100) of the 8-bit values of a
/// one-channel image, over the pixels where `mask` is set (all when empty).
double percentile_u8(const cv::Mat& values, double q, const cv::Mat& mask = cv::Mat());

/// The median of the 8-bit values under `mask`, the two middle values
/// averaged for an even count; 0 for no pixel.
double median_u8(const cv::Mat& values, const cv::Mat& mask = cv::Mat());

} // namespace pelmio::pdf_image_cleaner
