/*
 * Replaces loose lines in a result with whole objects, checking each guess against the ink:
 * rounded islands from two level flanks and two half-circle caps, boxes with crossed diagonals,
 * and hatches or sash lines for densely inked places. The passes work on the result in place,
 * first bringing the line metas to the length of the lines, then flagging lines to drop and
 * applying the flags in one go, so indexes stay valid while they search. Pixels count rows
 * downwards and millimetres count y upwards, so positions are converted through the scale and the
 * page height. The search for boxes inside islands relies on caps written by assemble_stadiums,
 * which therefore has to run first.
 */
#include "modules/pdf/raster_redraw/objects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "dxf/math/angles.h"
#include "modules/pdf/raster_redraw/final_passes.h"
#include "modules/pdf/raster_redraw/perception.h"

namespace pelmio::raster_redraw {
namespace {

// The caps are written with exactly these angles, and islands are found
// again by them.
constexpr double LEFT_CAP_START = dxf::PI / 2.0;
constexpr double RIGHT_CAP_START = -dxf::PI / 2.0;
// Half a turn from π/2 passes through π, the left side; from -π/2 it passes through 0, the right
// side.
constexpr double CAP_SWEEP = dxf::PI;

/// Ink pixels in rows r0..r1-1, columns c0..c1-1 (clipped), and the box's area.
std::pair<int, int> ink_in_box(const cv::Mat& ink, int r0, int r1, int c0, int c1) {
    r0 = std::max(r0, 0);
    c0 = std::max(c0, 0);
    r1 = std::min(r1, ink.rows);
    c1 = std::min(c1, ink.cols);
    // An area of 0 marks a box with nothing on the page; callers test for it before comparing the
    // ink with a share of the area.
    if (r1 <= r0 || c1 <= c0) return {0, 0};
    return {cv::countNonZero(ink(cv::Range(r0, r1), cv::Range(c0, c1))), (r1 - r0) * (c1 - c0)};
}

// A line without an axis record, such as the diagonals of an emitted box, is neither horizontal
// nor vertical to these two tests.
bool is_h_axis(const RedrawResult::LineMeta& m) { return m.axis && m.axis->axis == "h"; }
bool is_v_axis(const RedrawResult::LineMeta& m) { return m.axis && m.axis->axis == "v"; }

/// The share of the columns lo..hi-1 whose rows row ± 3 hold ink; a row
/// closer than 3 pixels to the page edge gives 0.
double row_band_share(const cv::Mat& ink, double row, int lo, int hi) {
    const int r = static_cast<int>(std::lround(row));
    if (r < 3 || r >= ink.rows - 3) return 0.0;
    lo = std::max(lo, 0);
    hi = std::min(hi, ink.cols);
    if (hi <= lo) return 0.0;
    int hits = 0;
    for (int c = lo; c < hi; ++c) {
        if (any_ink(ink, r - 3, r + 3, c, c)) ++hits;
    }
    // Divided by the clipped width, so a span running off the page is judged by its part on the
    // page.
    return static_cast<double>(hits) / (hi - lo);
}

/// The share of the columns (rows) of a horizontal (vertical) box side
/// whose seven pixels across it hold ink.
double edge_coverage(const cv::Mat& ink, bool horizontal, double pos, double a, double b) {
    const int p = static_cast<int>(std::lround(pos));
    const int lo = static_cast<int>(std::lround(std::min(a, b)));
    const int hi = static_cast<int>(std::lround(std::max(a, b)));
    const int across = horizontal ? ink.rows : ink.cols;
    // A side closer than 3 pixels to the page edge, or shorter than 4 pixels, counts as having no
    // ink.
    if (p < 3 || p >= across - 3 || hi - lo < 4) return 0.0;
    const int along = horizontal ? ink.cols : ink.rows;
    const int q0 = std::max(lo, 0);
    // The end column or row belongs to the side, hence the + 1, unlike the half-open span in
    // row_band_share.
    const int q1 = std::min(hi + 1, along);
    if (q1 <= q0) return 0.0;
    int hits = 0;
    for (int q = q0; q < q1; ++q) {
        if (horizontal ? any_ink(ink, p - 3, p + 3, q, q) : any_ink(ink, q, q, p - 3, p + 3)) ++hits;
    }
    return static_cast<double>(hits) / (q1 - q0);
}

/// The share of max(8, length / (4 · f)) samples of a pixel segment with ink
/// in their 3 × 3 neighbourhood, at least one pixel inside the page.
double diagonal_coverage(const cv::Mat& ink, dxf::Vec2 a, dxf::Vec2 b, double f) {
    // At f = 1 a segment of 200 pixels gets 50 samples and one of 20 gets the minimum of 8. That
    // minimum also keeps n - 1 below from being zero.
    const int n = std::max(8, static_cast<int>(a.distance(b) / (4.0 * f)));
    int hits = 0;
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / (n - 1);
        const int x = static_cast<int>(std::lround(a.x + (b.x - a.x) * t));
        const int y = static_cast<int>(std::lround(a.y + (b.y - a.y) * t));
        // A sample off the page is skipped but still counts in n, so it lowers the share;
        // cap_coverage leaves such samples out of both counts.
        if (x < 1 || y < 1 || x >= ink.cols - 1 || y >= ink.rows - 1) continue;
        if (any_ink(ink, y - 1, y + 1, x - 1, x + 1)) ++hits;
    }
    return static_cast<double>(hits) / n;
}

// The direction of a line without regard to which end comes first, from 0 up to but not including
// 180: -30 becomes 150, and 180 becomes 0.
double folded_angle_deg(const dxf::Segment& l) {
    double a = std::atan2(l.b.y - l.a.y, l.b.x - l.a.x) * dxf::RAD_TO_DEG;
    if (a < 0.0) a += 180.0;
    if (a >= 180.0) a -= 180.0;
    return a;
}

/// The box's four solid sides with their pixel axis records, then its two
/// diagonals without meta.
void emit_dispenser(const dxf::Box& b, double s, double ylim, std::vector<RedrawResult::Line>& lines,
                    std::vector<RedrawResult::LineMeta>& metas) {
    const dxf::Vec2 corners[4] = {{b.xmin, b.ymin}, {b.xmax, b.ymin}, {b.xmax, b.ymax}, {b.xmin, b.ymax}};
    for (int k = 0; k < 4; ++k) {
        const dxf::Vec2 p = corners[k];
        const dxf::Vec2 q = corners[(k + 1) % 4];
        RedrawResult::LineMeta meta;
        // The corners run round the box from the lower left, so even sides are level and odd ones
        // upright.
        if (k % 2 == 0) {
            meta.axis = RedrawResult::LineMeta::Axis{"h", (ylim - p.y) / s, std::min(p.x, q.x) / s, std::max(p.x, q.x) / s};
        } else {
            // The larger y gives the smaller row: with ylim 100 and s 0.1, y from 40 to 60 becomes
            // rows 400 to 600.
            meta.axis = RedrawResult::LineMeta::Axis{"v", p.x / s, (ylim - std::max(p.y, q.y)) / s,
                                                     (ylim - std::min(p.y, q.y)) / s};
        }
        lines.push_back({{p, q}, "solid"});
        metas.push_back(meta);
    }
    lines.push_back({{corners[0], corners[2]}, "solid"});
    metas.emplace_back();
    lines.push_back({{corners[3], corners[1]}, "solid"});
    metas.emplace_back();
}

/// Removes the consumed lines and appends the new ones, metas in step.
void replace_lines(RedrawResult& res, const std::vector<bool>& consumed, std::vector<RedrawResult::Line>& lines,
                   std::vector<RedrawResult::LineMeta>& metas) {
    // The flags must match the lines as they stand, so the new lines are appended after the
    // removal and are not subject to it.
    std::vector<bool> keep(consumed.size());
    for (std::size_t k = 0; k < consumed.size(); ++k) keep[k] = !consumed[k];
    keep_lines(res, keep);
    for (std::size_t k = 0; k < lines.size(); ++k) append_line(res, lines[k], metas[k]);
}

bool inside(dxf::Vec2 p, const dxf::Box& b) { return b.contains(p); }

/// Peaks of a profile: runs of entries at least 0.55 whose neighbours lie
/// at most 2 apart, each run's middle.
std::vector<double> profile_peaks(const std::vector<double>& profile) {
    std::vector<double> peaks;
    int first = -1;
    int last = -1;
    // One step past the end closes a run still open there. Dense entries at 4, 5, 7 and 12 give
    // the peaks 5.5 and 12: the gap from 5 to 7 is bridged, the one from 7 to 12 is not.
    for (int i = 0; i <= static_cast<int>(profile.size()); ++i) {
        const bool dense = i < static_cast<int>(profile.size()) && profile[static_cast<std::size_t>(i)] >= 0.55;
        if (dense && first >= 0 && i - last <= 2) {
            last = i;
            continue;
        }
        if (first >= 0 && (dense || i == static_cast<int>(profile.size()))) {
            peaks.push_back((first + last) / 2.0);
            first = -1;
        }
        if (dense) {
            first = i;
            last = i;
        }
    }
    return peaks;
}

} // namespace

