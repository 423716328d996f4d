/*
 * Turns traced pixel paths into lines, arcs and polylines. fit_primitives runs the steps: path
 * ends that meet at a node or face each other over a gap are paired in one LinkMap, merge_paths
 * walks those pairs into longer paths, and classify_path tries a line, then a circle or arc, and
 * falls back to a polyline. Junction links have to be made before gap links, because the gap step
 * considers only ends that are still free. An end has at most one partner, and links are stored in
 * both directions; the merge relies on both. Arcs are then checked against the raw ink, and dashes
 * are chained last, over the finished lines.
 */
#include "modules/pdf/graph_primitives/graph_primitives.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include <opencv2/imgproc.hpp>

#include "dxf/math/circles.h"

namespace pelmio::graph_primitives {

namespace {

Point2 to_vec(const PointF& p) { return {p[0], p[1]}; }

double cos_deg(double deg) { return std::cos(deg * dxf::PI / 180.0); }

// Takes a copy because it sorts. An even count averages the middle two, so 1 and 3 give 2; an
// empty list gives 1.0.
double median_of(std::vector<double> v) {
    if (v.empty()) return 1.0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

/// Unit vector out of the path through its tip, taken over 6 px of its length.
std::optional<Point2> end_tangent(const TracedPath& path, bool at_end) {
    const std::size_t n = path.pts.size();
    if (n < 2) return std::nullopt;
    // Counts points from the chosen tip inwards, so the same walk serves both ends.
    const auto at = [&](std::size_t k) { return to_vec(path.pts[at_end ? n - 1 - k : k]); };
    const Point2 tip = at(0);
    Point2 ref = tip;
    double walked = 0.0;
    for (std::size_t k = 1; k < n; ++k) {
        // Measuring over some length instead of the last step smooths out pixel stairs. A path
        // shorter than that is measured to its far end.
        walked += (at(k) - at(k - 1)).magnitude();
        ref = at(k);
        if (walked >= JOIN_TANGENT_ARC_PX) break;
    }
    const Point2 d = tip - ref;
    const double len = d.magnitude();
    // The reference point can coincide with the tip when a short path returns to it; there is then
    // no direction to give.
    if (len <= 0.0) return std::nullopt;
    return d / len;
}

// The direction must have unit length, as the determinant grows with it.
double line_distance(const Point2& p, const Point2& a, const Point2& dir_unit) { return std::abs((p - a).det(dir_unit)); }

// Whether the path stays within LINE_FIT_TOL_PX of the chord between its ends, with the stretches
// near the tips left out when the path is long enough.
bool path_is_straight(const TracedPath& path) {
    const auto& pts = path.pts;
    if (pts.size() < 2) return false;
    const double total = path.length_px();
    if (total < JOIN_STRAIGHT_MIN_LEN_PX) return false;
    std::vector<Point2> core;
    // With 6 px cut from each end, a path of 24 px is judged on the stretch from 6 to 18, so a
    // bend right at a junction does not make a straight stroke count as curved. Shorter paths are
    // judged whole.
    if (total >= 4.0 * JOIN_TANGENT_ARC_PX) {
        double s = 0.0;
        for (std::size_t i = 0; i < pts.size(); ++i) {
            if (i > 0) s += (to_vec(pts[i]) - to_vec(pts[i - 1])).magnitude();
            if (s >= JOIN_TANGENT_ARC_PX && s <= total - JOIN_TANGENT_ARC_PX) core.push_back(to_vec(pts[i]));
        }
    }
    // Sparse points can leave too little after trimming; two points would always lie on their own
    // chord, so all points are used again.
    if (core.size() < 3) {
        core.clear();
        for (const PointF& p : pts) core.push_back(to_vec(p));
    }
    const Point2 chord = core.back() - core.front();
    const double len = chord.magnitude();
    if (len <= 1e-6) return false;
    const Point2 unit = chord / len;
    return std::all_of(core.begin(), core.end(),
                       [&](const Point2& p) { return line_distance(p, core.front(), unit) <= LINE_FIT_TOL_PX; });
}

Point2 tip_of(const TracedPath& path, bool at_end) { return to_vec(at_end ? path.pts.back() : path.pts.front()); }

// Stores the pair under both ends, because merge_paths follows it from either side. Both ends must
// still be free, or an older partner would keep pointing here.
void link(LinkMap& links, const PathEnd& a, const PathEnd& b) {
    links[a] = b;
    links[b] = a;
}

std::vector<PointF> oriented(const TracedPath& path, bool reversed) {
    std::vector<PointF> out = path.pts;
    if (reversed) std::reverse(out.begin(), out.end());
    return out;
}

/// Whether a pixel lies within 3.0 of ink by the 3×3 chamfer distance (an
/// orthogonal step 0.955, a diagonal one 1.3693) that a distance transform
/// of the whole page would give: exactly the offsets up to 2 on both axes
/// and 3 straight along one. Looked up where the arcs sample, instead of a
/// map over the whole page.
bool within_3px_of_ink(const cv::Mat& ink, int x, int y) {
    const auto ink_at = [&](int dx, int dy) {
        const int xx = x + dx, yy = y + dy;
        // Pixels beyond the image border count as empty, so callers may ask right at the edge.
        if (xx < 0 || yy < 0 || xx >= ink.cols || yy >= ink.rows) return false;
        return ink.at<std::uint8_t>(yy, xx) != 0;
    };
    // The step costs show why this square and the four points after it are enough: (2, 2) costs 2
    // × 1.3693 = 2.7386 and (3, 0) costs 3 × 0.955 = 2.865, both within 3.0, while (3, 1) costs
    // 1.3693 + 2 × 0.955 = 3.2793.
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            if (ink_at(dx, dy)) return true;
    return ink_at(3, 0) || ink_at(-3, 0) || ink_at(0, 3) || ink_at(0, -3);
}

} // namespace

// Pairs path ends that share a node label. Where exactly two paths meet they are joined unless
// they form a sharp corner of two straight strokes; at busier nodes the straightest continuations
// are paired first and the rest stay free.
void add_junction_links(const std::vector<TracedPath>& paths, LinkMap& links) {
    struct End {
        PathEnd key;
        Point2 tip, tangent;
    };
    std::map<int, std::vector<End>> by_node;
    for (int i = 0; i < static_cast<int>(paths.size()); ++i) {
        const TracedPath& p = paths[static_cast<std::size_t>(i)];
        if (p.closed) continue;
        for (const bool at_end : {false, true}) {
            const int label = at_end ? p.v : p.u;
            // Labels below 1 name no node; such ends are left for the gap step.
            if (label < 1) continue;
            if (const auto t = end_tangent(p, at_end)) by_node[label].push_back({{i, at_end}, tip_of(p, at_end), *t});
        }
    }
    // Straightness is worked out on demand and remembered, since both ends of a path can ask for
    // it.
    std::map<int, bool> straight;
    const auto is_straight = [&](int i) {
        const auto it = straight.find(i);
        if (it != straight.end()) return it->second;
        return straight[i] = path_is_straight(paths[static_cast<std::size_t>(i)]);
    };
    // The tangents point outwards, so a straight continuation has the dot product -1 and a
    // right-angled turn 0. A dot above this bound is therefore a turn of more than
    // JOIN_STRAIGHT_TURN_DEG.
    const double corner_dot = cos_deg(180.0 - JOIN_STRAIGHT_TURN_DEG);
    const double through_dot = cos_deg(180.0 - JOIN_ANGLE_TOL_DEG);
    for (const auto& [label, ends] : by_node) {
        if (ends.size() == 2 && ends[0].key.first != ends[1].key.first) {
            const double dot = ends[0].tangent.dot(ends[1].tangent);
            // Joining two straight strokes over a sharp corner would spoil both line fits, so they
            // stay separate. A curved stroke is joined through any turn.
            if (dot > corner_dot && is_straight(ends[0].key.first) && is_straight(ends[1].key.first)) continue;
            link(links, ends[0].key, ends[1].key);
            continue;
        }
        struct Candidate {
            double dot, lateral;
            PathEnd a, b;
        };
        std::vector<Candidate> candidates;
        for (std::size_t i = 0; i < ends.size(); ++i) {
            for (std::size_t j = i + 1; j < ends.size(); ++j) {
                // The two ends of one path are never linked to each other, so a loop that returns
                // to its own node stays open here.
                if (ends[i].key.first == ends[j].key.first) continue;
                const double dot = ends[i].tangent.dot(ends[j].tangent);
                const double lateral = std::abs((ends[j].tip - ends[i].tip).det(ends[i].tangent));
                // Both conditions are needed: parallel strokes that arrive side by side have
                // opposed tangents too, and only the sideways offset of their tips tells them
                // apart.
                if (dot <= through_dot && lateral <= 2.0 * JOIN_LATERAL_TOL_PX)
                    candidates.push_back({dot, lateral, ends[i].key, ends[j].key});
            }
        }
        // The most nearly straight pair comes first, then the smaller offset. Taking pairs in this
        // order, at a crossing of two strokes each one continues into its own other half.
        std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& x, const Candidate& y) {
            return x.dot != y.dot ? x.dot < y.dot : x.lateral < y.lateral;
        });
        for (const Candidate& c : candidates) {
            if (links.count(c.a) || links.count(c.b)) continue;
            link(links, c.a, c.b);
        }
    }
}

