// Text candidates from the page read, and boxes around unexplained ink.
#include "modules/pdf/graph_redraw/texts_boxes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <tuple>

#include "modules/pdf/ocr_jp/ocr_jp.h"

namespace pelmio::graph_redraw {

namespace {

/// A connected set of pixels: how many, and its box (right and bottom exclusive).
struct Blob {
    long long area = 0;
    TodoBox box{};
};

/// The 8-connected components of a sparse 0/1 image with their pixel counts
/// and boxes. Runs of set pixels are joined row by row, so the cost follows
/// the image's bytes read once and the runs found, not a label per pixel.
std::vector<Blob> components_of(const cv::Mat& mask) {
    struct Run {
        int x0, x1;  ///< x1 exclusive
        int y;
    };
    std::vector<Run> runs;
    std::vector<int> parent;
    const auto root = [&parent](int i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    };
    std::size_t prev_begin = 0, prev_end = 0;
    for (int y = 0; y < mask.rows; ++y) {
        const std::uint8_t* row = mask.ptr<std::uint8_t>(y);
        const std::size_t begin = runs.size();
        for (int x = 0; x < mask.cols;) {
            // skip empty stretches eight bytes at a time
            while (x + 8 <= mask.cols) {
                std::uint64_t word;
                std::memcpy(&word, row + x, sizeof word);
                if (word) break;
                x += 8;
            }
            while (x < mask.cols && !row[x]) ++x;
            if (x >= mask.cols) break;
            const int x0 = x;
            while (x < mask.cols && row[x]) ++x;
            runs.push_back({x0, x, y});
            parent.push_back(static_cast<int>(parent.size()));
        }
        // join with the runs of the row above that touch, diagonals included
        std::size_t p = prev_begin;
        for (std::size_t r = begin; r < runs.size(); ++r) {
            while (p < prev_end && runs[p].x1 < runs[r].x0) ++p;
            for (std::size_t q = p; q < prev_end && runs[q].x0 <= runs[r].x1; ++q) {
                const int a = root(static_cast<int>(r)), b = root(static_cast<int>(q));
                if (a != b) parent[std::max(a, b)] = std::min(a, b);
            }
        }
        prev_begin = begin;
        prev_end = runs.size();
    }
    std::vector<int> blob_of(runs.size(), -1);
    std::vector<Blob> blobs;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const int r = root(static_cast<int>(i));
        if (blob_of[r] < 0) {
            blob_of[r] = static_cast<int>(blobs.size());
            blobs.push_back({0, {runs[i].x0, runs[i].y, runs[i].x1, runs[i].y + 1}});
        }
        Blob& b = blobs[blob_of[r]];
        b.area += runs[i].x1 - runs[i].x0;
        b.box = {std::min(b.box[0], runs[i].x0), std::min(b.box[1], runs[i].y), std::max(b.box[2], runs[i].x1),
                 std::max(b.box[3], runs[i].y + 1)};
    }
    return blobs;
}

} // namespace

bool dim_suspicious(std::string_view text) { return !text.empty() && (text.front() == '.' || text.front() == ','); }

RealizedTexts realize_texts(const cv::Mat& gray, double min_conf, const JobContext* job) {
    RealizedTexts out;
    if (ocr_jp::select_backend().empty()) {
        out.stats["ocr"] = "unavailable";
        return out;
    }
    int suspicious = 0;
    for (ocr_jp::OcrTextBox& box : ocr_jp::read_page(gray, min_conf, job, &out.dropped_words)) {
        TextItem item{box.bbox, std::move(box.text), box.conf, std::move(box.kind), box.rot, false};
        item.suspicious = dim_suspicious(item.text);
        if (item.suspicious) ++suspicious;
        out.items.push_back(std::move(item));
    }
    out.stats["ocr_texts"] = static_cast<int>(out.items.size());
    out.stats["ocr_suspicious"] = suspicious;
    // The correction keeps Japanese only near its construction words; how
    // much it threw away is what a reader of the result needs to judge it.
    out.stats["ocr_dropped_words"] = static_cast<int>(out.dropped_words.size());
    return out;
}

std::vector<TodoBox> residual_todo_boxes(const cv::Mat& ink, const cv::Mat& near_output,
                                         std::span<const TextItem> texts, int border_band_px) {
    if (ink.empty()) return {};
    const int H = ink.rows, W = ink.cols;
    cv::Mat missed;
    cv::compare(ink, 0, missed, cv::CMP_NE);
    if (near_output.size() == ink.size()) {
        cv::Mat far_from_output;
        cv::compare(near_output, 0, far_from_output, cv::CMP_EQ);
        missed &= far_from_output;
    }  // nothing rendered: every ink pixel is missed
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
    const double page_area = static_cast<double>(W) * H;
    std::vector<Blob> blobs;
    for (const Blob& c : components_of(missed)) {
        const int w = c.box[2] - c.box[0], h = c.box[3] - c.box[1];
        if (c.area < TODO_MIN_AREA_PX) continue;
        // page-sized components come from a systematic cause (a frame left
        // in) and a box round them would cover the sheet
        if (static_cast<double>(w) * h > TODO_MAX_AREA_FRAC * page_area) continue;
        if (w > TODO_MAX_SIDE_FRAC * W || h > TODO_MAX_SIDE_FRAC * H) continue;
        blobs.push_back(c);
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
