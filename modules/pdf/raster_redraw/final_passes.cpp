#include "modules/pdf/raster_redraw/final_passes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>

#include "dxf/math/angles.h"

namespace pelmio::raster_redraw {
namespace {

constexpr double EXACT_TOL = 1e-6;

bool exactly_h(const dxf::Segment& l) { return std::abs(l.a.y - l.b.y) < EXACT_TOL; }
bool exactly_v(const dxf::Segment& l) { return std::abs(l.a.x - l.b.x) < EXACT_TOL; }

bool inked(const cv::Mat& ink, int r, int c) { return ink.at<std::uint8_t>(r, c) != 0; }

/// The share of `n` evenly spaced samples (both ends included) of a pixel
/// segment that lie at least 2 pixels inside the page with ink in their
/// 5 × 5 neighbourhood.
double sampled_coverage(const cv::Mat& ink, dxf::Vec2 a, dxf::Vec2 b, int n) {
    int hits = 0;
    for (int i = 0; i < n; ++i) {
        const double t = n > 1 ? static_cast<double>(i) / (n - 1) : 0.0;
        const int x = static_cast<int>(std::lround(a.x + (b.x - a.x) * t));
        const int y = static_cast<int>(std::lround(a.y + (b.y - a.y) * t));
        if (x < 2 || y < 2 || x >= ink.cols - 2 || y >= ink.rows - 2) continue;
        if (any_ink(ink, y - 2, y + 2, x - 2, x + 2)) ++hits;
    }
    return static_cast<double>(hits) / n;
}

/// Whether at least a quarter of the gap between `from` and `to` (millimetres
/// along the axis) holds ink within three pixels of the line's position, and
/// that ink leaves no bare stretch longer than `bare_max_px`.
/// A faded or folded stroke keeps traces all along its gap. A gap across a
/// room or between two plans on one sheet may hold a quarter of ink too, in
/// a few lines of its own (a dimension line, a fixture), but with paper
/// longer than any bridged opening between them: joined through it, two
/// walls of different rooms became one line across the sheet.
bool gap_has_ink(const cv::Mat& ink, bool horizontal, double pos_mm, double from, double to, double s,
                 double bare_max_px) {
    if (ink.empty() || to - from <= 0.0) return false;
    const double ylim = ink.rows * s;
    int p = 0;
    int a = 0;
    int b = 0;
    int across = 0;
    int along = 0;
    if (horizontal) {
        p = static_cast<int>(std::lround((ylim - pos_mm) / s));
        across = ink.rows;
        along = ink.cols;
        a = static_cast<int>(std::lround(from / s));
        b = static_cast<int>(std::lround(to / s));
    } else {
        p = static_cast<int>(std::lround(pos_mm / s));
        across = ink.cols;
        along = ink.rows;
        a = static_cast<int>(std::lround((ylim - to) / s));
        b = static_cast<int>(std::lround((ylim - from) / s));
    }
    if (p < 3 || p >= across - 3) return false;
    a = std::max(a, 0);
    b = std::min(b, along);
    if (b <= a) return false;
    int hits = 0;
    int bare = 0;
    for (int q = a; q < b; ++q) {
        const bool hit = horizontal ? any_ink(ink, p - 3, p + 3, q, q) : any_ink(ink, q, q, p - 3, p + 3);
        if (hit) {
            ++hits;
            bare = 0;
        } else if (++bare > bare_max_px) {
            return false;
        }
    }
    return hits >= 0.25 * (b - a);
}

/// Whether two parallel lines at `a_mm` and `b_mm` stand on two strokes over
/// the stretch `from`..`to` (millimetres along the axis): the rows (columns)
/// of both are inked over at least half the stretch, and some row (column)
/// strictly between them is not.
/// Two strokes side by side leave paper between them; one thick stroke
/// found twice does not.
bool paper_between(const cv::Mat& ink, bool horizontal, double a_mm, double b_mm, double from, double to, double s) {
    if (ink.empty() || to <= from) return false;
    const double ylim = ink.rows * s;
    const auto px = [&](double v) { return static_cast<int>(std::lround(horizontal ? (ylim - v) / s : v / s)); };
    const int p0 = std::min(px(a_mm), px(b_mm)), p1 = std::max(px(a_mm), px(b_mm));
    int q0 = 0, q1 = 0;
    if (horizontal) {
        q0 = std::max(0, static_cast<int>(std::lround(from / s)));
        q1 = std::min(ink.cols - 1, static_cast<int>(std::lround(to / s)));
    } else {
        q0 = std::max(0, static_cast<int>(std::lround((ylim - to) / s)));
        q1 = std::min(ink.rows - 1, static_cast<int>(std::lround((ylim - from) / s)));
    }
    if (q1 <= q0 || p0 < 0 || p1 >= (horizontal ? ink.rows : ink.cols)) return false;
    const auto mostly_inked = [&](int p) {
        int inked_here = 0;
        for (int q = q0; q <= q1; ++q) inked_here += (horizontal ? ink.at<std::uint8_t>(p, q) : ink.at<std::uint8_t>(q, p)) != 0;
        return inked_here >= 0.5 * (q1 - q0 + 1);
    };
    // Each line on a stroke of its own, and paper somewhere between them.
    if (!mostly_inked(p0) || !mostly_inked(p1)) return false;
    for (int p = p0 + 1; p < p1; ++p)
        if (!mostly_inked(p)) return true;
    return false;
}

/// Drops the pieces from `from` on (one axis) that lie within `same_mm` of
/// a longer piece's position and inside its extent: one stroke found twice.
/// The cluster walk leaves a line standing beside a double line's other
/// stroke to a cluster of its own, and the piece it makes there can come out
/// on a piece of the first cluster, at the same place, over a stretch that
/// cluster bridged: the same line drawn twice.
void drop_repeated_pieces(std::vector<RedrawResult::Line>& lines, std::vector<RedrawResult::LineMeta>& metas,
                          std::size_t from, bool horizontal, double same_mm) {
    struct Span {
        double pos, lo, hi;
        std::size_t index;
    };
    std::vector<Span> spans;
    for (std::size_t k = from; k < lines.size(); ++k) {
        const dxf::Segment& l = lines[k].line;
        spans.push_back(horizontal ? Span{l.a.y, std::min(l.a.x, l.b.x), std::max(l.a.x, l.b.x), k}
                                   : Span{l.a.x, std::min(l.a.y, l.b.y), std::max(l.a.y, l.b.y), k});
    }
    std::vector<Span> by_pos = spans;
    std::sort(by_pos.begin(), by_pos.end(), [](const Span& a, const Span& b) { return a.pos < b.pos; });
    std::vector<bool> repeat(spans.size(), false);
    // Whether `o` holds `p`: longer, or as long (the same stretch) and earlier.
    const auto holds = [](const Span& o, const Span& p) {
        if (o.lo > p.lo + 1e-9 || o.hi < p.hi - 1e-9) return false;
        const double lo = o.hi - o.lo, lp = p.hi - p.lo;
        return lo > lp + 1e-9 || (lo >= lp - 1e-9 && o.index < p.index);
    };
    for (std::size_t i = 0; i < by_pos.size(); ++i) {
        const Span& p = by_pos[i];
        for (std::size_t j = i; j-- > 0 && p.pos - by_pos[j].pos <= same_mm;) {
            if (holds(by_pos[j], p)) repeat[p.index - from] = true;
        }
        for (std::size_t j = i + 1; j < by_pos.size() && by_pos[j].pos - p.pos <= same_mm; ++j) {
            if (holds(by_pos[j], p)) repeat[p.index - from] = true;
        }
    }
    std::size_t out = from;
    for (std::size_t k = from; k < lines.size(); ++k) {
        if (repeat[k - from]) continue;
        if (out != k) {
            lines[out] = std::move(lines[k]);
            metas[out] = std::move(metas[k]);
        }
        ++out;
    }
    lines.resize(out);
    metas.resize(out);
}

bool in_frame_zone(dxf::Vec2 p, double w_mm, double ylim, double h_mm) {
    return p.x < FRAME_EDGE_FRAC * w_mm || p.x > w_mm - FRAME_EDGE_FRAC * w_mm ||
           p.y > ylim - FRAME_EDGE_FRAC * h_mm || p.y < std::max(FRAME_EDGE_FRAC, FRAME_TITLE_FRAC) * h_mm;
}

} // namespace

bool any_ink(const cv::Mat& ink, int r0, int r1, int c0, int c1) {
    r0 = std::max(r0, 0);
    c0 = std::max(c0, 0);
    r1 = std::min(r1, ink.rows - 1);
    c1 = std::min(c1, ink.cols - 1);
    for (int r = r0; r <= r1; ++r) {
        const std::uint8_t* row = ink.ptr<std::uint8_t>(r);
        for (int c = c0; c <= c1; ++c) {
            if (row[c] != 0) return true;
        }
    }
    return false;
}

int snap_near_ortho_diags(RedrawResult& res, double /*f*/, double height_px) {
    const double s = result_scale(res);
    const double ylim = height_px * s;
    res.lines_meta.resize(res.lines_mm.size());
    int snapped = 0;
    for (std::size_t k = 0; k < res.lines_mm.size(); ++k) {
        dxf::Segment& l = res.lines_mm[k].line;
        const double dx = l.b.x - l.a.x;
        const double dy = l.b.y - l.a.y;
        if (std::abs(dx) < 1e-9 && std::abs(dy) < 1e-9) continue;
        double angle = std::atan2(dy, dx) * dxf::RAD_TO_DEG;
        if (angle < 0.0) angle += 180.0;
        if (angle >= 180.0) angle -= 180.0;
        const double dev_h = std::min(angle, 180.0 - angle);
        const double dev_v = std::abs(angle - 90.0);
        if (dev_h < 1e-6 || dev_v < 1e-6) continue;
        if (std::min(dev_h, dev_v) > DIAG_ORTHO_SNAP_DEG) continue;
        const dxf::Segment old = l;
        const double len = std::hypot(dx, dy);
        const dxf::Vec2 c{(l.a.x + l.b.x) / 2.0, (l.a.y + l.b.y) / 2.0};
        if (dev_h <= dev_v) {
            l = {{c.x - len / 2.0, c.y}, {c.x + len / 2.0, c.y}};
        } else {
            l = {{c.x, c.y - len / 2.0}, {c.x, c.y + len / 2.0}};
        }
        RedrawResult::LineMeta& meta = res.lines_meta[k];
        if (!meta.axis && !meta.diag_px) {
            meta.diag_px = dxf::Segment{{old.a.x / s, (ylim - old.a.y) / s}, {old.b.x / s, (ylim - old.b.y) / s}};
        }
        ++snapped;
    }
    return snapped;
}

int refit_axis_lines(RedrawResult& res, const cv::Mat& ink, double f) {
    if (ink.empty()) return 0;
    const double s = result_scale(res);
    const int H = ink.rows;
    const int W = ink.cols;
    const double ylim = H * s;
    const int R = std::max(2, static_cast<int>(4.0 * f));
    std::vector<double> weight(static_cast<std::size_t>(2 * R + 1));
    res.lines_meta.resize(res.lines_mm.size());
    int moved = 0;
    for (std::size_t k = 0; k < res.lines_mm.size(); ++k) {
        RedrawResult::Line& item = res.lines_mm[k];
        if (item.style != "solid") continue;
        dxf::Segment& l = item.line;
        const bool h = exactly_h(l);
        if (!h && !exactly_v(l)) continue;
        // The band lies around the stroke the line was found on: where its
        // cluster was measured, when it has one. The dimension solve may
        // have moved the line further than the band reaches (a tick matched
        // to a wall's face rather than its centre line), and a band around
        // the moved line would pull it onto a neighbouring stroke instead.
        const double here = h ? (ylim - l.a.y) / s : l.a.x / s;
        const auto& meta = res.lines_meta[k].axis;
        const double anchor = meta && meta->axis == (h ? "h" : "v") && std::isfinite(meta->pos_px) ? meta->pos_px : here;
        std::fill(weight.begin(), weight.end(), 0.0);
        int span = 0;
        int inked_lines = 0;
        int centre = static_cast<int>(std::lround(anchor));
        if (h) {
            const int c0 = std::max(0, static_cast<int>(std::min(l.a.x, l.b.x) / s));
            const int c1 = std::min(W, static_cast<int>(std::max(l.a.x, l.b.x) / s) + 1);
            if (centre < R || centre >= H - R || c1 - c0 < 10) continue;
            span = c1 - c0;
            for (int c = c0; c < c1; ++c) {
                bool any = false;
                for (int o = -R; o <= R; ++o) {
                    if (inked(ink, centre + o, c)) {
                        weight[static_cast<std::size_t>(o + R)] += 1.0;
                        any = true;
                    }
                }
                if (any) ++inked_lines;
            }
        } else {
            const int r0 = std::max(0, static_cast<int>((ylim - std::max(l.a.y, l.b.y)) / s));
            const int r1 = std::min(H, static_cast<int>((ylim - std::min(l.a.y, l.b.y)) / s) + 1);
            if (centre < R || centre >= W - R || r1 - r0 < 10) continue;
            span = r1 - r0;
            for (int r = r0; r < r1; ++r) {
                const std::uint8_t* row = ink.ptr<std::uint8_t>(r);
                bool any = false;
                for (int o = -R; o <= R; ++o) {
                    if (row[centre + o] != 0) {
                        weight[static_cast<std::size_t>(o + R)] += 1.0;
                        any = true;
                    }
                }
                if (any) ++inked_lines;
            }
        }
        if (inked_lines < 0.3 * span) continue;
        // The line's own stroke: the inked offsets around the strongest one
        // next to the line, ended where the ink falls under a quarter of it
        // (paper). A second stroke inside the band, the other face of a thin
        // wall, would otherwise pull the line off its ink towards the middle.
        const auto w_at = [&](int o) { return weight[static_cast<std::size_t>(o + R)]; };
        const double strongest = *std::max_element(weight.begin(), weight.end());
        int peak = 0;
        for (int o = -R; o <= R; ++o)
            if (w_at(o) >= 0.5 * strongest && (w_at(peak) < 0.5 * strongest || std::abs(o) < std::abs(peak))) peak = o;
        int lo = peak, hi = peak;
        while (lo > -R && w_at(lo - 1) >= 0.25 * w_at(peak)) --lo;
        while (hi < R && w_at(hi + 1) >= 0.25 * w_at(peak)) ++hi;
        double total = 0.0;
        double moment = 0.0;
        for (int o = lo; o <= hi; ++o) {
            total += w_at(o);
            moment += o * w_at(o);
        }
        if (total <= 0.0) continue;
        // Measured from where the line lies, not from its rounded pixel: a
        // line 0.4 px off the centre of its ink is moved like one 0.4 px off.
        const double d = centre + moment / total - here;
        if (std::abs(d) < 0.3) continue;
        if (h) {
            const double y = ylim - (here + d) * s;
            l.a.y = y;
            l.b.y = y;
        } else {
            const double x = (here + d) * s;
            l.a.x = x;
            l.b.x = x;
        }
        ++moved;
    }
    return moved;
}

int merge_collinear_lines_mm(RedrawResult& res, double f, const cv::Mat& ink) {
    const double s = result_scale(res);
    const double pos_tol = 9.0 * f * s;
    const double gap_max = std::min(BRIDGE_REAL_MM, 55.0 * f * s);
    // The longest bare stretch a gap bridged on its ink may hold: the plain
    // bridge's length in page pixels, without its real-size cap.
    const double bare_max_px = 55.0 * f;
    const double min_len = 20.0 * f * s;
    // Lines that run beside each other this far apart over this length are
    // a double line and stay two.
    const double side_gap = 3.0 * f * s;
    const double side_overlap = 20.0 * f * s;
    res.lines_meta.resize(res.lines_mm.size());
    const std::size_t before = res.lines_mm.size();

    std::vector<RedrawResult::Line> out_lines;
    std::vector<RedrawResult::LineMeta> out_metas;
    // (axis, style) groups in order of first appearance.
    std::vector<std::pair<std::pair<bool, std::string>, std::vector<std::size_t>>> groups;
    for (std::size_t k = 0; k < before; ++k) {
        const RedrawResult::Line& item = res.lines_mm[k];
        const bool h = exactly_h(item.line);
        if (!h && !exactly_v(item.line)) {
            out_lines.push_back(item);
            out_metas.push_back(res.lines_meta[k]);
            continue;
        }
        auto g = std::find_if(groups.begin(), groups.end(),
                              [&](const auto& e) { return e.first.first == h && e.first.second == item.style; });
        if (g == groups.end()) {
            groups.push_back({{h, item.style}, {}});
            g = std::prev(groups.end());
        }
        g->second.push_back(k);
    }

    // A piece stands on the stroke that makes most of its length: at the
    // length-weighted median of the positions of the lines it joins. A line
    // the sweep leaves alone keeps its own place instead of taking the mean
    // of other lines up to pos_tol beside it, and a wall face joined to the
    // short sill or column lines a few pixels off stays on the face rather
    // than between them.
    struct Piece {
        double lo, hi;
        RedrawResult::LineMeta meta;
        std::vector<std::pair<double, double>> members;  // position, length
        void take(double len, double pos) { members.emplace_back(pos, len); }
        double place(double fallback) {
            std::sort(members.begin(), members.end());
            double total = 0.0;
            for (const auto& m : members) total += m.second;
            if (!(total > 0.0)) return fallback;
            double below = 0.0;
            for (std::size_t i = 0; i < members.size(); ++i) {
                below += members[i].second;
                if (below > 0.5 * total + 1e-9) return members[i].first;
                // Exactly half on either side: midway between the two.
                if (below >= 0.5 * total - 1e-9 && i + 1 < members.size())
                    return (members[i].first + members[i + 1].first) / 2.0;
            }
            return members.back().first;
        }
    };
    for (auto& [key, members] : groups) {
        const bool h = key.first;
        const std::size_t group_start = out_lines.size();
        auto pos_of = [&](std::size_t k) { return h ? res.lines_mm[k].line.a.y : res.lines_mm[k].line.a.x; };
        auto lo_of = [&](std::size_t k) {
            const dxf::Segment& l = res.lines_mm[k].line;
            return h ? std::min(l.a.x, l.b.x) : std::min(l.a.y, l.b.y);
        };
        auto hi_of = [&](std::size_t k) {
            const dxf::Segment& l = res.lines_mm[k].line;
            return h ? std::max(l.a.x, l.b.x) : std::max(l.a.y, l.b.y);
        };
        std::stable_sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) { return pos_of(a) < pos_of(b); });
        std::size_t start = 0;
        while (start < members.size()) {
            std::size_t end = start + 1;
            // A cluster spans at most pos_tol: chained from line to line it
            // drifted across a wall's thickness in small steps and fused
            // the wall's two faces into one line between them. Nor does it
            // take a line running beside one of its own a few pixels away,
            // or closer with paper between the two: that is a double line (a
            // thin wall's faces, a box edge beside a grid line), not two
            // pieces.
            auto beside = [&](std::size_t k) {
                for (std::size_t m = start; m < end; ++m) {
                    const std::size_t o = members[m];
                    const double from = std::max(lo_of(k), lo_of(o)), to = std::min(hi_of(k), hi_of(o));
                    if (to - from <= side_overlap) continue;
                    const double apart = std::abs(pos_of(k) - pos_of(o));
                    if (apart > side_gap || paper_between(ink, h, pos_of(k), pos_of(o), from, to, s)) return true;
                }
                return false;
            };
            while (end < members.size() && pos_of(members[end]) - pos_of(members[end - 1]) <= pos_tol &&
                   pos_of(members[end]) - pos_of(members[start]) <= pos_tol && !beside(members[end])) {
                ++end;
            }
            std::vector<std::size_t> cluster(members.begin() + static_cast<std::ptrdiff_t>(start),
                                             members.begin() + static_cast<std::ptrdiff_t>(end));
            start = end;
            double wsum = 0.0;
            double psum = 0.0;
            double plain = 0.0;
            for (const std::size_t k : cluster) {
                const double len = hi_of(k) - lo_of(k);
                wsum += len;
                psum += len * pos_of(k);
                plain += pos_of(k);
            }
            // The gap's ink is looked for where the lines stand together.
            const double pos = wsum > 0.0 ? psum / wsum : plain / static_cast<double>(cluster.size());
            std::stable_sort(cluster.begin(), cluster.end(), [&](std::size_t a, std::size_t b) { return lo_of(a) < lo_of(b); });
            std::vector<Piece> pieces;
            for (const std::size_t k : cluster) {
                const double lo = lo_of(k);
                const double hi = hi_of(k);
                if (!pieces.empty()) {
                    Piece& p = pieces.back();
                    if (lo - p.hi <= gap_max || gap_has_ink(ink, h, pos, p.hi, lo, s, bare_max_px)) {
                        p.hi = std::max(p.hi, hi);
                        p.take(hi - lo, pos_of(k));
                        const RedrawResult::LineMeta& m = res.lines_meta[k];
                        if (!p.meta.axis && !p.meta.diag_px) {
                            p.meta = m;
                        } else if (p.meta.axis && m.axis && p.meta.axis->axis == m.axis->axis) {
                            p.meta.axis->lo = std::min(p.meta.axis->lo, m.axis->lo);
                            p.meta.axis->hi = std::max(p.meta.axis->hi, m.axis->hi);
                        }
                        continue;
                    }
                }
                pieces.push_back({lo, hi, res.lines_meta[k], {}});
                pieces.back().take(hi - lo, pos_of(k));
            }
            for (Piece& p : pieces) {
                if (p.hi - p.lo < min_len) continue;
                const double at = p.place(pos);
                const dxf::Segment seg = h ? dxf::Segment{{p.lo, at}, {p.hi, at}} : dxf::Segment{{at, p.lo}, {at, p.hi}};
                out_lines.push_back({seg, key.second});
                out_metas.push_back(p.meta);
            }
        }
        drop_repeated_pieces(out_lines, out_metas, group_start, h, f * s);
    }
    res.lines_mm = std::move(out_lines);
    res.lines_meta = std::move(out_metas);
    return static_cast<int>(before) - static_cast<int>(res.lines_mm.size());
}

