// Whole pages and strips read through the chosen engine.
#include <algorithm>
#include <cmath>
#include <future>

#include <opencv2/core.hpp>

#include "core/base/log.h"
#include "modules/pdf/ocr_jp/ocr_jp.h"

namespace pelmio::ocr_jp {
namespace {

/// Widening of every box on each side, in pixels.
constexpr int BOX_MARGIN = 3;
/// A turned-pass box counts as vertical text only this much taller than wide.
constexpr double VERTICAL_ASPECT = 1.2;
/// Share of the smaller box above which two overlapping reads are one text.
constexpr double OVERLAP_SHARE = 0.3;

// One detection from either pass, with its box already in the upright page's pixels, so that both
// passes compete in a single list.
struct Candidate {
    std::array<int, 4> bbox{};
    std::string text;
    double conf = 0.0;
    int rot = 0;
    std::size_t length = 0;  ///< code points of the raw text
};

// Counts the bytes that do not continue a UTF-8 sequence: "3階" has four bytes but counts as 2.
// Byte lengths would favour Japanese over digits when the longest read is chosen.
std::size_t code_point_count(const std::string& utf8) {
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

/// One pass of the engine over an image; nothing when it could not run.
std::optional<std::vector<Detection>> pass(const cv::Mat& image, const JobContext* job) {
    // Caught here so that a failing pass costs only its own texts; otherwise the turned pass's
    // exception would come out of the future in read_page.
    try {
        // The lease lasts until the read has returned. Where the pool allows a single engine, the
        // second pass waits here for the first to finish.
        EngineLease engine = lease_engine(PAGE_LANGUAGES);
        if (!engine) return std::nullopt;
        ReadRequest request;
        request.job = job;
        return engine->read(image, request);
    } catch (const std::exception& e) {
        log_line("ocr", std::string("a page pass failed: ") + e.what());
        return std::nullopt;
    }
}

// Looks at all four corners, so their order in the quad does not matter.
double min_of(const std::array<dxf::Vec2, 4>& quad, double dxf::Vec2::*axis) {
    double m = quad[0].*axis;
    for (const dxf::Vec2& p : quad) m = std::min(m, p.*axis);
    return m;
}

double max_of(const std::array<dxf::Vec2, 4>& quad, double dxf::Vec2::*axis) {
    double m = quad[0].*axis;
    for (const dxf::Vec2& p : quad) m = std::max(m, p.*axis);
    return m;
}

int floor_int(double v) { return static_cast<int>(std::floor(v)); }

long long box_area(const std::array<int, 4>& b) {
    return static_cast<long long>(b[2] - b[0]) * static_cast<long long>(b[3] - b[1]);
}

// Measured against the smaller box, so a fragment under a long read counts even if it covers
// little of it. Boxes of 100×20 and 30×20 sharing 10×20 overlap too much: 200 > 0.3 × 600 = 180.
// Boxes that merely touch do not overlap.
bool overlaps_too_much(const std::array<int, 4>& a, const std::array<int, 4>& b) {
    const int w = std::min(a[2], b[2]) - std::max(a[0], b[0]);
    const int h = std::min(a[3], b[3]) - std::max(a[1], b[1]);
    if (w <= 0 || h <= 0) return false;
    return static_cast<double>(w) * h > OVERLAP_SHARE * static_cast<double>(std::min(box_area(a), box_area(b)));
}

} // namespace

std::vector<OcrTextBox> read_page(const cv::Mat& gray, double min_conf, const JobContext* job,
                                  std::vector<std::string>* rejected) {
    // Choosing the backend may already make the first engine, which then lies idle in the pool for
    // one of the passes.
    if (gray.empty() || select_backend().empty()) return {};
    const int H = gray.rows, W = gray.cols;
    cv::Mat turned;
    cv::rotate(gray, turned, cv::ROTATE_90_CLOCKWISE);
    // the two passes side by side, each on an engine of its own
    std::future<std::optional<std::vector<Detection>>> vertical =
        std::async(std::launch::async, [&turned, job] { return pass(turned, job); });
    // Runs on the calling thread while the other pass works on `turned`, which must stay alive and
    // unchanged until that pass ends.
    const std::optional<std::vector<Detection>> upright = pass(gray, job);
    const std::optional<std::vector<Detection>> sideways = vertical.get();

    std::vector<Candidate> candidates;
    if (upright)
        for (const Detection& d : *upright) {
            Candidate c;
            c.bbox = {std::max(0, floor_int(min_of(d.quad, &dxf::Vec2::x)) - BOX_MARGIN),
                      std::max(0, floor_int(min_of(d.quad, &dxf::Vec2::y)) - BOX_MARGIN),
                      std::min(W, floor_int(max_of(d.quad, &dxf::Vec2::x)) + BOX_MARGIN),
                      std::min(H, floor_int(max_of(d.quad, &dxf::Vec2::y)) + BOX_MARGIN)};
            c.text = d.text;
            c.conf = d.conf;
            candidates.push_back(std::move(c));
        }
    if (sideways)
        for (const Detection& d : *sideways) {
            // the turned image's column is the page's row counted from the bottom
            Candidate c;
            // A page point (x, y) lies at column H-1-y, row x of the turned image, so the largest
            // column gives the top edge. With H = 1000, columns 100 to 300 and rows 40 to 60
            // become x 37 to 63, y 696 to 902, margins included.
            c.bbox = {std::max(0, floor_int(min_of(d.quad, &dxf::Vec2::y)) - BOX_MARGIN),
                      std::max(0, floor_int(H - 1 - max_of(d.quad, &dxf::Vec2::x)) - BOX_MARGIN),
                      std::min(W, floor_int(max_of(d.quad, &dxf::Vec2::y)) + BOX_MARGIN),
                      std::min(H, floor_int(H - 1 - min_of(d.quad, &dxf::Vec2::x)) + BOX_MARGIN)};
            // Tested on the widened page box: one 26 wide must be more than 31.2 tall. Wider boxes
            // are left to the upright pass.
            if (c.bbox[3] - c.bbox[1] <= VERTICAL_ASPECT * (c.bbox[2] - c.bbox[0])) continue;
            c.text = d.text;
            c.conf = d.conf;
            c.rot = 90;
            candidates.push_back(std::move(c));
        }
    for (Candidate& c : candidates) c.length = code_point_count(c.text);
    // Stable, so on equal length and confidence the upright read, added first, wins.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.length != b.length) return a.length > b.length;
        return a.conf > b.conf;
    });
    // Overlaps are settled before confidence: a long read of low confidence
    // still removes the fragments under it, and then goes itself.
    std::vector<const Candidate*> taken;
    // Compared only with boxes already taken: a read that was itself covered removes nothing.
    for (const Candidate& c : candidates) {
        const bool covered = std::any_of(taken.begin(), taken.end(),
                                         [&c](const Candidate* t) { return overlaps_too_much(c.bbox, t->bbox); });
        // Points into `candidates`, which must not grow or be reordered from here on.
        if (!covered) taken.push_back(&c);
    }
    std::vector<OcrTextBox> out;
    for (const Candidate* c : taken) {
        // Reads dropped for low confidence are not reported in `rejected`.
        if (c->conf < min_conf) continue;
        auto [text, kind] = correct_text(c->text);
        if (kind == "reject" || text.empty()) {
            if (rejected) rejected->push_back(c->text);
            continue;
        }
        out.push_back({c->bbox, std::move(text), c->conf, std::move(kind), c->rot});
    }
    // The order is longest raw text first, not reading order.
    return out;
}

std::optional<std::string> ocr_text_of(const cv::Mat& image, const ReadRequest& request) {
    // Asked before the image is looked at, so an empty image without an engine gives nothing
    // rather than an empty string.
    if (select_backend().empty()) return std::nullopt;
    if (image.empty()) return std::string();
    try {
        // The backend check tried the page languages only; an engine for the requested ones can
        // still be missing.
        EngineLease engine = lease_engine(request.languages);
        if (!engine) return std::nullopt;
        const std::optional<std::vector<Detection>> lines = engine->read(image, request);
        if (!lines) return std::nullopt;
        std::string text;
        for (const Detection& d : *lines) {
            // Separates lines without leaving a newline at either end.
            if (!text.empty()) text += '\n';
            text += d.text;
        }
        return text;
    } catch (const std::exception& e) {
        log_line("ocr", std::string("a picture could not be read: ") + e.what());
        return std::nullopt;
    }
}

} // namespace pelmio::ocr_jp