// The share of samples between two tips that find ink, from 0 to 1. It tells a faint stroke that
// the trace lost from a true break.
double gap_ink_fill(const Point2& pa, const Point2& pb, const cv::Mat& ink_raw) {
    const Point2 d = pb - pa;
    const double g = d.magnitude();
    // Tips that coincide have no gap to inspect and count as fully inked; this also avoids a
    // division by zero.
    if (g <= 1e-6) return 1.0;
    // At least two samples, since the step below divides by n - 1.
    const int n = std::max(static_cast<int>(g), 2);
    // Each stroke's own blur lies in the 3 pixels next to its tip.
    const double lo = g > 8.0 ? 3.0 / g : 0.0;
    const Point2 normal{-d.y / g, d.x / g};
    const auto ink_at = [&](const Point2& p) {
        const long x = std::lrint(p.x), y = std::lrint(p.y);
        return x >= 0 && y >= 0 && x < ink_raw.cols && y < ink_raw.rows &&
               ink_raw.at<std::uint8_t>(static_cast<int>(y), static_cast<int>(x)) != 0;
    };
    int hits = 0;
    for (int i = 0; i < n; ++i) {
        // Samples run evenly from lo to 1 - lo. For a gap of 12 px, lo is 0.25, so they cover 3 to
        // 9 px and skip the ink of the strokes themselves.
        const double t = lo + (1.0 - 2.0 * lo) * i / (n - 1);
        const Point2 p = pa + d * t;
        // One pixel to either side counts as well, so a stroke slightly off the straight
        // connection is still found.
        if (ink_at(p) || ink_at(p + normal) || ink_at(p - normal)) ++hits;
    }
    return static_cast<double>(hits) / n;
}

