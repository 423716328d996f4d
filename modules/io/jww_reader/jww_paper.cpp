/*
 * Turns the statistics gathered while reading a JWW drawing into a fit extent, a labelled drawing
 * scale and a one-line import report. The fit scales the paper to drawing units, widens it and
 * joins the boxes centred inside; without a usable paper or enough such boxes it returns nothing,
 * so a caller needs its own fallback. The scale label and the report read the statistics
 * independently, each with its own rule for a missing scale.
 */
#include "modules/io/jww_reader/jww_paper.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace pelmio {

namespace {

/// 12345 → "12,345".
std::string with_separators(long long n) {
    // Commas go in from the right, so an insertion never shifts a position still to come: 1234567
    // takes one at 4, giving 1234,567, then one at 1, giving 1,234,567.
    std::string digits = std::to_string(n < 0 ? -n : n);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
    return n < 0 ? "-" + digits : digits;
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (const std::string& p : parts) {
        if (!out.empty()) out += separator;
        out += p;
    }
    return out;
}

} // namespace

std::optional<Box> paper_rect_of(const std::optional<JwwStats>& stats) {
    if (!stats) return std::nullopt;
    const auto [w, h] = stats->paper;
    const double s = stats->main_scale;
    // NaN compares unequal to 0.0, so without this test a NaN width or height would pass the next
    // line and end up in the rectangle.
    if (!std::isfinite(w) || !std::isfinite(h) || !std::isfinite(s)) return std::nullopt;
    if (w == 0.0 || h == 0.0 || !(s > 0.0)) return std::nullopt;
    return Box{0.0, 0.0, w * s, h * s};
}

std::optional<Box> paper_fit_extent(const std::vector<Box>& boxes, const std::optional<JwwStats>& stats,
                                         double pad_frac, double min_inside) {
    const std::optional<Box> paper = paper_rect_of(stats);
    if (!paper) return std::nullopt;
    // A 420 × 297 paper at scale 100 is 42000 × 29700; a pad_frac of 0.05 then adds 2100 at the
    // left and right and 1485 above and below.
    const double pad_x = paper->xmax * pad_frac;
    const double pad_y = paper->ymax * pad_frac;
    const Box widened{-pad_x, -pad_y, paper->xmax + pad_x, paper->ymax + pad_y};
    long long counted = 0;
    long long inside = 0;
    std::optional<Box> extent;
    for (const Box& b : boxes) {
        // An unreadable box enters neither count, so it does not lower the share of boxes on the
        // paper.
        if (!std::isfinite(b.xmin) || !std::isfinite(b.ymin) || !std::isfinite(b.xmax) || !std::isfinite(b.ymax))
            continue;
        ++counted;
        // Only the centre decides, but the whole box joins the extent, which may therefore reach
        // past the widened paper.
        const double cx = (b.xmin + b.xmax) / 2.0;
        const double cy = (b.ymin + b.ymax) / 2.0;
        if (cx < widened.xmin || cx > widened.xmax || cy < widened.ymin || cy > widened.ymax) continue;
        ++inside;
        if (!extent) {
            extent = b;
        } else {
            extent->xmin = std::min(extent->xmin, b.xmin);
            extent->ymin = std::min(extent->ymin, b.ymin);
            extent->xmax = std::max(extent->xmax, b.xmax);
            extent->ymax = std::max(extent->ymax, b.ymax);
        }
    }
    // At the default 0.5, 2 boxes inside out of 4 are enough, while 2 out of 5 fall short of 2.5.
    if (counted == 0 || static_cast<double>(inside) < min_inside * static_cast<double>(counted)) return std::nullopt;
    // A min_inside of 0 can get here with no box inside, and a lone horizontal or vertical line
    // has no height or width to fit.
    if (!extent || !(extent->xmax > extent->xmin) || !(extent->ymax > extent->ymin)) return std::nullopt;
    return extent;
}

