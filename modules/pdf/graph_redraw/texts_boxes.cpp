// Text candidates from the page read, and boxes around unexplained ink.
#include "modules/pdf/graph_redraw/texts_boxes.h"

#include <algorithm>
#include <tuple>

#include <opencv2/imgproc.hpp>

#include "modules/pdf/ocr_jp/ocr_jp.h"

namespace pelmio::graph_redraw {

bool dim_suspicious(std::string_view text) { return !text.empty() && (text.front() == '.' || text.front() == ','); }

RealizedTexts realize_texts(const cv::Mat& gray, double min_conf, const JobContext* job) {
    RealizedTexts out;
    if (ocr_jp::select_backend().empty()) {
        out.stats["ocr"] = "unavailable";
        return out;
    }
    std::vector<std::string> rejected;
    int suspicious = 0;
    for (ocr_jp::OcrTextBox& box : ocr_jp::read_page(gray, min_conf, job, &rejected)) {
        TextItem item{box.bbox, std::move(box.text), box.conf, std::move(box.kind), box.rot, false};
        item.suspicious = dim_suspicious(item.text);
        if (item.suspicious) ++suspicious;
        out.items.push_back(std::move(item));
    }
    out.stats["ocr_texts"] = static_cast<int>(out.items.size());
    out.stats["ocr_suspicious"] = suspicious;
    // The correction keeps Japanese only near its construction words; how
    // much it threw away is what a reader of the result needs to judge it.
    out.stats["ocr_dropped_words"] = static_cast<int>(rejected.size());
    return out;
}

std::vector<TodoBox> residual_todo_boxes(const cv::Mat& ink, const cv::Mat& coverage_dist,
                                         std::span<const TextItem> texts, double tol_px, int border_band_px) {
    if (ink.empty()) return {};
    const int H = ink.rows, W = ink.cols;
    cv::Mat ink8;
    if (ink.type() == CV_8UC1) ink8 = ink;
    else ink.convertTo(ink8, CV_8U);
    cv::Mat dist;
    if (coverage_dist.size() == ink.size()) coverage_dist.convertTo(dist, CV_32F);
    cv::Mat missed = cv::Mat::zeros(H, W, CV_8UC1);
    for (int y = 0; y < H; ++y) {
        const std::uint8_t* in = ink8.ptr<std::uint8_t>(y);
        const float* d = dist.empty() ? nullptr : dist.ptr<float>(y);
        std::uint8_t* m = missed.ptr<std::uint8_t>(y);
        // a pixel without a distance (no rendering given) counts as missed
        for (int x = 0; x < W; ++x) m[x] = (in[x] != 0 && (!d || d[x] > tol_px)) ? 1 : 0;
    }
    if (border_band_px > 0) {
        const int b = border_band_px;
        missed.rowRange(0, std::min(b, H)).setTo(0);
        missed.rowRange(std::max(0, H - b), H).setTo(0);
        missed.colRange(0, std::min(b, W)).setTo(0);
        missed.colRange(std::max(0, W - b), W).setTo(0);
    }
    for (const TextItem& t : texts) {
        const int x0 = std::max(0, t.bbox[0]), y0 = std::max(0, t.bbox[1]);
        const int x1 = std::min(W, t.bbox[2]), y1 = std::min(H, t.bbox[3]);
        if (x1 > x0 && y1 > y0) missed(cv::Rect(x0, y0, x1 - x0, y1 - y0)).setTo(0);
    }
    cv::Mat labels, cc_stats, centroids;
    const int n = cv::connectedComponentsWithStats(missed, labels, cc_stats, centroids, 8, CV_32S);
    struct Blob {
        int area;
        TodoBox box;
    };
    std::vector<Blob> blobs;
    const double page_area = static_cast<double>(W) * H;
    for (int i = 1; i < n; ++i) {
        const int area = cc_stats.at<int>(i, cv::CC_STAT_AREA);
        const int x = cc_stats.at<int>(i, cv::CC_STAT_LEFT), y = cc_stats.at<int>(i, cv::CC_STAT_TOP);
        const int w = cc_stats.at<int>(i, cv::CC_STAT_WIDTH), h = cc_stats.at<int>(i, cv::CC_STAT_HEIGHT);
        if (area < TODO_MIN_AREA_PX) continue;
        // page-sized components come from a systematic cause (a frame left
        // in) and a box round them would cover the sheet
        if (static_cast<double>(w) * h > TODO_MAX_AREA_FRAC * page_area) continue;
        if (w > TODO_MAX_SIDE_FRAC * W || h > TODO_MAX_SIDE_FRAC * H) continue;
        blobs.push_back({area, {x, y, x + w, y + h}});
    }
    std::sort(blobs.begin(), blobs.end(), [](const Blob& a, const Blob& b) {
        return std::tie(a.area, a.box) > std::tie(b.area, b.box);
    });
    std::vector<TodoBox> out;
    for (std::size_t i = 0; i < blobs.size() && i < static_cast<std::size_t>(TODO_MAX_BOXES); ++i)
        out.push_back(blobs[i].box);
    return out;
}

} // namespace pelmio::graph_redraw
