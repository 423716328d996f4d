#pragma once
// Cleans the image of an old scanned building drawing with one preset:
// yellowed paper, shading, blueprints, faint and broken lines. One cleaner per
// job; it cleans any number of images, optionally straightening each first.
// Arrays only: the window converts its pictures on its own side. Whole PDFs
// are read through the PDF access layer and written one picture a page.
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "modules/pdf/pdf_image_cleaner/cleaning_preset.h"
#include "modules/pdf/pdf_image_cleaner/image_ops.h"

namespace pelmio::pdf_image_cleaner {

/// What `clean_pdf_to_pdf` did.
struct CleanPdfResult {
    /// True when the PDF was written.
    bool success = false;
    /// Pages written; 0 on failure.
    int pages = 0;
    /// Seconds since the cleaner was made; 0 for a file that did not open.
    double elapsed_sec = 0.0;
    /// The cleaner's detected skew per page cleaned; absent when none was.
    std::optional<std::vector<double>> detected_angles;
    /// Empty on success, else a message ("PDF open 失敗: …", "PDF save 失敗: …").
    std::optional<std::string> error;
};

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

    /// Cleans every page of the PDF at `input` (or only page `page_index`,
    /// from 0) rendered at `dpi` with cleaners of `preset` and `deskew`, two
    /// workers with a cleaner each taking the pages in turn, and writes the cleaned pictures as a new PDF at `output`, one page each at `dpi`, so
    /// an unstraightened page keeps its size. The output's folder is made
    /// when missing; a failed write leaves an older file there whole. Open
    /// and write failures come back in the result; a page that cannot be
    /// rendered or cleaned throws.
    static CleanPdfResult clean_pdf_to_pdf(const std::string& input, const std::string& output,
                                           CleaningPreset preset = CleaningPreset::STANDARD, int dpi = 200,
                                           std::optional<int> page_index = std::nullopt, bool deskew = true);

    /// Writes `image` (grey or blue-green-red, as the window's picture
    /// adapter gives it) as a one-page PDF at `dpi`, making the folder;
    /// false, with the reason on standard output, when it was not written.
    bool export_pdf(const cv::Mat& image, const std::string& output, int dpi = 150) const;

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
    cv::Mat pipeline_preserve_lines(const cv::Mat& image, const PresetParams& p) const;
    cv::Mat pipeline_dl_restore(const cv::Mat& image) const;
    double _last_angle = 0.0;
};

} // namespace pelmio::pdf_image_cleaner