// Links free ends of different paths that lie close together, shortest gap first, and returns the
// number of links made. Ends that already have a partner in `links` are left out.
int add_gap_links(const std::vector<TracedPath>& paths, const cv::Mat& ink_raw, LinkMap& links) {
    struct End {
        PathEnd key;
        Point2 tip, tangent;
    };
    // Only the tip's own cell and its eight neighbours are searched, which finds every tip within
    // one cell size. BRIDGE_MAX_GAP_PX must therefore not exceed this value.
    constexpr double CELL = 48.0;
    std::vector<End> ends;
    std::map<std::pair<long, long>, std::vector<std::size_t>> grid;
    for (int i = 0; i < static_cast<int>(paths.size()); ++i) {
        const TracedPath& p = paths[static_cast<std::size_t>(i)];
        if (p.closed) continue;
        for (const bool at_end : {false, true}) {
            if (links.count({i, at_end})) continue;
            const auto t = end_tangent(p, at_end);
            if (!t) continue;
            const Point2 tip = tip_of(p, at_end);
            grid[{static_cast<long>(std::floor(tip.x / CELL)), static_cast<long>(std::floor(tip.y / CELL))}].push_back(
                ends.size());
            ends.push_back({{i, at_end}, tip, *t});
        }
    }
    struct Candidate {
        double gap;
        PathEnd a, b;
    };
    std::vector<Candidate> candidates;
    const double through_dot = cos_deg(180.0 - JOIN_ANGLE_TOL_DEG);
    for (const End& a : ends) {
        const long cx = static_cast<long>(std::floor(a.tip.x / CELL)), cy = static_cast<long>(std::floor(a.tip.y / CELL));
        for (long gy = cy - 1; gy <= cy + 1; ++gy) {
            for (long gx = cx - 1; gx <= cx + 1; ++gx) {
                const auto cell = grid.find({gx, gy});
                if (cell == grid.end()) continue;
                for (const std::size_t k : cell->second) {
                    const End& b = ends[k];
                    // Takes each pair once, from its smaller key, and rules out the two ends of
                    // one path.
                    if (!(a.key < b.key) || a.key.first == b.key.first) continue;
                    const double g = (b.tip - a.tip).magnitude();
                    if (g > BRIDGE_MAX_GAP_PX) continue;
                    // Up to BRIDGE_FREE_GAP_PX closeness alone is enough. A wider gap needs
                    // opposed tangents, little sideways offset and ink in between.
                    if (g > BRIDGE_FREE_GAP_PX) {
                        if (a.tangent.dot(b.tangent) > through_dot) continue;
                        if (std::abs((b.tip - a.tip).det(a.tangent)) > JOIN_LATERAL_TOL_PX) continue;
                        // Without raw ink there is no evidence for a wide gap, so only the short
                        // ones are bridged.
                        if (ink_raw.empty() || gap_ink_fill(a.tip, b.tip, ink_raw) < BRIDGE_MIN_INK_FILL) continue;
                    }
                    candidates.push_back({g, a.key, b.key});
                }
            }
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& x, const Candidate& y) { return x.gap < y.gap; });
    int made = 0;
    for (const Candidate& c : candidates) {
        // A shorter gap may have taken one of the ends already; skipping it keeps one partner per
        // end.
        if (links.count(c.a) || links.count(c.b)) continue;
        link(links, c.a, c.b);
        ++made;
    }
    return made;
}

