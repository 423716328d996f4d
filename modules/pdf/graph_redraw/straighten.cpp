/*
 * Turns polylines into straight lines where they are straight enough, and keeps the rest, or the
 * bends cut out of them, as polylines. polys_to_lines prepares a polyline by trimming the ends of
 * an open one or rotating a closed one to its sharpest vertex; rdp_pieces then cuts it and
 * straighten_pieces reworks the cuts. A long open one that fits a single line skips the cutting.
 * Inside straighten_pieces tiny pieces are absorbed first, then joints are classified, curves
 * marked and corners squared, in that order, since each stage works on the pieces and marks left
 * by the one before.
 */
#include "modules/pdf/graph_redraw/straighten.h"

#include <algorithm>
#include <cmath>

#include "dxf/math/angles.h"
#include "modules/pdf/graph_primitives/graph_primitives.h"

namespace pelmio::graph_redraw {

namespace {

Point2 at(std::span<const PointF> pts, int i) { return {pts[static_cast<std::size_t>(i)][0], pts[static_cast<std::size_t>(i)][1]}; }

// Measures to the infinite line through a and b. When a and b coincide it falls back to the
// distance from a, which the first cut of a closed ring relies on, because that interval starts
// and ends on the same point.
double distance_to_line(const Point2& p, const Point2& a, const Point2& b) {
    const Point2 d = b - a;
    const double len = d.magnitude();
    return len < 1e-6 ? (p - a).magnitude() : std::abs((p - a).det(d)) / len;
}

// Both limits are included, so a corner may be up to 35 degrees off a right angle.
bool in_corner_range(double turn) { return turn >= CORNER_MIN_DEG && turn <= CORNER_MAX_DEG; }

/// Two points on a piece's line, from its first-cut vertices, so that a
/// rounded corner at its end does not tilt it.
std::pair<Point2, Point2> direction_of(const Piece& piece, std::span<const PointF> pts, double tiny) {
    const int count = piece.cut_last - piece.cut_first + 1;
    if (count >= 3) {
        double total = 0.0, longest = 0.0;
        int longest_at = piece.cut_first;
        for (int i = piece.cut_first; i < piece.cut_last; ++i) {
            const double len = (at(pts, i + 1) - at(pts, i)).magnitude();
            total += len;
            if (len > longest) longest = len, longest_at = i;
        }
        // One segment holding half the length or more sets the direction alone: with lengths 3, 20
        // and 4 the total is 27, and 20 exceeds 13.5.
        if (longest >= 0.5 * total) return {at(pts, longest_at), at(pts, longest_at + 1)};
        if (total >= 3.0 * tiny) {
            std::vector<PointF> core;
            double s = 0.0;
            for (int i = piece.cut_first; i <= piece.cut_last; ++i) {
                if (i > piece.cut_first) s += (at(pts, i) - at(pts, i - 1)).magnitude();
                // Leaves out vertices within `tiny` of either end, measured along the path: with
                // tiny 6 and total 30, those from 6 to 24 are fitted.
                if (s >= tiny && s <= total - tiny) core.push_back(pts[static_cast<std::size_t>(i)]);
            }
            if (core.size() >= 2) {
                const graph_primitives::LineFit fit = graph_primitives::fit_line(core);
                if ((fit.q1 - fit.q0).magnitude() > 1e-6) {
                    // The axis's sign is arbitrary: orient it along the piece.
                    if ((fit.q1 - fit.q0).dot(at(pts, piece.cut_last) - at(pts, piece.cut_first)) < 0.0)
                        return {fit.q1, fit.q0};
                    return {fit.q0, fit.q1};
                }
            }
        }
    }
    // The fallback uses the current ends, so unlike the cases above it follows ends moved by
    // absorbing or squaring.
    return {piece.start, piece.end};
}

// Zero signs count for neither side, and fewer than two non-zero signs pass. Otherwise the
// majority needs the 0.8 share: 4 of 5 passes, 3 of 4 does not (3 < 3.2).
bool consistent(const std::vector<int>& signs) {
    int plus = 0, minus = 0;
    for (const int s : signs) {
        plus += s > 0;
        minus += s < 0;
    }
    if (plus + minus < 2) return true;
    return std::max(plus, minus) >= POLY_CURVE_SIGN_FRAC * (plus + minus);
}

} // namespace

double turn_deg(const Point2& u, const Point2& v) {
    const double lu = u.magnitude(), lv = v.magnitude();
    if (lu < 1e-9 || lv < 1e-9) return 0.0;
    // Rounding can push the cosine slightly past 1 for parallel directions, where acos would give
    // NaN; the clamp prevents that.
    return std::acos(std::clamp(u.dot(v) / (lu * lv), -1.0, 1.0)) * 180.0 / dxf::PI;
}

std::optional<Point2> intersect(const Point2& a0, const Point2& a1, const Point2& b0, const Point2& b1) {
    const Point2 da = a1 - a0, db = b1 - b0;
    const double cross = da.det(db);
    if (std::abs(cross) < 1e-9) return std::nullopt;
    // t is the position along a0–a1 in units of its length and may lie outside 0 to 1. For
    // (0,0)–(10,0) and (12,-5)–(12,5) it is 120 / 100 = 1.2, giving (12,0).
    const double t = (b0 - a0).det(db) / cross;
    return a0 + da * t;
}

// Follows the current ends, so it serves for length tests; direction_of gives the steadier
// direction for angles.
Point2 seg_dir(const Piece& piece) { return piece.end - piece.start; }

// Expects the ring without its closing point repeated, as the neighbours are found by wrapping the
// index.
int sharpest_vertex(std::span<const PointF> ring) {
    const int n = static_cast<int>(ring.size());
    int best = 0;
    double best_turn = -1.0;
    for (int i = 0; i < n; ++i) {
        const double t = turn_deg(at(ring, i) - at(ring, (i + n - 1) % n), at(ring, (i + 1) % n) - at(ring, i));
        if (t > best_turn) best_turn = t, best = i;
    }
    return best;
}

std::vector<PointF> trim_end_hooks(std::vector<PointF> pts) {
    const auto trim_last = [&] {
        // Removes at most two points per end and leaves at least two in all. A long last segment,
        // a repeated point or a mild turn stops it.
        for (int k = 0; k < 2 && pts.size() >= 3; ++k) {
            const int n = static_cast<int>(pts.size());
            const Point2 a = at(pts, n - 3), b = at(pts, n - 2), c = at(pts, n - 1);
            const double ab = (b - a).magnitude(), bc = (c - b).magnitude();
            if (bc > HOOK_MAX_LEN_PX || ab < 1e-6 || bc < 1e-6 || turn_deg(b - a, c - b) < HOOK_MIN_TURN_DEG) break;
            pts.pop_back();
        }
    };
    trim_last();
    // Reversing lets the same lambda trim the start; the second reversal restores the order.
    std::reverse(pts.begin(), pts.end());
    trim_last();
    std::reverse(pts.begin(), pts.end());
    return pts;
}

std::vector<std::pair<int, int>> rdp_pieces(std::span<const PointF> pts, double tol) {
    std::vector<std::pair<int, int>> out;
    if (pts.size() < 2) return out;
    // A stack of vertex intervals replaces recursion. Neighbouring intervals share their cut
    // vertex, so the result covers the path without gaps.
    std::vector<std::pair<int, int>> todo{{0, static_cast<int>(pts.size()) - 1}};
    while (!todo.empty()) {
        const auto [i, j] = todo.back();
        todo.pop_back();
        if (j - i <= 1) {
            out.emplace_back(i, j);
            continue;
        }
        int far = i;
        double far_d = -1.0;
        for (int k = i + 1; k < j; ++k) {
            const double d = distance_to_line(at(pts, k), at(pts, i), at(pts, j));
            if (d > far_d) far_d = d, far = k;
        }
        // For (0,0), (10,1), (20,0), (20,20) with tol 2, vertex 2 lies 14.1 from the first chord
        // and splits it; vertex 1 is then 1 from its chord, giving {0,2} and {2,3}.
        if (far_d <= tol) {
            out.emplace_back(i, j);
        } else {
            todo.emplace_back(far, j);
            todo.emplace_back(i, far);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<Straightened> straighten_pieces(std::span<const PointF> pts, const std::vector<std::pair<int, int>>& cuts,
                                              double width, bool closed) {
    const double reach = std::max(CORNER_SQUARE_MAX_PX, POLY_TINY_WIDTH_FACTOR * width);
    const double tiny = std::max(POLY_MIN_PIECE_PX, POLY_TINY_WIDTH_FACTOR * width);
    std::vector<Piece> pieces;
    for (const auto& [i, j] : cuts) pieces.push_back({at(pts, i), at(pts, j), i, j, i, j});
    Straightened result;
    const auto dir = [&](const Piece& p) {
        const auto [a, b] = direction_of(p, pts, tiny);
        return b - a;
    };

    bool changed = true;
    // Each pass removes one piece and searches again, since the indices shift and the neighbours'
    // ends move. It stops at a single piece.
    while (pieces.size() > 1 && changed) {
        changed = false;
        const int m = static_cast<int>(pieces.size());
        int t = -1;
        for (int k = 0; k < m && t < 0; ++k)
            if (seg_dir(pieces[static_cast<std::size_t>(k)]).magnitude() <= tiny) t = k;
        if (t < 0) break;
        Piece& small = pieces[static_cast<std::size_t>(t)];
        if (!closed && (t == 0 || t == m - 1)) {
            Piece& nb = pieces[static_cast<std::size_t>(t == 0 ? 1 : m - 2)];
            // A tail at an open end has one neighbour. If it runs on within 45 degrees the
            // neighbour is extended to its outer end; otherwise the tail is dropped.
            if (turn_deg(dir(small), dir(nb)) < POLY_TAIL_KEEP_TURN_DEG) {
                if (t == 0) nb.start = small.start, nb.first = small.first;
                else nb.end = small.end, nb.last = small.last;
            }
        } else {
            const int ia = (t + m - 1) % m, ib = (t + 1) % m;
            // In a ring of two pieces both neighbours are the same piece, so there is nothing to
            // join.
            if (ia == ib) break;
            Piece& a = pieces[static_cast<std::size_t>(ia)];
            Piece& b = pieces[static_cast<std::size_t>(ib)];
            const Point2 mid = (small.start + small.end) / 2.0;
            std::optional<Point2> x;
            if (in_corner_range(turn_deg(dir(a), dir(b)))) {
                const auto [a0, a1] = direction_of(a, pts, tiny);
                const auto [b0, b1] = direction_of(b, pts, tiny);
                x = intersect(a0, a1, b0, b1);
                // An intersection too far from the tiny piece is rejected, and the neighbours meet
                // at its midpoint instead. At width 4 the limit is max(6, 10) = 10 px.
                if (x && (*x - mid).magnitude() > std::max(reach, POLY_ABSORB_CORNER_FACTOR * width)) x.reset();
            }
            if (x) ++result.corners_squared;
            a.end = b.start = x.value_or(mid);
            // Across the seam of a closed ring this can leave first greater than last. The ranges
            // are read just for curves, and a ring with any curve returns before that.
            a.last = b.first = small.last;
        }
        // The references taken above become invalid here, so the neighbours must be updated before
        // the erase.
        pieces.erase(pieces.begin() + t);
        changed = true;
    }

    const int m = static_cast<int>(pieces.size());
    // Joint j lies between piece j and the next one; a closed ring has one more, from the last
    // piece back to the first.
    const int joints = closed ? m : m - 1;
    struct Joint {
        double turn = 0.0;
        bool gentle = false, smooth = false;
        int sign = 0;
    };
    std::vector<Joint> js;
    const auto length = [&](int k) { return seg_dir(pieces[static_cast<std::size_t>(k % m)]).magnitude(); };
    for (int j = 0; j < joints; ++j) {
        const Point2 da = dir(pieces[static_cast<std::size_t>(j)]);
        const Point2 db = dir(pieces[static_cast<std::size_t>((j + 1) % m)]);
        Joint jt;
        jt.turn = turn_deg(da, db);
        jt.gentle = jt.turn < POLY_SHARP_TURN_DEG;
        const double cross = da.det(db);
        jt.sign = cross > 0 ? 1 : (cross < 0 ? -1 : 0);
        // A turn of 50 degrees is smooth between pieces of 20 and 22 px, but not between 20 and 40
        // px.
        jt.smooth = jt.gentle || (jt.turn <= POLY_SMOOTH_MAX_TURN_DEG && length(j) <= POLY_CURVE_MAX_PIECE_PX &&
                                  length(j + 1) <= POLY_CURVE_MAX_PIECE_PX);
        js.push_back(jt);
    }
    if (closed && m >= 3) {
        std::vector<int> signs;
        bool all_smooth = true;
        for (const Joint& jt : js) all_smooth = all_smooth && jt.smooth, signs.push_back(jt.sign);
        if (all_smooth && consistent(signs)) return std::nullopt;
    }

    std::vector<bool> curve(static_cast<std::size_t>(m), false);
    if (joints > 0) {
        int begin = 0;
        if (closed) {
            int first_sharp = -1;
            for (int j = 0; j < joints && first_sharp < 0; ++j)
                if (!js[static_cast<std::size_t>(j)].smooth) first_sharp = j;
            // Starts just after a sharp joint so that a smooth run crossing the seam is not split.
            // With joint 2 of 5 sharp, the order is 3, 4, 0, 1, 2.
            begin = (first_sharp < 0 ? 0 : first_sharp) + 1;
        }
        std::vector<int> run;
        const auto close_run = [&] {
            const int count = static_cast<int>(run.size());
            if (count == 0) return;
            std::vector<int> signs;
            double total = 0.0;
            bool short_pieces = true, tiny_pair = true;
            for (const int j : run) {
                signs.push_back(js[static_cast<std::size_t>(j)].sign);
                total += js[static_cast<std::size_t>(j)].turn;
                short_pieces = short_pieces && length(j) <= POLY_CURVE_MAX_PIECE_PX && length(j + 1) <= POLY_CURVE_MAX_PIECE_PX;
                tiny_pair = tiny_pair && length(j) <= POLY_CURVE_SHORT_PAIR_PX && length(j + 1) <= POLY_CURVE_SHORT_PAIR_PX;
            }
            // The fewer the joints, the stricter the test: three suffice, two need pieces up to 25
            // px, and one needs a turn of at least 32 degrees between pieces up to 15 px.
            const bool big_enough = count >= 3 || (count == 2 && short_pieces) ||
                                    (count == 1 && !js[static_cast<std::size_t>(run[0])].gentle && tiny_pair);
            // Three joints of 10 degrees in one sense total 30 and make a curve; two make 20 and
            // stay straight.
            if (big_enough && consistent(signs) && total >= POLY_CURVE_MIN_TURN_DEG) {
                for (const int j : run) {
                    curve[static_cast<std::size_t>(j)] = true;
                    curve[static_cast<std::size_t>((j + 1) % m)] = true;
                }
            }
            run.clear();
        };
        for (int step = 0; step < joints; ++step) {
            const int j = (begin + step) % joints;
            if (js[static_cast<std::size_t>(j)].smooth) run.push_back(j);
            else close_run();
        }
        // An open polyline may end within a run, with no sharp joint left to close it.
        close_run();
    }
    if (closed && std::find(curve.begin(), curve.end(), true) != curve.end()) return std::nullopt;

    for (int j = 0; j < joints; ++j) {
        const int k = (j + 1) % m;
        if (curve[static_cast<std::size_t>(j)] || curve[static_cast<std::size_t>(k)]) continue;
        if (!in_corner_range(js[static_cast<std::size_t>(j)].turn)) continue;
        Piece& a = pieces[static_cast<std::size_t>(j)];
        Piece& b = pieces[static_cast<std::size_t>(k)];
        const auto [a0, a1] = direction_of(a, pts, tiny);
        const auto [b0, b1] = direction_of(b, pts, tiny);
        const auto x = intersect(a0, a1, b0, b1);
        // The intersection must be near both ends, or squaring would visibly stretch or shorten a
        // piece.
        if (!x || (*x - a.end).magnitude() > reach || (*x - b.start).magnitude() > reach) continue;
        // Pieces that already meet there, such as after an absorbed corner, are not counted again.
        if ((*x - a.end).magnitude() <= 1e-6 && (*x - b.start).magnitude() <= 1e-6) continue;
        a.end = b.start = *x;
        ++result.corners_squared;
    }

    for (int k = 0; k < m;) {
        const Piece& p = pieces[static_cast<std::size_t>(k)];
        if (curve[static_cast<std::size_t>(k)]) {
            int e = k;
            while (e + 1 < m && curve[static_cast<std::size_t>(e + 1)]) ++e;
            const int lo = p.first, hi = pieces[static_cast<std::size_t>(e)].last;
            // Copies the source vertices, not the moved ends. Adjacent marked pieces form one
            // curve even when a sharp joint parted their runs.
            if (hi > lo) result.curves.emplace_back(pts.begin() + lo, pts.begin() + hi + 1);
            k = e + 1;
            continue;
        }
        if (seg_dir(p).magnitude() >= 1e-6) result.lines.emplace_back(p.start, p.end);
        ++k;
    }
    return result;
}

PolysToLines polys_to_lines(const std::vector<PolyPrim>& polys, nlohmann::json* stats) {
    PolysToLines out;
    int corners = 0, curves_kept = 0;
    for (const PolyPrim& poly : polys) {
        if (poly.pts.size() < 3) {
            out.kept.push_back(poly);
            continue;
        }
        // With the width factor at 0 the tolerance is 2 px whatever the width.
        const double tol = std::max(POLY_LINE_TOL_PX, POLY_WIDTH_TOL_FACTOR * poly.width_px);
        std::optional<Straightened> st;
        if (poly.closed) {
            if (!POLY_CONVERT_CLOSED) {
                out.kept.push_back(poly);
                continue;
            }
            std::vector<PointF> ring = poly.pts;
            // A repeated closing point would add a zero-length side and hide the turn at the seam
            // from sharpest_vertex.
            if ((at(ring, 0) - at(ring, static_cast<int>(ring.size()) - 1)).magnitude() <= 0.001) ring.pop_back();
            if (ring.size() < 3) {
                out.kept.push_back(poly);
                continue;
            }
            // The first and last points are fixed cut points, so starting in the middle of a side
            // would split it. Repeating the front point afterwards brings the closing side into
            // the path.
            std::rotate(ring.begin(), ring.begin() + sharpest_vertex(ring), ring.end());
            ring.push_back(ring.front());
            st = straighten_pieces(ring, rdp_pieces(ring, tol), poly.width_px, true);
            if (!st) {
                out.kept.push_back(poly);
                continue;
            }
        } else {
            const std::vector<PointF> pts = trim_end_hooks(poly.pts);
            double total = 0.0;
            for (int i = 1; i < static_cast<int>(pts.size()); ++i) total += (at(pts, i) - at(pts, i - 1)).magnitude();
            if (total >= POLY_DOMINANT_MIN_LEN_PX) {
                const graph_primitives::LineFit fit = graph_primitives::fit_line(pts);
                // The allowed residual grows with width between 2 and 3 px: width 1 gives 2, width
                // 3 gives 2.5, width 6 gives 3.
                const double limit = std::min(POLY_DOMINANT_MAX_RESID_PX,
                                              std::max(POLY_LINE_TOL_PX, POLY_DOMINANT_WIDTH_FACTOR * poly.width_px +
                                                                             POLY_DOMINANT_BASE_PX));
                if (fit.residual <= limit) {
                    out.lines.push_back({fit.q0, fit.q1, poly.width_px, "CONTINUOUS"});
                    ++out.converted;
                    continue;
                }
            }
            st = straighten_pieces(pts, rdp_pieces(pts, tol), poly.width_px, false);
            // With no line and at most one curve nothing is gained, so the source polyline is
            // kept, untrimmed ends included.
            if (!st || (st->lines.empty() && st->curves.size() <= 1)) {
                out.kept.push_back(poly);
                continue;
            }
        }
        for (const auto& [a, b] : st->lines) out.lines.push_back({a, b, poly.width_px, "CONTINUOUS"});
        for (std::vector<PointF>& c : st->curves) {
            if (c.size() < 2) continue;
            out.kept.push_back({std::move(c), poly.width_px, false});
            ++curves_kept;
        }
        // Counts source polylines, not the lines made from them.
        ++out.converted;
        corners += st->corners_squared;
    }
    if (stats) {
        // value() throws on a null JSON value, so it becomes an object first. Existing counts are
        // added to, which lets several calls share one stats object.
        if (stats->is_null()) *stats = nlohmann::json::object();
        (*stats)["corners_squared"] = stats->value("corners_squared", 0) + corners;
        (*stats)["curves_kept"] = stats->value("curves_kept", 0) + curves_kept;
    }
    return out;
}

} // namespace pelmio::graph_redraw
