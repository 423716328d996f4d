/*
 * Cleans up where double-line walls meet: free ends are extended to their neighbours, short
 * overshoots are cut off, and line parts inside another wall are removed. envelope() works key by
 * key in window-centred coordinates: it merges collinear lines, pairs parallel ones into strips
 * (walls), then extends, trims and cuts. Strips and thicknesses refer to lines by index, so they
 * are computed again when the line list has changed and they are still needed. The remaining
 * functions turn entities into segments, test segments against the window, and join the resulting
 * pieces into point runs.
 */
#include "modules/edit/envelope/envelope.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <numeric>
#include <optional>
#include <string>

#include "core/base/log.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/math/angles.h"
#include "dxf/math/intersect.h"
#include "dxf/math/ocs.h"
#include "dxf/model/entity.h"
#include "dxf/model/type_ids.h"

namespace pelmio::envelope {

namespace {

Point sub(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point add(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point scale(Point a, double k) { return {a.x * k, a.y * k}; }
double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
double cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }
double norm(Point a) { return std::hypot(a.x, a.y); }

// Distance of p along l from l.a, in drawing units because l.u is a unit vector; negative before
// the start and above l.length past the end.
double param(const WallLine& l, Point p) { return dot(sub(p, l.a), l.u); }
Point at(const WallLine& l, double t) { return add(l.a, scale(l.u, t)); }
// Signed distance of p from the infinite line, positive on the left of its direction. For a line
// from (0, 0) towards (1, 0), the point (30, 5) has param 30 and offset 5.
double offset(const WallLine& l, Point p) { return cross(l.u, sub(p, l.a)); }

// The cross product of two unit directions is the sine of their angle, so lines running in
// opposite directions count as parallel too.
bool is_parallel(const WallLine& a, const WallLine& b) { return std::abs(cross(a.u, b.u)) < PARALLEL_SIN; }

/// The window around its centre: half its width and height, and the tolerance.
struct CentredWindow {
    double hx, hy, tol;
    bool inside(Point p) const { return std::abs(p.x) <= hx + tol && std::abs(p.y) <= hy + tol; }
};

// Clips the segment against the four sides of the widened window, keeping the part t0 to t1 that
// is inside so far. With hx 10, hy 5, tol 0 and a segment from (-20, 0) to (0, 0), the left side
// raises t0 to 0.5, the right side leaves t1 at 1, and the answer is true. Both points must be
// relative to the window's centre.
bool touches_box(Point a, Point b, const CentredWindow& box) {
    const double ex = box.hx + box.tol, ey = box.hy + box.tol;
    double t0 = 0.0, t1 = 1.0;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x + ex, ex - a.x, a.y + ey, ey - a.y};
    for (int i = 0; i < 4; ++i) {
        // The segment runs parallel to this side, so there is no crossing to divide out: it is
        // either wholly beyond the side or not limited by it.
        if (p[i] == 0.0) {
            if (q[i] < 0.0) return false;
            continue;
        }
        const double r = q[i] / p[i];
        if (p[i] < 0.0)
            t0 = std::max(t0, r);
        else
            t1 = std::min(t1, r);
        // The comparison is strict, so a segment that touches the border in a single point still
        // counts.
        if (t0 > t1) return false;
    }
    return true;
}

// Joins parallel lines that lie within tol of one another's axis and overlap or touch into one
// line. Without this a wall face drawn in several parts would have inner ends that look free, and
// its strips would come out in fragments.
std::vector<WallLine> merge_collinear(const std::vector<WallLine>& lines, double tol) {
    std::vector<WallLine> out;
    std::vector<bool> used(lines.size(), false);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (used[i]) continue;
        used[i] = true;
        std::vector<std::size_t> group{i};
        // Lines join through one another: C may touch B without touching A. The scan repeats until
        // a pass adds nothing, because a line rejected earlier may touch a member added later.
        for (bool added = true; added;) {
            added = false;
            for (std::size_t k = 0; k < lines.size(); ++k) {
                if (used[k]) continue;
                const WallLine& l = lines[k];
                for (std::size_t m : group) {
                    const WallLine& g = lines[m];
                    if (!is_parallel(l, g) || std::abs(offset(g, l.a)) > tol || std::abs(offset(g, l.b)) > tol) continue;
                    const double pa = param(g, l.a), pb = param(g, l.b);
                    // A gap up to tol still joins. With g 100 long and tol 0.1, a line starting at
                    // 100.05 is taken and one starting at 100.2 is not.
                    if (std::max(pa, pb) < -tol || std::min(pa, pb) > g.length + tol) continue;
                    used[k] = true;
                    group.push_back(k);
                    added = true;
                    break;
                }
            }
        }
        if (group.size() == 1) {
            out.push_back(lines[i]);
            continue;
        }
        // The longest member gives the most exact direction and also the source that owns the
        // merged line; on equal length the earlier member wins. The sources of the other members
        // receive nothing from this line, which is how they can end up changed or removed.
        std::size_t longest = group.front();
        for (std::size_t m : group)
            if (lines[m].length > lines[longest].length) longest = m;
        const WallLine& base = lines[longest];
        // The ends are the outermost positions measured on the base line and may lie before its
        // start: a base of 0 to 100 and a member from -40 to 20 give -40 to 100, length 140. The
        // direction stays that of the base.
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (std::size_t m : group)
            for (Point p : {lines[m].a, lines[m].b}) {
                lo = std::min(lo, param(base, p));
                hi = std::max(hi, param(base, p));
            }
        WallLine merged = base;
        merged.a = at(base, lo);
        merged.b = at(base, hi);
        merged.length = hi - lo;
        out.push_back(merged);
    }
    return out;
}

/// Records a strip of lines i and j when no parallel line lies between them.
struct StripSpan {
    // d is the signed offset of the second line from the first, positive on its left; s0 and s1
    // bound the stretch where both run side by side, measured along the first line.
    double d, s0, s1;
};

// Takes the mean offset as the distance, so slightly skewed lines still pair, and clips the second
// line's extent to the first. For li from (0, 0) to (1000, 0) and lj from (200, 150) to (800, 150)
// it gives d 150, s0 200, s1 800. Lines closer than tol, further apart than the limit, or
// overlapping by no more than tol form no strip.
std::optional<StripSpan> pair_span(const WallLine& li, const WallLine& lj, double max_thickness, double tol) {
    const double d = (offset(li, lj.a) + offset(li, lj.b)) / 2.0;
    if (!(std::abs(d) > tol && std::abs(d) <= max_thickness + tol)) return std::nullopt;
    const double pa = param(li, lj.a), pb = param(li, lj.b);
    const double s0 = std::max(0.0, std::min(pa, pb)), s1 = std::min(li.length, std::max(pa, pb));
    if (!(s1 - s0 > tol)) return std::nullopt;
    return StripSpan{d, s0, s1};
}

// A third line blocks the pair when its mean offset lies between the two by more than tol on both
// sides and it covers more than tol of their common stretch. Covering a part is enough to reject
// the whole strip. The caller has already checked that lk is parallel to li.
bool blocks_strip(const WallLine& li, const WallLine& lk, const StripSpan& sp, double tol) {
    const double lo = std::min(0.0, sp.d), hi = std::max(0.0, sp.d);
    const double ok = (offset(li, lk.a) + offset(li, lk.b)) / 2.0;
    if (!(lo + tol < ok && ok < hi - tol)) return false;
    const double pa = param(li, lk.a), pb = param(li, lk.b);
    return std::min(sp.s1, std::max(pa, pb)) - std::max(sp.s0, std::min(pa, pb)) > tol;
}

void record_strip(std::vector<Strip>& strips, std::vector<double>& thick, const std::vector<WallLine>& lines, int i, int j,
             const StripSpan& sp) {
    const WallLine& li = lines[static_cast<std::size_t>(i)];
    Strip s;
    s.origin = li.a;
    s.u = li.u;
    // The direction turned 90° to the left, so the component along n equals offset() from line i
    // and t0 and t1 can be taken straight from d. An offset of -150 gives the range -150 to 0.
    s.n = {-li.u.y, li.u.x};
    s.s0 = sp.s0;
    s.s1 = sp.s1;
    s.t0 = std::min(0.0, sp.d);
    s.t1 = std::max(0.0, sp.d);
    s.members = {i, j};
    strips.push_back(s);
    const double d = std::abs(sp.d);
    for (int m : {i, j}) {
        double& t = thick[static_cast<std::size_t>(m)];
        // 0 stands for a line without a strip. A line shared by several strips keeps the smallest
        // distance, which then limits how far its ends may be extended or trimmed.
        t = t == 0.0 ? d : std::min(t, d);
    }
}

/// Buckets of lines by the cells their boxes (widened by tol) cover, so the
/// pair steps test only lines that can come within tol of each other. Every
/// answer is the one a full scan gives; only far pairs are skipped.
class Grid {
public:
    // Lays about as many square-grid positions as there are lines: 10 lines give a side of 4 and
    // 16 cells. The origin sits two tolerances below the lowest coordinates and the span gains
    // four, so boxes widened by tol fit inside. An empty list leaves no cells, which any_near()
    // checks for.
    Grid(const std::vector<WallLine>& lines, double tol) : _tol(tol) {
        if (lines.empty()) return;
        double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
        for (const WallLine& l : lines) {
            x0 = std::min({x0, l.a.x, l.b.x});
            y0 = std::min({y0, l.a.y, l.b.y});
            x1 = std::max({x1, l.a.x, l.b.x});
            y1 = std::max({y1, l.a.y, l.b.y});
        }
        _x0 = x0 - 2.0 * tol;
        _y0 = y0 - 2.0 * tol;
        const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(lines.size()))));
        _n = std::max(1, side);
        _cw = std::max((x1 - x0 + 4.0 * tol) / _n, tol);
        _ch = std::max((y1 - y0 + 4.0 * tol) / _n, tol);
        _cells.resize(static_cast<std::size_t>(_n) * static_cast<std::size_t>(_n));
        for (std::size_t i = 0; i < lines.size(); ++i) cover(lines[i], [&](std::size_t c) { _cells[c].push_back(i); });
        _stamp.assign(lines.size(), 0);
    }
    /// True when f(k) holds for some line k whose widened box may hold p.
    template <typename F>
    bool any_near(Point p, F&& f) const {
        // One cell is enough, because a line is stored in all the cells its widened box covers,
        // not just those it passes through.
        if (_cells.empty()) return false;
        const auto [cx, cy] = cell(p);
        for (std::size_t k : _cells[index(cx, cy)])
            if (f(k)) return true;
        return false;
    }
    /// Calls f(k) once for every line sharing a cell with l's widened box.
    template <typename F>
    void each_near(const WallLine& l, F&& f) {
        // The round number marks lines already reported, so a line lying in several cells is
        // passed on once. It starts at 1 after the increment, above the initial stamps of 0. A
        // second each_near on the same grid from inside f would overwrite the stamps of the outer
        // one. If l is itself in the grid it is reported too, so callers must skip it.
        ++_round;
        cover(l, [&](std::size_t c) {
            for (std::size_t k : _cells[c]) {
                if (_stamp[k] == _round) continue;
                _stamp[k] = _round;
                f(k);
            }
        });
    }

