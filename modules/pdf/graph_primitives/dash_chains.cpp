// Rows of short collinear fragments with a regular rhythm as one dashed
// line; rows beside parallel strokes of a hatch are left alone.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <set>

#include "modules/pdf/graph_primitives/graph_primitives.h"

namespace pelmio::graph_primitives {

namespace {

// Groups, the used flags and Interval::frag all hold positions in the fragment list; only `line`
// leads back to the input, so the two kinds of index must not be mixed.
struct Fragment {
    std::size_t line = 0;  ///< index into the input list
    double angle = 0.0;    ///< degrees in [0, 180)
    Point2 mid;
};

// Directions have no sign here, so the difference wraps at 180 degrees: 179 and 1 give 178, folded
// to 2.
double fold_angle_diff(double a, double b) {
    const double d = std::fmod(std::abs(a - b), 180.0);
    return std::min(d, 180.0 - d);
}

double angle_mod_180(const Point2& d) {
    double a = std::fmod(std::atan2(d.y, d.x) * 180.0 / dxf::PI, 180.0);
    if (a < 0.0) a += 180.0;
    // A tiny negative angle plus 180 can round to exactly 180.0; folding it to 0 keeps the result
    // inside [0, 180).
    return a >= 180.0 ? 0.0 : a;
}

// The stretch one fragment covers when projected on a common direction, with lo <= hi whichever
// way the fragment was drawn.
struct Interval {
    double lo = 0.0, hi = 0.0;
    std::size_t frag = 0;
};

/// The number of distinct hatch rows beside a run: parallel fragments 5 to
/// 60 px away whose midpoints lie along the run.
int hatch_rows(const std::vector<Fragment>& frags, const std::vector<Interval>& run, const Point2& u,
               const std::set<std::size_t>& members) {
    const Point2 n{-u.y, u.x};
    const double t_lo = run.front().lo, t_hi = run.back().hi;
    const double ref_angle = angle_mod_180(u);
    const double ref_offset = n.dot(frags[run.front().frag].mid);
    std::set<long> rows;
    for (std::size_t k = 0; k < frags.size(); ++k) {
        if (members.count(k)) continue;
        if (fold_angle_diff(frags[k].angle, ref_angle) > DASH_HATCH_ANGLE_TOL_DEG) continue;
        const double t = frags[k].mid.dot(u);
        // Only the midpoint along the run counts, with 10 px of slack at both ends, so parallel
        // strokes elsewhere on the page do not make this run look like hatching.
        if (t < t_lo - 10.0 || t > t_hi + 10.0) continue;
        const double lateral = n.dot(frags[k].mid) - ref_offset;
        // The offset keeps its sign, so rows at equal distances on the two sides of the run fall
        // into different bins and count separately. The set counts a row once however many
        // fragments it has.
        if (std::abs(lateral) >= DASH_HATCH_MIN_SPACING_PX && std::abs(lateral) <= DASH_HATCH_MAX_SPACING_PX)
            rows.insert(std::lrint(lateral / DASH_HATCH_ROW_BIN_PX));
    }
    return static_cast<int>(rows.size());
}

} // namespace

// Bins short continuous lines by angle and offset, splits each bin into runs along its direction,
// and replaces every run with a regular rhythm by one DASHED line. The result holds the new dashed
// lines first, then the lines no chain consumed in their input order; the count is the number of
// chains made.
std::pair<std::vector<LinePrim>, int> chain_dashes(const std::vector<LinePrim>& lines) {
    std::vector<Fragment> frags;
    // The groups in the order they were created, found by their key.
    std::vector<std::vector<std::size_t>> groups;
    // This map only finds a group's position. The groups overlap and the first to accept a
    // fragment claims it, so walking the map itself would let the hash order decide the result.
    std::unordered_map<std::int64_t, std::size_t> group_of;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const LinePrim& l = lines[i];
        if (l.linetype != "CONTINUOUS" || (l.p1 - l.p0).magnitude() > DASH_MAX_FRAG_PX) continue;
        frags.push_back({i, angle_mod_180(l.p1 - l.p0), (l.p0 + l.p1) / 2.0});
    }
    // Too few fragments for even one chain: the input goes back unchanged.
    if (static_cast<int>(frags.size()) < DASH_MIN_MEMBERS) return {lines, 0};
    for (std::size_t k = 0; k < frags.size(); ++k) {
        const LinePrim& l = lines[frags[k].line];
        const Point2 d = l.p1 - l.p0;
        const double len = d.magnitude();
        // A fragment without length has no direction and joins no group. It is never marked used,
        // so it reaches the output as it came.
        if (len < 1e-6) continue;
        const int angle_bin = static_cast<int>(frags[k].angle / DASH_ANGLE_TOL_DEG);
        const double offset = Point2{-d.y / len, d.x / len}.dot(l.p0);
        const int offset_bin = static_cast<int>(offset / DASH_LATERAL_TOL_PX);
        // Each fragment enters its own bin and the next one in both angle and offset, four groups
        // in all. Neighbours split by a bin edge still meet: with angle bins 4 and 5, the first
        // enters 4 and 5, the second 5 and 6, and they share 5.
        for (const int a : {0, 1}) {
            for (const int b : {0, 1}) {
                // The offset bin can be negative. Going through an unsigned 32-bit value stops its
                // sign bits from spreading into the upper half, where the angle bin sits.
                const std::int64_t key = static_cast<std::int64_t>(angle_bin + a) << 32 |
                                         static_cast<std::uint32_t>(offset_bin + b);
                const auto [it, fresh] = group_of.try_emplace(key, groups.size());
                if (fresh) groups.emplace_back();
                groups[it->second].push_back(k);
            }
        }
    }

