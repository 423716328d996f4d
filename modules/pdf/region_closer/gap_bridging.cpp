/*
 * Finds the loose ends of line work and joins them across gaps, by direction, sideways offset and
 * distance. The collinear bridging runs up to three passes over one list of ends (facing pairs,
 * landings on parallel lines, landings on crossing lines), and a shared `used` array keeps a
 * bridged end from starting another bridge. Gaps beyond the normal limit need evidence from the
 * chain and perimeter tests, which query a SegmentTree; its answers index the segment list, so
 * tree and list must match. The opening bridging instead collects all candidate pairs first, takes
 * them shortest first, and can then drop bridges without a parallel twin.
 */
#include "modules/pdf/region_closer/gap_bridging.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "dxf/math/angles.h"
#include "modules/geom/geos_handle/geos_handle.h"
#include "modules/pdf/region_closer/segment_tree.h"

namespace pelmio::region_closer {

namespace {

constexpr const char* CBRIDGE_MESSAGE = "閉領域: 破断・開口を橋渡し中...";
constexpr const char* OPENING_MESSAGE = "閉領域: 開口部をブリッジ中...";

// Query boxes are grown by this beyond the tolerance they stand for: the
// exact tests decide, the box must only never miss a candidate to rounding.
constexpr double BOX_SLACK_MM = 1.0;

// Takes degrees and returns radians, for the trigonometric calls below.
double deg(double degrees) { return degrees * dxf::PI / 180.0; }

// Integer share of `span`, rounded down: item 1024 of 4096 with span 100 gives 25. The floor of 1
// on `n` avoids a division by zero.
int percent_of(std::size_t i, std::size_t n, int span) {
    return static_cast<int>(static_cast<std::size_t>(span) * i / std::max<std::size_t>(1, n));
}

double segment_length(const Segment& s) {
    const Vec2 d = s.b - s.a;
    return std::sqrt(d.dot(d));
}

// One end of a segment at least 1e-9 mm long, filed under its key.
struct KeyedEnd {
    Vec2 point;
    Vec2 other;
    // Index into the caller's segment list, not into the keyed groups.
    std::size_t seg;
    double len;
};

// Plain free ends (a key with one end) and, when asked, loop tips (a key
// with two ends whose segments leave it within 25° of each other), keys in
// order of first appearance.
std::vector<FreeEnd> free_ends_with_tips(const std::vector<Segment>& segments, bool loop_tips) {
    // Maps a key to its group in `keyed`. The groups are walked by vector position, so the order
    // of the ends never depends on hash order.
    std::unordered_map<QuantKey, std::size_t, QuantKeyHash> slot;
    slot.reserve(segments.size() * 2);
    std::vector<std::vector<KeyedEnd>> keyed;
    keyed.reserve(segments.size() * 2);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Segment& s = segments[i];
        if (!segment_finite(s)) continue;
        const double len = segment_length(s);
        // The directions below divide by `len`, so shorter segments are left out. Unlike in
        // endpoint_degree, a zero-length segment lying on an end therefore does not stop that end
        // from being free.
        if (!(len >= 1e-9)) continue;
        // A tiny segment may file both its ends under one key. That key then holds two ends, so it
        // is no plain free end, and their opposite directions fail the loop tip test too.
        for (const auto& [p, other] : {std::pair{s.a, s.b}, std::pair{s.b, s.a}}) {
            const auto [it, fresh] = slot.try_emplace(quant(p), keyed.size());
            if (fresh) keyed.emplace_back();
            keyed[it->second].push_back({p, other, i, len});
        }
    }
    const double cos_tip = std::cos(deg(LOOPTIP_ANGLE_DEG));
    std::vector<FreeEnd> ends;
    for (const std::vector<KeyedEnd>& k : keyed) {
        if (k.size() == 1) {
            ends.push_back({k[0].point, (k[0].point - k[0].other) / k[0].len, k[0].seg, false});
        } else if (k.size() == 2 && loop_tips) {
            // e1 and e2 point from the tip into the loop, so their negated sum is the bisector
            // pointing out of it. For legs at +10° and -10° the tip faces 180°. The longer leg
            // lends its segment index, the first one on a tie.
            const Vec2 e1 = (k[0].other - k[0].point) / k[0].len;
            const Vec2 e2 = (k[1].other - k[1].point) / k[1].len;
            if (e1.dot(e2) < cos_tip) continue;
            const Vec2 sum = e1 + e2;
            const double m = sum.magnitude();
            if (!(m > 1e-9)) continue;
            ends.push_back({k[0].point, -sum / m, k[1].len > k[0].len ? k[1].seg : k[0].seg, true});
        }
    }
    return ends;
}

} // namespace