private:
    template <typename F>
    void cover(const WallLine& l, F&& f) const {
        const auto [cx0, cy0] = cell({std::min(l.a.x, l.b.x) - _tol, std::min(l.a.y, l.b.y) - _tol});
        const auto [cx1, cy1] = cell({std::max(l.a.x, l.b.x) + _tol, std::max(l.a.y, l.b.y) + _tol});
        for (int cy = cy0; cy <= cy1; ++cy)
            for (int cx = cx0; cx <= cx1; ++cx) f(index(cx, cy));
    }
    std::pair<int, int> cell(Point p) const {
        const double fx = std::floor((p.x - _x0) / _cw), fy = std::floor((p.y - _y0) / _ch);
        // Clamped while still a double, so a point far outside goes to a border cell instead of
        // overflowing the conversion to int.
        return {static_cast<int>(std::clamp(fx, 0.0, _n - 1.0)), static_cast<int>(std::clamp(fy, 0.0, _n - 1.0))};
    }
    std::size_t index(int cx, int cy) const {
        return static_cast<std::size_t>(cy) * static_cast<std::size_t>(_n) + static_cast<std::size_t>(cx);
    }
    double _tol;
    double _x0 = 0.0, _y0 = 0.0, _cw = 1.0, _ch = 1.0;
    int _n = 0;
    std::vector<std::vector<std::size_t>> _cells;
    std::vector<unsigned> _stamp;
    unsigned _round = 0;
};