int close_junctions_mm(RedrawResult& res, double f) {
    const double s = result_scale(res);
    const double tol = 28.0 * f * s;
    struct Listed {
        std::size_t index;
        double pos, lo, hi;
    };
    std::vector<Listed> hs;
    std::vector<Listed> vs;
    for (std::size_t k = 0; k < res.lines_mm.size(); ++k) {
        const dxf::Segment& l = res.lines_mm[k].line;
        if (exactly_h(l)) {
            hs.push_back({k, l.a.y, std::min(l.a.x, l.b.x), std::max(l.a.x, l.b.x)});
        } else if (exactly_v(l)) {
            vs.push_back({k, l.a.x, std::min(l.a.y, l.b.y), std::max(l.a.y, l.b.y)});
        }
    }
    std::vector<bool> changed(res.lines_mm.size(), false);
    // The crossing lines by position, each remembering its place in the
    // list, which settles ties.
    struct ByPos {
        double pos;
        std::size_t rank;
    };
    auto by_pos = [](const std::vector<Listed>& listed) {
        std::vector<ByPos> out;
        out.reserve(listed.size());
        for (std::size_t k = 0; k < listed.size(); ++k) out.push_back({listed[k].pos, k});
        std::sort(out.begin(), out.end(), [](const ByPos& a, const ByPos& b) { return a.pos < b.pos; });
        return out;
    };
    const std::vector<ByPos> hs_by_pos = by_pos(hs);
    const std::vector<ByPos> vs_by_pos = by_pos(vs);
    // Moves the ends (along-axis values) of one line onto the nearest
    // crossing line within tol; an end already on it does not count.
    auto close = [&](const Listed& line, const std::vector<Listed>& across, const std::vector<ByPos>& sorted,
                     double& e1, double& e2) {
        bool moved = false;
        double ends[2] = {e1, e2};
        for (double& e : ends) {
            const Listed* best = nullptr;
            std::size_t best_rank = 0;
            double best_d = 0.0;
            auto it = std::lower_bound(sorted.begin(), sorted.end(), e - tol,
                                       [](const ByPos& b, double v) { return b.pos < v; });
            for (; it != sorted.end() && it->pos <= e + tol; ++it) {
                const Listed& c = across[it->rank];
                if (line.pos < c.lo - tol || line.pos > c.hi + tol) continue;
                const double d = std::abs(c.pos - e);
                if (!best || d < best_d || (d == best_d && it->rank < best_rank)) {
                    best = &c;
                    best_rank = it->rank;
                    best_d = d;
                }
            }
            if (best && best_d <= tol && best->pos != e) {
                e = best->pos;
                moved = true;
            }
        }
        // Both ends pulled onto one crossing line would leave a point.
        if (!moved || std::abs(ends[0] - ends[1]) < 1e-9) return false;
        e1 = std::min(ends[0], ends[1]);
        e2 = std::max(ends[0], ends[1]);
        return true;
    };
    for (const Listed& hl : hs) {
        dxf::Segment& l = res.lines_mm[hl.index].line;
        double x1 = l.a.x;
        double x2 = l.b.x;
        if (close(hl, vs, vs_by_pos, x1, x2)) {
            l = {{x1, l.a.y}, {x2, l.a.y}};
            changed[hl.index] = true;
        }
    }
    for (const Listed& vl : vs) {
        dxf::Segment& l = res.lines_mm[vl.index].line;
        double y1 = l.a.y;
        double y2 = l.b.y;
        if (close(vl, hs, hs_by_pos, y1, y2)) {
            l = {{l.a.x, y1}, {l.a.x, y2}};
            changed[vl.index] = true;
        }
    }
    return static_cast<int>(std::count(changed.begin(), changed.end(), true));
}