// Joins linked paths end to end; each input path goes into exactly one output path. Closed paths
// come first and unchanged, so links must name open paths only, as both linking functions ensure.
std::vector<TracedPath> merge_paths(const std::vector<TracedPath>& paths, const LinkMap& links) {
    if (links.empty()) return paths;
    const int n = static_cast<int>(paths.size());
    std::vector<TracedPath> out;
    std::vector<bool> used(paths.size(), false);
    for (int i = 0; i < n; ++i) {
        if (paths[static_cast<std::size_t>(i)].closed) {
            out.push_back(paths[static_cast<std::size_t>(i)]);
            used[static_cast<std::size_t>(i)] = true;
        }
    }
    for (int i = 0; i < n; ++i) {
        if (used[static_cast<std::size_t>(i)]) continue;
        // Back to the chain's free end, or once around a ring.
        PathEnd start{i, false};
        // `start` names the end through which a path is entered. If the start of path 0 is linked
        // to the start of path 2, the step gives (2, true): path 2 is entered at its end and will
        // be read backwards. The step limit guarantees that the search stops.
        for (int steps = 0; steps < n; ++steps) {
            const auto it = links.find(start);
            if (it == links.end()) break;
            const PathEnd next{it->second.first, !it->second.second};
            start = next;
            if (start == PathEnd{i, false}) break;
        }
        if (links.count(start) && start != PathEnd{i, false}) {
            // The bound was reached without a free end: start at i itself.
            start = {i, false};
        }
        TracedPath merged;
        std::vector<double> widths;
        bool ring = false;
        PathEnd entry = start;
        while (true) {
            const TracedPath& p = paths[static_cast<std::size_t>(entry.first)];
            used[static_cast<std::size_t>(entry.first)] = true;
            widths.push_back(p.width_px);
            const std::vector<PointF> pts = oriented(p, entry.second);
            // Each path after the first gives up its first point, the tip that meets the path
            // before it. A linked path has at least two points, as its ends needed a tangent, so
            // skipping one is valid.
            merged.pts.insert(merged.pts.end(), pts.begin() + (merged.pts.empty() ? 0 : 1), pts.end());
            const auto it = links.find({entry.first, !entry.second});
            if (it == links.end()) break;
            // Reaching a used path ends the walk; it is a ring only if that path is the one the
            // walk began with.
            if (used[static_cast<std::size_t>(it->second.first)]) {
                ring = it->second.first == start.first;
                break;
            }
            entry = it->second;
        }
        merged.width_px = median_of(widths);
        merged.closed = ring;
        // A closed path repeats its first point at the end; classify_path counts on this when it
        // strips the last point.
        if (ring && merged.pts.size() >= 3) merged.pts.push_back(merged.pts.front());
        out.push_back(std::move(merged));
    }
    return out;
}