// Tells whether p, an end of line self, lies on another line within tol, its ends included. Such
// an end is already joined and must be neither extended nor trimmed. Lines no longer than tol are
// ignored.
bool touches_other(const std::vector<WallLine>& lines, const Grid& grid, std::size_t self, Point p, double tol) {
    return grid.any_near(p, [&](std::size_t k) {
        if (k == self || lines[k].length <= tol) return false;
        const double t = param(lines[k], p);
        return std::abs(offset(lines[k], p)) <= tol && t >= -tol && t <= lines[k].length + tol;
    });
}

// Rebuilds the line rather than moving one point, so that its unit direction and length stay in
// step with its ends.
WallLine with_end(const WallLine& l, int end, Point p) { return end == 0 ? make_line(p, l.b, l.src) : make_line(l.a, p, l.src); }

// A line end inside the window that touches no other line; dir points outwards, away from the
// line, so a positive distance along it lengthens the line.
struct FreeEnd {
    std::size_t line;
    int end;
    Point p;
    Point dir;
};

struct Move {
    std::size_t line;
    int end;
    Point to;
};

// One possible repair: two moves that form a corner, or one that runs an end into another line.
// The cost is the extension needed, and cheaper repairs are applied first.
struct Candidate {
    double cost;
    std::vector<Move> moves;
};

// Crosses the infinite lines through e and a. The directions passed in are unit vectors, so s and
// t are signed distances from e and from a. Lines too close to parallel return false and leave s
// and t untouched.
bool ray_hit(Point e, Point de, Point a, Point u, double& s, double& t) {
    const std::optional<dxf::LineParameters> hit = dxf::line_parameters(e, de, a, u, 1e-12);
    if (!hit) return false;
    s = hit->t;
    t = hit->u;
    return true;
}

