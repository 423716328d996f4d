// The written scale of a page whose text is outlined or unreadable: a
// picture of the page's title band, then of the whole page, read by the OCR
// engine in the process, which the conversion's cancel stops between words.
#include <opencv2/imgproc.hpp>

#include "core/base/job_context.h"
#include "core/base/log.h"
#include "modules/pdf/ocr_jp/ocr_jp.h"
#include "modules/pdf/pdf_scale/pdf_scale.h"

namespace pelmio::pdf_scale {
namespace {

/// The rendered page as a grey picture.
cv::Mat grey_of(const pdf_backend::Pixmap& pix) {
    const cv::Mat samples(pix.height, pix.width, CV_MAKETYPE(CV_8U, pix.n), const_cast<std::uint8_t*>(pix.samples.data()),
                          static_cast<std::size_t>(pix.stride));
    cv::Mat grey;
    if (pix.n >= 3) cv::cvtColor(samples, grey, pix.n == 4 ? cv::COLOR_RGBA2GRAY : cv::COLOR_RGB2GRAY);
    else samples.copyTo(grey);
    return grey;
}

} // namespace

std::string select_backend() { return ocr_jp::select_backend(); }

std::pair<std::optional<double>, std::string> detect_scale_via_ocr(const ScalePage& page, double dpi,
                                                                   const JobContext* job) {
    const std::string engine = ocr_jp::select_backend();
    if (engine.empty()) return {std::nullopt, {}};
    try {
        if (!page.access()) return {std::nullopt, engine};
        const pdf_backend::Pixmap pix = page.access()->get_pixmap(std::nullopt, false, dpi);
        if (pix.width < 1 || pix.height < 1) return {std::nullopt, engine};
        const cv::Mat grey = grey_of(pix);
        // Text scattered over the sheet: read as blocks, a title block's
        // rulings make the engine pass over the cells' lettering ("縮尺
        // 1:50" in a ruled cell was not read at all).
        ocr_jp::ReadRequest request;
        request.layout = ocr_jp::Layout::Sparse;
        request.dpi = static_cast<int>(dpi + 0.5);
        request.job = job;
        // The title block first, the lower right quarter: read alone, its
        // scale does not follow the views' own in the engine's reading
        // order. Then the whole page.
        if (grey.cols >= 2 && grey.rows >= 2) {
            const cv::Mat band = grey(cv::Rect(grey.cols / 2, grey.rows / 2, grey.cols - grey.cols / 2,
                                               grey.rows - grey.rows / 2));
            const std::optional<std::string> text = ocr_jp::ocr_text_of(band, request);
            if (job && job->is_cancelled()) return {std::nullopt, engine};
            if (text)
                if (const std::optional<double> n = scale_in_plain_text(*text)) return {n, engine};
        }
        const std::optional<std::string> whole = ocr_jp::ocr_text_of(grey, request);
        if (job && job->is_cancelled()) return {std::nullopt, engine};
        return {whole ? scale_in_plain_text(*whole) : std::nullopt, engine};
    } catch (const std::exception& e) {
        log_line("ocr", std::string("the page could not be read by OCR: ") + e.what());
        return {std::nullopt, engine};
    }
}

} // namespace pelmio::pdf_scale
