/*
 * Replaces chains of short pieces that run roughly along the x or y axis by one straight chord
 * each, then links the chord ends to end points of the lines that remain. straighten_wavy_runs
 * picks the short pieces and sends them through four passes of run_pass, which share the set of
 * consumed indices: a piece claimed by one pass is out of reach for the next. The input stays
 * untouched; the caller gets the indices to drop and the chords, connectors among them, to add.
 */
#include "modules/pdf/region_closer/straighten.h"

#include <unordered_map>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

#include "modules/pdf/region_closer/free_ends.h"

namespace pelmio::region_closer {

namespace {

// Limits of one pass in millimetres, apart from `fill`, a share, and `members`, a count. `band` is
// both the bucket width and the widest spread across the axis; `density` is the most length
// allowed per piece.
struct AxisPass {
    bool horizontal;
    double band, gap, run, fill, density;
    int members;
};

double along(Vec2 p, bool horizontal) { return horizontal ? p.x : p.y; }
double across(Vec2 p, bool horizontal) { return horizontal ? p.y : p.x; }

// Rounds to the nearest integer, halves to the even neighbour, as the
// bucket numbers of the traced runs are defined.
long long round_even(double v) { return static_cast<long long>(std::nearbyint(v)); }

// One axis pass over the short pieces not consumed yet; returns its chords.
std::vector<Segment> run_pass(const std::vector<Segment>& segments, const std::vector<std::size_t>& shorts,
                              const AxisPass& pass, std::set<std::size_t>& consumed) {
    const bool h = pass.horizontal;
    std::vector<long long> order;  // bucket numbers in order of first use
    std::map<long long, std::vector<std::size_t>> buckets;
    for (std::size_t i : shorts) {
        if (consumed.count(i)) continue;
        const Segment& s = segments[i];
        const double a0 = across(s.a, h), a1 = across(s.b, h);
        if (std::abs(a1 - a0) > pass.band) continue;
        // With a band of 4, a piece at 9 to 11 across has its middle at 10; 10 / 4 = 2.5 puts it
        // in bucket 2.
        const long long key = round_even((a0 + a1) / 2 / pass.band);
        auto [it, fresh] = buckets.try_emplace(key);
        if (fresh) order.push_back(key);
        it->second.push_back(i);
    }

    std::vector<Segment> chords;
    for (long long key : order) {
        std::vector<std::size_t> pool;
        // A run may straddle a bucket border: with a band of 4, pieces at 5.9 and 6.1 fall into
        // buckets 1 and 2. The neighbours are therefore pooled, and the spread test in close_run
        // holds the run to one band.
        for (long long k : {key, key - 1, key + 1}) {
            auto it = buckets.find(k);
            if (it == buckets.end()) continue;
            // a piece sits in one bucket only, so the three never repeat one
            for (std::size_t i : it->second)
                if (!consumed.count(i)) pool.push_back(i);
        }
        if (static_cast<int>(pool.size()) < pass.members) continue;
        auto mid = [&](std::size_t i) { return (along(segments[i].a, h) + along(segments[i].b, h)) / 2; };
        auto near_end = [&](std::size_t i) {
            return std::min(along(segments[i].a, h), along(segments[i].b, h));
        };
        auto far_end = [&](std::size_t i) {
            return std::max(along(segments[i].a, h), along(segments[i].b, h));
        };
        std::stable_sort(pool.begin(), pool.end(), [&](std::size_t a, std::size_t b) { return mid(a) < mid(b); });

        // Accepts a run or leaves it alone. Its pieces are consumed only on acceptance, so a
        // rejected run stays open to neighbouring buckets and later passes.
        auto close_run = [&](const std::vector<std::size_t>& run) {
            if (static_cast<int>(run.size()) < pass.members) return;
            double lo = std::numeric_limits<double>::infinity(), hi = -lo;
            double amin = lo, amax = -lo, covered = 0;
            for (std::size_t i : run) {
                lo = std::min(lo, near_end(i));
                hi = std::max(hi, far_end(i));
                covered += far_end(i) - near_end(i);
                for (Vec2 p : {segments[i].a, segments[i].b}) {
                    amin = std::min(amin, across(p, h));
                    amax = std::max(amax, across(p, h));
                }
            }
            const double extent = hi - lo;
            if (extent < pass.run || amax - amin > pass.band) return;
            if (covered / std::max(extent, 1e-9) < pass.fill) return;
            // An extent of 100 at a density of 20 needs at least 5 pieces.
            if (static_cast<double>(run.size()) < extent / pass.density) return;
            const double c = (amin + amax) / 2;
            chords.push_back(h ? Segment{{lo, c}, {hi, c}} : Segment{{c, lo}, {c, hi}});
            consumed.insert(run.begin(), run.end());
        };

        std::vector<std::size_t> run;
        double reach = 0;
        for (std::size_t i : pool) {
            // `reach` is the furthest end so far, not the last piece's, since a long piece can
            // cover later ones. With a gap of 5 and pieces 0 to 10, 12 to 20 and 30 to 35, 12 <=
            // 15 joins and moves the reach to 20, then 30 > 25 closes the run.
            if (!run.empty() && near_end(i) <= reach + pass.gap) {
                run.push_back(i);
                reach = std::max(reach, far_end(i));
                continue;
            }
            close_run(run);
            run = {i};
            reach = far_end(i);
        }
        close_run(run);
    }
    return chords;
}

// The end points that connectors may reach, filed by cells of the reach.
class Candidates {
public:
    // Cells are as wide as the reach, so the 3 by 3 block around a point holds everything in
    // reach; target must not be asked for more than the reach given here. The minimum of 1e-9
    // keeps key from dividing by zero.
    Candidates(std::vector<Vec2> points, double reach) : _points(std::move(points)), _cell(std::max(reach, 1e-9)) {
        for (std::size_t i = 0; i < _points.size(); ++i) _cells[key(_points[i])].push_back(i);
    }