// Lengthens free ends until they meet another free end in a corner or run into a line. Candidates
// are gathered from the unchanged lines and applied afterwards, so the result does not depend on
// lines altered halfway. Returns whether an end moved; the caller must then compute strips and
// thicknesses again.
bool extend(std::vector<WallLine>& lines, const std::vector<Strip>& strips, const std::vector<double>& thick,
             const CentredWindow& box, double tol) {
    std::vector<FreeEnd> ends;
    Grid grid(lines, tol);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const WallLine& l = lines[i];
        if (l.length <= tol) continue;
        for (int end : {0, 1}) {
            const Point p = end == 0 ? l.a : l.b;
            if (!box.inside(p) || touches_other(lines, grid, i, p, tol)) continue;
            ends.push_back({i, end, p, end == 0 ? scale(l.u, -1.0) : l.u});
        }
    }
    // A corner lies within the larger thickness (plus tol) of both ends, so
    // two ends further apart than twice the largest thickness never meet:
    // ends sorted by x give the few partners worth trying.
    const double thick_max = thick.empty() ? 0.0 : *std::max_element(thick.begin(), thick.end());
    // Each end may travel its reach plus tol to the corner, so along either axis the two ends are
    // at most twice that apart; the remaining tol is a margin. For a largest thickness of 150 this
    // is a little over 300.
    const double corner_reach = 2.0 * (thick_max + 2.0 * tol);
    std::vector<std::size_t> by_x(ends.size());
    std::iota(by_x.begin(), by_x.end(), 0);
    std::sort(by_x.begin(), by_x.end(), [&](std::size_t a, std::size_t b) { return ends[a].p.x < ends[b].p.x; });
    std::vector<Candidate> cands;
    std::vector<std::size_t> partners;
    for (std::size_t e = 0; e < ends.size(); ++e) {
        const FreeEnd& E = ends[e];
        const WallLine& le = lines[E.line];
        partners.clear();
        if (thick_max > 0.0) {
            auto it = std::lower_bound(by_x.begin(), by_x.end(), E.p.x - corner_reach,
                                       [&](std::size_t a, double v) { return ends[a].p.x < v; });
            // Taking partners after e in the list considers each pair of ends once. Sorting them
            // back by index afterwards keeps the order of candidates, and with it the choice
            // between equal costs, independent of the x order.
            for (; it != by_x.end() && ends[*it].p.x <= E.p.x + corner_reach; ++it)
                if (*it > e && std::abs(ends[*it].p.y - E.p.y) <= corner_reach) partners.push_back(*it);
            std::sort(partners.begin(), partners.end());
        }
        for (std::size_t f : partners) {
            const FreeEnd& F = ends[f];
            if (F.line == E.line || is_parallel(le, lines[F.line])) continue;
            const double reach = std::max(thick[E.line], thick[F.line]);
            if (reach == 0.0) continue;
            double s = 0.0, t = 0.0;
            if (!ray_hit(E.p, E.dir, F.p, F.dir, s, t)) continue;
            // Both ends must reach the corner by going forwards, up to the larger of the two
            // thicknesses. A negative distance beyond tol would mean shortening a line, which is
            // left to trim_stubs.
            if (s < -tol || s > reach + tol || t < -tol || t > reach + tol) continue;
            const Point corner = add(E.p, scale(E.dir, s));
            cands.push_back({std::max(s, 0.0) + std::max(t, 0.0), {{E.line, E.end, corner}, {F.line, F.end, corner}}});
        }
        // From here the end is tried against whole lines. The limit is its own line's thickness,
        // so an end whose line belongs to no strip is not run into anything.
        const double te = thick[E.line];
        if (te <= 0.0) continue;
        // Only a line that the reach of the ray comes near can be met.
        partners.clear();
        // A short line along the ray serves as the search box, a little longer than the ray may go
        // so that a hit at the limit is not lost.
        grid.each_near(make_line(E.p, add(E.p, scale(E.dir, te + 2.0 * tol)), 0),
                       [&](std::size_t k) { partners.push_back(k); });
        std::sort(partners.begin(), partners.end());
        for (std::size_t k : partners) {
            const WallLine& lk = lines[k];
            if (k == E.line || lk.length <= tol || is_parallel(le, lk)) continue;
            double s = 0.0, t = 0.0;
            if (!ray_hit(E.p, E.dir, lk.a, lk.u, s, t)) continue;
            if (!(s > tol && s <= te + tol && t >= -tol && t <= lk.length + tol)) continue;
            double target = s;
            // Sine of the angle between the ray and the line it meets. Crossing a strip of width w
            // takes w / across along the ray: 200 at a right angle, 400 at 30° for a strip 200
            // wide. The parallel test above keeps it away from 0.
            const double across = std::abs(cross(E.dir, lk.u));
            for (const Strip& st : strips) {
                int other = -1;
                if (st.members[0] == static_cast<int>(k))
                    other = st.members[1];
                else if (st.members[1] == static_cast<int>(k))
                    other = st.members[0];
                if (other < 0) continue;
                const WallLine& lm = lines[static_cast<std::size_t>(other)];
                double s2 = 0.0, t2 = 0.0;
                if (!ray_hit(E.p, E.dir, lm.a, lm.u, s2, t2)) continue;
                // When the line met is one face of a wall, the end goes on to the opposite face,
                // provided that face is behind the first and the ray hits it within its length.
                // The line then crosses the wall completely, and cut_inside can remove what lies
                // within it. With several strips on the same line the furthest face wins.
                if (s2 > s + tol && s2 <= s + (st.t1 - st.t0) / across + tol && t2 >= -tol && t2 <= lm.length + tol)
                    target = std::max(target, s2);
            }
            // The cost is the distance to the first line met, not to the far face, so crossing a
            // thick wall does not lose against another repair merely because of the wall's width.
            cands.push_back({s, {{E.line, E.end, add(E.p, scale(E.dir, target))}}});
        }
    }
    // The stable sort keeps candidates of equal cost in the order they were found, which makes the
    // result repeatable.
    std::stable_sort(cands.begin(), cands.end(),
                     [](const Candidate& a, const Candidate& b) { return a.cost < b.cost; });
    std::set<std::pair<std::size_t, int>> moved;
    for (const Candidate& c : cands) {
        // An end moves at most once, and a corner is dropped as a whole if either of its ends has
        // been used; moving just one of them would leave it pointing at a corner that is not made.
        if (std::any_of(c.moves.begin(), c.moves.end(), [&](const Move& m) {
                return moved.count({m.line, m.end}) > 0;
            }))
            continue;
        for (const Move& m : c.moves) {
            lines[m.line] = with_end(lines[m.line], m.end, m.to);
            moved.insert({m.line, m.end});
        }
    }
    return !moved.empty();
}

// Position of the crossing on both lines, accepted up to tol beyond their ends and then clamped,
// so that a near touch counts as a cut at the end itself.
bool seg_intersection(const WallLine& a, const WallLine& b, double tol, double& t1, double& t2) {
    if (!ray_hit(a.a, a.u, b.a, b.u, t1, t2)) return false;
    if (t1 < -tol || t1 > a.length + tol || t2 < -tol || t2 > b.length + tol) return false;
    t1 = std::clamp(t1, 0.0, a.length);
    t2 = std::clamp(t2, 0.0, b.length);
    return true;
}

// Gives, for each line, the ascending positions where other lines cross or touch it, starting with
// 0 and including its own length unless a cut lies within tol of it. Parallel lines add nothing.
std::vector<std::vector<double>> split_lines(const std::vector<WallLine>& lines, double tol) {
    std::vector<std::vector<double>> cuts(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) cuts[i] = {0.0, lines[i].length};
    Grid grid(lines, tol);
    for (std::size_t i = 0; i < lines.size(); ++i)
        grid.each_near(lines[i], [&](std::size_t j) {
            double t1 = 0.0, t2 = 0.0;
            // A crossing is recorded on both lines at once, so the pair is handled from the lower
            // index and skipped from the other.
            if (j <= i || !seg_intersection(lines[i], lines[j], tol, t1, t2)) return;
            cuts[i].push_back(t1);
            cuts[j].push_back(t2);
        });
    for (auto& c : cuts) {
        std::sort(c.begin(), c.end());
        std::vector<double> kept;
        // Cuts within tol of the last one kept are dropped, so no interval is shorter than tol.
        // With tol 0.001 the cuts 0, 50, 50.0001, 100 become 0, 50, 100.
        for (double v : c)
            if (kept.empty() || v > kept.back() + tol) kept.push_back(v);
        c = std::move(kept);
    }
    return cuts;
}

