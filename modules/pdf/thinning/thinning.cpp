/*
 * Peels ink down to a thin skeleton by looking up each pixel's eight neighbours, packed into one
 * byte, in two precomputed tables. The image is first copied as 0/1 into a buffer with a
 * background frame, so that reading the neighbours of an edge pixel needs no bounds checks. Both
 * sub-steps of a pass work on that one buffer, the second seeing what the first removed, until a
 * whole pass changes nothing or the pass limit is reached. The frame is cut off again before the
 * result is returned.
 */
#include "modules/pdf/thinning/thinning.h"

#include <bit>
#include <stdexcept>
#include <vector>

namespace pelmio::thinning {

namespace {

enum Bit : unsigned { S = 1u, SW = 2u, W = 4u, NW = 8u, N = 16u, NE = 32u, E = 64u, SE = 128u };

// b counts the ink neighbours and a the steps from background to ink once around the pixel. With b
// below 2 a pixel is a line end or a lone dot, above 6 it lies inside the ink, and a other than 1
// means that removing it could split a line. Code 31 (S, SW, W, NW, N) has b 5 and a 1: the first
// table keeps it because S, W and N are all ink, the second removes it.
std::array<ZsTable, 2> build_luts() {
    std::array<ZsTable, 2> luts{};
    for (unsigned code = 0; code < 256; ++code) {
        const int b = std::popcount(code);
        int a = 0;
        for (unsigned k = 0; k < 8; ++k) {
            const bool here = (code >> k) & 1u;
            const bool next = (code >> ((k + 1) % 8)) & 1u;
            a += !here && next ? 1 : 0;
        }
        if (b < 2 || b > 6 || a != 1) continue;
        const auto all = [code](unsigned bits) { return (code & bits) == bits; };
        luts[0][code] = !all(S | W | N) && !all(W | N | E) ? 1 : 0;
        luts[1][code] = !all(S | W | E) && !all(S | N | E) ? 1 : 0;
    }
    return luts;
}

// The code of the pixel at column c of the padded row `mid`, its neighbours in
// rows `up` and `down`.
inline unsigned code_at(const std::uint8_t* up, const std::uint8_t* mid, const std::uint8_t* down, int c) {
    return static_cast<unsigned>(down[c]) | static_cast<unsigned>(down[c - 1]) << 1 |
           static_cast<unsigned>(mid[c - 1]) << 2 | static_cast<unsigned>(up[c - 1]) << 3 |
           static_cast<unsigned>(up[c]) << 4 | static_cast<unsigned>(up[c + 1]) << 5 |
           static_cast<unsigned>(mid[c + 1]) << 6 | static_cast<unsigned>(down[c + 1]) << 7;
}

// The image as 0/1 inside a frame of one background pixel on every side.
cv::Mat padded_ink(const cv::Mat& image) {
    if (image.empty()) return {};
    if (image.type() != CV_8UC1) throw std::invalid_argument("thinning needs an 8-bit one-channel image");
    cv::Mat work(image.rows + 2, image.cols + 2, CV_8UC1, cv::Scalar(0));
    for (int r = 0; r < image.rows; ++r) {
        const std::uint8_t* in = image.ptr<std::uint8_t>(r);
        std::uint8_t* out = work.ptr<std::uint8_t>(r + 1) + 1;
        for (int c = 0; c < image.cols; ++c) out[c] = in[c] != 0 ? 1 : 0;
    }
    return work;
}

} // namespace

const std::array<ZsTable, 2>& zs_luts() {
    static const std::array<ZsTable, 2> luts = build_luts();
    return luts;
}

cv::Mat neighbour_code(const cv::Mat& image) {
    const cv::Mat work = padded_ink(image);
    cv::Mat codes(image.size(), CV_8UC1, cv::Scalar(0));
    for (int r = 0; r < image.rows; ++r) {
        const std::uint8_t* up = work.ptr<std::uint8_t>(r);
        const std::uint8_t* mid = work.ptr<std::uint8_t>(r + 1);
        const std::uint8_t* down = work.ptr<std::uint8_t>(r + 2);
        std::uint8_t* out = codes.ptr<std::uint8_t>(r);
        for (int c = 0; c < image.cols; ++c) out[c] = static_cast<std::uint8_t>(code_at(up, mid, down, c + 1));
    }
    return codes;
}

cv::Mat zhang_suen_thin(const cv::Mat& image, int max_iter) {
    cv::Mat work = padded_ink(image);
    if (work.empty()) return cv::Mat(image.size(), CV_8UC1, cv::Scalar(0));
    const auto& luts = zs_luts();
    // Each sub-step decides on the image as it was before the sub-step: the
    // pixels to clear are gathered in one pass over the image and cleared after.
    std::vector<std::uint8_t*> doomed;
    for (int pass = 0; pass < max_iter; ++pass) {
        bool changed = false;
        for (const ZsTable& lut : luts) {
            doomed.clear();
            for (int r = 1; r <= image.rows; ++r) {
                const std::uint8_t* up = work.ptr<std::uint8_t>(r - 1);
                std::uint8_t* mid = work.ptr<std::uint8_t>(r);
                const std::uint8_t* down = work.ptr<std::uint8_t>(r + 1);
                for (int c = 1; c <= image.cols; ++c) {
                    // The stored pointers stay valid because work is never reallocated during the
                    // loop.
                    if (mid[c] && lut[code_at(up, mid, down, c)]) doomed.push_back(mid + c);
                }
            }
            for (std::uint8_t* p : doomed) *p = 0;
            changed = changed || !doomed.empty();
        }
        if (!changed) break;
    }
    // The view shares the framed buffer, so it is cloned into an image of its own.
    return work(cv::Rect(1, 1, image.cols, image.rows)).clone();
}

} // namespace pelmio::thinning
