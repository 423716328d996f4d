#pragma once
// Cleans the image of an old scanned building drawing with one preset:
// yellowed paper, shading, blueprints, faint and broken lines. One cleaner per
// job; it cleans any number of images, optionally straightening each first.
// Arrays only: the window converts its pictures on its own side.
#include <opencv2/core.hpp>

#include "modules/pdf/pdf_image_cleaner/cleaning_preset.h"
#include "modules/pdf/pdf_image_cleaner/image_ops.h"

namespace pelmio::pdf_image_cleaner {

/// Images wider than this grow the sizes of the line-recovery steps.
inline constexpr double REFERENCE_WIDTH = 1755.0;

class PdfImageCleaner {
public:
    explicit PdfImageCleaner(CleaningPreset preset = CleaningPreset::STANDARD, bool deskew = true,
                             double deskew_max_angle = 10.0);

    /// The cleaned image; the input is not changed. STANDARD, STRONG and
    /// BLUEPRINT give one channel of 0 and 255, the others colour. With
    /// deskew on, the skew is detected and remembered, and the image turned
    /// (growing to the turn's bounding box) only when 0.1 ≤ |angle| ≤
    /// `deskew_max_angle`. Image operations throw on unusable input.
    cv::Mat clean_array(const cv::Mat& image);

    /// The angle found by this cleaner's last detection; 0 before any.
    double last_detected_angle() const { return _last_angle; }

    CleaningPreset preset;
    /// The preset's row; the pipelines read it and never change it.
    PresetParams params;
    bool deskew_enabled;
    double deskew_max_angle;

private:
    cv::Mat pipeline_classic(const cv::Mat& image) const;
    cv::Mat pipeline_blueprint(const cv::Mat& image) const;
    cv::Mat pipeline_preserve_lines(const cv::Mat& image) const;
    cv::Mat pipeline_dl_restore(const cv::Mat& image);
    double _last_angle = 0.0;
};

} // namespace pelmio::pdf_image_cleaner