std::vector<WallLine> trim_stubs(const std::vector<WallLine>& lines, const std::vector<double>& thick, const CentredWindow& box,
                            double tol) {
    const auto cuts = split_lines(lines, tol);
    const Grid grid(lines, tol);
    std::vector<WallLine> out = lines;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& c = cuts[i];
        // Fewer than three positions means there is no crossing between the ends to cut back to.
        if (c.size() < 3 || thick[i] <= 0.0) continue;
        const WallLine& l = lines[i];
        double s0 = 0.0, s1 = l.length;
        if (box.inside(l.a) && c[1] <= thick[i] + tol && !touches_other(lines, grid, i, l.a, tol)) s0 = c[1];
        const double last = c[c.size() - 2];
        if (box.inside(l.b) && l.length - last <= thick[i] + tol && !touches_other(lines, grid, i, l.b, tol)) s1 = last;
        // Both trims can land on the same crossing: length 200, thickness 150 and one cut at 100
        // would leave nothing. Such a line is kept as it was.
        if (s1 - s0 <= tol) continue;
        out[i] = make_line(at(l, s0), at(l, s1), l.src);
    }
    return out;
}

// A surviving stretch of a line, as positions measured along it from its start.
struct Run {
    std::size_t line;
    double t0, t1;
};

// Drops the intervals between cuts whose midpoint lies inside a strip of other lines, and returns
// the rest. With cuts at 0, 400, 600, 1000 and the middle interval inside another wall, the runs
// are 0 to 400 and 600 to 1000. Outside the window nothing is dropped.
std::vector<Run> cut_inside(const std::vector<WallLine>& lines, const std::vector<Strip>& strips, const CentredWindow& box,
                             double tol) {
    const auto cuts = split_lines(lines, tol);
    // Each strip stands in the grid as the diagonal of its corners' box, so a
    // midpoint is tested only against the strips whose box may hold it.
    std::vector<WallLine> boxes;
    for (const Strip& st : strips) {
        double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
        for (double sv : {st.s0, st.s1})
            for (double tv : {st.t0, st.t1}) {
                const Point q = add(st.origin, add(scale(st.u, sv), scale(st.n, tv)));
                x0 = std::min(x0, q.x);
                y0 = std::min(y0, q.y);
                x1 = std::max(x1, q.x);
                y1 = std::max(y1, q.y);
            }
        // The grid reads just the two corner points; source, direction and length are fillers.
        // Boxes are added in the order of the strips, so an index from the grid is also the index
        // of a strip.
        boxes.push_back({{x0, y0}, {x1, y1}, 0, {1.0, 0.0}, 0.0});
    }
    const Grid grid(boxes, tol);
    std::vector<Run> runs;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& c = cuts[i];
        std::optional<Run> open;
        for (std::size_t k = 0; k + 1 < c.size(); ++k) {
            const Point mid = at(lines[i], (c[k] + c[k + 1]) / 2.0);
            bool removed = false;
            if (box.inside(mid))
                removed = grid.any_near(mid, [&](std::size_t k) {
                    const Strip& st = strips[k];
                    // A line bounds the strips it belongs to and must not be removed by them.
                    if (st.members[0] == static_cast<int>(i) || st.members[1] == static_cast<int>(i)) return false;
                    return st.strictly_inside(mid, tol);
                });
            if (removed) {
                if (open) runs.push_back(*open);
                open.reset();
            } else if (open) {
                // Neighbouring intervals that survive are joined, so a crossing alone does not
                // break a line in two.
                open->t1 = c[k + 1];
            } else {
                open = Run{i, c[k], c[k + 1]};
            }
        }
        if (open) runs.push_back(*open);
    }
    return runs;
}

using Norm = std::vector<std::array<long long, 4>>;

