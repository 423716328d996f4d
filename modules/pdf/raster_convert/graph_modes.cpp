/*
 * Runs the graph path for "graph" and "redraw2" and turns its outcome into the caller's result.
 * run_graph_modes merges the traced statistics first, because both correct_graph_scale and
 * add_dimension_summary read their input from `redraw2_` keys in them. The first brings scale,
 * pixel factor and page size into line with the geometry, and the second phrases the dimension
 * check as warnings.
 */
#include "modules/pdf/raster_convert/graph_modes.h"

#include <cmath>
#include <cstdio>

#include "modules/pdf/raster_convert/graph_path.h"
#include "modules/pdf/raster_convert/raster_convert.h"

namespace pelmio::raster_convert {

namespace {

// Six significant digits without trailing zeros: 100.0 gives "100", 33.33333333 gives "33.3333".
std::string general_number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

std::string one_decimal(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

// Joins the strings among the first `most` entries. An entry that is not a string is skipped but
// still uses up a place, and anything but an array gives an empty text.
std::string joined(const nlohmann::json& list, std::size_t most, const std::string& sep) {
    std::string out;
    if (!list.is_array()) return out;
    for (std::size_t i = 0; i < list.size() && i < most; ++i) {
        if (!list[i].is_string()) continue;
        if (!out.empty()) out += sep;
        out += list[i].get<std::string>();
    }
    return out;
}

} // namespace

void correct_graph_scale(raster_vectorizer::RasterConvertResult& r, double dpi, cv::Size page) {
    const auto reported = r.stats.find("redraw2_scale_denom");
    if (reported == r.stats.end() || !reported->is_number()) return;
    const double now = reported->get<double>();
    // A result without a scale was converted at 1:1, so 1 is what the new value is compared with.
    const double old = r.scale_denom.value_or(1.0);
    // Written as a negation so that NaN is refused as well. The tolerance is relative: from 1:100,
    // a value of 100.5 is ignored and 102 is adopted.
    if (!(now > 0.0) || std::abs(now - old) <= 0.01 * old) return;
    const bool from_text = r.stats.contains("redraw2_scale_from_text");
    r.scale_denom = now;
    r.scale_source = from_text ? "text" : "dimension";
    // Pixel factor and page size follow the denominator together; leaving one behind would make
    // the page disagree with the geometry already converted at the new scale.
    r.px_to_mm = 25.4 / dpi * now;
    r.page_size_mm = {page.width * r.px_to_mm, page.height * r.px_to_mm};
    r.warnings.push_back("縮尺を 1:" + general_number(old) + " → 1:" + general_number(now) + " に是正しました (" +
                         (from_text ? "図面内の縮尺表記" : "寸法値の検算") + "に基づく)。");
}

void add_dimension_summary(raster_vectorizer::RasterConvertResult& r) {
    const nlohmann::json& s = r.stats;
    // Also the exit for runs without these keys, since a missing count reads as 0.
    if (s.value("redraw2_dim_numeric", 0) <= 0) return;
    const int corrected = s.value("redraw2_dim_corrected", 0), mismatch = s.value("redraw2_dim_mismatch", 0),
              unpaired = s.value("redraw2_dim_unpaired", 0);
    std::string w = "寸法の実測検算: " + std::to_string(s.value("redraw2_dim_confirmed", 0)) + "本を確定 (DIMENSION実体化)";
    if (corrected > 0) w += "・" + std::to_string(corrected) + "本を実測補正";
    if (mismatch > 0) w += "・" + std::to_string(mismatch) + "本は実測と不一致 (CHECKレイヤ・要確認)";
    if (unpaired > 0) w += "・" + std::to_string(unpaired) + "本は寸法線に対応付かず文字のまま";
    const nlohmann::json corrections = s.value("redraw2_dim_corrections", nlohmann::json::array());
    if (!corrections.empty()) w += " 補正: " + joined(corrections, 8, ", ");
    r.warnings.push_back(w);
    if (s.value("redraw2_snap", std::string()) == "applied")
        r.warnings.push_back("寸法どおりに引き直し: 拘束" + std::to_string(s.value("redraw2_snap_constraints", 0)) +
                             "本・最大移動" + one_decimal(s.value("redraw2_snap_max_shift_px", 0.0)) + "px");
    const nlohmann::json inconsistent = s.value("redraw2_snap_inconsistent", nlohmann::json::array());
    if (!inconsistent.empty())
        r.warnings.push_back("⚠ 記載寸法の矛盾 (チェーン和≠総寸法など・図面側の要確認): " + joined(inconsistent, 6, "; "));
}

bool graph_modes_available() { return true; }

void run_graph_modes(const GraphModeInput& input, raster_vectorizer::RasterConvertResult& result) {
    const bool redraw2 = input.mode == "redraw2";
    GraphPathOptions options;
    options.dpi = input.dpi;
    options.regularize = redraw2;
    // A fixed scale is passed on as "manual" whatever the result says, which keeps the graph path
    // from adopting a notation or trying other scales.
    options.scale_source = input.scale_fixed ? "manual" : result.scale_source;
    // Text is read off the page as rendered when the lines come from a cleaned copy.
    if (result.stats.value("auto_clean_applied", false)) options.gray_text = input.page_gray;
    options.progress_callback = input.progress;
    GraphPathResult traced = graph_segments_from_image(input.cleaned_gray, input.px_to_mm, options);
    // Tested before anything is taken over, so a cancelled run brings no geometry into the result.
    if (traced.stats.value("cancelled", false)) {
        result.stats["cancelled"] = true;
        result.error = CANCELLED_MESSAGE;
        return;
    }
    // Has to come before the two calls below, which look for the `redraw2_` keys in the result.
    result.stats.update(traced.stats);
    result.prims_mm = std::move(traced.prims_mm);
    // The graph path may have re-decided the scale from the drawing itself.
    correct_graph_scale(result, input.dpi, input.cleaned_gray.size());
    if (redraw2) add_dimension_summary(result);
    result.segments_mm = std::move(traced.segments);
    result.stats["segments"] = result.segments_mm.size();
    result.success = true;
}

} // namespace pelmio::raster_convert