// Fits along the main axis of the point cloud, so distances are measured square to the line and
// steep lines fit as well as flat ones. The ends are the outermost projections of the points.
LineFit fit_line(std::span<const PointF> pts) {
    LineFit fit;
    if (pts.empty()) return fit;
    if (pts.size() <= 2) {
        fit.q0 = to_vec(pts.front());
        fit.q1 = to_vec(pts.back());
        return fit;
    }
    Point2 mean{0, 0};
    for (const PointF& p : pts) mean = mean + to_vec(p);
    mean = mean / static_cast<double>(pts.size());
    double sxx = 0, sxy = 0, syy = 0;
    for (const PointF& p : pts) {
        const Point2 d = to_vec(p) - mean;
        sxx += d.x * d.x;
        sxy += d.x * d.y;
        syy += d.y * d.y;
    }
    // Half the angle of the doubled terms gives the main axis. For (0,0), (0,2) and (0,4), sxx and
    // sxy are 0 and syy is 8, so atan2(0, -8) is 180 degrees and theta is 90: vertical.
    const double theta = 0.5 * std::atan2(2.0 * sxy, sxx - syy);
    const Point2 dir{std::cos(theta), std::sin(theta)};
    double lo = 0, hi = 0;
    bool first = true;
    for (const PointF& p : pts) {
        const Point2 d = to_vec(p) - mean;
        const double t = d.dot(dir);
        lo = first ? t : std::min(lo, t);
        hi = first ? t : std::max(hi, t);
        first = false;
        // The residual is the largest distance, not a mean, so a single outlying point can rule
        // out the line.
        fit.residual = std::max(fit.residual, std::abs(d.det(dir)));
    }
    fit.q0 = mean + dir * lo;
    fit.q1 = mean + dir * hi;
    return fit;
}

std::optional<CircleFitPx> fit_circle(std::span<const PointF> pts) {
    std::vector<Point2> points;
    points.reserve(pts.size());
    for (const PointF& p : pts) points.push_back(to_vec(p));
    const auto fit = dxf::fit_circle_kasa(points);
    if (!fit) return std::nullopt;
    return CircleFitPx{fit->cx, fit->cy, fit->r, fit->max_residual};
}

// Adds up the signed turns about the centre. The sum is not wrapped, so a path that overlaps
// itself spans more than 360 degrees; the second value is the share of steps that turn in the
// overall direction.
ArcSpan arc_span_deg(std::span<const PointF> pts, double cx, double cy) {
    std::vector<double> steps;
    for (std::size_t i = 1; i < pts.size(); ++i) {
        const double a0 = std::atan2(pts[i - 1][1] - cy, pts[i - 1][0] - cx) * 180.0 / dxf::PI;
        const double a1 = std::atan2(pts[i][1] - cy, pts[i][0] - cx) * 180.0 / dxf::PI;
        // Brings each step into [-180, 180) so that crossing the ±180 seam does not count as
        // almost a full turn: from 170 to -170 the raw difference is -340, which becomes 20.
        double d = std::fmod(a1 - a0 + 180.0, 360.0);
        if (d < 0) d += 360.0;
        d -= 180.0;
        // Steps without rotation have no direction and would distort the share of agreeing steps.
        if (std::abs(d) > 1e-9) steps.push_back(d);
    }
    if (steps.empty()) return {};
    double sum = 0.0;
    for (const double d : steps) sum += d;
    const bool positive = sum >= 0.0;
    const auto agreeing = std::count_if(steps.begin(), steps.end(), [&](double d) { return (d > 0) == positive; });
    return {std::abs(sum), static_cast<double>(agreeing) / static_cast<double>(steps.size())};
}