// Projects the segments onto `u` and sweeps the spans outward from `p`. With long_len 1000 and
// largest_gap 300, spans 0–400 and 600–1300 cover 400 + 700 = 1100 of 1300 reached; 1100 is at
// least 0.8 × 1300 = 1040, so the chain is long.
bool chain_cover_long(const std::vector<Segment>& segments, const SegmentTree& tree, Vec2 p, Vec2 u,
                       double lateral_tol, double long_len, double largest_gap, double chain_reach) {
    const dxf::Box box = padded_box(p, p + u * std::max(chain_reach, 0.0), lateral_tol + BOX_SLACK_MM);
    std::vector<std::pair<double, double>> spans;
    for (const std::size_t c : tree.query(box)) {
        const Vec2 a = segments[c].a - p;
        const Vec2 b = segments[c].b - p;
        // Both ends must lie near the line, so a wall that merely crosses it adds no cover.
        if (std::abs(u.det(a)) > lateral_tol || std::abs(u.det(b)) > lateral_tol) continue;
        double lo = a.dot(u);
        double hi = b.dot(u);
        if (lo > hi) std::swap(lo, hi);
        // Drops what lies wholly behind `p` or starts past the reach. A segment that starts within
        // the reach still counts to its far end, even beyond chain_reach.
        if (hi <= 0.0 || lo > chain_reach) continue;
        spans.emplace_back(std::max(lo, 0.0), hi);
    }
    // Sorting by start lets the sweep stop at the first wide gap, as no later span can begin
    // before it.
    std::sort(spans.begin(), spans.end());
    double cover = 0.0;
    double reached = 0.0;
    for (const auto& [lo, hi] : spans) {
        // `reached` starts at 0, so the first span too must begin within largest_gap of `p`.
        if (lo > reached + largest_gap) break;
        if (hi > reached) {
            // Only the part past `reached` counts, so doubled lines are not summed twice: 300–700
            // after 0–500 adds 200.
            cover += hi - std::max(lo, reached);
            reached = hi;
        }
        // Tested after each span, so a chain that is long and dense enough early on passes
        // whatever gaps follow it.
        if (cover >= long_len && cover >= CHAIN_LONG_MIN_FILL * reached) return true;
    }
    return false;
}

// `end.dir` points out of the segment, so its negation looks back along the chain, and the end's
// own segment is part of the cover.
bool chain_is_long(const std::vector<Segment>& segments, const SegmentTree& tree, const FreeEnd& end, double lateral_tol,
                 double long_len, double largest_gap, double chain_reach) {
    if (long_len <= 0.0) return false;
    return chain_cover_long(segments, tree, end.point, -end.dir, lateral_tol, long_len, largest_gap, chain_reach);
}

// Sends one probe to each side of `m`, at right angles to `u`, and one open side is enough: 3
// crossings on one side and 1 on the other give true. Counting stops at the third crossing, which
// already settles that side.
bool perimeter_open(const std::vector<Segment>& segments, const SegmentTree& tree, Vec2 m, Vec2 u) {
    const Vec2 n{-u.y, u.x};
    for (const double side : {1.0, -1.0}) {
        const Vec2 q = m + n * (side * RASTER_PERIM_PROBE_MM);
        int crossings = 0;
        for (const std::size_t c : tree.query(dxf::Box::around(m, q))) {
            if (!ray_segment_intersection(m, q, segments[c].a, segments[c].b)) continue;
            if (++crossings > RASTER_PERIM_MAX_CROSS) break;
        }
        if (crossings <= RASTER_PERIM_MAX_CROSS) return true;
    }
    return false;
}