int strip_frame_geometry(RedrawResult& res, double width_px, double height_px, double /*f*/) {
    const double s = result_scale(res);
    const double w_mm = width_px * s;
    const double h_mm = height_px * s;
    const double ylim = h_mm;
    auto zone = [&](dxf::Vec2 p) { return in_frame_zone(p, w_mm, ylim, h_mm); };
    // A shape is frame only when its middle lies in the zone too: a wall
    // drawn from the left band to the right one has both ends in the zone
    // but runs through the drawing.
    auto spans_zone = [&](dxf::Vec2 a, dxf::Vec2 b) {
        return zone(a) && zone(b) && zone({(a.x + b.x) / 2.0, (a.y + b.y) / 2.0});
    };
    std::vector<bool> keep(res.lines_mm.size(), true);
    for (std::size_t k = 0; k < res.lines_mm.size(); ++k) {
        const dxf::Segment& l = res.lines_mm[k].line;
        keep[k] = !spans_zone(l.a, l.b);
    }
    const int removed = keep_lines(res, keep);
    std::erase_if(res.circles_mm, [&](const dxf::Circle& c) { return zone(c.center); });
    std::erase_if(res.arcs_mm, [&](const RedrawResult::ArcItem& a) { return zone(a.arc.center); });
    std::erase_if(res.todo_regions,
                  [&](const RedrawResult::TodoRegion& t) { return spans_zone(t.bbox_mm.min(), t.bbox_mm.max()); });
    std::erase_if(res.texts_mm, [&](const RedrawResult::Text& t) { return zone(t.insert); });
    return removed;
}