// Brings pieces to a form that can be compared directly: coordinates become multiples of tol, the
// smaller end comes first, and the list is sorted. Direction and order of the pieces therefore
// make no difference.
Norm normalised(const std::vector<Piece>& pieces, double tol) {
    Norm out;
    for (const Piece& p : pieces) {
        std::array<long long, 2> a{std::llround(p.a.x / tol), std::llround(p.a.y / tol)};
        std::array<long long, 2> b{std::llround(p.b.x / tol), std::llround(p.b.y / tol)};
        if (b < a) std::swap(a, b);
        out.push_back({a[0], a[1], b[0], b[1]});
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string grouped_thousands(long long n) {
    std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the number of digits left is a multiple of three: 12345 has three
        // left at index 2 and becomes 12,345. n is a count, so no sign is expected.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

} // namespace

// The margin of tol keeps points on the faces and end edges outside, so lines that run along a
// wall's face are not removed by it.
bool Strip::strictly_inside(Point p, double tol) const {
    const Point d = sub(p, origin);
    const double s = dot(d, u), t = dot(d, n);
    return s0 + tol < s && s < s1 - tol && t0 + tol < t && t < t1 - tol;
}

WallLine make_line(Point a, Point b, Source src) {
    WallLine l{a, b, src, {1.0, 0.0}, norm(sub(b, a))};
    // A line without length keeps the direction (1, 0), which avoids a division by zero and leaves
    // the later products defined.
    if (l.length > 0.0) l.u = scale(sub(b, a), 1.0 / l.length);
    return l;
}

// Tests each pair i < j and then scans for a line between the two. Of three equally long parallel
// lines at 0, 100 and 200 it records 0–100 and 100–200, while 0–200 is blocked by the middle one.
// The scan inside the pair loop makes the cost grow with the cube of the line count when many
// lines pair up.
std::pair<std::vector<Strip>, std::vector<double>> find_strips_plain(const std::vector<WallLine>& lines,
                                                                       double max_thickness, double tol) {
    std::vector<Strip> strips;
    std::vector<double> thick(lines.size(), 0.0);
    const int n = static_cast<int>(lines.size());
    for (int i = 0; i < n; ++i) {
        const WallLine& li = lines[static_cast<std::size_t>(i)];
        if (li.length <= tol) continue;
        for (int j = i + 1; j < n; ++j) {
            const WallLine& lj = lines[static_cast<std::size_t>(j)];
            if (lj.length <= tol || !is_parallel(li, lj)) continue;
            const auto sp = pair_span(li, lj, max_thickness, tol);
            if (!sp) continue;
            bool blocked = false;
            for (int k = 0; k < n && !blocked; ++k) {
                const WallLine& lk = lines[static_cast<std::size_t>(k)];
                if (k == i || k == j || lk.length <= tol || !is_parallel(li, lk)) continue;
                blocked = blocks_strip(li, lk, *sp, tol);
            }
            if (!blocked) record_strip(strips, thick, lines, i, j, *sp);
        }
    }
    return {strips, thick};
}

// Same strips as the plain search without testing every pair against every
// line: lines are sorted by direction so that each line meets only the lines
// that may be parallel to it, and those by their offset from it, so that a
// partner and the lines between the two are a short run of neighbours.
std::pair<std::vector<Strip>, std::vector<double>> find_strips(const std::vector<WallLine>& lines, double max_thickness,
                                                                 double tol) {
    std::vector<double> thick(lines.size(), 0.0);
    const std::size_t n = lines.size();
    std::vector<std::size_t> live;
    std::vector<double> angle(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        if (lines[i].length <= tol) continue;
        double a = std::atan2(lines[i].u.y, lines[i].u.x);
        // Opposite directions must give the same angle, so it is folded into [0, PI): the
        // direction (-1, 0) gives PI and then 0. The second test also catches a tiny negative
        // angle that rounds up to PI when PI is added.
        if (a < 0.0) a += dxf::PI;
        if (a >= dxf::PI) a -= dxf::PI;
        angle[i] = a;
        live.push_back(i);
    }
    std::sort(live.begin(), live.end(), [&](std::size_t a, std::size_t b) { return angle[a] < angle[b]; });
    // A little wider than the parallel test, which the candidates still pass.
    const double window = std::asin(PARALLEL_SIN) * 1.01 + 1e-12;
    std::vector<std::pair<int, int>> pairs;
    std::vector<StripSpan> spans;
    struct Near {
        std::size_t k;
        double off;
    };
    for (std::size_t i : live) {
        std::vector<Near> near;
        const auto collect = [&](double lo, double hi) {
            auto it =
                std::lower_bound(live.begin(), live.end(), lo, [&](std::size_t a, double v) { return angle[a] < v; });
            for (; it != live.end() && angle[*it] <= hi; ++it) {
                const std::size_t k = *it;
                if (k == i || !is_parallel(lines[i], lines[k])) continue;
                // A partner and any line between it and i lie within the
                // largest wall thickness; lines further off never matter.
                const double off = (offset(lines[i], lines[k].a) + offset(lines[i], lines[k].b)) / 2.0;
                if (std::abs(off) <= max_thickness + tol) near.push_back({k, off});
            }
        };
        const double a = angle[i];
        collect(a - window, a + window);
        // Angles just above 0 and just below PI belong to nearly parallel lines but stand at
        // opposite ends of the sorted list. A window reaching past one end is therefore continued
        // at the other: -w to 0 is searched as PI - w to PI.
        if (a - window < 0.0) collect(a - window + dxf::PI, dxf::PI);
        if (a + window >= dxf::PI) collect(0.0, a + window - dxf::PI);
        std::sort(near.begin(), near.end(), [](const Near& x, const Near& y) { return x.off < y.off; });
        const double reach = max_thickness + tol;
        auto first =
            std::lower_bound(near.begin(), near.end(), -reach, [](const Near& x, double v) { return x.off < v; });
        for (auto jt = first; jt != near.end() && jt->off <= reach; ++jt) {
            // Each pair is handled from its lower index, so the strip is measured in that line's
            // frame, as in the plain search.
            if (jt->k <= i) continue;
            const auto sp = pair_span(lines[i], lines[jt->k], max_thickness, tol);
            if (!sp) continue;
            const double lo = std::min(0.0, sp->d), hi = std::max(0.0, sp->d);
            // Only lines whose offset lies between the pair can block it.
            auto kt =
                std::upper_bound(near.begin(), near.end(), lo + tol, [](double v, const Near& x) { return v < x.off; });
            bool blocked = false;
            for (; kt != near.end() && kt->off < hi - tol && !blocked; ++kt)
                if (kt->k != jt->k) blocked = blocks_strip(lines[i], lines[kt->k], *sp, tol);
            if (!blocked) {
                pairs.push_back({static_cast<int>(i), static_cast<int>(jt->k)});
                spans.push_back(*sp);
            }
        }
    }
    std::vector<std::size_t> order(pairs.size());
    std::iota(order.begin(), order.end(), 0);
    // Lines were visited by angle; sorting the pairs by index restores the order in which the
    // plain search records its strips. The index list keeps pairs and spans matched.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return pairs[a] < pairs[b]; });
    std::vector<Strip> strips;
    for (std::size_t o : order) record_strip(strips, thick, lines, pairs[o].first, pairs[o].second, spans[o]);
    return {strips, thick};
}

// Sources that were altered and have no piece left. An unaltered source is not reported, even
// though it has no entry in pieces.
std::set<Source> EnvelopeResult::removed() const {
    std::set<Source> out;
    for (Source s : changed) {
        const auto it = pieces.find(s);
        if (it == pieces.end() || it->second.empty()) out.insert(s);
    }
    return out;
}

// Accepts the window's corners in either order and refuses one without area. Segments are grouped
// by key, and lines of different keys do not affect one another. The result lists the sources
// whose pieces differ from the input, with their new pieces in the original coordinates.
EnvelopeResult envelope(const std::vector<KeyedSegment>& segs, const std::array<double, 4>& window, double max_thickness,
                        std::optional<double> tol_in) {
    for (double v : window)
        if (!std::isfinite(v)) throw EnvelopeError("範囲が正しくありません");
    const double x0 = std::min(window[0], window[2]), x1 = std::max(window[0], window[2]);
    const double y0 = std::min(window[1], window[3]), y1 = std::max(window[1], window[3]);
    if (x1 - x0 == 0.0 || y1 - y0 == 0.0)
        throw EnvelopeError("範囲に広さがありません (2 点を斜めにずらして囲んでください)");
    if (!std::isfinite(max_thickness) || max_thickness <= 0.0)
        throw EnvelopeError("壁の厚さの上限は 0 より大きい数を入れてください");
    // The tolerance follows the window's size: 4000 by 3000 has a diagonal of 5000 and gives
    // 0.0005. The lower bound keeps it from vanishing for tiny windows.
    const double tol = tol_in ? *tol_in : std::max(1e-09, std::hypot(x1 - x0, y1 - y0) * 1e-07);
    // Working relative to the window's centre keeps the numbers small, so differences stay exact
    // even when the drawing lies far from the origin.
    const Point c{(x0 + x1) / 2.0, (y0 + y1) / 2.0};
    const CentredWindow box{(x1 - x0) / 2.0, (y1 - y0) / 2.0, tol};

    EnvelopeResult result;
    std::vector<std::string> keys;
    std::map<std::string, std::vector<WallLine>> groups;
    std::vector<Source> sources;
    std::map<Source, std::vector<Piece>> inputs;
    for (const KeyedSegment& s : segs) {
        if (!std::isfinite(s.a.x) || !std::isfinite(s.a.y) || !std::isfinite(s.b.x) || !std::isfinite(s.b.y)) continue;
        const Point a = sub(s.a, c), b = sub(s.b, c);
        // Segments that are too short or miss the window take no part: they are not counted, are
        // not met by other lines, and do not appear among the changed pieces.
        if (norm(sub(b, a)) <= tol || !touches_box(a, b, box)) continue;
        // Keys and sources are listed in order of first appearance, because the maps would go
        // through them in sorted order instead.
        if (!groups.count(s.key)) keys.push_back(s.key);
        groups[s.key].push_back(make_line(a, b, s.src));
        if (!inputs.count(s.src)) sources.push_back(s.src);
        inputs[s.src].push_back({a, b});
        ++result.targets;
    }
    if (result.targets > MAX_SEGMENTS)
        throw EnvelopeError("範囲の線が多すぎます (" + grouped_thousands(result.targets) +
                            " 本) — 壁の交わりだけを囲んでください");

    std::map<Source, std::vector<Piece>> out;
    for (const std::string& key : keys) {
        std::vector<WallLine> lines = merge_collinear(groups[key], tol);
        auto [strips, thick] = find_strips(lines, max_thickness, tol);
        if (extend(lines, strips, thick, box, tol)) {
            // Extended lines may now touch others on the same axis, so they are merged again. That
            // can change the number of lines, and the old thicknesses would no longer match by
            // index.
            lines = merge_collinear(lines, tol);
            thick = find_strips(lines, max_thickness, tol).second;
        }
        lines = trim_stubs(lines, thick, box, tol);
        // Trimming changes the starts and lengths from which strips are measured, so the strips
        // are found afresh before they decide what is removed.
        strips = find_strips(lines, max_thickness, tol).first;
        for (const Run& r : cut_inside(lines, strips, box, tol)) {
            if (r.t1 - r.t0 <= tol) continue;
            const WallLine& l = lines[r.line];
            out[l.src].push_back({at(l, r.t0), at(l, r.t1)});
        }
    }
    for (Source s : sources) {
        const std::vector<Piece>& got = out[s];
        // The same pieces within tol, in whatever order or direction, mean the source is left
        // alone. A source with nothing in out gets an empty list here and counts as changed.
        if (normalised(got, tol) == normalised(inputs[s], tol)) continue;
        result.changed.insert(s);
        // The entry is made even when no piece is left, so a removed source appears in pieces with
        // an empty list.
        auto& world = result.pieces[s];
        for (const Piece& p : got) world.push_back({add(p.a, c), add(p.b, c)});
    }
    return result;
}

// Applies the window test of envelope() with the same default tolerance, so a segment can be
// checked beforehand. Unlike envelope(), it accepts a window without width or height.
bool reaches_window(Point a, Point b, const std::array<double, 4>& window) {
    const double x0 = std::min(window[0], window[2]), x1 = std::max(window[0], window[2]);
    const double y0 = std::min(window[1], window[3]), y1 = std::max(window[1], window[3]);
    if (!(x1 - x0 >= 0.0) || !(y1 - y0 >= 0.0)) return false;
    const double tol = std::max(1e-09, std::hypot(x1 - x0, y1 - y0) * 1e-07);
    const Point c{(x0 + x1) / 2.0, (y0 + y1) / 2.0};
    return touches_box(sub(a, c), sub(b, c), CentredWindow{(x1 - x0) / 2.0, (y1 - y0) / 2.0, tol});
}

// Joins pieces end to end, in either direction, into runs of points. From 0–10, 20–10 and 20–30 on
// one axis it makes 0, 10, 20, 30. A ring comes back with its first point repeated at the end.
// Where several pieces meet in one point, the earliest in the list is taken.
std::vector<std::vector<Point>> chain(const std::vector<Piece>& pieces, double tol) {
    const auto meets = [tol](Point a, Point b) { return norm(sub(a, b)) <= tol; };
    std::vector<Piece> rest = pieces;
    std::vector<std::vector<Point>> out;
    while (!rest.empty()) {
        std::vector<Point> line{rest.front().a, rest.front().b};
        rest.erase(rest.begin());
        // After a join the run has a new end, so the search starts again from the first remaining
        // piece; a piece passed over before may fit now.
        for (bool joined = true; joined;) {
            joined = false;
            for (auto it = rest.begin(); it != rest.end(); ++it) {
                const auto [p, q] = *it;
                if (meets(line.back(), p))
                    line.push_back(q);
                else if (meets(line.back(), q))
                    line.push_back(p);
                else if (meets(line.front(), q))
                    line.insert(line.begin(), p);
                else if (meets(line.front(), p))
                    line.insert(line.begin(), q);
                else
                    continue;
                rest.erase(it);
                joined = true;
                break;
            }
        }
        out.push_back(std::move(line));
    }
    return out;
}

// Joins pieces like chain() but in the order and direction of the path they came from, so the runs
// follow the original polyline. A path without edges falls back to chain().
std::vector<std::vector<Point>> chain_along(const std::vector<Point>& path, bool closed,
                                            const std::vector<Piece>& pieces, double tol) {
    std::vector<WallLine> edges;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) edges.push_back(make_line(path[i], path[i + 1], 0));
    if (closed && path.size() > 2) edges.push_back(make_line(path.back(), path.front(), 0));
    if (edges.empty()) return chain(pieces, tol);
    // Every piece lies on the edge nearest its midpoint; its place along the
    // path orders it and that edge's direction orients it.
    struct Placed {
        double pos;
        Piece piece;
    };
    std::vector<Placed> placed;
    for (const Piece& p : pieces) {
        const Point mid = scale(add(p.a, p.b), 0.5);
        double best = std::numeric_limits<double>::infinity(), start = 0.0, pos = 0.0;
        Point dir{1.0, 0.0};
        for (const WallLine& e : edges) {
            const double t = param(e, mid);
            // The distance is measured to the edge itself, not to its infinite line, so a piece is
            // not assigned to a distant edge that merely points at it.
            const double d = norm(sub(mid, at(e, std::clamp(t, 0.0, e.length))));
            if (d < best) {
                best = d;
                // Path length before this edge plus the position on it. On the path (0, 0), (100,
                // 0), (100, 50) a midpoint at (100, 20) belongs to the second edge and gets 100 +
                // 20 = 120.
                pos = start + t;
                dir = e.u;
            }
            start += e.length;
        }
        Piece oriented = p;
        if (dot(sub(p.b, p.a), dir) < 0.0) std::swap(oriented.a, oriented.b);
        placed.push_back({pos, oriented});
    }
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.pos < b.pos; });
    const auto meets = [tol](Point a, Point b) { return norm(sub(a, b)) <= tol; };
    std::vector<std::vector<Point>> out;
    for (const Placed& p : placed) {
        if (!out.empty() && meets(out.back().back(), p.piece.a))
            out.back().push_back(p.piece.b);
        else
            out.push_back({p.piece.a, p.piece.b});
    }
    // The run through the ring's closing vertex continues into the first one.
    if (closed && out.size() > 1 && meets(out.back().back(), out.front().front())) {
        // The first run is appended without its first point, which the last run already ends with,
        // and is then removed from the front. A single run that closes on itself is left as it is.
        out.back().insert(out.back().end(), out.front().begin() + 1, out.front().end());
        out.erase(out.begin());
    }
    return out;
}