StageResult bridge_collinear_free_ends(const std::vector<Segment>& segments, double smallest_gap, double largest_gap,
                                       double lateral_tol, double angle_tol_deg, double long_len, double long_gap,
                                       const ProgressFn& progress, std::optional<bool> enable_loop_tips,
                                       bool pairs_require_loop, bool skip_landing, bool t_landing,
                                       std::optional<bool> loop_landing) {
    StageResult result;
    const bool loop_tips = enable_loop_tips.value_or(RASTER_LOOPTIP_ENABLE);
    const bool land_loops = loop_landing.value_or(RASTER_LOOPTIP_LANDING);
    const std::vector<FreeEnd> ends = free_ends_with_tips(segments, loop_tips);
    const std::size_t n = ends.size();
    const auto tip_count = std::count_if(ends.begin(), ends.end(), [](const FreeEnd& e) { return e.loop_tip; });
    result.stats["cbridge_free_ends"] = n;
    result.stats["cbridge_loop_tips"] = tip_count;
    if (n < 2) {
        result.stats["cbridge_added"] = 0;
        return result;
    }

    // At the default 6° these are about 0.995 and 0.105. The cosine tests directions that must
    // agree in sense, the sine tests lines whose sense does not matter.
    const double cos_tol = std::cos(deg(angle_tol_deg));
    const double sin_tol = std::sin(deg(angle_tol_deg));
    // A long_gap no larger than largest_gap changes nothing, as no gap past largest_gap is then
    // looked at.
    const double eff_gap = std::max(largest_gap, long_gap);
    // Leaves room for three full gaps beyond the wanted length: 2000 with gaps of 500 looks 3500
    // ahead.
    const double chain_reach = long_len > 0.0 ? long_len + 3.0 * largest_gap : 0.0;
    const auto is_long = [&](std::size_t seg) { return long_len > 0.0 && segment_length(segments[seg]) >= long_len; };

    geos::GeosContext ctx;
    const SegmentTree tree(ctx, segments);
    // -1 is not yet asked, 0 short, 1 long. The type is signed char because plain char may be
    // unsigned, and -1 would then never test below zero.
    std::vector<signed char> chain_memo(n, -1);
    // The answer is kept per free end for the rest of the call.
    const auto chain_long = [&](std::size_t i) {
        if (chain_memo[i] < 0)
            chain_memo[i] = chain_is_long(segments, tree, ends[i], lateral_tol, long_len, largest_gap, chain_reach);
        return chain_memo[i] == 1;
    };

    std::vector<char> used(n, 0);
    // Counts the bridges longer than largest_gap, from pairs and collinear landings together.
    std::size_t window = 0;

    // Facing pairs.
    const FreeEndGrid grid = build_freeend_grid(ends, std::max(eff_gap, 1.0));
    std::vector<std::size_t> near;
    // Ends choose in list order, each taking its nearest partner still free, so an earlier end can
    // take one that a later end lies closer to.
    for (std::size_t i = 0; i < n; ++i) {
        if (i % 1024 == 0) report(progress, CBRIDGE_MESSAGE, percent_of(i, n, 100));
        if (used[i]) continue;
        const FreeEnd& fi = ends[i];
        std::optional<std::size_t> best;
        double best_d = eff_gap;
        grid_neighbors(grid, fi.point, near);
        for (const std::size_t j : near) {
            const FreeEnd& fj = ends[j];
            if (j == i || used[j] || fj.seg == fi.seg) continue;
            if (pairs_require_loop && !fi.loop_tip && !fj.loop_tip) continue;
            // The limit shrinks to the best distance so far, so farther partners drop out before
            // the direction tests.
            const double d = distance_within(fi.point, fj.point, std::min(eff_gap, best_d));
            if (d < 0.0 || d < smallest_gap) continue;
            const Vec2 v = (fj.point - fi.point) / std::max(d, 1e-9);
            // The gap must leave fi along its direction, enter fj against its direction, and the
            // two directions must oppose each other: fi facing (1,0) and fj to its right facing
            // (-1,0) give 1, 1 and -1.
            if (v.dot(fi.dir) < cos_tol || -v.dot(fj.dir) < cos_tol || fi.dir.dot(fj.dir) > -cos_tol) continue;
            if (std::abs(fi.dir.det(fj.point - fi.point)) > lateral_tol) continue;
            const bool any_tip = fi.loop_tip || fj.loop_tip;
            const bool needs_evidence = d > largest_gap || (any_tip && d > RASTER_LOOPTIP_MAX_GAP_MM);
            if (needs_evidence) {
                const bool given = d <= largest_gap || (is_long(fi.seg) && is_long(fj.seg) && !any_tip);
                // Past largest_gap, two long segments of plain ends suffice; otherwise both chains
                // must be long and the middle of the gap must have an open side. The remembered
                // chain answers come first, so the perimeter is probed only when they hold.
                if (!given && !(chain_long(i) && chain_long(j) &&
                                perimeter_open(segments, tree, (fi.point + fj.point) * 0.5, v)))
                    continue;
            }
            best = j;
            best_d = d;
        }
        if (!best) continue;
        result.segments.push_back({fi.point, ends[*best].point});
        if (best_d > largest_gap) ++window;
        used[i] = used[*best] = 1;
    }
    // Taken before the landings are appended to the same list, so it counts pairs alone.
    result.stats["cbridge_pairs"] = result.segments.size();

    // Landings on the continuation of the free end's line.
    std::size_t lands = 0;
    if (!skip_landing) {
        for (std::size_t i = 0; i < n; ++i) {
            const FreeEnd& fi = ends[i];
            if (used[i] || (fi.loop_tip && !land_loops)) continue;
            // Only an end with a long segment or chain behind it looks past largest_gap. The
            // wide-gap test below therefore checks only the target's side again.
            double reach = (is_long(fi.seg) || chain_long(i)) ? eff_gap : largest_gap;
            if (fi.loop_tip) reach = std::min(reach, RASTER_LOOPTIP_MAX_GAP_MM);
            const dxf::Box corridor =
                padded_box(fi.point - fi.dir * lateral_tol, fi.point + fi.dir * reach, lateral_tol + BOX_SLACK_MM);
            std::optional<std::pair<double, Vec2>> best;
            for (const std::size_t c : tree.query(corridor)) {
                if (c == fi.seg) continue;
                const Segment& s = segments[c];
                const double len = segment_length(s);
                if (!(len >= 1e-9)) continue;
                // The sine ignores which way the target segment was drawn, so parallel and
                // antiparallel lines both qualify.
                if (std::abs(fi.dir.det((s.b - s.a) / len)) > sin_tol) continue;
                for (const Vec2 q : {s.a, s.b}) {
                    // Distance along the end's direction. From (0,0) facing (1,0), a line from
                    // (600,5) to (2000,5) offers 600 and 2000, and the nearer end wins.
                    const double t = (q - fi.point).dot(fi.dir);
                    if (t < smallest_gap || t > reach) continue;
                    if (std::abs(fi.dir.det(q - fi.point)) > lateral_tol) continue;
                    if (best && t >= best->first) continue;
                    // Comes after the cheap tests because it may query the tree twice. The chain
                    // is followed from `q` onward, away from the gap.
                    if (t > largest_gap && !(is_long(fi.seg) && is_long(c)) &&
                        !(chain_cover_long(segments, tree, q, fi.dir, lateral_tol, long_len, largest_gap,
                                            chain_reach) &&
                          perimeter_open(segments, tree, (fi.point + q) * 0.5, fi.dir)))
                        continue;
                    best = std::make_pair(t, q);
                }
            }
            if (!best) continue;
            result.segments.push_back({fi.point, best->second});
            if (best->first > largest_gap) ++window;
            // Only the landing end is marked. The target may be any segment end, also one that is
            // not free, and further ends can land on it.
            used[i] = 1;
            ++lands;
        }
    }

    // Landings across a crossing line.
    std::size_t t_lands = 0;
    if (t_landing) {
        const double sin_cross = std::sin(deg(T_LANDING_MIN_ANGLE_DEG));
        // At least 1 mm, so a line that already touches the free end is not taken as a landing.
        const double nearest = std::max(smallest_gap, 1.0);
        for (std::size_t i = 0; i < n; ++i) {
            const FreeEnd& fi = ends[i];
            if (used[i]) continue;
            // This ray is largest_gap long at most; long_gap does not extend it.
            const Vec2 e = fi.point + fi.dir * largest_gap;
            std::optional<std::pair<double, Vec2>> best;
            for (const std::size_t c : tree.query(dxf::Box::around(fi.point, e))) {
                if (c == fi.seg) continue;
                const Segment& s = segments[c];
                const double len = segment_length(s);
                if (!(len >= 1e-9)) continue;
                if (std::abs(fi.dir.det((s.b - s.a) / len)) < sin_cross) continue;
                const auto hit = ray_segment_intersection(fi.point, e, s.a, s.b);
                // The hit holds a fraction of the ray, not a length: 0.4 of a 500 mm ray is 200
                // mm.
                if (!hit || hit->first * largest_gap < nearest) continue;
                if (!best || hit->first < best->first) best = hit;
            }
            if (!best) continue;
            result.segments.push_back({fi.point, best->second});
            used[i] = 1;
            ++t_lands;
        }
    }

    result.stats["cbridge_window"] = window;
    result.stats["cbridge_lands"] = lands;
    result.stats["cbridge_t_lands"] = t_lands;
    result.stats["cbridge_added"] = result.segments.size();
    return result;
}