// The presence of the key decides, whatever its value; stats that are not an object give false.
bool is_elevation_page(const RedrawResult& res) {
    return res.stats.is_object() && res.stats.contains("circles_suppressed");
}

// Samples 20 points on a half circle from straight above the centre to straight below it, bulging
// left for side -1 and right for 1. Each point accepts ink within 2 pixels. Points too near the
// page edge are left out, and with none remaining the coverage is 0.
double cap_coverage(const cv::Mat& ink, double cx, double cy, double r, int side) {
    int counted = 0;
    int hits = 0;
    for (int k = 0; k < 20; ++k) {
        const double a = dxf::PI * (k / 19.0 - 0.5);
        const int x = static_cast<int>(std::lround(cx + side * r * std::cos(a)));
        const int y = static_cast<int>(std::lround(cy + r * std::sin(a)));
        if (x < 2 || y < 2 || x >= ink.cols - 2 || y >= ink.rows - 2) continue;
        ++counted;
        if (any_ink(ink, y - 2, y + 2, x - 2, x + 2)) ++hits;
    }
    return counted > 0 ? static_cast<double>(hits) / counted : 0.0;
}

// Pairs level flanks of one style, each with the first later partner that passes the tests on
// spacing, overlap, open ends, caps and an empty middle. A pair becomes two flanks of equal extent
// and two cap arcs, while the lines and older arcs it covers are dropped. Returns the number of
// stadiums built.
int assemble_stadiums(RedrawResult& res, const cv::Mat& ink, double f) {
    res.lines_meta.resize(res.lines_mm.size());
    if (ink.empty()) return 0;
    const double s = result_scale(res);
    const int W = ink.cols;
    // Row r lies at y = ylim - r · s throughout, which puts row 0 at the top of the page.
    const double ylim = ink.rows * s;

    struct Flank {
        double row, xl, xr;
        std::string style;
        int line = -1;
    };
    std::vector<Flank> flanks;
    for (std::size_t k = 0; k < res.lines_mm.size(); ++k) {
        const RedrawResult::LineMeta& m = res.lines_meta[k];
        if (is_h_axis(m)) flanks.push_back({m.axis->pos_px, m.axis->lo, m.axis->hi, res.lines_mm[k].style, static_cast<int>(k)});
    }
    // A failure in the chain search is reported and the pass goes on with the flanks gathered so
    // far.
    try {
        for (const DashChain& c : find_dash_chains(ink, f, true)) {
            if (c.axis != "h") continue;
            // A chain that an existing line already covers, within 6 · f rows and with shared
            // columns, would otherwise enter twice and compete with that line.
            const bool known = std::any_of(flanks.begin(), flanks.end(), [&](const Flank& fl) {
                return std::abs(fl.row - c.pos) <= 6.0 * f && fl.xl < c.hi && c.lo < fl.xr;
            });
            // The index -1 says that no line of the result stands behind this flank; it becomes a
            // line just when a stadium uses it.
            if (!known) flanks.push_back({c.pos, c.lo, c.hi, "dashed", -1});
        }
    } catch (const std::exception& e) {
        std::cerr << "[redraw] the dash chains for stadiums failed: " << e.what() << '\n';
    }
    // The row order lets the inner loop stop at the first partner too far away. The stable sort
    // keeps existing lines ahead of chains on the same row.
    std::stable_sort(flanks.begin(), flanks.end(), [](const Flank& a, const Flank& b) { return a.row < b.row; });

    // Straight ends: a vertical axis line near the column across most of the
    // rows. Only horizontal lines change below, so the records are taken once.
    std::vector<RedrawResult::LineMeta::Axis> uprights;
    for (const RedrawResult::LineMeta& m : res.lines_meta) {
        if (is_v_axis(m)) uprights.push_back(*m.axis);
    }
    std::sort(uprights.begin(), uprights.end(), [](const auto& a, const auto& b) { return a.pos_px < b.pos_px; });
    // True when an upright within 8 · f columns of x spans at least 0.6 of the width between the
    // flanks. For rows 100 to 200 an upright from 130 to 400 shares 70 rows and closes the end.
    // The binary search needs the uprights sorted by column.
    auto closed = [&](double x, double top, double bottom, double w) {
        auto it = std::lower_bound(uprights.begin(), uprights.end(), x - 8.0 * f,
                                   [](const auto& u, double v) { return u.pos_px < v; });
        for (; it != uprights.end() && it->pos_px <= x + 8.0 * f; ++it) {
            if (std::min(it->hi, bottom) - std::max(it->lo, top) >= 0.6 * w) return true;
        }
        return false;
    };
    const bool debug = [] {
        const char* v = std::getenv("PELMIO_REDRAW_DEBUG");
        return v && std::string(v) == "1";
    }();

    // Flags in three index spaces: used follows the flanks, consumed and built follow the lines,
    // and arc_gone follows the arcs.
    std::vector<bool> used(flanks.size(), false);
    std::vector<bool> consumed(res.lines_mm.size(), false);
    std::vector<bool> built(res.lines_mm.size(), false);
    std::vector<bool> arc_gone(res.arcs_mm.size(), false);
    // Arcs from this index on are caps made by this pass, and a neighbouring stadium must not
    // remove them.
    const std::size_t own_arcs_from = res.arcs_mm.size();
    std::vector<RedrawResult::Line> new_lines;
    std::vector<RedrawResult::LineMeta> new_metas;
    int count = 0;
    for (std::size_t a = 0; a < flanks.size(); ++a) {
        if (used[a]) continue;
        for (std::size_t b = a + 1; b < flanks.size(); ++b) {
            if (used[b] || used[a]) continue;
            const Flank& fa = flanks[a];
            const Flank& fb = flanks[b];
            if (fb.style != fa.style) continue;
            const bool dashed = fa.style == "dashed";
            const double w = std::abs(fb.row - fa.row);
            if (w < STADIUM_W_RANGE_PX.first * f) continue;
            // Later flanks lie at least as far away, so the search for this one can end.
            if (w > STADIUM_W_RANGE_PX.second * f) break;
            const double overlap = std::min(fa.xr, fb.xr) - std::max(fa.xl, fb.xl);
            const double uni = std::max(fa.xr, fb.xr) - std::min(fa.xl, fb.xl);
            // Spans 100 to 500 and 120 to 480 share 360 of 400 columns, a ratio of 0.9. Dashed
            // flanks need just a quarter of their joint span in common.
            if (uni <= 0.0 || overlap / uni < (dashed ? 0.25 : STADIUM_OVERLAP_MIN)) continue;
            const double cy = (fa.row + fb.row) / 2.0;
            const double r = w / 2.0;
            double xl = std::min(fa.xl, fb.xl);
            double xr = std::max(fa.xr, fb.xr);
            if (xr - xl < 1.2 * w) continue;
            const double top = std::min(fa.row, fb.row);
            const double bottom = std::max(fa.row, fb.row);
            // A straight end on either side means a rectangle or a larger outline, not an open
            // pair of flanks for caps to close.
            if (closed(xl, top, bottom, w) || closed(xr, top, bottom, w)) continue;
            // Both caps must reach the lower bound and the better one the upper: solid coverages
            // of 0.40 and 0.60 pass, while 0.50 twice fails.
            const double need_min = dashed ? 0.22 : 0.35;
            const double need_max = dashed ? 0.40 : 0.55;
            const double step = std::max(4.0, 0.25 * w);
            // How well the flanks continue between two columns. Solid ones must both go on, so the
            // weaker counts; for dashed ones the stronger is enough. A stretch under 4 pixels is
            // taken as continuous.
            auto continuity = [&](double x0, double x1) {
                const int lo = static_cast<int>(std::lround(std::min(x0, x1)));
                const int hi = static_cast<int>(std::lround(std::max(x0, x1)));
                if (hi - lo < 4) return 1.0;
                const double ca = row_band_share(ink, fa.row, lo, hi);
                const double cb = row_band_share(ink, fb.row, lo, hi);
                return dashed ? std::max(ca, cb) : std::min(ca, cb);
            };
            for (const int side : {-1, 1}) {
                const double end = side < 0 ? xl : xr;
                double best = end;
                // Looks outward for a cap beyond the known end, in up to twelve steps of a quarter
                // width; at w = 100 that is 300 pixels. It gives up at the page margin, at a
                // straight end or where the flanks fade out.
                for (int k = 1; k <= 12; ++k) {
                    const double pos = end + side * step * k;
                    if (pos < w || pos > W - w) break;
                    if (closed(pos, top, bottom, w)) break;
                    if (continuity(end, pos) < 0.22) break;
                    // The search goes on after a hit, so the farthest sufficient cap wins, not the
                    // one with the highest coverage. Without a hit the end stays where it was.
                    if (cap_coverage(ink, pos, cy, r, side) >= need_max) best = pos;
                }
                (side < 0 ? xl : xr) = best;
            }
            // Measured again at the final ends, because an end that did not move has not been
            // tested for a cap yet.
            const double cov_l = cap_coverage(ink, xl, cy, r, -1);
            const double cov_r = cap_coverage(ink, xr, cy, r, 1);
            bool ok = std::min(cov_l, cov_r) >= need_min && std::max(cov_l, cov_r) >= need_max;
            if (debug) {
                std::printf("[stadium] %s y=%.0f/%.0f w=%.0f x=%.0f..%.0f cov=%.2f/%.2f need=%.2f/%.2f -> %s\n",
                            fa.style.c_str(), fa.row, fb.row, w, xl, xr, cov_l, cov_r, need_min, need_max,
                            ok ? "OK" : "reject");
            }
            if (!ok) continue;
            // The inner part of the island must be mostly blank. With flanks at rows 300 and 400
            // and ends at 200 and 600, the box is rows 325 to 374 and columns 220 to 579, well
            // clear of the outline.
            const int ix0 = static_cast<int>(std::lround(xl + 0.2 * w));
            const int ix1 = static_cast<int>(std::lround(xr - 0.2 * w));
            const int iy0 = static_cast<int>(std::lround(top + 0.25 * w));
            const int iy1 = static_cast<int>(std::lround(bottom - 0.25 * w));
            const auto [ink_px, area] = ink_in_box(ink, iy0, iy1, ix0, ix1);
            if (area > 0 && ink_px > 0.28 * area) continue;

            used[a] = used[b] = true;
            ++count;
            // Both flanks get the same ends, so the caps meet them. An existing line is rewritten
            // at its own index, which keeps the other flanks' line indexes valid; a chain without
            // one is queued until the end.
            for (const Flank* fl : {&fa, &fb}) {
                const double y = ylim - fl->row * s;
                RedrawResult::Line line{{{xl * s, y}, {xr * s, y}}, fa.style};
                RedrawResult::LineMeta meta;
                meta.axis = RedrawResult::LineMeta::Axis{"h", fl->row, xl, xr};
                if (fl->line >= 0) {
                    res.lines_mm[static_cast<std::size_t>(fl->line)] = line;
                    res.lines_meta[static_cast<std::size_t>(fl->line)] = meta;
                    built[static_cast<std::size_t>(fl->line)] = true;
                } else {
                    new_lines.push_back(line);
                    new_metas.push_back(meta);
                }
            }
            for (std::size_t k = 0; k < res.lines_mm.size(); ++k) {
                const RedrawResult::LineMeta& m = res.lines_meta[k];
                // Lines already rewritten as flanks of this or an earlier stadium must survive,
                // although they lie within reach of these rows.
                if (built[k] || consumed[k] || res.lines_mm[k].style != fa.style || !is_h_axis(m)) continue;
                const bool near = std::abs(m.axis->pos_px - fa.row) <= 8.0 * f || std::abs(m.axis->pos_px - fb.row) <= 8.0 * f;
                if (near && m.axis->lo < xr && xl < m.axis->hi) consumed[k] = true;
            }
            // A line consumed here cannot flank another stadium.
            for (std::size_t q = 0; q < flanks.size(); ++q) {
                if (flanks[q].line >= 0 && consumed[static_cast<std::size_t>(flanks[q].line)]) used[q] = true;
            }
            const double ymid = ylim - cy * s;
            for (std::size_t k = 0; k < own_arcs_from; ++k) {
                const dxf::Vec2 c = res.arcs_mm[k].arc.center;
                // An older arc gives way when its centre lies within 1.8 radii of a cap centre
                // along the page and 1.2 radii across it.
                const bool near_end = std::abs(c.x - xl * s) <= 1.8 * r * s || std::abs(c.x - xr * s) <= 1.8 * r * s;
                if (near_end && std::abs(c.y - ymid) <= 1.2 * r * s) arc_gone[k] = true;
            }
            res.arcs_mm.push_back({dxf::Arc{{xl * s, ymid}, r * s, LEFT_CAP_START, CAP_SWEEP}, fa.style});
            res.arcs_mm.push_back({dxf::Arc{{xr * s, ymid}, r * s, RIGHT_CAP_START, CAP_SWEEP}, fa.style});
            // Keeps the flags as long as the arc list; the filter after the loops reads one for
            // each arc.
            arc_gone.resize(res.arcs_mm.size(), false);
            break;
        }
    }
    std::vector<RedrawResult::ArcItem> arcs;
    for (std::size_t k = 0; k < res.arcs_mm.size(); ++k) {
        if (!arc_gone[k]) arcs.push_back(res.arcs_mm[k]);
    }
    res.arcs_mm = std::move(arcs);
    // Lines are removed just now, since until here flanks, built and consumed all refer to the
    // original line indexes.
    replace_lines(res, consumed, new_lines, new_metas);
    return count;
}

