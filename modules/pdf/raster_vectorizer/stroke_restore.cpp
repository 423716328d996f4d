/*
 * Decides which pieces of ink a mask took away are really parts of lines, and paints those back.
 * The difference of the two ink images is labelled into components; a thin, long one is marked at
 * once, while shorter ones must line up with others. Two chain searches, one for wavy strokes and
 * one for dashes, run along both axes on components recast as axis-neutral members. They share one
 * set of labels and only add to it, so their order does not change the result. The last function
 * is independent of this and filters finished segments by the page's border band.
 */
#include "modules/pdf/raster_vectorizer/stroke_restore.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <opencv2/imgproc.hpp>

#include "modules/pdf/vellumix_types/border_band.h"
#include "modules/pdf/vellumix_types/components.h"

namespace pelmio::raster_vectorizer {

namespace {

/// A removed component seen along one axis.
struct Member {
    int label = 0;
    double u = 0, v = 0;    ///< centroid along and across
    int along = 0;          ///< box length along the axis
    int thick = 0;          ///< box length across
    int start = 0;          ///< box start along
    double cx = 0, cy = 0;  ///< centroid in the image
};

// A labelled component in image coordinates, before an axis is chosen. Its label is both its index
// in the box list and the value of its pixels in the label image.
struct Component {
    int label, left, top, w, h, area;
    double cx, cy;
};

// A box 12 wide and 5 high becomes along 12, thick 5 horizontally, but along 5, thick 12
// vertically, so the chain code is written once for both directions.
Member along_axis(const Component& c, bool horizontal) {
    if (horizontal) return {c.label, c.cx, c.cy, c.w, c.h, c.left, c.cx, c.cy};
    return {c.label, c.cy, c.cx, c.h, c.w, c.top, c.cx, c.cy};
}

// `p` must come before `c` in u order. Two touching arcs of 38 px have centroids 38 px apart, over
// the chain gap of 30, yet their edge gap is 0; overlapping boxes are clamped to 0 as well.
double gap_between(const Member& p, const Member& c) {
    // Fused scallops touch although their centroids lie far apart; thin,
    // dash-like members keep the centroid measure.
    if (p.thick > WAVY_ARC_THICK_PX && c.thick > WAVY_ARC_THICK_PX)
        return std::max(0, c.start - (p.start + p.along));
    return c.u - p.u;
}

// Members sorted by u cut into runs whose neighbours lie at most the chain gap apart.
std::vector<std::vector<Member>> runs_of(std::vector<Member> pool) {
    std::stable_sort(pool.begin(), pool.end(), [](const Member& a, const Member& b) { return a.u < b.u; });
    std::vector<std::vector<Member>> runs;
    for (const Member& m : pool) {
        // The empty test comes first so that back() has a run to read. A gap of exactly 30 px
        // still joins.
        if (runs.empty() || gap_between(runs.back().back(), m) > WAVY_RESTORE_GAP_PX)
            runs.emplace_back();
        runs.back().push_back(m);
    }
    return runs;
}

// The run must not be empty, since both iterators are dereferenced.
double spread(const std::vector<Member>& run, double Member::*axis) {
    const auto [lo, hi] = std::minmax_element(run.begin(), run.end(),
                                              [axis](const Member& a, const Member& b) { return a.*axis < b.*axis; });
    return (*hi).*axis - (*lo).*axis;
}

double mass(const std::vector<Member>& run) {
    double m = 0;
    for (const Member& x : run) m += x.along;
    return m;
}

// Three 10 px members starting at 0, 20 and 40 give 30 / 50 = 0.6. Overlapping members count
// twice, so the result can exceed 1.
double fill_of(const std::vector<Member>& run) {
    int lo = run.front().start, hi = run.front().start + run.front().along;
    for (const Member& m : run) {
        lo = std::min(lo, m.start);
        hi = std::max(hi, m.start + m.along);
    }
    return mass(run) / std::max(1e-9, static_cast<double>(hi - lo));
}

// A second chance for a long run whose spread across was spoiled by unrelated
// members: the densest band of the run, retested strictly. The chain that
// passes, or nothing.
std::vector<Member> window_chain(std::vector<Member> run, const std::vector<Member>& pool, double img_w, double img_h) {
    if (run.size() < static_cast<std::size_t>(WAVY_WIN_MIN_MEMBERS)) return {};
    std::stable_sort(run.begin(), run.end(), [](const Member& a, const Member& b) { return a.v < b.v; });
    std::vector<Member> best;
    double best_mass = -1;
    // Every member opens a window reaching 18 px up in v, so the heaviest band is found without a
    // fixed grid. On equal mass the lowest window stays.
    for (const Member& s : run) {
        std::vector<Member> window;
        for (const Member& m : run)
            if (m.v >= s.v && m.v <= s.v + WAVY_RESTORE_BAND_PX) window.push_back(m);
        const double wm = mass(window);
        if (wm > best_mass) {
            best_mass = wm;
            best = std::move(window);
        }
    }
    // Taking members out by v can leave holes along u, so the window is cut into runs again and
    // the one with the most members goes on.
    std::vector<Member> chain;
    for (std::vector<Member>& r : runs_of(best))
        if (r.size() > chain.size()) chain = std::move(r);
    if (chain.size() < static_cast<std::size_t>(WAVY_WIN_MIN_MEMBERS)) return {};
    if (spread(chain, &Member::u) < WAVY_WIN_MIN_EXTENT_PX || fill_of(chain) < WAVY_WIN_MIN_FILL ||
        spread(chain, &Member::v) > WAVY_RESTORE_BAND_PX)
        return {};
    // A single member in the outer 5 % rejects the whole chain: on a page 2000 px wide, a centroid
    // below 100 or above 1900.
    for (const Member& m : chain) {
        if (m.cx < WAVY_WIN_EDGE_FRAC * img_w || m.cx > (1 - WAVY_WIN_EDGE_FRAC) * img_w ||
            m.cy < WAVY_WIN_EDGE_FRAC * img_h || m.cy > (1 - WAVY_WIN_EDGE_FRAC) * img_h)
            return {};
    }
    const double chain_mass = mass(chain);
    // Weighed by length, not by count, so a few specks among long strokes do little harm.
    double elongated = 0;
    for (const Member& m : chain)
        if (m.along >= WAVY_WIN_ELONG_ASPECT * m.thick) elongated += m.along;
    if (elongated < WAVY_WIN_ELONG_FRAC * chain_mass) return {};
    double u_lo = chain.front().u, u_hi = u_lo, v_lo = chain.front().v, v_hi = v_lo;
    for (const Member& m : chain) {
        u_lo = std::min(u_lo, m.u);
        u_hi = std::max(u_hi, m.u);
        v_lo = std::min(v_lo, m.v);
        v_hi = std::max(v_hi, m.v);
    }
    // Ink on either side of the chain, within 18 px across, speaks for text or hatching rather
    // than a lone line. A chain of mass 120 passes beside 40 px of neighbours on the heavier side
    // and fails beside 41.
    double low = 0, high = 0;
    for (const Member& m : pool) {
        if (m.u < u_lo - WAVY_RESTORE_GAP_PX || m.u > u_hi + WAVY_RESTORE_GAP_PX) continue;
        if (m.v >= v_lo - WAVY_RESTORE_BAND_PX && m.v < v_lo) low += m.along;
        if (m.v > v_hi && m.v <= v_hi + WAVY_RESTORE_BAND_PX) high += m.along;
    }
    if (chain_mass < WAVY_WIN_CONTRAST * std::max({low, high, 1.0})) return {};
    return chain;
}

// Members grouped into buckets across the axis; each pool is a bucket with
// its two neighbours.
template <typename Visit>
void for_each_pool(const std::map<long long, std::vector<Member>>& buckets, Visit visit) {
    // Pools overlap so that a chain lying across a bucket edge is still seen whole. A member can
    // turn up in three pools, so `visit` must bear repeats.
    for (const auto& [q, own] : buckets) {
        std::vector<Member> pool;
        for (long long b = q - 1; b <= q + 1; ++b) {
            const auto it = buckets.find(b);
            if (it != buckets.end()) pool.insert(pool.end(), it->second.begin(), it->second.end());
        }
        visit(pool);
    }
}

void wavy_pass(const std::vector<Component>& candidates, bool horizontal, double img_w, double img_h,
               std::set<int>& restore) {
    std::map<long long, std::vector<Member>> buckets;
    for (const Component& c : candidates) {
        const Member m = along_axis(c, horizontal);
        // Candidates are thin in one direction only: a 10 by 30 upright piece is dropped from the
        // horizontal pass and kept for the vertical one.
        if (m.thick > WAVY_RESTORE_MAX_COMP_PX) continue;
        buckets[static_cast<long long>(std::nearbyint(m.v / WAVY_RESTORE_BAND_PX))].push_back(m);
    }
    for_each_pool(buckets, [&](const std::vector<Member>& pool) {
        if (pool.size() < static_cast<std::size_t>(WAVY_RESTORE_MIN_MEMBERS)) return;
        for (const std::vector<Member>& run : runs_of(pool)) {
            if (run.size() < static_cast<std::size_t>(WAVY_RESTORE_MIN_MEMBERS)) continue;
            if (spread(run, &Member::u) < WAVY_RESTORE_MIN_EXTENT_PX) continue;
            const std::vector<Member> chain =
                spread(run, &Member::v) <= WAVY_RESTORE_BAND_PX ? run : window_chain(run, pool, img_w, img_h);
            for (const Member& m : chain) restore.insert(m.label);
        }
    });
}

// Takes all components, not just the wavy candidates, so that strokes of 40 px or more still count
// towards a chain's members, extent and fill.
void dash_pass(const std::vector<Component>& all, bool horizontal, std::set<int>& restore) {
    std::map<long long, std::vector<Member>> buckets;
    for (const Component& c : all) {
        const Member m = along_axis(c, horizontal);
        if (m.thick > DASH_RESTORE_MAX_THICK_PX || m.along < DASH_RESTORE_MIN_LEN_PX) continue;
        buckets[static_cast<long long>(std::floor(m.v / DASH_RESTORE_BAND_PX))].push_back(m);
    }
    const auto close_run = [&](const std::vector<Member>& run) {
        if (run.size() < static_cast<std::size_t>(DASH_RESTORE_MIN_MEMBERS)) return;
        int lo = run.front().start, hi = lo;
        double inked = 0;
        for (const Member& m : run) {
            lo = std::min(lo, m.start);
            hi = std::max(hi, m.start + m.along);
            inked += m.along;
        }
        const double extent = hi - lo;
        // The extent test must come first, as it keeps a zero extent out of the division. Three 35
        // px dashes over 400 px fill 0.26 and pass; three of 30 px fill 0.225 and do not.
        if (extent >= DASH_RESTORE_MIN_EXTENT_PX && inked / extent >= DASH_RESTORE_MIN_FILL &&
            spread(run, &Member::v) <= DASH_RESTORE_BAND_PX)
            for (const Member& m : run) restore.insert(m.label);
    };
    for_each_pool(buckets, [&](std::vector<Member> pool) {
        if (pool.size() < static_cast<std::size_t>(DASH_RESTORE_MIN_MEMBERS)) return;
        std::stable_sort(pool.begin(), pool.end(), [](const Member& a, const Member& b) { return a.start < b.start; });
        std::vector<Member> run;
        int run_end = 0;
        for (const Member& m : pool) {
            if (!run.empty() && m.start - run_end > DASH_RESTORE_EDGE_GAP_PX) {
                close_run(run);
                run.clear();
            }
            // Tracks the farthest end so far, not the last member's. After strokes 0 to 100 and 10
            // to 20, one starting at 180 is 80 px away and joins; measured from 20 it would be cut
            // off.
            run_end = run.empty() ? m.start + m.along : std::max(run_end, m.start + m.along);
            run.push_back(m);
        }
        // The loop closes a run only when a later gap ends it, so the last one is closed here.
        close_run(run);
    });
}

} // namespace

std::pair<cv::Mat, int> restore_wavy_strokes(const cv::Mat& ink_before, const cv::Mat& ink_after) {
    cv::Mat removed;
    cv::bitwise_and(ink_before != 0, ink_after == 0, removed);
    if (cv::countNonZero(removed) == 0) return {ink_after, 0};
    const vellumix_types::Components pieces = vellumix_types::label_components(removed);
    const cv::Mat& labels = pieces.labels;
    const int n = static_cast<int>(pieces.boxes.size());
    std::vector<Component> all, candidates;
    std::set<int> restore;
    // Label 0 is skipped and so is never given back; its pixels keep their value in the output.
    for (int i = 1; i < n; ++i) {
        const vellumix_types::ComponentBox& b = pieces.boxes[static_cast<std::size_t>(i)];
        const Component c{i, b.left, b.top, b.width, b.height, b.area, b.cx, b.cy};
        all.push_back(c);
        if (c.area < WAVY_RESTORE_MIN_AREA || std::min(c.w, c.h) > WAVY_RESTORE_MAX_COMP_PX) continue;
        if (std::max(c.w, c.h) >= 40)
            restore.insert(i);  // thin and long by itself
        else
            candidates.push_back(c);
    }
    if (restore.empty() && candidates.size() < static_cast<std::size_t>(WAVY_RESTORE_MIN_MEMBERS))
        return {ink_after, 0};
    const double w = ink_before.cols, h = ink_before.rows;
    for (const bool horizontal : {true, false}) wavy_pass(candidates, horizontal, w, h, restore);
    for (const bool horizontal : {true, false}) dash_pass(all, horizontal, restore);
    if (restore.empty()) return {ink_after, 0};

    // A flat table by label spares a set lookup for each pixel below.
    std::vector<std::uint8_t> give_back(static_cast<std::size_t>(n), 0);
    for (const int label : restore) give_back[static_cast<std::size_t>(label)] = 1;
    // Copying a cv::Mat shares its pixels, so painting without the clone would change the caller's
    // image.
    cv::Mat out = ink_after.clone();
    for (int r = 0; r < out.rows; ++r) {
        const int* lab = labels.ptr<int>(r);
        std::uint8_t* px = out.ptr<std::uint8_t>(r);
        for (int c = 0; c < out.cols; ++c)
            if (give_back[static_cast<std::size_t>(lab[c])]) px[c] = 1;
    }
    return {out, static_cast<int>(restore.size())};
}

std::pair<std::vector<dxf::Segment>, int> drop_border_segments_mm(const std::vector<dxf::Segment>& segments,
                                                                   double width_mm, double height_mm,
                                                                   double band_frac) {
    // With `band_frac` 0.05, a 420 × 297 mm page has a band of 14.85 mm on all four sides.
    const double band = band_frac * std::min(width_mm, height_mm);
    std::vector<dxf::Segment> kept;
    kept.reserve(segments.size());
    for (const dxf::Segment& s : segments)
        if (!vellumix_types::runs_in_border_band(s.a.x, s.a.y, s.b.x, s.b.y, width_mm, height_mm, band))
            kept.push_back(s);
    // std::move is only a cast here: the size is read before the pair's constructor takes the
    // vector, so the count is right.
    return {std::move(kept), static_cast<int>(segments.size() - kept.size())};
}

} // namespace pelmio::raster_vectorizer