// Whether some stretch of the required length hugs its own chord. It exposes rounded rectangles
// and slots, which can pass a circle fit although they have straight sides.
bool has_flat_run(std::span<const PointF> pts, double r) {
    const double need = std::max(ARC_FLAT_MIN_PX, ARC_FLAT_RADIUS_FRAC * r);
    std::vector<double> s(pts.size(), 0.0);
    for (std::size_t i = 1; i < pts.size(); ++i) s[i] = s[i - 1] + (to_vec(pts[i]) - to_vec(pts[i - 1])).magnitude();
    std::size_t j = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        // `j` only moves forward, because the length along the path never decreases.
        j = std::max(j, i);
        while (j < pts.size() && s[j] - s[i] < need) ++j;
        // What remains from here is too short, and it would be shorter still from any later start.
        if (j >= pts.size()) return false;
        const Point2 a = to_vec(pts[i]);
        const Point2 chord = to_vec(pts[j]) - a;
        const double len = chord.magnitude();
        // A chord well below the length walked means the stretch bends, so it cannot be flat.
        if (len < 0.9 * need) continue;
        const Point2 unit = chord / len;
        bool flat = true;
        for (std::size_t k = i; k <= j && flat; ++k) flat = line_distance(to_vec(pts[k]), a, unit) <= ARC_FLAT_TOL_PX;
        if (flat) return true;
    }
    return false;
}

// Tries the simplest shape first. An open path close to a line becomes one before any circle is
// fitted, since a nearly straight stroke would also fit a huge circle. The path needs at least one
// point.
Classified classify_path(const TracedPath& path, double image_diag_px) {
    Classified out;
    const std::span<const PointF> all(path.pts);
    if (!path.closed) {
        const LineFit lf = fit_line(all);
        if (lf.residual <= LINE_FIT_TOL_PX) {
            out.kind = Classified::Kind::line;
            out.line = {lf.q0, lf.q1, path.width_px, "CONTINUOUS"};
            return out;
        }
    }
    // Leaves out the repeated closing point, which would otherwise weigh double in the circle fit.
    const std::span<const PointF> ring = path.closed && all.size() > 1 ? all.first(all.size() - 1) : all;
    // Filled before the circle is tried, so the polyline is ready both for the fallback below and
    // for an arc that fit_primitives rejects later.
    out.poly = {path.pts, path.width_px, path.closed};
    const auto fit = fit_circle(ring);
    if (fit) {
        const double length = path.length_px();
        // Closed shapes get a tolerance that grows with the radius but stops at 3.5 px: for r =
        // 30, 15 percent would be 4.5, so 3.5 applies.
        const double tol = path.closed ? std::min(3.5, std::max(ARC_FIT_TOL_PX, 0.15 * fit->r)) : ARC_FIT_TOL_PX;
        const bool acceptable =
            fit->residual <= tol && fit->r >= ARC_MIN_RADIUS_PX && fit->r <= 0.8 * image_diag_px;
        const std::size_t n = path.pts.size();
        ArcPrim arc{fit->cx, fit->cy, fit->r, to_vec(path.pts.front()), to_vec(path.pts.back()), to_vec(path.pts[n / 2]),
                    path.width_px, false};
        if (acceptable && path.closed) {
            const double circumference = dxf::TAU * fit->r;
            // The outline must be about as long as the circle: for r = 10 the circumference is
            // 62.8, so lengths from about 47.1 to 78.5 pass. This rejects outlines that wander or
            // run round twice.
            if (std::abs(length - circumference) / circumference <= 0.25 && !has_flat_run(ring, fit->r)) {
                arc.full = true;
                arc.p_end = arc.p_start;
                out.kind = Classified::Kind::arc;
                out.arc = arc;
                return out;
            }
        } else if (acceptable) {
            const ArcSpan span = arc_span_deg(all, fit->cx, fit->cy);
            // The limit of 370 leaves room for a small overlap where an open circle meets itself.
            // A radius of at most three path lengths asks for a turn of about 19 degrees, so
            // slightly bent strokes stay polylines.
            if (span.span_deg >= ARC_MIN_SPAN_DEG && span.span_deg <= 370.0 && span.monotony >= 0.9 &&
                fit->r <= 3.0 * length && !has_flat_run(all, fit->r)) {
                out.kind = Classified::Kind::arc;
                out.arc = arc;
                return out;
            }
        }
    }
    out.kind = Classified::Kind::poly;
    return out;
}