StageResult bridge_wall_openings(const std::vector<Segment>& segments, double smallest_gap, double largest_gap,
                                 double lateral_tol, double angle_tol_deg, bool require_pair,
                                 const ProgressFn& progress) {
    StageResult result;
    const std::vector<FreeEnd> ends = find_free_ends(segments);
    const std::size_t n = ends.size();
    result.stats["bridge_free_ends"] = n;
    // The counts are set to zero up front, so the early returns below still report every bridge_*
    // statistic.
    result.stats["bridge_candidates"] = 0;
    result.stats["bridges_added"] = 0;
    result.stats["bridges_dropped_unpaired"] = 0;
    if (n < 2) return result;

    const double cos_tol = std::cos(deg(angle_tol_deg));
    struct Candidate {
        double d;
        std::size_t i, j;
    };
    std::vector<Candidate> candidates;
    const FreeEndGrid grid = build_freeend_grid(ends, std::max(largest_gap, 1.0));
    std::vector<std::size_t> near;
    for (std::size_t i = 0; i < n; ++i) {
        if (i % 1024 == 0) report(progress, OPENING_MESSAGE, percent_of(i, n, 80));
        const FreeEnd& fi = ends[i];
        grid_neighbors(grid, fi.point, near);
        for (const std::size_t j : near) {
            // Takes each pair once, from its lower index.
            if (j <= i) continue;
            const FreeEnd& fj = ends[j];
            const double d = distance_within(fi.point, fj.point, largest_gap);
            if (d < 0.0 || d < smallest_gap) continue;
            const Vec2 v = (fj.point - fi.point) / std::max(d, 1e-9);
            // The two ends of one segment fail here, since they face away from each other. Each
            // end is held only to the gap's direction, so at 12° the two may be up to 24° from
            // directly opposed.
            if (v.dot(fi.dir) < cos_tol || -v.dot(fj.dir) < cos_tol) continue;
            if (std::abs((fj.point - fi.point).det(fi.dir)) > lateral_tol) continue;
            candidates.push_back({d, i, j});
        }
    }
    result.stats["bridge_candidates"] = candidates.size();
    if (candidates.empty()) return result;

    // The stable sort keeps equal distances in the order found, so the result is repeatable.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.d < b.d; });
    std::vector<char> used(n, 0);
    std::vector<Segment> bridges;
    // Shortest first over the whole drawing: with A–B at 800 and B–C at 500, B–C is taken and A–B
    // then falls away because B is used.
    for (const Candidate& c : candidates) {
        if (used[c.i] || used[c.j]) continue;
        bridges.push_back({ends[c.i].point, ends[c.j].point});
        used[c.i] = used[c.j] = 1;
    }
    if (!require_pair) {
        result.stats["bridges_added"] = bridges.size();
        result.segments = std::move(bridges);
        return result;
    }

    // A door in a double-line wall opens both faces at one place: its two
    // bridges lie side by side one wall thickness apart. A gap in a single
    // line has no twin. A twin's midpoint lies within the largest gap along
    // and the thickest wall across, so only the 3 × 3 grid cells of that
    // reach around a bridge are searched, however many bridges there are.
    std::vector<FreeEnd> mids(bridges.size());
    for (std::size_t k = 0; k < bridges.size(); ++k) {
        const Segment& b = bridges[k];
        const double len = segment_length(b);
        // Reuses FreeEnd so the same grid serves: `point` is the bridge's middle and `seg` its
        // index among the bridges. A bridge without length gets a fixed direction instead of a
        // division by zero.
        mids[k] = {(b.a + b.b) * 0.5, len < 1e-9 ? Vec2{1.0, 0.0} : (b.b - b.a) / len, k};
    }
    // With the default gap of 1400 and thickness limit of 350 the cells are about 1443 wide, the
    // farthest a twin's middle can lie.
    const FreeEndGrid mid_grid = build_freeend_grid(mids, std::hypot(largest_gap, BRIDGE_PAIR_MAX_MM));
    std::size_t dropped = 0;
    for (std::size_t k = 0; k < bridges.size(); ++k) {
        const FreeEnd& mk = mids[k];
        grid_neighbors(mid_grid, mk.point, near);
        // Bridges (0,0)–(900,0) and (0,120)–(900,120) have middles 120 across and 0 along, so each
        // keeps the other. The absolute dot product accepts twins drawn in opposite senses. The
        // search runs over all bridges, not just those kept so far, so their order does not
        // matter.
        const bool twin = std::any_of(near.begin(), near.end(), [&](std::size_t other) {
            if (other == k || std::abs(mk.dir.dot(mids[other].dir)) < cos_tol) return false;
            const Vec2 off = mids[other].point - mk.point;
            const double across = std::abs(off.det(mk.dir));
            return across >= BRIDGE_PAIR_MIN_MM && across <= BRIDGE_PAIR_MAX_MM && std::abs(off.dot(mk.dir)) <= largest_gap;
        });
        if (twin) result.segments.push_back(bridges[k]);
        else ++dropped;
    }
    result.stats["bridges_added"] = result.segments.size();
    result.stats["bridges_dropped_unpaired"] = dropped;
    return result;
}

} // namespace pelmio::region_closer