// Finds boxes with crossed diagonals in two ways: from two diagonal lines of the result whose box
// shows enough ink along its sides, and from the ink alone between two level lines inside a solid
// island. Each find is redrawn as four sides and two diagonals in place of the lines within it.
// Returns the number of boxes.
int assemble_dispensers(RedrawResult& res, const cv::Mat& ink, double f) {
    res.lines_meta.resize(res.lines_mm.size());
    if (ink.empty()) return 0;
    const double s = result_scale(res);
    const int W = ink.cols;
    const double ylim = ink.rows * s;
    std::vector<bool> consumed(res.lines_mm.size(), false);
    std::vector<RedrawResult::Line> new_lines;
    std::vector<RedrawResult::LineMeta> new_metas;
    int count = 0;
    auto consume_inside = [&](const dxf::Box& box) {
        // Two pixels at 300 dpi of slack, turned into millimetres, so that the box's own sides are
        // consumed along with what lies inside.
        const dxf::Box wide = box.grown(2.0 * f * s);
        for (std::size_t k = 0; k < res.lines_mm.size(); ++k) {
            const dxf::Segment& l = res.lines_mm[k].line;
            if (inside(l.a, wide) && inside(l.b, wide)) consumed[k] = true;
        }
    };

    // The X form: two crossing diagonals whose box has at least two inked sides.
    std::vector<std::size_t> diags;
    for (std::size_t k = 0; k < res.lines_mm.size(); ++k) {
        const dxf::Segment& l = res.lines_mm[k].line;
        const double a = folded_angle_deg(l);
        // The angle to the nearest axis: a line at 85 degrees gives min(85, 95, 5) = 5.
        const double dev = std::min({a, 180.0 - a, std::abs(a - 90.0)});
        const double len = l.length();
        if (dev > DIAG_ORTHO_SNAP_DEG && len >= 25.0 * f * s && len <= 130.0 * f * s) diags.push_back(k);
    }
    std::vector<bool> diag_used(res.lines_mm.size(), false);
    for (std::size_t i = 0; i < diags.size(); ++i) {
        const std::size_t ki = diags[i];
        if (diag_used[ki]) continue;
        for (std::size_t j = i + 1; j < diags.size(); ++j) {
            const std::size_t kj = diags[j];
            if (diag_used[kj] || diag_used[ki]) continue;
            const dxf::Segment& li = res.lines_mm[ki].line;
            const dxf::Segment& lj = res.lines_mm[kj].line;
            const double diff = std::abs(folded_angle_deg(li) - folded_angle_deg(lj));
            // The window is centred on 90, so folding does no harm: lines at 10 and 170 differ by
            // 160 and fail, just as their true crossing angle of 20 would.
            if (diff < 55.0 || diff > 125.0) continue;
            // Diagonals of one box share their middle; strokes that merely meet at an end have
            // middles farther apart.
            if (li.at(0.5).distance(lj.at(0.5)) > 18.0 * f * s) continue;
            const dxf::Box box = dxf::Box::around(li.a, li.b).united(lj.a).united(lj.b);
            const double wpx = box.width() / s;
            const double hpx = box.height() / s;
            if (wpx < 25.0 * f || wpx > 110.0 * f || hpx < 25.0 * f || hpx > 110.0 * f) continue;
            const double x0 = box.xmin / s, x1 = box.xmax / s;
            // The larger y is the upper side, so rt is the smaller row.
            const double rt = (ylim - box.ymax) / s, rb = (ylim - box.ymin) / s;
            // Each side counts when at least half of it is inked, and two of the four are enough,
            // so a box with gaps or a shared wall still passes.
            const int sides = (edge_coverage(ink, true, rt, x0, x1) >= 0.5) + (edge_coverage(ink, true, rb, x0, x1) >= 0.5) +
                              (edge_coverage(ink, false, x0, rt, rb) >= 0.5) + (edge_coverage(ink, false, x1, rt, rb) >= 0.5);
            if (sides < 2) continue;
            diag_used[ki] = diag_used[kj] = true;
            consumed[ki] = consumed[kj] = true;
            consume_inside(box);
            // The new lines wait in their own list; appending to the result here could move the
            // lines that li and lj refer to.
            emit_dispenser(box, s, ylim, new_lines, new_metas);
            ++count;
            break;
        }
    }

    // Dispensers inside islands: the ink between two of the island's lines.
    std::vector<const RedrawResult::ArcItem*> caps;
    // The pointers into the arc list hold because this function does not change that list.
    for (const RedrawResult::ArcItem& a : res.arcs_mm) {
        // Comparing exactly is intended: the caps carry these very constants, and an arc fitted
        // from the ink would hardly match them. Dashed islands are passed over.
        if (a.style != "solid" || a.arc.sweep != CAP_SWEEP) continue;
        if (a.arc.start == LEFT_CAP_START || a.arc.start == RIGHT_CAP_START) caps.push_back(&a);
    }
    for (std::size_t i = 0; i < caps.size(); ++i) {
        for (std::size_t j = i + 1; j < caps.size(); ++j) {
            const dxf::Arc& ca = caps[i]->arc;
            const dxf::Arc& cb = caps[j]->arc;
            if (std::abs(ca.center.y - cb.center.y) > 6.0 * f * s) continue;
            if (std::abs(ca.radius - cb.radius) > 6.0 * f * s) continue;
            // The centres must be more than a diameter apart, which also keeps two arcs round the
            // same centre from forming an island.
            if (std::abs(ca.center.x - cb.center.x) <= 2.0 * ca.radius) continue;
            const dxf::Box island{std::min(ca.center.x, cb.center.x), ca.center.y - ca.radius,
                                  std::max(ca.center.x, cb.center.x), ca.center.y + ca.radius};
            // The margin is in drawing millimetres, like the box itself, and does not scale with
            // f.
            const dxf::Box wide_island = island.grown(2.0);
            std::vector<std::size_t> cands;
            for (std::size_t k = 0; k < res.lines_mm.size(); ++k) {
                const dxf::Segment& l = res.lines_mm[k].line;
                if (!consumed[k] && is_h_axis(res.lines_meta[k]) && inside(l.a, wide_island) && inside(l.b, wide_island)) {
                    cands.push_back(k);
                }
            }
            // The four nested searches stop at the first hit, so a pair of caps yields at most one
            // box.
            std::optional<dxf::Box> found;
            for (std::size_t p = 0; p < cands.size() && !found; ++p) {
                for (std::size_t q = p + 1; q < cands.size() && !found; ++q) {
                    const dxf::Segment& lp = res.lines_mm[cands[p]].line;
                    const dxf::Segment& lq = res.lines_mm[cands[q]].line;
                    const double dy = std::abs(lp.a.y - lq.a.y);
                    if (dy < 20.0 * f * s || dy > 110.0 * f * s) continue;
                    // The columns that both lines cover; the box has to stand within this common
                    // stretch, give or take 3 pixels.
                    const double cx0 = std::max(std::min(lp.a.x, lp.b.x), std::min(lq.a.x, lq.b.x));
                    const double cx1 = std::min(std::max(lp.a.x, lp.b.x), std::max(lq.a.x, lq.b.x));
                    if (cx1 - cx0 < 20.0 * f * s) continue;
                    const double y_top = std::max(lp.a.y, lq.a.y);
                    const double y_bot = std::min(lp.a.y, lq.a.y);
                    const int r_top = static_cast<int>(std::lround((ylim - y_top) / s));
                    const int r_bot = static_cast<int>(std::lround((ylim - y_bot) / s));
                    const int rows = r_bot - r_top - 1;
                    if (rows <= 0) continue;
                    std::vector<int> edge_cols;
                    // The limits keep c - 2 and c + 2 inside the page for the ink test below.
                    const int c_from = std::max(3, static_cast<int>(std::lround(cx0 / s)) - 3);
                    const int c_to = std::min(W - 4, static_cast<int>(std::lround(cx1 / s)) + 3);
                    for (int c = c_from; c <= c_to; ++c) {
                        int hit = 0;
                        for (int r = r_top + 1; r < r_bot; ++r) {
                            if (any_ink(ink, r, r, c - 2, c + 2)) ++hit;
                        }
                        // A column counts as part of an upright edge when at least 60 % of the
                        // rows strictly between the two lines have ink within 2 columns of it.
                        if (hit >= 0.6 * rows) edge_cols.push_back(c);
                    }
                    if (edge_cols.size() < 2) continue;
                    std::vector<double> edges;
                    std::size_t first = 0;
                    // Neighbouring columns merge into one edge at their middle. A stroke one pixel
                    // wide at column 52 marks 50 to 54 and gives 52; a second at 122 gives a width
                    // of 70. The step past the end closes the last group.
                    for (std::size_t e = 1; e <= edge_cols.size(); ++e) {
                        if (e == edge_cols.size() || edge_cols[e] - edge_cols[e - 1] > 3) {
                            edges.push_back((edge_cols[first] + edge_cols[e - 1]) / 2.0);
                            first = e;
                        }
                    }
                    for (std::size_t e1 = 0; e1 < edges.size() && !found; ++e1) {
                        for (std::size_t e2 = e1 + 1; e2 < edges.size() && !found; ++e2) {
                            const double width = edges[e2] - edges[e1];
                            if (width < 20.0 * f || width > 110.0 * f) continue;
                            const dxf::Vec2 tl{edges[e1], double(r_top)}, br{edges[e2], double(r_bot)};
                            const dxf::Vec2 bl{edges[e1], double(r_bot)}, tr{edges[e2], double(r_top)};
                            // Both diagonals must show in the ink, or two plain uprights between
                            // the lines would pass as a box.
                            if (diagonal_coverage(ink, tl, br, f) < 0.55 || diagonal_coverage(ink, bl, tr, f) < 0.55) continue;
                            // The heights come from the lines themselves, not from the rounded
                            // rows, so the box meets them exactly.
                            found = dxf::Box{edges[e1] * s, y_bot, edges[e2] * s, y_top};
                        }
                    }
                }
            }
            if (found) {
                consume_inside(*found);
                emit_dispenser(*found, s, ylim, new_lines, new_metas);
                ++count;
            }
        }
    }
    replace_lines(res, consumed, new_lines, new_metas);
    return count;
}

