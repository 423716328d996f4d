#include "modules/pdf/vellumix_types/area_average.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

namespace pelmio::vellumix_types {

namespace {

/// The old pixels one new pixel of an axis covers: `count` of them from
/// `first`, their shares from `share` on in the axis's list.
struct AreaCell {
    int first = 0;
    int count = 0;
    std::size_t share = 0;
};

struct AreaAxis {
    std::vector<AreaCell> cells;
    std::vector<float> shares;
};

/// The cells of `dst` new pixels over `src` old ones, `scale` old pixels a
/// cell, laid out as the library lays them out (the same partial ends, the
/// same single-precision shares): every sum below then adds the same terms
/// in the same order and rounds the same way.
AreaAxis axis_of(int src, int dst, double scale) {
    AreaAxis axis;
    axis.cells.resize(static_cast<std::size_t>(dst));
    for (int d = 0; d < dst; ++d) {
        const double from = d * scale;
        const double to = from + scale;
        const double width = std::min(scale, src - from);
        const int last = std::min(static_cast<int>(std::floor(to)), src - 1);
        const int first = std::min(static_cast<int>(std::ceil(from)), last);
        AreaCell& cell = axis.cells[static_cast<std::size_t>(d)];
        cell.first = first;
        cell.share = axis.shares.size();
        if (first - from > 1e-3) {
            cell.first = first - 1;
            axis.shares.push_back(static_cast<float>((first - from) / width));
        }
        for (int s = first; s < last; ++s) axis.shares.push_back(static_cast<float>(1.0 / width));
        if (to - last > 1e-3) axis.shares.push_back(static_cast<float>(std::min(std::min(to - last, 1.0), width) / width));
        cell.count = static_cast<int>(axis.shares.size() - cell.share);
    }
    return axis;
}

/// The cells of an axis across a row of `channels` interleaved channels, as
/// columns: for every new sample (pixel and channel) its first old sample,
/// and for every place k below the widest cell's count the share of the
/// old sample k pixels further on; a cell that is narrower has a share of 0
/// there, which adds +0 to a sum of non-negative terms and changes no bit.
struct AcrossTable {
    int places = 0;
    std::size_t width = 0;        // new samples in a row
    std::vector<int> first;       // width values
    std::vector<float> shares;    // places rows of width values
};

AcrossTable across_table(const AreaAxis& x, int channels) {
    AcrossTable t;
    for (const AreaCell& cell : x.cells) t.places = std::max(t.places, cell.count);
    t.width = x.cells.size() * static_cast<std::size_t>(channels);
    t.first.resize(t.width);
    t.shares.assign(static_cast<std::size_t>(t.places) * t.width, 0.0f);
    for (std::size_t d = 0; d < x.cells.size(); ++d) {
        const AreaCell& cell = x.cells[d];
        for (int c = 0; c < channels; ++c) {
            const std::size_t e = d * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c);
            t.first[e] = cell.first * channels + c;
            for (int k = 0; k < cell.count; ++k)
                t.shares[static_cast<std::size_t>(k) * t.width + e] = x.shares[cell.share + static_cast<std::size_t>(k)];
        }
    }
    return t;
}

/// One old row averaged along x. Each new sample adds its terms in the
/// library's order, 0 first, in single precision, multiplied then added; the
/// library adds each term into a row buffer in turn, so every term waits
/// for the store of the one before, where here four samples go at once.
/// `row` is padded past its end for the places of the last cells.
template <int PLACES>
void row_across(const std::uint8_t* row, const AcrossTable& t, int channels, float* out) {
    const int places = PLACES > 0 ? PLACES : t.places;
    std::size_t e = 0;
#if CV_SIMD128
    for (; e + 4 <= t.width; e += 4) {
        const int* f = t.first.data() + e;
        cv::v_float32x4 sum = cv::v_setzero_f32();
        for (int k = 0; k < places; ++k) {
            const int o = k * channels;
            const cv::v_int32x4 v(row[f[0] + o], row[f[1] + o], row[f[2] + o], row[f[3] + o]);
            sum = sum + cv::v_cvt_f32(v) * cv::v_load(t.shares.data() + static_cast<std::size_t>(k) * t.width + e);
        }
        cv::v_store(out + e, sum);
    }
#endif
    for (; e < t.width; ++e) {
        float sum = 0.0f;
        for (int k = 0; k < places; ++k)
            sum += static_cast<float>(row[t.first[e] + k * channels]) * t.shares[static_cast<std::size_t>(k) * t.width + e];
        out[e] = sum;
    }
}

/// The same for three interleaved channels, a pixel at a time: its three
/// channels (and the next pixel's first, a lane that is overwritten) of
/// each old pixel loaded as one vector from the row in floats, times the
/// share. `row` is padded past its end; `out` has room for one more sample.
template <int PLACES>
void pixels_across(const float* row, const AcrossTable& t, float* out) {
    const int places = PLACES > 0 ? PLACES : t.places;
    const std::size_t pixels = t.width / 3;
#if CV_SIMD128
    for (std::size_t d = 0; d < pixels; ++d) {
        const std::size_t e = 3 * d;
        const float* s = row + t.first[e];
        cv::v_float32x4 sum = cv::v_setzero_f32();
        for (int k = 0; k < places; ++k)
            sum = sum + cv::v_load(s + 3 * k) * cv::v_setall_f32(t.shares[static_cast<std::size_t>(k) * t.width + e]);
        cv::v_store(out + e, sum);
    }
#else
    for (std::size_t e = 0; e < 3 * pixels; ++e) {
        float sum = 0.0f;
        for (int k = 0; k < places; ++k) sum += row[t.first[e] + 3 * k] * t.shares[static_cast<std::size_t>(k) * t.width + e];
        out[e] = sum;
    }
#endif
}

/// An 8-bit row as floats.
void row_to_float(const std::uint8_t* row, std::size_t n, float* out) {
    std::size_t i = 0;
#if CV_SIMD128
    for (; i + 4 <= n; i += 4) cv::v_store(out + i, cv::v_cvt_f32(cv::v_reinterpret_as_s32(cv::v_load_expand_q(row + i))));
#endif
    for (; i < n; ++i) out[i] = row[i];
}

/// `sum` = `beta` × `across`, or `sum` += that.
void add_row(float* sum, const float* across, float beta, std::size_t n, bool first) {
    std::size_t i = 0;
#if CV_SIMD128
    const cv::v_float32x4 b = cv::v_setall_f32(beta);
    if (first)
        for (; i + 4 <= n; i += 4) cv::v_store(sum + i, b * cv::v_load(across + i));
    else
        for (; i + 4 <= n; i += 4) cv::v_store(sum + i, cv::v_load(sum + i) + b * cv::v_load(across + i));
#endif
    for (; i < n; ++i) sum[i] = first ? beta * across[i] : sum[i] + beta * across[i];
}

/// The sums rounded to the nearest, ties to even, and saturated to 8 bits.
void store_row(const float* sum, std::uint8_t* out, std::size_t n) {
    std::size_t i = 0;
#if CV_SIMD128
    for (; i + 8 <= n; i += 8)
        cv::v_pack_u_store(out + i, cv::v_pack(cv::v_round(cv::v_load(sum + i)), cv::v_round(cv::v_load(sum + i + 4))));
#endif
    for (; i < n; ++i) out[i] = cv::saturate_cast<std::uint8_t>(sum[i]);
}

void average(const cv::Mat& image, cv::Mat& out, const AreaAxis& x, const AreaAxis& y) {
    const int channels = image.channels();
    const AcrossTable t = across_table(x, channels);
    const std::size_t old_width = static_cast<std::size_t>(image.cols) * static_cast<std::size_t>(channels);
    const std::size_t padded = old_width + static_cast<std::size_t>(t.places * channels) + 4;
    std::vector<std::uint8_t> row(channels == 3 ? 0 : padded, 0);
    std::vector<float> row_floats(channels == 3 ? padded : 0, 0.0f);
    std::vector<float> across(t.width + 1), sum(t.width);
    // the last old row averaged across is kept: a row on the boundary of two
    // new rows serves both
    int across_row = -1;
    for (int r = 0; r < out.rows; ++r) {
        const AreaCell& cell = y.cells[static_cast<std::size_t>(r)];
        for (int k = 0; k < cell.count; ++k) {
            const int old = cell.first + k;
            if (old != across_row) {
                const std::uint8_t* s = image.ptr<std::uint8_t>(old);
                if (channels == 3) {
                    row_to_float(s, old_width, row_floats.data());
                    switch (t.places) {
                    case 2: pixels_across<2>(row_floats.data(), t, across.data()); break;
                    case 3: pixels_across<3>(row_floats.data(), t, across.data()); break;
                    default: pixels_across<0>(row_floats.data(), t, across.data()); break;
                    }
                } else {
                    std::copy(s, s + old_width, row.begin());
                    switch (t.places) {
                    case 2: row_across<2>(row.data(), t, channels, across.data()); break;
                    case 3: row_across<3>(row.data(), t, channels, across.data()); break;
                    default: row_across<0>(row.data(), t, channels, across.data()); break;
                    }
                }
                across_row = old;
            }
            add_row(sum.data(), across.data(), y.shares[cell.share + static_cast<std::size_t>(k)], t.width, k == 0);
        }
        store_row(sum.data(), out.ptr<std::uint8_t>(r), t.width);
    }
}

/// The library's own resize, for what is not averaged here.
cv::Mat library_resize(const cv::Mat& image, cv::Size size, double f) {
    cv::Mat out;
    cv::resize(image, out, size, f, f, cv::INTER_AREA);
    return out;
}

/// The copy of `size` whose cells are `scale_x` by `scale_y` old pixels.
cv::Mat averaged(const cv::Mat& image, cv::Size size, double scale_x, double scale_y) {
    const AreaAxis x = axis_of(image.cols, size.width, scale_x);
    const AreaAxis y = axis_of(image.rows, size.height, scale_y);
    cv::Mat out(size, image.type());
    average(image, out, x, y);
    return out;
}

/// Whether the library would average cells of this size in its general
/// way: a copy smaller on both axes, not by whole factors.
bool general_cells(const cv::Mat& image, cv::Size size, double scale_x, double scale_y) {
    if (image.depth() != CV_8U || image.channels() > 4 || image.empty() || size.empty()) return false;
    if (size == image.size() || !(scale_x >= 1.0) || !(scale_y >= 1.0)) return false;
    const int whole_x = cv::saturate_cast<int>(scale_x);
    const int whole_y = cv::saturate_cast<int>(scale_y);
    return !(std::abs(scale_x - whole_x) < DBL_EPSILON && std::abs(scale_y - whole_y) < DBL_EPSILON);
}

} // namespace

cv::Mat area_average(const cv::Mat& image, cv::Size size) {
    if (image.empty() || size.empty()) return library_resize(image, size, 0.0);
    // the cell widths as the library derives them from the sizes
    const double scale_x = 1.0 / (static_cast<double>(size.width) / image.cols);
    const double scale_y = 1.0 / (static_cast<double>(size.height) / image.rows);
    if (!general_cells(image, size, scale_x, scale_y)) return library_resize(image, size, 0.0);
    return averaged(image, size, scale_x, scale_y);
}

cv::Mat area_average(const cv::Mat& image, double f) {
    if (image.empty() || !(f > 0.0)) return library_resize(image, cv::Size(), f);
    const cv::Size size(cv::saturate_cast<int>(image.cols * f), cv::saturate_cast<int>(image.rows * f));
    const double scale = 1.0 / f;
    if (!general_cells(image, size, scale, scale)) return library_resize(image, cv::Size(), f);
    return averaged(image, size, scale, scale);
}

} // namespace pelmio::vellumix_types