    // The connector target of a chord end: the nearest end point ahead of
    // it in `dir`, inside the 90° cone around it; none when nothing is in reach.
    std::optional<Vec2> target(Vec2 end, Vec2 dir, double reach) const {
        std::vector<std::size_t> near;
        const QuantKey c = key(end);
        for (std::int64_t dx = -1; dx <= 1; ++dx)
            for (std::int64_t dy = -1; dy <= 1; ++dy)
                if (auto it = _cells.find({c.first + dx, c.second + dy}); it != _cells.end())
                    near.insert(near.end(), it->second.begin(), it->second.end());
        std::sort(near.begin(), near.end());  // the points' own order decides equal distances
        std::optional<Vec2> best;
        double best_d = std::numeric_limits<double>::infinity();
        for (std::size_t i : near) {
            const Vec2 p = _points[i];
            const Vec2 d = p - end;
            const double dist = d.magnitude();
            if (dist < WAVY_CONNECT_MIN_MM || dist > reach) continue;
            const double ahead = d.dot(dir);
            const double side = std::abs(dir.det(d));
            // For dir (1, 0), an offset of (3, 2) passes, as 3 ahead is no less than 2 aside; (2,
            // 3) fails.
            if (ahead <= 0 || ahead < side) continue;
            if (dist <= best_d) {  // on equal distance the later point
                best_d = dist;
                best = p;
            }
        }
        return best;
    }

private:
    // Uses floor rather than truncation, which would merge the cells on both sides of zero into
    // one.
    QuantKey key(Vec2 p) const {
        return {static_cast<std::int64_t>(std::floor(p.x / _cell)), static_cast<std::int64_t>(std::floor(p.y / _cell))};
    }
    std::vector<Vec2> _points;
    double _cell;
    std::unordered_map<QuantKey, std::vector<std::size_t>, QuantKeyHash> _cells;
};

} // namespace

StraightenResult straighten_wavy_runs(const std::vector<Segment>& segments, double px_to_mm) {
    StraightenResult result;
    std::vector<std::size_t> shorts;
    const double short_max = WAVY_SHORT_MAX_PX * px_to_mm;
    for (std::size_t i = 0; i < segments.size(); ++i)
        if (segment_finite(segments[i]) && (segments[i].b - segments[i].a).magnitude() <= short_max)
            shorts.push_back(i);
    result.stats["wavy_shorts"] = shorts.size();
    // Too few pieces for either kind of run.
    if (static_cast<int>(shorts.size()) < std::min(WAVY_MIN_MEMBERS, DASHCH_MIN_MEMBERS)) {
        result.stats["wavy_runs"] = 0;
        result.stats["dash_runs"] = 0;
        result.stats["wavy_consumed"] = 0;
        return result;
    }

    const double px = px_to_mm;
    const AxisPass wavy{true,           WAVY_BAND_PX * px,         WAVY_GAP_PX * px, WAVY_MIN_RUN_PX * px,
                        WAVY_MIN_FILL, WAVY_MIN_DENSITY_PX * px, WAVY_MIN_MEMBERS};
    const AxisPass dashed{true,            DASHCH_BAND_PX * px,         DASHCH_GAP_PX * px, DASHCH_MIN_RUN_PX * px,
                          DASHCH_MIN_FILL, DASHCH_MIN_DENSITY_PX * px, DASHCH_MIN_MEMBERS};
    std::size_t wavy_runs = 0;
    // The order decides who gets a piece: wavy before dashed, horizontal before vertical. The
    // direction set above is overwritten for each pass.
    for (int kind = 0; kind < 2; ++kind) {
        for (bool horizontal : {true, false}) {
            AxisPass pass = kind == 0 ? wavy : dashed;
            pass.horizontal = horizontal;
            std::vector<Segment> chords = run_pass(segments, shorts, pass, result.consumed);
            result.chords.insert(result.chords.end(), chords.begin(), chords.end());
        }
        if (kind == 0) wavy_runs = result.chords.size();
    }
    result.stats["wavy_runs"] = wavy_runs;
    // Counted before the connectors join the same list, or they would pass for dashed runs.
    result.stats["dash_runs"] = result.chords.size() - wavy_runs;

    std::size_t connectors = 0;
    if (!result.chords.empty()) {
        std::vector<Vec2> points;
        for (std::size_t i = 0; i < segments.size(); ++i)
            if (!result.consumed.count(i) && segment_finite(segments[i])) {
                points.push_back(segments[i].a);
                points.push_back(segments[i].b);
            }
        const Candidates candidates(std::move(points), WAVY_CONNECT_REACH_PX * px);
        // Fixed before the loop, because connectors are appended to the list being walked and must
        // not get connectors of their own. The chord is copied for a like reason: push_back may
        // move the storage.
        const std::size_t chord_count = result.chords.size();
        for (std::size_t c = 0; c < chord_count; ++c) {
            const Segment chord = result.chords[c];
            const Vec2 v = chord.b - chord.a;
            const double len = v.magnitude();
            if (len < 1e-9) continue;
            const Vec2 u = v / len;
            for (auto [end, dir] : {std::pair{chord.a, -u}, std::pair{chord.b, u}})
                if (auto p = candidates.target(end, dir, WAVY_CONNECT_REACH_PX * px)) {
                    result.chords.push_back({end, *p});
                    ++connectors;
                }
        }
    }
    result.stats["wavy_consumed"] = result.consumed.size();
    result.stats["wavy_connectors"] = connectors;
    return result;
}

} // namespace pelmio::region_closer
