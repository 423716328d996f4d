#pragma once
// Levels a scanned drawing that went through the scanner at a slight angle.
// Building drawings are ruled by horizontal and vertical lines, so both
// families vote, each measured from its own axis. Images are 8-bit, grey or
// blue-green-red, y downwards; nothing here keeps state, so threads may
// deskew different images at once.
#include <optional>

#include <opencv2/core.hpp>

namespace pelmio::raster_deskew_plus {

/// The skew found in an image: degrees, positive when the drawing's lines
/// turn clockwise on screen, and how sure the vote is (0 to 1).
struct SkewMeasure {
    double angle = 0.0;
    double confidence = 0.0;
};

struct DeskewResult {
    /// Always a new image: the levelled one, or a copy of the input.
    cv::Mat image;
    /// The measured skew, also when it was not applied.
    double angle = 0.0;
    double confidence = 0.0;
};

/// Measures the skew and, when the confidence is at least `min_confidence`
/// and the angle at least 0.1°, turns the image back by it. The input is
/// never changed. Throws std::invalid_argument for a missing, non-image or
/// empty image and for `max_angle_deg` ≤ 0. A page without usable lines
/// gives angle 0, confidence 0 and an unturned copy.
DeskewResult deskew(const cv::Mat& image, double max_angle_deg = 15.0, bool enable_aggressive = false,
                    double min_confidence = 0.05);
/// The same for an image the caller gives up: when no turn applies, the
/// result holds the image itself instead of a copy of its pixels (52 MB for
/// an A3 colour page at 300 dpi).
DeskewResult deskew(cv::Mat&& image, double max_angle_deg = 15.0, bool enable_aggressive = false,
                    double min_confidence = 0.05);

/// The dominant angle of the lines within `max_angle_deg` of horizontal or
/// vertical (Hough segments, in half-degree steps along the corridors within
/// `max_angle_deg` + 2° of an axis, of the Canny edges of a copy whose
/// shorter side is at most 2000 px), clamped to ±`max_angle_deg`,
/// with its confidence: the share of the voting lines in the fullest 0.5°
/// bin × 1.5, at most 1, and 0 under five voting lines. With
/// `enable_aggressive` outliers beyond 1.5 interquartile ranges are dropped
/// first (only when at least three angles stay).
SkewMeasure detect_skew_angle(const cv::Mat& image, double max_angle_deg, bool enable_aggressive);

/// The vote of one Hough line at `atan2_deg` (any angle): its angle from the
/// nearer axis when that is within `max_angle_deg`, else nothing. 88° votes −2.
std::optional<double> axis_vote(double atan2_deg, double max_angle_deg);

/// Whether `deskew` turns the image for this measure: a confidence of at
/// least `min_confidence` and an angle of at least 0.1°.
bool applies_rotation(const SkewMeasure& measure, double min_confidence);

/// The image turned by `angle_deg` (counter-clockwise on screen) about
/// (W/2, H/2): same size and channels, bilinear, the uncovered area white.
/// A line measured at +a° is level after a turn of +a°.
cv::Mat rotate_image(const cv::Mat& image, double angle_deg);

} // namespace pelmio::raster_deskew_plus