// Adds a hatch to each circle whose interior holds enough ink and drops the lines drawn inside it;
// the circle itself stays. Returns the number of circles hatched.
int hatch_circles(RedrawResult& res, const cv::Mat& ink, double /*f*/) {
    res.lines_meta.resize(res.lines_mm.size());
    if (ink.empty()) return 0;
    const double s = result_scale(res);
    const double ylim = ink.rows * s;
    std::vector<const dxf::Circle*> filled;
    for (const dxf::Circle& c : res.circles_mm) {
        const int cx = static_cast<int>(std::lround(c.center.x / s));
        const int cy = static_cast<int>(std::lround((ylim - c.center.y) / s));
        // The half side stops 2 pixels short of the radius and is at least 2. The window is a
        // square whose corners can lie outside the circle, so the share below refers to the
        // square: a radius of 20 gives 37 × 37 = 1369 pixels, of which 274 must be ink.
        const int half = std::max(2, static_cast<int>(std::lround(c.radius / s)) - 2);
        const auto [ink_px, area] = ink_in_box(ink, cy - half, cy + half + 1, cx - half, cx + half + 1);
        if (area > 0 && ink_px >= 0.2 * area) filled.push_back(&c);
    }
    // Written before the early return, so the count is recorded even when it is 0.
    res.stats["hatched_circles"] = filled.size();
    if (filled.empty()) return 0;
    for (const dxf::Circle* c : filled) res.hatches_mm.push_back({"circle", c->center, c->radius, {}});
    std::vector<bool> keep(res.lines_mm.size(), true);
    for (std::size_t k = 0; k < res.lines_mm.size(); ++k) {
        const dxf::Segment& l = res.lines_mm[k].line;
        for (const dxf::Circle* c : filled) {
            // With both ends inside a circle the whole segment is inside, so the ends are enough
            // to test. The 5 % of slack takes in strokes that just touch the outline.
            if (l.a.distance(c->center) <= 1.05 * c->radius && l.b.distance(c->center) <= 1.05 * c->radius) {
                keep[k] = false;
                break;
            }
        }
    }
    keep_lines(res, keep);
    return static_cast<int>(filled.size());
}

