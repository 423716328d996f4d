#include "modules/pdf/pdf_image_cleaner/restoration_model.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <system_error>

#include <opencv2/imgproc.hpp>

#include "modules/io/files/file_steps.h"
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

cv::Mat line_probability(const cv::Mat& bgr, RestorationEngine& engine) {
    if (bgr.empty() || bgr.type() != CV_8UC3) throw std::invalid_argument("line_probability: a non-empty 8-bit colour image is needed");
    const std::vector<std::int64_t> out_shape = engine.output_shape();
    const std::size_t out_cols = static_cast<std::size_t>(out_shape.at(3));
    const std::size_t out_size = static_cast<std::size_t>(out_shape.at(0) * out_shape.at(1) * out_shape.at(2)) * out_cols;
    cv::Mat sum(bgr.size(), CV_32FC1, cv::Scalar(0));
    cv::Mat count(bgr.size(), CV_32FC1, cv::Scalar(0));
    const std::size_t plane = static_cast<std::size_t>(DL_TILE) * DL_TILE;
    std::vector<float> tile(3 * plane);
    cv::Mat window;
    for (int y0 : tile_origins(bgr.rows)) {
        for (int x0 : tile_origins(bgr.cols)) {
            const int h = std::min(DL_TILE, bgr.rows - y0);
            const int w = std::min(DL_TILE, bgr.cols - x0);
            const cv::Mat real = bgr(cv::Rect(x0, y0, w, h));
            if (h < DL_TILE || w < DL_TILE)
                cv::copyMakeBorder(real, window, 0, DL_TILE - h, 0, DL_TILE - w, cv::BORDER_REFLECT);
            else
                window = real;
            for (int r = 0; r < DL_TILE; ++r) {
                const auto* px = window.ptr<cv::Vec3b>(r);
                float* b = tile.data() + static_cast<std::size_t>(r) * DL_TILE;
                float* g = b + plane;
                float* rr = g + plane;
                for (int c = 0; c < DL_TILE; ++c) {
                    b[c] = px[c][0] / 255.0f;
                    g[c] = px[c][1] / 255.0f;
                    rr[c] = px[c][2] / 255.0f;
                }
            }
            const std::vector<float> logits = engine.run(tile);
            if (logits.size() < out_size) throw std::runtime_error("the restoration model answered fewer values than its output shape");
            for (int r = 0; r < h; ++r) {
                const float* l = logits.data() + static_cast<std::size_t>(r) * out_cols;
                float* s = sum.ptr<float>(y0 + r) + x0;
                float* n = count.ptr<float>(y0 + r) + x0;
                for (int c = 0; c < w; ++c) {
                    s[c] += 1.0f / (1.0f + std::exp(-l[c]));
                    n[c] += 1.0f;
                }
            }
        }
    }
    cv::max(count, 1.0f, count);
    cv::divide(sum, count, sum);
    return sum;
}

cv::Mat restore_with_engine(const cv::Mat& image, RestorationEngine& engine, double threshold, int min_area) {
    cv::Mat bgr = image;
    if (image.channels() == 1) cv::cvtColor(image, bgr, cv::COLOR_GRAY2BGR);
    const cv::Mat prob = line_probability(bgr, engine);
    cv::Mat mask;
    cv::compare(prob, threshold, mask, cv::CMP_GT);
    cv::Mat labels;
    cv::Mat stats;
    cv::Mat centroids;
    const int count = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
    std::vector<char> keep(static_cast<std::size_t>(count), 0);
    for (int i = 1; i < count; ++i) keep[static_cast<std::size_t>(i)] = stats.at<int>(i, cv::CC_STAT_AREA) >= min_area;
    cv::Mat out(bgr.size(), CV_8UC3, cv::Scalar::all(255));
    for (int r = 0; r < out.rows; ++r) {
        const int* lab = labels.ptr<int>(r);
        const auto* src = bgr.ptr<cv::Vec3b>(r);
        auto* dst = out.ptr<cv::Vec3b>(r);
        for (int c = 0; c < out.cols; ++c)
            if (keep[static_cast<std::size_t>(lab[c])])
                for (int k = 0; k < 3; ++k) dst[c][k] = static_cast<std::uint8_t>(src[c][k] * LINE_DARK_FACTOR);
    }
    return out;
}

} // namespace pelmio::pdf_image_cleaner