cv::Rect drawing_area_px(int width_px, int height_px) {
    // The pixels whose drawing points in_frame_zone leaves outside the zone.
    const int x0 = static_cast<int>(std::ceil(FRAME_EDGE_FRAC * width_px));
    const int x1 = static_cast<int>(std::floor(width_px - FRAME_EDGE_FRAC * width_px));
    const int y0 = static_cast<int>(std::ceil(FRAME_EDGE_FRAC * height_px));
    const int y1 = static_cast<int>(std::floor((1.0 - std::max(FRAME_EDGE_FRAC, FRAME_TITLE_FRAC)) * height_px));
    return cv::Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1) & cv::Rect(0, 0, width_px, height_px);
}

std::vector<int> line_support(const RedrawResult& res, const cv::Mat& ink_struct, const cv::Mat& ink_full, double f) {
    const double s = result_scale(res);
    std::vector<int> weak;
    for (std::size_t k = 0; k < res.lines_mm.size(); ++k) {
        const RedrawResult::Line& item = res.lines_mm[k];
        const bool dashed = item.style == "dashed";
        const cv::Mat& ink = dashed ? ink_full : ink_struct;
        const double need = dashed ? LOW_SUPPORT_DASHED : LOW_SUPPORT_SOLID;
        if (ink.empty()) continue;
        const double ylim = ink.rows * s;
        const RedrawResult::LineMeta* meta = k < res.lines_meta.size() ? &res.lines_meta[k] : nullptr;
        double coverage = 0.0;
        if (meta && meta->diag_px) {
            const dxf::Segment& p = *meta->diag_px;
            const int n = std::max(8, static_cast<int>(p.length() / (12.0 * f)));
            coverage = sampled_coverage(ink, p.a, p.b, n);
        } else if (meta && meta->axis) {
            const RedrawResult::LineMeta::Axis& a = *meta->axis;
            const int pos = static_cast<int>(std::lround(a.pos_px));
            const int lo = static_cast<int>(std::lround(a.lo));
            const int hi = static_cast<int>(std::lround(a.hi));
            if (hi <= lo) continue;
            const bool h = a.axis == "h";
            const int along = h ? ink.cols : ink.rows;
            const int q0 = std::max(lo, 0);
            const int q1 = std::min(hi, along);
            int hits = 0;
            for (int q = q0; q < q1; ++q) {
                if (h ? any_ink(ink, pos - 3, pos + 3, q, q) : any_ink(ink, q, q, pos - 3, pos + 3)) ++hits;
            }
            coverage = q1 > q0 ? static_cast<double>(hits) / (q1 - q0) : 0.0;
        } else {
            const dxf::Segment& l = item.line;
            const int n = std::max(8, static_cast<int>(l.length() / s / (12.0 * f)));
            coverage = sampled_coverage(ink, {l.a.x / s, (ylim - l.a.y) / s}, {l.b.x / s, (ylim - l.b.y) / s}, n);
        }
        if (coverage < need) weak.push_back(static_cast<int>(k));
    }
    return weak;
}

