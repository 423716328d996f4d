#include "modules/pdf/pdf_image_cleaner/pdf_image_cleaner.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "dxf/math/angles.h"
#include "modules/pdf/pdf_image_cleaner/page_filters.h"
#include "modules/pdf/pdf_image_cleaner/restoration_model.h"

namespace pelmio::pdf_image_cleaner {

namespace {

constexpr int LINE_KERNEL = 35;
constexpr double DEFAULT_DARK_FACTOR = 0.85;
constexpr double RECONSTRUCT_DARK_FACTOR = 0.55;

cv::Mat rect_kernel(int size) { return cv::getStructuringElement(cv::MORPH_RECT, cv::Size(size, size)); }

/// Morphological closing with a `size` × `size` square, in place. OpenCV's
/// dilation and erosion both read a square of even size from the same side
/// of its anchor, so its own closing shifts the mask by a pixel right and
/// down: the erosion here reads from the other side, which leaves every
/// stroke where it stood.
void close_square(cv::Mat& mask, int size) {
    const cv::Mat square = rect_kernel(size);
    const int a = size / 2;
    cv::dilate(mask, mask, square, cv::Point(a, a));
    cv::erode(mask, mask, square, cv::Point(size - 1 - a, size - 1 - a));
}

cv::Mat otsu(const cv::Mat& grey) {
    cv::Mat out;
    cv::threshold(grey, out, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    return out;
}

cv::Mat to_grey(const cv::Mat& image) {
    if (image.channels() == 1) return image;
    cv::Mat grey;
    cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    return grey;
}

/// Whether the eight mask bytes from `m` are all clear: most of a page is
/// paper, off every line.
bool eight_clear(const std::uint8_t* m) {
    std::uint64_t eight;
    std::memcpy(&eight, m, sizeof eight);
    return eight == 0;
}

/// B − max(R, G) per pixel, signed.
cv::Mat blueness_of(const cv::Mat& bgr) {
    cv::Mat out(bgr.size(), CV_16SC1);
    for (int r = 0; r < bgr.rows; ++r) {
        const auto* px = bgr.ptr<cv::Vec3b>(r);
        auto* o = out.ptr<std::int16_t>(r);
        for (int c = 0; c < bgr.cols; ++c)
            o[c] = static_cast<std::int16_t>(px[c][0] - std::max(px[c][1], px[c][2]));
    }
    return out;
}

/// The median blueness (B − max(R, G), −255 to 255) of the pixels under a
/// mask; the two middle values averaged for an even count. Read straight off
/// the page: most pages are no blueprint and need no blueness image.
double median_blueness(const cv::Mat& bgr, const cv::Mat& mask) {
    std::array<std::uint64_t, 511> h{};
    std::uint64_t n = 0;
    for (int r = 0; r < bgr.rows; ++r) {
        const auto* px = bgr.ptr<cv::Vec3b>(r);
        const std::uint8_t* m = mask.ptr<std::uint8_t>(r);
        for (int c = 0; c < bgr.cols; ++c) {
            if (c + 8 <= bgr.cols && eight_clear(m + c)) {
                c += 7;
                continue;
            }
            if (m[c] != 0) {
                ++h[static_cast<std::size_t>(px[c][0] - std::max(px[c][1], px[c][2]) + 255)];
                ++n;
            }
        }
    }
    if (n == 0) return 0.0;
    auto nth = [&](std::uint64_t k) {
        std::uint64_t seen = 0;
        for (std::size_t v = 0; v < h.size(); ++v) {
            seen += h[v];
            if (seen > k) return static_cast<double>(v) - 255.0;
        }
        return 255.0;
    };
    return n % 2 == 1 ? nth(n / 2) : (nth(n / 2 - 1) + nth(n / 2)) / 2.0;
}

/// Faint blue lines found by a top-hat and a gate that keeps only bluish
/// ink, both only on blue-dominant drawings: black-line and colour drawings
/// come back unchanged.
cv::Mat refine_blueprint_lines(const cv::Mat& input, const cv::Mat& line_mask, const PresetParams& p,
                               double scale) {
    if (input.channels() != 3 || cv::countNonZero(line_mask) == 0) return line_mask;
    if (median_blueness(input, line_mask) <= 1.5) return line_mask;
    const cv::Mat blueness = blueness_of(input);
    cv::Mat mask = line_mask.clone();
    if (p.enable_blackhat) {
        const cv::Mat grey = to_grey(input);
        const double p85 = percentile_u8(grey, 85.0);
        cv::Mat signal(input.size(), CV_8UC1);
        for (int r = 0; r < input.rows; ++r) {
            const auto* b = blueness.ptr<std::int16_t>(r);
            const std::uint8_t* g = grey.ptr<std::uint8_t>(r);
            std::uint8_t* s = signal.ptr<std::uint8_t>(r);
            for (int c = 0; c < input.cols; ++c) {
                const double blue = std::max(0, static_cast<int>(b[c]));
                const double dark = std::max(0.0, p85 - g[c]);
                s[c] = static_cast<std::uint8_t>(std::clamp(0.5 * blue + 0.5 * dark, 0.0, 60.0) / 60.0 * 255.0);
            }
        }
        const int ks = std::max(3, static_cast<int>(7 * scale)) | 1;
        cv::Mat tophat;
        cv::morphologyEx(signal, tophat, cv::MORPH_TOPHAT,
                         cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(ks, ks)));
        cv::bitwise_or(mask, otsu(tophat), mask);
    }
    if (p.enable_blue_gate) {
        cv::Mat blue_enough;
        cv::compare(blueness, p.blue_thresh, blue_enough, cv::CMP_GT);
        cv::bitwise_and(mask, blue_enough, mask);
    }
    return mask;
}

/// Joins dashed and broken lines through their Hough lines and drops specks
/// that touch none; `out` when no line is found.
cv::Mat reconstruct_lines(const cv::Mat& neutral, const cv::Mat& line_mask, const PresetParams& p, double scale,
                          const cv::Mat& out) {
    const int threshold = static_cast<int>(p.recon_threshold * scale);
    const int min_len = static_cast<int>(p.recon_min_len * scale);
    const int max_gap = static_cast<int>(p.recon_max_gap * scale);
    std::vector<cv::Vec4i> lines;
    cv::HoughLinesP(line_mask, lines, 1, dxf::PI / 360.0, std::max(10, threshold), std::max(8, min_len),
                    std::max(2, max_gap));
    if (lines.empty()) return out;
    cv::Mat recon = cv::Mat::zeros(line_mask.size(), CV_8UC1);
    const int thickness = std::max(1, static_cast<int>(std::nearbyint(scale)));  // halves to even
    for (const cv::Vec4i& l : lines) cv::line(recon, {l[0], l[1]}, {l[2], l[3]}, 255, thickness);
    if (cv::countNonZero(recon) == 0) return out;

    cv::Mat near;
    cv::dilate(recon, near, rect_kernel(3));
    cv::Mat labels;
    cv::Mat stats;
    cv::Mat centroids;
    const int count = cv::connectedComponentsWithStats(line_mask, labels, stats, centroids, 8, CV_32S);
    std::vector<char> keep_label(static_cast<std::size_t>(count), 0);
    const int text_area = static_cast<int>(p.recon_text_area * scale * scale);
    for (int i = 1; i < count; ++i) keep_label[static_cast<std::size_t>(i)] = stats.at<int>(i, cv::CC_STAT_AREA) >= text_area;
    for (int r = 0; r < labels.rows; ++r) {
        const int* lab = labels.ptr<int>(r);
        const std::uint8_t* n = near.ptr<std::uint8_t>(r);
        for (int c = 0; c < labels.cols; ++c)
            if (lab[c] > 0 && n[c] != 0) keep_label[static_cast<std::size_t>(lab[c])] = 1;
    }

    const double factor = p.line_dark_factor.value_or(RECONSTRUCT_DARK_FACTOR);
    std::array<std::uint8_t, 3> ink{};
    std::vector<cv::Mat> ch;
    cv::split(neutral, ch);
    for (int k = 0; k < 3; ++k)
        ink[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(median_u8(ch[static_cast<std::size_t>(k)], line_mask) * factor);
    cv::Mat result(neutral.size(), CV_8UC3, cv::Scalar::all(255));
    for (int r = 0; r < result.rows; ++r) {
        const int* lab = labels.ptr<int>(r);
        const std::uint8_t* rc = recon.ptr<std::uint8_t>(r);
        const std::uint8_t* m = line_mask.ptr<std::uint8_t>(r);
        const auto* src = neutral.ptr<cv::Vec3b>(r);
        auto* dst = result.ptr<cv::Vec3b>(r);
        for (int c = 0; c < result.cols; ++c) {
            const bool keep = rc[c] != 0 || (lab[c] > 0 && keep_label[static_cast<std::size_t>(lab[c])]);
            if (!keep) continue;
            if (m[c] != 0) {
                for (int k = 0; k < 3; ++k) dst[c][k] = static_cast<std::uint8_t>(src[c][k] * factor);
            } else {
                dst[c] = cv::Vec3b(ink[0], ink[1], ink[2]);
            }
        }
    }
    return result;
}

} // namespace

PdfImageCleaner::PdfImageCleaner(CleaningPreset preset_, bool deskew, double deskew_max_angle_)
    : preset(preset_), params(preset_params(preset_)), deskew_enabled(deskew), deskew_max_angle(deskew_max_angle_) {}

cv::Mat PdfImageCleaner::clean_array(const cv::Mat& image) {
    cv::Mat img = image;
    if (deskew_enabled) {
        const double angle = detect_skew_angle(image);
        _last_angle = angle;
        // a skew beyond the limit is remembered but not applied
        if (std::abs(angle) >= 0.1 && std::abs(angle) <= deskew_max_angle) img = rotate_image(image, angle);
    }
    if (params.blueprint_invert) return pipeline_blueprint(img);
    if (params.dl_restore) return pipeline_dl_restore(img);
    if (params.preserve_lines) return pipeline_preserve_lines(img, params);
    return pipeline_classic(img);
}

cv::Mat PdfImageCleaner::pipeline_classic(const cv::Mat& image) const {
    const PresetParams& p = params;
    cv::Mat img = image.clone();
    if (p.do_lab_neutralize) img = lab_b_neutralize(img);
    if (p.preserve_color) {
        if (p.do_normalize) img = normalize_division(img, p.kernel_size);
        if (p.gamma != 1.0) img = gamma_correction(img, p.gamma);
        return img;
    }
    if (p.do_b_extract && img.channels() == 3) cv::extractChannel(img, img, 0);
    if (p.do_normalize) img = normalize_division(img, p.kernel_size);
    if (p.gamma != 1.0) img = gamma_correction(img, p.gamma);
    if (p.do_otsu) img = otsu(to_grey(img));
    return img;
}

cv::Mat PdfImageCleaner::pipeline_blueprint(const cv::Mat& image) const {
    // a grey page carries no blue to read: its own grey stands for the lines
    cv::Mat img;
    if (image.channels() == 1) {
        img = image.clone();
    } else {
        img.create(image.size(), CV_8UC1);
        for (int r = 0; r < image.rows; ++r) {
            const auto* src = image.ptr<cv::Vec3b>(r);
            std::uint8_t* dst = img.ptr<std::uint8_t>(r);
            for (int c = 0; c < image.cols; ++c) {
                const int score = src[c][0] - (src[c][1] + src[c][2]) / 2;
                dst[c] = static_cast<std::uint8_t>(255 - std::clamp(score, 0, 255));
            }
        }
    }
    img = normalize_division(img, 35);
    img = gamma_correction(img, 1.4);
    return otsu(img);
}

cv::Mat PdfImageCleaner::pipeline_preserve_lines(const cv::Mat& image, const PresetParams& p) const {
    cv::Mat input = image;
    if (image.channels() == 1) cv::cvtColor(image, input, cv::COLOR_GRAY2BGR);
    const double scale = std::max(1.0, input.cols / REFERENCE_WIDTH);

    NeutralPage page = lab_b_neutralize_with_lightness(input);
    const cv::Mat& neutral = page.image;
    const cv::Mat& lightness = page.lightness;
    const cv::Mat l_norm = normalize_division(lightness, LINE_KERNEL);

    // each whole-page mask is made over the one before where that is free:
    // a fresh page-sized buffer costs the system a page fault per 4 KB
    cv::Mat background = otsu(l_norm);
    and_adaptive_threshold(l_norm, 25, p.adaptive_C, background);  // light by both thresholds
    if (p.enable_fill_protect) {
        const int dark_level =
            std::max(60, static_cast<int>(percentile_u8(lightness, 95.0) * p.abs_threshold_ratio));
        cv::Mat not_dark;
        cv::compare(lightness, dark_level, not_dark, cv::CMP_GE);
        cv::bitwise_and(background, not_dark, background);
        cv::Mat lines;
        cv::bitwise_not(background, lines);
        close_square(lines, p.fill_close_size);
        cv::bitwise_not(lines, background);
    }
    close_square(background, 2);
    cv::Mat line_mask = background;
    cv::bitwise_not(line_mask, line_mask);
    line_mask = refine_blueprint_lines(input, line_mask, p, scale);

    // the result over the neutralised page, pixel by pixel, unless the lines
    // are rebuilt from that page afterwards
    cv::Mat out = p.enable_reconstruct ? cv::Mat(neutral.size(), CV_8UC3) : page.image;
    const double factor = p.line_dark_factor.value_or(DEFAULT_DARK_FACTOR);
    const double span = std::max(1, p.blend_light_min - p.blend_dark_max);
    // a line pixel's channel is a function of the channel and, with the haze
    // blended, of the pixel's lightness: answered once per pair, not per pixel
    const int lightness_steps = p.enable_blend_haze ? 256 : 1;
    std::vector<std::uint8_t> ink(static_cast<std::size_t>(lightness_steps) * 256);
    for (int lv = 0; lv < lightness_steps; ++lv) {
        // pale line pixels fade towards white
        const double w = p.enable_blend_haze ? std::clamp((lv - p.blend_dark_max) / span, 0.0, 1.0) : 0.0;
        for (int v = 0; v < 256; ++v)
            ink[static_cast<std::size_t>(lv * 256 + v)] =
                p.enable_blend_haze
                    ? static_cast<std::uint8_t>(std::clamp(v * factor * (1.0 - w) + 255.0 * w, 0.0, 255.0))
                    : static_cast<std::uint8_t>(v * factor);
    }
    for (int r = 0; r < out.rows; ++r) {
        const std::uint8_t* m = line_mask.ptr<std::uint8_t>(r);
        const auto* src = neutral.ptr<cv::Vec3b>(r);
        const std::uint8_t* l = lightness.ptr<std::uint8_t>(r);
        auto* dst = out.ptr<cv::Vec3b>(r);
        for (int c = 0; c < out.cols; ++c) {
            // most of a page is paper: eight pixels off the lines at a time
            if (c + 8 <= out.cols && eight_clear(m + c)) {
                std::memset(out.ptr<std::uint8_t>(r) + 3 * c, 255, 8 * 3);
                c += 7;
                continue;
            }
            if (m[c] == 0) {
                dst[c] = cv::Vec3b(255, 255, 255);
                continue;
            }
            const std::uint8_t* row = ink.data() + (p.enable_blend_haze ? l[c] * 256 : 0);
            dst[c] = cv::Vec3b(row[src[c][0]], row[src[c][1]], row[src[c][2]]);
        }
    }
    if (p.saturation_factor < 1.0) {
        cv::Mat hsv;
        cv::cvtColor(out, hsv, cv::COLOR_BGR2HSV);
        for (int r = 0; r < hsv.rows; ++r) {
            auto* px = hsv.ptr<cv::Vec3b>(r);
            for (int c = 0; c < hsv.cols; ++c) px[c][1] = static_cast<std::uint8_t>(px[c][1] * p.saturation_factor);
        }
        cv::cvtColor(hsv, out, cv::COLOR_HSV2BGR);
    }
    if (p.enable_reconstruct && cv::countNonZero(line_mask) > 0)
        out = reconstruct_lines(neutral, line_mask, p, scale, out);
    return out;
}

cv::Mat PdfImageCleaner::pipeline_dl_restore(const cv::Mat& image) const {
    const RestorationSession session = get_dl_session();
    if (session) return restore_with_engine(image, *session, params.dl_threshold, params.dl_min_area);
    // without a model the recovering row cleans the page; this cleaner's own
    // row stays as it is
    note_missing_model_once();
    return pipeline_preserve_lines(image, preset_params(CleaningPreset::PRESERVE_LINES_RECOVER));
}

} // namespace pelmio::pdf_image_cleaner