JwwDrawingScale jww_drawing_scale(const JwwStats& stats) {
    const auto usable = [](double s) { return std::isfinite(s) && s > 0.0; };
    const double main = usable(stats.main_scale) ? stats.main_scale : usable(stats.scale) ? stats.scale : 1.0;
    // Jw_cad names its sixteen layer groups by one hexadecimal digit.
    std::string group = "レイヤグループ ";
    group += "0123456789ABCDEF"[std::clamp(stats.write_glay, 0, 15)];
    // A bare number stands apart from the words that follow it.
    group += stats.write_group_name.empty() ? std::string(" ") : "「" + stats.write_group_name + "」";
    std::set<double> used;
    for (const JwwGroupSummary& g : stats.groups)
        if (usable(g.scale)) used.insert(g.scale);
    constexpr double SAME = 1e-9;
    if (usable(stats.scale) && std::abs(stats.scale - main) <= SAME) {
        // The empty case comes first: without groups there are no used scales either, and the next
        // test would label the drawing as sharing one scale.
        if (stats.groups.empty()) return {main, "作図中の" + group + "の縮尺（図形なし）"};
        if (used.size() <= 1) return {main, "すべてのグループに共通の縮尺"};
        return {main, "作図中の" + group + "の縮尺（縮尺の違うグループあり）"};
    }
    const std::string written = usable(stats.scale) ? "1:" + scale_text(stats.scale) : std::string("不明");
    if (std::abs(main - 1.0) <= SAME)
        return {main, "図形のあるグループの縮尺（作図中の" + group + "は " + written + "）"};
    return {main, "1:1 のグループを除いて図形の最も多いグループの縮尺（作図中の" + group + "は " + written + "）"};
}

std::string jww_import_report(const JwwStats& stats) {
    const JwwCounters& n = stats.counters;
    const double scale = stats.main_scale != 0.0 ? stats.main_scale : stats.scale;
    const bool has_scale = scale != 0.0;
    std::string msg;
    if (has_scale) {
        msg = "JWW を読み込みました (Jw_cad 内部版 " + (stats.version ? std::to_string(*stats.version) : std::string("?")) +
              "・縮尺 1:" + scale_text(scale) + "): ";
        const std::pair<const char*, long long> counts[] = {
            {"線", n.lines},   {"円弧", n.arcs},       {"円", n.circles},          {"楕円", n.ellipses}, {"文字", n.texts},
            {"点", n.points},  {"ソリッド", n.solids}, {"ブロック参照", n.inserts}, {"寸法", n.dims}};
        std::vector<std::string> parts;
        for (const auto& [label, count] : counts)
            if (count != 0) parts.push_back(std::string(label) + " " + with_separators(count));
        msg += joined(parts, "・");
    } else {
        msg = "JWW を読み込みました";
    }
    if (n.exploded && *n.exploded != 0)
        msg += "・ブロック参照 " + with_separators(*n.exploded) + " 個は分解して図形に (編集・採寸のため)";
    // The set sorts and merges what is left: group scales 100, 50, 1, 50 and 20 under a reported
    // scale of 100 leave 20 and 50.
    std::set<double> others;
    for (const JwwGroupSummary& g : stats.groups)
        if (g.scale != 0.0 && g.scale != 1.0 && g.scale != scale) others.insert(g.scale);
    if (has_scale && !others.empty()) {
        std::vector<std::string> listed;
        for (double s : others) listed.push_back("1:" + scale_text(s));
        msg += " — 縮尺の違うグループあり (" + joined(listed, "・") + "): その部分の長さは 1:" + scale_text(scale) + " で換算";
    }
    if (stats.hidden.entities != 0) {
        std::vector<std::string> what;
        if (!stats.hidden.groups.empty()) what.push_back("グループ " + std::to_string(stats.hidden.groups.size()));
        if (!stats.hidden.layers.empty()) what.push_back("レイヤ " + std::to_string(stats.hidden.layers.size()));
        msg += " — Jw_cad で非表示の" + joined(what, "・") + " (図形 " + with_separators(stats.hidden.entities) +
               ") は読んでいません";
    }
    if (n.jw_markup != 0) msg += " — 文字の書式記号 " + with_separators(n.jw_markup) + " 個を ㎡・上付きなどに直しました";
    if (n.skipped != 0) msg += " — 未対応 " + std::to_string(n.skipped) + " 個 (円ソリッド・仮点・画像など) は省略";
    for (const std::string& w : stats.warnings) msg += " | " + w;
    msg += " — 保存は DXF 形式 (名前を付けて保存)";
    return msg;
}

} // namespace pelmio