int trim_low_support_lines(RedrawResult& res, const cv::Mat& ink, double f) {
    if (ink.empty()) return 0;
    const double s = result_scale(res);
    const int H = ink.rows;
    const int W = ink.cols;
    const double ylim = H * s;
    const int bridge = static_cast<int>(12.0 * f);
    int trimmed = 0;
    std::vector<bool> profile;
    for (const int index : res.check_lines) {
        if (index < 0 || static_cast<std::size_t>(index) >= res.lines_mm.size()) continue;
        RedrawResult::Line& item = res.lines_mm[static_cast<std::size_t>(index)];
        if (item.style != "solid") continue;
        dxf::Segment& l = item.line;
        const bool h = exactly_h(l);
        if (!h && !exactly_v(l)) continue;
        profile.clear();
        int first = 0;
        if (h) {
            const int r0 = static_cast<int>(std::lround((ylim - l.a.y) / s));
            const int c0 = std::max(0, static_cast<int>(std::min(l.a.x, l.b.x) / s));
            const int c1 = std::min(W, static_cast<int>(std::max(l.a.x, l.b.x) / s) + 1);
            if (r0 < 2 || r0 >= H - 2 || c1 - c0 < 20) continue;
            first = c0;
            for (int c = c0; c < c1; ++c) profile.push_back(any_ink(ink, r0 - 2, r0 + 2, c, c));
        } else {
            const int c0i = static_cast<int>(std::lround(l.a.x / s));
            const int rr0 = std::max(0, static_cast<int>((ylim - std::max(l.a.y, l.b.y)) / s));
            const int rr1 = std::min(H, static_cast<int>((ylim - std::min(l.a.y, l.b.y)) / s) + 1);
            if (c0i < 2 || c0i >= W - 2 || rr1 - rr0 < 20) continue;
            first = rr0;
            for (int r = rr0; r < rr1; ++r) profile.push_back(any_ink(ink, r, r, c0i - 2, c0i + 2));
        }
        // The longest run of inked positions, short gaps bridged; the first on ties.
        int best_lo = -1;
        int best_hi = -1;
        int run_lo = -1;
        int last = -1;
        const int n = static_cast<int>(profile.size());
        for (int i = 0; i <= n; ++i) {
            const bool hit = i < n && profile[static_cast<std::size_t>(i)];
            if (hit && run_lo >= 0 && i - last - 1 <= bridge) {
                last = i;
                continue;
            }
            if (run_lo >= 0 && (hit || i == n)) {
                if (best_lo < 0 || last - run_lo > best_hi - best_lo) {
                    best_lo = run_lo;
                    best_hi = last;
                }
                run_lo = -1;
            }
            if (hit) {
                run_lo = i;
                last = i;
            }
        }
        if (best_lo < 0) continue;
        if (best_lo <= 2 && best_hi >= n - 1 - 2) continue;
        if (best_hi - best_lo + 1 < 20) continue;
        if (h) {
            const double y = l.a.y;
            l = {{(first + best_lo) * s, y}, {(first + best_hi) * s, y}};
        } else {
            const double x = l.a.x;
            l = {{x, ylim - (first + best_hi) * s}, {x, ylim - (first + best_lo) * s}};
        }
        ++trimmed;
    }
    return trimmed;
}

} // namespace pelmio::raster_redraw