// Gathers short slanted lines into clusters and replaces each cluster of six or more with a
// rectangular hatch, or with sash lines on an elevation page that has ink. Returns the number of
// clusters replaced.
int hatch_diag_clusters(RedrawResult& res, double f, const cv::Mat& ink) {
    res.lines_meta.resize(res.lines_mm.size());
    const double s = result_scale(res);
    std::vector<std::size_t> cands;
    for (std::size_t k = 0; k < res.lines_mm.size(); ++k) {
        const dxf::Segment& l = res.lines_mm[k].line;
        // Slanted here means any measurable tilt, even a slight one; exactly level and upright
        // lines are left out.
        if (std::abs(l.b.x - l.a.x) > 1e-6 && std::abs(l.b.y - l.a.y) > 1e-6 && l.length() <= 220.0 * f * s) {
            cands.push_back(k);
        }
    }
    if (cands.size() < 6) return 0;
    struct Group {
        dxf::Vec2 centre;
        std::vector<std::size_t> members;
    };
    std::vector<Group> groups;
    const double reach = 150.0 * f * s;
    for (const std::size_t k : cands) {
        const dxf::Vec2 m = res.lines_mm[k].line.at(0.5);
        // A line joins the first group whose centre is within reach on both axes, so the grouping
        // depends on the order of the lines.
        auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& gr) {
            return std::abs(gr.centre.x - m.x) <= reach && std::abs(gr.centre.y - m.y) <= reach;
        });
        if (g == groups.end()) {
            groups.push_back({m, {k}});
        } else {
            g->members.push_back(k);
            const double n = static_cast<double>(g->members.size());
            // A running mean: a second middle at x = 16 moves a centre from 10 to 10 + 6 / 2 = 13.
            g->centre = {g->centre.x + (m.x - g->centre.x) / n, g->centre.y + (m.y - g->centre.y) / n};
        }
    }
    const bool sash = is_elevation_page(res) && !ink.empty();
    std::vector<bool> keep(res.lines_mm.size(), true);
    std::vector<dxf::Box> sash_boxes;
    int replaced = 0;
    for (const Group& g : groups) {
        // The lines of a smaller group stay as they are.
        if (g.members.size() < 6) continue;
        const dxf::Segment& l0 = res.lines_mm[g.members.front()].line;
        dxf::Box box = dxf::Box::around(l0.a, l0.b);
        for (const std::size_t k : g.members) {
            box = box.united(res.lines_mm[k].line.a).united(res.lines_mm[k].line.b);
            keep[k] = false;
        }
        if (sash) {
            sash_boxes.push_back(box);
        } else {
            res.hatches_mm.push_back({"rect", {}, 0.0, box});
        }
        const dxf::Box wide = box.grown(2.0);
        for (std::size_t k = 0; k < res.lines_mm.size(); ++k) {
            const dxf::Segment& l = res.lines_mm[k].line;
            // Lines of any direction go too when they lie wholly within the cluster's box, widened
            // by 2 mm, and are not much longer than a member may be.
            if (l.length() <= 260.0 * f * s && inside(l.a, wide) && inside(l.b, wide)) keep[k] = false;
        }
        ++replaced;
    }
    // The removal must come before emit_sash, which appends lines that these flags do not cover.
    keep_lines(res, keep);
    if (!sash_boxes.empty()) {
        int drawn = 0;
        for (const dxf::Box& b : sash_boxes) drawn += emit_sash(res, b, ink, f);
        // The count adds to one from an earlier call; a value that is missing or not an integer
        // starts it at 0.
        const int before = res.stats.contains("sash_lines") && res.stats["sash_lines"].is_number_integer()
                               ? res.stats["sash_lines"].get<int>()
                               : 0;
        res.stats["sash_lines"] = before + drawn;
    }
    res.stats["hatch_regions"] = replaced;
    return replaced;
}