// Runs the whole conversion. Without paths the result comes back at once, with none of the counts
// below set.
GraphPrims fit_primitives(const std::vector<TracedPath>& paths, const FitOptions& options) {
    GraphPrims result;
    if (paths.empty()) return result;
    nlohmann::json& stats = result.stats;
    LinkMap links;
    if (options.join_junctions) add_junction_links(paths, links);
    // The raw ink as 8-bit 0/1 whatever its depth; a colour image is no ink.
    cv::Mat ink;
    // Ink that is already 8-bit is used without copying. Other single-channel images are compared
    // with 0, which marks ink as 255; the lookups test only for non-zero. With several channels
    // `ink` stays empty, so wide gaps are not bridged and arcs go unchecked.
    if (!options.ink_raw.empty()) {
        if (options.ink_raw.type() == CV_8UC1) {
            ink = options.ink_raw;
        } else if (options.ink_raw.channels() == 1) {
            cv::compare(options.ink_raw, 0, ink, cv::CMP_GT);
        } else {
            std::fprintf(stderr, "[graph_primitives] raw ink with %d channels ignored\n", options.ink_raw.channels());
        }
    }
    if (options.bridge_gaps) stats["gap_bridged"] = add_gap_links(paths, ink, links);
    const std::vector<TracedPath> merged = merge_paths(paths, links);
    // Measures how far merging reduced the number of paths. Bridged gaps count here too, while a
    // link that merely closes a ring does not.
    stats["junction_joined"] = static_cast<long>(paths.size()) - static_cast<long>(merged.size());

    int demoted = 0;
    for (const TracedPath& path : merged) {
        if (path.pts.size() < 2) continue;
        Classified c = classify_path(path, options.image_diag_px);
        // A circle can fit the traced points and still run where nothing is drawn, so the fitted
        // arc is sampled and compared with the ink.
        if (c.kind == Classified::Kind::arc && !ink.empty()) {
            int near = 0;
            const std::vector<PointF> samples = c.arc.sample_pts(32);
            for (const PointF& s : samples) {
                // Samples outside the page are moved to the nearest border pixel and tested there.
                const int x = std::clamp(static_cast<int>(std::lrint(s[0])), 0, ink.cols - 1);
                const int y = std::clamp(static_cast<int>(std::lrint(s[1])), 0, ink.rows - 1);
                if (within_3px_of_ink(ink, x, y)) ++near;
            }
            // For 32 samples the bound is 22.4, so 23 hits keep the arc and 22 turn it into a
            // polyline.
            if (near < 0.7 * static_cast<double>(samples.size())) {
                c.kind = Classified::Kind::poly;
                ++demoted;
            }
        }
        switch (c.kind) {
        case Classified::Kind::line:
            // A path whose points all coincide gives no line.
            if ((c.line.p1 - c.line.p0).magnitude() > 0.0) result.lines.push_back(std::move(c.line));
            break;
        case Classified::Kind::arc: result.arcs.push_back(c.arc); break;
        case Classified::Kind::poly: result.polys.push_back(std::move(c.poly)); break;
        }
    }
    stats["arc_demoted"] = demoted;
    if (options.chain_dashes) {
        // Has to wait until every path is classified, as a dashed line shows only in the full set
        // of lines. The counts below are taken after it, so a chain counts as one line.
        auto [lines, chains] = chain_dashes(result.lines);
        result.lines = std::move(lines);
        stats["dash_chains"] = chains;
    }
    stats["n_lines"] = result.lines.size();
    stats["n_arcs"] = result.arcs.size();
    stats["n_polys"] = result.polys.size();
    return result;
}

} // namespace pelmio::graph_primitives