// Turns a point from the entity's own plane into world x and y. The height z matters as well,
// since on a tilted plane it shifts x and y. For the extrusion (0, 0, -1) the point (10, 5)
// becomes (-10, 5). If the conversion throws, the point is logged and returned unturned.
Point wcs_xy(const dxf::Entity& e, double x, double y, double z) {
    try {
        // Only a stored extrusion turns the plane; a missing one is +Z.
        const std::optional<dxf::Vec3> ext = e.attribs().get_point(dxf::keys::common.EXTRUSION.in(e.schema()));
        if (!ext || (std::abs(ext->x) < 1e-12 && std::abs(ext->y) < 1e-12 && ext->z > 0)) return {x, y};
        const dxf::Vec3 w = dxf::OCS(*ext).to_wcs(dxf::Vec3{x, y, z});
        return {w.x, w.y};
    } catch (const std::exception&) {
        log_caught("envelope", "a point could not be turned into world coordinates");
        return {x, y};
    }
}

// Returns the straight edges of a LINE or LWPOLYLINE in world x and y. No value means the entity
// is of another type or has arcs or widths; a polyline with fewer than two vertices gives an empty
// list instead.
std::optional<std::vector<Piece>> entity_segments(const dxf::Entity& e) {
    if (e.type_id() == dxf::type_ids::LINE) {
        const dxf::Vec3 a = e.get_point(dxf::keys::line.START, {}), b = e.get_point(dxf::keys::line.END, {});
        return std::vector<Piece>{{{a.x, a.y}, {b.x, b.y}}};
    }
    const auto* lw = dynamic_cast<const dxf::LWPolyline*>(&e);
    if (!lw) return std::nullopt;
    const auto& vs = lw->vertices();
    const bool closed = (e.get_int(dxf::keys::lwpolyline.FLAGS, 0) & 1) != 0;
    for (std::size_t i = 0; i < vs.size(); ++i) {
        // On an open polyline no edge starts at the last vertex, so its bulge draws nothing and is
        // ignored. Its widths are still checked.
        const bool last_open = !closed && i + 1 == vs.size();
        // A bulge this small draws as a straight edge.
        if (!last_open && std::abs(vs[i].bulge) > 1e-12) return std::nullopt;
        if (vs[i].start_width != 0.0 || vs[i].end_width != 0.0) return std::nullopt;
    }
    const double z = e.get_double(dxf::keys::lwpolyline.ELEVATION, 0.0);
    std::vector<Point> pts;
    for (const dxf::LwVertex& v : vs) pts.push_back(wcs_xy(e, v.x, v.y, z));
    std::vector<Piece> out;
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) out.push_back({pts[i], pts[i + 1]});
    // With two vertices the closing edge would run back over the first one, so it is added from
    // three vertices on.
    if (closed && pts.size() > 2) out.push_back({pts.back(), pts.front()});
    return out;
}

} // namespace pelmio::envelope