// Draws the box's outline and, across its full width or height, a line wherever the ink shows a
// dense column or row. Returns the number of lines added, 0 for an empty ink or a box under 8
// pixels either way.
int emit_sash(RedrawResult& res, const dxf::Box& b, const cv::Mat& ink, double /*f*/) {
    res.lines_meta.resize(res.lines_mm.size());
    if (ink.empty()) return 0;
    const double s = result_scale(res);
    const int W = ink.cols;
    const int H = ink.rows;
    const double ylim = H * s;
    const int c0 = std::max(0, static_cast<int>(b.xmin / s));
    // Truncating and adding 1 makes an exclusive end that still takes in the pixel on the box's
    // edge.
    const int c1 = std::min(W, static_cast<int>(b.xmax / s) + 1);
    const int r0 = std::max(0, static_cast<int>((ylim - b.ymax) / s));
    const int r1 = std::min(H, static_cast<int>((ylim - b.ymin) / s) + 1);
    if (c1 - c0 < 8 || r1 - r0 < 8) return 0;
    std::vector<dxf::Segment> out = {
        {{b.xmin, b.ymin}, {b.xmax, b.ymin}},
        {{b.xmin, b.ymax}, {b.xmax, b.ymax}},
        {{b.xmin, b.ymin}, {b.xmin, b.ymax}},
        {{b.xmax, b.ymin}, {b.xmax, b.ymax}},
    };
    const cv::Mat window = ink(cv::Range(r0, r1), cv::Range(c0, c1));
    std::vector<double> cols(static_cast<std::size_t>(c1 - c0), 0.0);
    std::vector<double> rows(static_cast<std::size_t>(r1 - r0), 0.0);
    for (int r = 0; r < window.rows; ++r) {
        const std::uint8_t* p = window.ptr<std::uint8_t>(r);
        for (int c = 0; c < window.cols; ++c) {
            if (p[c] != 0) {
                cols[static_cast<std::size_t>(c)] += 1.0;
                rows[static_cast<std::size_t>(r)] += 1.0;
            }
        }
    }
    // A column's count is out of the window's rows and a row's out of its columns, so both
    // profiles become shares from 0 to 1 that profile_peaks can compare with its threshold.
    for (double& v : cols) v /= window.rows;
    for (double& v : rows) v /= window.cols;
    for (const double peak : profile_peaks(cols)) {
        const double x = (c0 + peak) * s;
        // Peaks within 2 pixels of the border are the outline itself, which is already in the
        // list.
        if (x > b.xmin + 2.0 * s && x < b.xmax - 2.0 * s) out.push_back({{x, b.ymin}, {x, b.ymax}});
    }
    for (const double peak : profile_peaks(rows)) {
        // The peak counts rows from the window's top, so r0 is added before the flip to
        // millimetres.
        const double y = ylim - (r0 + peak) * s;
        if (y > b.ymin + 2.0 * s && y < b.ymax - 2.0 * s) out.push_back({{b.xmin, y}, {b.xmax, y}});
    }
    for (const dxf::Segment& l : out) append_line(res, {l, "solid"});
    return static_cast<int>(out.size());
}

} // namespace pelmio::raster_redraw
