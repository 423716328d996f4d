/*
 * Settles which scale a raster page is converted at by weighing the scale read from the title
 * block against the one measured from dimension labels. The measurement counts as strong or weak
 * by its calibration statistics, and each outcome carries a verdict word and, unless title and
 * measurement agree, usually a warning for the user. When neither source is adopted, a check for
 * ink along the page's bottom edge can add a hint that the title block was cut off.
 */
#include <cmath>
#include <cstdio>

#include "modules/pdf/raster_convert/raster_convert.h"

namespace pelmio::raster_convert {

namespace {

std::string no_decimals(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
}

/// A number of the statistics, or `fallback` when it is missing or not a number.
double stat_number(const nlohmann::json& stats, const char* key, double fallback) {
    // find also gives end() on a json value that is not an object, so null statistics yield the
    // fallback.
    const auto it = stats.find(key);
    return it != stats.end() && it->is_number() ? it->get<double>() : fallback;
}

} // namespace

bool bottom_edge_inked(const cv::Mat& gray) {
    if (gray.empty() || gray.type() != CV_8UC1) return false;
    // The band is 1.5 % of the height but at least 3 rows: 3508 rows give 52, 100 rows give 3.
    const int rows = std::min(gray.rows, std::max(3, static_cast<int>(0.015 * gray.rows)));
    const cv::Mat band = gray.rowRange(gray.rows - rows, gray.rows);
    const cv::Mat ink = band < raster_vectorizer::INK_THRESHOLD;
    return cv::countNonZero(ink) > 0.02 * static_cast<double>(band.total());
}

ScaleVerdict decide_raster_scale(std::optional<double> title, std::optional<double> measured,
                                 const nlohmann::json& calib, const std::function<bool()>& bottom_cut) {
    const int inliers = static_cast<int>(stat_number(calib, "n_inliers", 0));
    const bool strong = measured && raster_vectorizer::dim_adopt_strong(inliers, stat_number(calib, "spread", 1.0));
    ScaleVerdict v;
    if (title && measured) {
        // Relative to the title: 1:100 against a measured 1:141 gives 0.41, reported as 41 %.
        const double dev = std::abs(*measured - *title) / *title;
        const std::string o = no_decimals(*title), d = no_decimals(*measured);
        if (dev <= raster_vectorizer::DIM_MATCH_MAX_DEV) {
            v = {title, "ocr", "agree", std::nullopt};
        } else if (strong) {
            v = {measured, "dimension", "adopted",
                 "表題OCRの縮尺 1:" + o + " は寸法実測 1:" + d + " と " + no_decimals(dev * 100) +
                     "% 乖離しています (縮小/拡大コピーの疑い)。実測値を採用しました — "
                     "高精度が必要な場合は2点キャリブレーションで確認してください。"};
        } else {
            v = {title, "ocr", "mismatch",
                 "⚠ 表題OCRの縮尺 1:" + o + " は寸法実測 (約 1:" + d +
                     ") と乖離しています — 縮小/拡大コピーの疑い。面積は縮尺の2乗で狂うため "
                     "2点キャリブレーションでの確認を強く推奨します。"};
        }
        return v;
    }
    if (!title && strong) {
        return {measured, "dimension", "adopted_no_ocr",
                "表題の縮尺は読めませんでしたが、寸法ラベル" + std::to_string(inliers) + "組の画素実測から 1:" +
                    no_decimals(*measured) + " を推定しました — 要確認 (2点キャリブレーション推奨)。"};
    }
    if (title && !measured) {
        v = {title, "ocr", "unverified", std::nullopt};
        // With fewer than three measurements the title goes unverified without a warning.
        if (stat_number(calib, "n_measured", 0) >= 3)
            v.warning = "表題OCR縮尺の寸法実測検算が成立しませんでした (実測値がばらついています)。"
                        "縮小コピーでは表題縮尺が実効縮尺と乖離します — 要確認 (2点キャリブレーション推奨)。";
        return v;
    }
    std::string w5 = "縮尺を検出できませんでした。閉領域は紙寸(1:1)の未確定スケールで出力します — "
                     "2点キャリブレーション (既知2点間の実距離指定) で実寸を指定して再変換してください。";
    // Called only here, after every adopting branch has returned, so the check costs nothing
    // otherwise; an empty function is skipped.
    if (bottom_cut && bottom_cut())
        w5 += " 紙の下端に文字/線が接しています — 表題・縮尺欄がスキャンで切断されている可能性があります。";
    // A measurement that gets this far has no title beside it and was not strong, so it is only
    // mentioned, never adopted.
    if (measured) {
        w5 += " 参考: 寸法実測では 1:" + no_decimals(*measured) + " 前後と推定されます (支持不足のため未採用)。";
        v.verdict = "weak_estimate";
    }
    v.warning = std::move(w5);
    return v;
}

} // namespace pelmio::raster_convert
