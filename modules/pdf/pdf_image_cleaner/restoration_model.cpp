#include "modules/pdf/pdf_image_cleaner/restoration_model.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <system_error>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "modules/io/files/file_steps.h"
#include "modules/pdf/vellumix_types/page_image.h"
#include "platform/program_paths.h"

namespace pelmio::pdf_image_cleaner {

namespace {

constexpr double LINE_DARK_FACTOR = 0.55;

bool is_file(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec);
}

std::string shape_text(const std::vector<std::int64_t>& shape) {
    std::string out;
    for (std::size_t i = 0; i < shape.size(); ++i) out += (i ? " × " : "") + std::to_string(shape[i]);
    return out.empty() ? "(なし)" : out;
}

} // namespace

std::string engine_shape_fault(const RestorationEngine& engine) {
    const std::vector<std::int64_t> in = engine.input_shape();
    const std::vector<std::int64_t> wanted{1, 3, DL_TILE, DL_TILE};
    if (in != wanted || !engine.input_is_float())
        return "入力が 1 × 3 × 256 × 256 の float ではありません (" + shape_text(in) +
               (engine.input_is_float() ? "" : ", float 以外") + ")";
    const std::vector<std::int64_t> out = engine.output_shape();
    if (out.size() != 4 || out[0] < 1 || out[1] < 1 || out[2] < DL_TILE || out[3] < DL_TILE)
        return "最初の出力が 1 × 1 × 256 × 256 より小さいです (" + shape_text(out) + ")";
    return {};
}

