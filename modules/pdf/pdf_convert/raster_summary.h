#pragma once
// What the user is told after a scanned page was converted: the scale
// confidence graded from where the scale came from, whether a two-point
// re-run is offered, the lines of the done box, the status-bar line once
// the drawing is open, and the scale a two-point re-run takes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dxf/math/vec.h"
#include "modules/pdf/raster_vectorizer/raster_result.h"

namespace pelmio::pdf_convert {

/// "high" for a manual scale, "medium" for the title band or the measured
/// labels, "none" otherwise; a title scale the labels contradict
/// ("mismatch") is "low".
std::string raster_scale_confidence(const raster_vectorizer::RasterConvertResult& result);

/// A two-point re-run is offered for every grade but "high".
bool should_offer_recalib(std::string_view confidence);

/// "部屋単位 (スケルトン)", "細部忠実 (面線)", … ; an unknown key as it is.
std::string raster_config_name(std::string_view config);
/// "手動/2点", "表題OCR", … ; an unknown source as it is.
std::string raster_source_name(std::string_view source);

/// What the job wrote beside the lines.
struct RasterWritten {
    /// The configuration asked for (the summary names it also after a fallback).
    std::string config;
    bool regions_chosen = false;
    int region_count = 0;
    int bridge_count = 0;
};

/// The done box's lines, from the file name to the closing question.
std::vector<std::string> raster_summary_lines(const raster_vectorizer::RasterConvertResult& result,
                                              const std::string& file_name, std::string_view confidence,
                                              const RasterWritten& written);

/// "✅ ラスタ変換完了: {n} 本の線分", with " + 閉領域 {r} 個" when regions were written.
std::string raster_opened_status(const raster_vectorizer::RasterConvertResult& result, int region_count);

/// The drawing scale a denominator opens at: "1:" and the number as %.6g prints it.
std::string raster_drawing_scale(double denominator);

/// The denominator of a two-point re-run: the real distance over the picks'
/// paper distance (points at 72 per inch); none when the picks coincide.
std::optional<double> two_point_denominator(const dxf::Vec2& a_pt, const dxf::Vec2& b_pt, double real_mm);

} // namespace pelmio::pdf_convert