    std::vector<bool> used(frags.size(), false);
    std::set<std::vector<std::size_t>> examined;
    std::vector<LinePrim> out;
    int chains = 0;
    for (const std::vector<std::size_t>& group : groups) {
        std::vector<std::size_t> members;
        for (const std::size_t k : group)
            if (!used[k]) members.push_back(k);
        // As every fragment sits in four groups, the same member list can turn up again; the set
        // keeps it from being measured twice.
        if (static_cast<int>(members.size()) < DASH_MIN_MEMBERS || !examined.insert(members).second) continue;
        const LinePrim& first = lines[frags[members.front()].line];
        // The first member sets the direction for the whole group. Its length is at least 1e-6,
        // since shorter fragments entered no group, so it can be normalised.
        const Point2 u = (first.p1 - first.p0).normalized();
        std::vector<Interval> intervals;
        for (const std::size_t k : members) {
            const LinePrim& l = lines[frags[k].line];
            const double a = l.p0.dot(u), b = l.p1.dot(u);
            intervals.push_back({std::min(a, b), std::max(a, b), k});
        }
        std::stable_sort(intervals.begin(), intervals.end(), [](const Interval& x, const Interval& y) {
            return x.lo != y.lo ? x.lo < y.lo : x.hi < y.hi;
        });
        std::vector<std::vector<Interval>> runs(1);
        for (std::size_t i = 0; i < intervals.size(); ++i) {
            // A gap wider than DASH_MAX_GAP_PX ends the run, so two separate dashed lines on one
            // axis are judged apart.
            if (i > 0 && intervals[i].lo > intervals[i - 1].hi + DASH_MAX_GAP_PX) runs.emplace_back();
            runs.back().push_back(intervals[i]);
        }
        for (const std::vector<Interval>& run : runs) {
            if (static_cast<int>(run.size()) < DASH_MIN_MEMBERS) continue;
            const double extent = run.back().hi - run.front().lo;
            double fill = 0.0;
            std::vector<double> gaps;
            for (std::size_t i = 0; i < run.size(); ++i) {
                fill += run[i].hi - run[i].lo;
                // Pieces that touch, overlap or stand at most 0.5 px apart add to the fill but
                // give no gap.
                if (i > 0 && run[i].lo - run[i - 1].hi > 0.5) gaps.push_back(run[i].lo - run[i - 1].hi);
            }
            // Without a real gap the row is a solid line in pieces, not a dashed one, and too low
            // a fill means scattered specks.
            if (extent < DASH_MIN_EXTENT_PX || gaps.empty() || fill / extent < DASH_MIN_FILL) continue;
            std::sort(gaps.begin(), gaps.end());
            const double median_gap = gaps[gaps.size() / 2];
            // The rhythm test: gaps of 4, 5, 5 and 14 have the median 5 and pass, as 14 is under
            // 15; a gap of 16 in place of 14 would reject the run.
            if (median_gap <= 0.5 || gaps.back() > 3.0 * median_gap) continue;
            std::set<std::size_t> member_set;
            bool taken = false;
            for (const Interval& iv : run) {
                member_set.insert(iv.frag);
                taken = taken || used[iv.frag];
            }
            // A rejected run leaves its fragments unmarked, so a later group may still chain them.
            if (taken || hatch_rows(frags, run, u, member_set) >= DASH_HATCH_MIN_ROWS) continue;
            Point2 lo_pt, hi_pt;
            double lo = 0.0, hi = 0.0;
            bool any = false;
            std::vector<double> widths;
            for (const Interval& iv : run) {
                used[iv.frag] = true;
                const LinePrim& l = lines[frags[iv.frag].line];
                widths.push_back(l.width_px);
                // The ends are the outermost original endpoints, not projections on u, so the
                // dashed line starts and stops where ink was traced.
                for (const Point2& p : {l.p0, l.p1}) {
                    const double t = p.dot(u);
                    if (!any || t < lo) lo = t, lo_pt = p;
                    if (!any || t > hi) hi = t, hi_pt = p;
                    any = true;
                }
            }
            std::sort(widths.begin(), widths.end());
            out.push_back({lo_pt, hi_pt, widths[widths.size() / 2], "DASHED"});
            ++chains;
        }
    }
    // Turns the flags on fragments into flags on input lines, so that only consumed lines are
    // dropped below.
    std::vector<bool> member_line(lines.size(), false);
    for (std::size_t k = 0; k < frags.size(); ++k)
        if (used[k]) member_line[frags[k].line] = true;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (!member_line[i]) out.push_back(lines[i]);
    return {out, chains};
}

} // namespace pelmio::graph_primitives