std::optional<std::filesystem::path> find_dl_model(const char* env_value, const std::filesystem::path& program_dir) {
    if (env_value != nullptr && *env_value != '\0') {
        const std::filesystem::path named = path_from_utf8(env_value);
        if (is_file(named)) return named;
    }
    if (!program_dir.empty()) {
        for (const std::filesystem::path& p :
             {program_dir / "models" / DL_MODEL_FILE, program_dir / "models" / "unet_v1" / DL_MODEL_FILE})
            if (is_file(p)) return p;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> find_dl_model() {
    const QString dir = platform::program_dir();
    return find_dl_model(std::getenv(DL_MODEL_ENV),
                         dir.isEmpty() ? std::filesystem::path() : std::filesystem::path(dir.toStdU16String()));
}

RestorationSession ModelDoor::session() {
    {
        std::lock_guard<std::mutex> guard(_lock);
        if (_session) return _session;
    }
    const std::optional<std::filesystem::path> model = _finder();
    if (!model) return nullptr;
    std::lock_guard<std::mutex> guard(_lock);
    if (_session) return _session;
    RestorationSession engine;
    try {
        engine = _loader(*model);
    } catch (const std::exception& e) {
        std::cerr << "[Pelmio] DL_RESTORE: モデルを読み込めません: " << utf8_from_path(*model) << ": " << e.what() << '\n';
        return nullptr;
    }
    if (!engine) return nullptr;
    const std::string fault = engine_shape_fault(*engine);
    if (!fault.empty()) {
        std::cerr << "[Pelmio] DL_RESTORE: モデルを使いません (" << utf8_from_path(*model) << "): " << fault << '\n';
        return nullptr;
    }
    _session = std::move(engine);
    return _session;
}

RestorationSession get_dl_session() {
    // no model runtime is packaged, so a found model file cannot be loaded
    static ModelDoor door([] { return find_dl_model(); },
                          [](const std::filesystem::path&) -> RestorationSession { return nullptr; });
    return door.session();
}

bool note_missing_model_once() {
    static std::once_flag told;
    bool printed = false;
    std::call_once(told, [&] {
        std::cerr << "[Pelmio] DL_RESTORE: 復元モデルの実行環境はこのビルドに含まれていないため、"
                     "PRESERVE_LINES_RECOVER (線色保持(線復旧)) で処理します。"
                     "モデルは models/restoration_v1.onnx に置くか、環境変数 PELMIO_DL_MODEL で指定します。\n";
        printed = true;
    });
    return printed;
}

std::vector<int> tile_origins(int length) {
    std::vector<int> origins;
    for (int o = 0; o < length - DL_TILE + 1; o += DL_STRIDE) origins.push_back(o);
    if (origins.empty()) origins.push_back(0);
    if (length > DL_TILE && origins.back() != length - DL_TILE) origins.push_back(length - DL_TILE);
    return origins;
}

namespace {

/// How many tiles cover each position along a side of `length`: a pixel's
/// tile count is the product of its row's and its column's.
std::vector<float> cover_counts(int length) {
    std::vector<float> counts(static_cast<std::size_t>(length), 0.0f);
    for (int o : tile_origins(length))
        for (int i = o; i < std::min(length, o + DL_TILE); ++i) counts[static_cast<std::size_t>(i)] += 1.0f;
    return counts;
}

/// One row of a tile, `px` blue-green-red, as three planes of channel / 255.
/// Vector division rounds as the scalar one does, so the planes are the same.
void unit_planes(const std::uint8_t* px, float* b, float* g, float* r) {
    int c = 0;
#if CV_SIMD128
    const cv::v_float32x4 full = cv::v_setall_f32(255.0f);
    const auto store = [&](const cv::v_uint8x16& v, float* out) {
        cv::v_uint16x8 lo, hi;
        cv::v_expand(v, lo, hi);
        cv::v_uint32x4 q[4];
        cv::v_expand(lo, q[0], q[1]);
        cv::v_expand(hi, q[2], q[3]);
        for (int k = 0; k < 4; ++k) cv::v_store(out + 4 * k, cv::v_cvt_f32(cv::v_reinterpret_as_s32(q[k])) / full);
    };
    for (; c + 16 <= DL_TILE; c += 16, px += 48) {
        cv::v_uint8x16 vb, vg, vr;
        cv::v_load_deinterleave(px, vb, vg, vr);
        store(vb, b + c);
        store(vg, g + c);
        store(vr, r + c);
    }
#endif
    for (; c < DL_TILE; ++c, px += 3) {
        b[c] = px[0] / 255.0f;
        g[c] = px[1] / 255.0f;
        r[c] = px[2] / 255.0f;
    }
}

/// Adds each logit's probability 1 / (1 + e^−l) to `sums`. The exponentials
/// are the C library's, one by one; the rest, in vectors, rounds the same.
void add_probabilities(const float* logits, int n, float* sums, float* scratch) {
    for (int c = 0; c < n; ++c) scratch[c] = std::exp(-logits[c]);
    int c = 0;
#if CV_SIMD128
    const cv::v_float32x4 one = cv::v_setall_f32(1.0f);
    for (; c + 4 <= n; c += 4) cv::v_store(sums + c, cv::v_load(sums + c) + one / (one + cv::v_load(scratch + c)));
#endif
    for (; c < n; ++c) sums[c] += 1.0f / (1.0f + scratch[c]);
}

/// `means` = `sums` / (`cover_row` × `cover_x`); the counts are small whole
/// numbers, so their float product is exact.
void divide_by_counts(const float* sums, float cover_row, const float* cover_x, std::size_t n, float* means) {
    std::size_t x = 0;
#if CV_SIMD128
    const cv::v_float32x4 row = cv::v_setall_f32(cover_row);
    for (; x + 4 <= n; x += 4) cv::v_store(means + x, cv::v_load(sums + x) / (row * cv::v_load(cover_x + x)));
#endif
    for (; x < n; ++x) means[x] = sums[x] / (cover_row * cover_x[x]);
}

/// Runs every tile of `bgr` through `engine`, a band of tiles at a time, and
/// hands `row_done(y, means)` each row's mean line probability in order of y
/// as soon as no later tile covers it. Only the sums of one band's height are
/// held: a page at 300 dpi would otherwise need two float maps of 70 MB each
/// (sum and count), and their fresh pages cost more than the tiling itself.
/// The sums are added in the same order as over a whole-page map, so the
/// means are the same to the bit.
template <class RowDone>
void average_tiles(const cv::Mat& bgr, RestorationEngine& engine, RowDone&& row_done) {
    if (bgr.empty() || bgr.type() != CV_8UC3) throw std::invalid_argument("line_probability: a non-empty 8-bit colour image is needed");
    const std::vector<std::int64_t> out_shape = engine.output_shape();
    const std::size_t out_cols = static_cast<std::size_t>(out_shape.at(3));
    const std::size_t out_size = static_cast<std::size_t>(out_shape.at(0) * out_shape.at(1) * out_shape.at(2)) * out_cols;
    const std::vector<int> ys = tile_origins(bgr.rows);
    const std::vector<int> xs = tile_origins(bgr.cols);
    const std::vector<float> cover_y = cover_counts(bgr.rows);
    const std::vector<float> cover_x = cover_counts(bgr.cols);
    const std::size_t cols = static_cast<std::size_t>(bgr.cols);
    // row y's sums live in ring row y % DL_TILE: a band spans at most
    // DL_TILE rows, and a row's slot is cleared as it is handed on
    std::vector<float> ring(static_cast<std::size_t>(DL_TILE) * cols, 0.0f);
    std::vector<float> means(cols);
    const auto sums_of = [&](int y) { return ring.data() + static_cast<std::size_t>(y % DL_TILE) * cols; };

    std::vector<float> scratch(DL_TILE);
    const std::size_t plane = static_cast<std::size_t>(DL_TILE) * DL_TILE;
    std::vector<float> tile(3 * plane);
    cv::Mat window;
    for (std::size_t band = 0; band < ys.size(); ++band) {
        const int y0 = ys[band];
        const int h = std::min(DL_TILE, bgr.rows - y0);
        for (int x0 : xs) {
            const int w = std::min(DL_TILE, bgr.cols - x0);
            const cv::Mat real = bgr(cv::Rect(x0, y0, w, h));
            if (h < DL_TILE || w < DL_TILE)
                cv::copyMakeBorder(real, window, 0, DL_TILE - h, 0, DL_TILE - w, cv::BORDER_REFLECT);
            else
                window = real;
            for (int r = 0; r < DL_TILE; ++r) {
                float* b = tile.data() + static_cast<std::size_t>(r) * DL_TILE;
                unit_planes(window.ptr<std::uint8_t>(r), b, b + plane, b + 2 * plane);
            }
            const std::vector<float> logits = engine.run(tile);
            if (logits.size() < out_size) throw std::runtime_error("the restoration model answered fewer values than its output shape");
            for (int r = 0; r < h; ++r)
                add_probabilities(logits.data() + static_cast<std::size_t>(r) * out_cols, w, sums_of(y0 + r) + x0, scratch.data());
        }
        const int done_below = band + 1 < ys.size() ? ys[band + 1] : bgr.rows;
        for (int y = y0; y < done_below; ++y) {
            float* s = sums_of(y);
            divide_by_counts(s, cover_y[static_cast<std::size_t>(y)], cover_x.data(), cols, means.data());
            std::fill(s, s + cols, 0.0f);
            row_done(y, means.data());
        }
    }
}

/// The 8-connected pieces of a mask handed over row by row as runs of set
/// pixels, joined with union-find over the runs. Line pixels are a small
/// share of a page, so this holds far less than a label per pixel would.
class RunPieces {
public:
    explicit RunPieces(int rows) {
        _row_begin.reserve(static_cast<std::size_t>(rows) + 1);
        _row_begin.push_back(0);
    }

    /// Adds the next row: the pixels whose mean is above `threshold`.
    void add_row(const float* means, int cols, float threshold) {
        const std::size_t above_begin = _row_begin.size() >= 2 ? _row_begin[_row_begin.size() - 2] : 0;
        const std::size_t above_end = _row_begin.back();
        for (int x = 0; x < cols;) {
            if (!(means[x] > threshold)) {
                ++x;
                continue;
            }
            const int begin = x;
            while (x < cols && means[x] > threshold) ++x;
            _runs.push_back({begin, x});
            _parent.push_back(static_cast<std::uint32_t>(_runs.size() - 1));
        }
        // a run touches one above when their columns overlap or meet at a corner
        std::size_t a = above_begin;
        for (std::size_t i = above_end; i < _runs.size(); ++i) {
            while (a < above_end && _runs[a].end < _runs[i].begin) ++a;
            for (std::size_t k = a; k < above_end && _runs[k].begin <= _runs[i].end; ++k) unite(k, i);
        }
        _row_begin.push_back(_runs.size());
    }

    /// Calls `paint(y, begin, end)` for each run of a piece of at least
    /// `min_area` pixels, rows in order, and `row(y)` before each row's runs.
    template <class Row, class Paint>
    void kept_runs(int min_area, Row&& row, Paint&& paint) {
        std::vector<std::int64_t> area(_runs.size(), 0);
        for (std::size_t i = 0; i < _runs.size(); ++i) area[find(i)] += _runs[i].end - _runs[i].begin;
        for (std::size_t y = 0; y + 1 < _row_begin.size(); ++y) {
            row(static_cast<int>(y));
            for (std::size_t i = _row_begin[y]; i < _row_begin[y + 1]; ++i)
                if (area[find(i)] >= min_area) paint(static_cast<int>(y), _runs[i].begin, _runs[i].end);
        }
    }

private:
    struct Run {
        int begin;
        int end;
    };

    std::size_t find(std::size_t i) {
        while (_parent[i] != i) i = _parent[i] = _parent[_parent[i]];
        return i;
    }
    /// The earlier run's root becomes the joined piece's.
    void unite(std::size_t a, std::size_t b) {
        const std::size_t ra = find(a);
        const std::size_t rb = find(b);
        _parent[std::max(ra, rb)] = static_cast<std::uint32_t>(std::min(ra, rb));
    }

    std::vector<Run> _runs;
    std::vector<std::uint32_t> _parent;
    std::vector<std::size_t> _row_begin;
};

} // namespace

cv::Mat line_probability(const cv::Mat& bgr, RestorationEngine& engine) {
    cv::Mat prob;
    average_tiles(bgr, engine, [&](int y, const float* means) {
        if (prob.empty()) prob.create(bgr.size(), CV_32FC1);
        std::copy(means, means + bgr.cols, prob.ptr<float>(y));
    });
    return prob;
}

cv::Mat restore_with_engine(const cv::Mat& image, RestorationEngine& engine, double threshold, int min_area) {
    cv::Mat bgr = image;
    if (image.channels() == 1) {
        bgr = vellumix_types::fresh_image(image.size(), CV_8UC3);
        cv::cvtColor(image, bgr, cv::COLOR_GRAY2BGR);
    }
    // the threshold is compared in the means' own precision
    const float above = static_cast<float>(threshold);
    RunPieces pieces(bgr.rows);
    average_tiles(bgr, engine, [&](int, const float* means) { pieces.add_row(means, bgr.cols, above); });
    std::array<std::uint8_t, 256> darker{};
    for (int v = 0; v < 256; ++v) darker[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(v * LINE_DARK_FACTOR);
    // a page at 300 dpi is 52 MB, and faulting it in 4 KiB at a time costs
    // more than the colouring itself
    cv::Mat out = vellumix_types::fresh_image(bgr.size(), CV_8UC3);
    std::uint8_t* dst = nullptr;
    const std::uint8_t* src = nullptr;
    pieces.kept_runs(
        min_area,
        [&](int y) {
            dst = out.ptr<std::uint8_t>(y);
            src = bgr.ptr<std::uint8_t>(y);
            std::fill(dst, dst + 3 * static_cast<std::size_t>(out.cols), std::uint8_t{255});
        },
        [&](int, int begin, int end) {
            for (int k = 3 * begin; k < 3 * end; ++k) dst[k] = darker[src[k]];
        });
    return out;
}

} // namespace pelmio::pdf_image_cleaner
