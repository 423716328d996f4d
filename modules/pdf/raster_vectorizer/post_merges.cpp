/*
 * Cleans lists of line segments by two independent routes and reads such lists from a DXF file.
 * Duplicate folding hashes segments into grid cells, compares pairs that share a cell and repeats
 * the pass, because a merged segment may reach new partners. Collinear fusing narrows step by
 * step: segments are grouped by direction, each group is clustered by offset across that
 * direction, and each cluster becomes intervals along one common line that are joined from left to
 * right. Both work in millimetres and turn their pixel tolerances into millimetres with
 * `px_to_mm`; only the ink probe goes back to pixels.
 */
#include "modules/pdf/raster_vectorizer/post_merges.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>

#include "dxf/document/entity_types.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/math/angles.h"
#include "dxf/model/type_ids.h"
#include "modules/io/dxf_load/load_dxf.h"

namespace pelmio::raster_vectorizer {

using dxf::Segment;
using dxf::Vec2;

namespace {

// The union of `other` and `base` on the base's line when they are parallel
// within `cos_tol`, both of other's ends lie within `gap` of that line and
// they overlap by `min_overlap_ratio` of other's length.
std::optional<Segment> merged_onto(const Segment& base, const Segment& other, double gap, double cos_tol,
                                   double min_overlap_ratio) {
    const Vec2 v = base.b - base.a;
    const Vec2 w = other.b - other.a;
    const double lv = v.magnitude(), lw = w.magnitude();
    // Both lengths are divisors below, so a segment that is practically a point is turned away
    // here.
    if (lv < 1e-9 || lw < 1e-9) return std::nullopt;
    // The absolute value lets segments drawn in opposite directions count as parallel.
    if (std::abs(v.dot(w)) / (lv * lw) < cos_tol) return std::nullopt;
    const Vec2 u = v / lv;
    const auto off_line = [&](const Vec2& p) { return std::abs(u.det(p - base.a)); };
    if (off_line(other.a) > gap || off_line(other.b) > gap) return std::nullopt;
    const double t1 = u.dot(other.a - base.a), t2 = u.dot(other.b - base.a);
    const double t_lo = std::min(t1, t2), t_hi = std::max(t1, t2);
    // Positions are measured along the base from its start. With a base of 0 to 100 and another
    // segment from 60 to 140, the overlap is 40; at a ratio of 0.5 the other's length of 80 asks
    // for 40, so they merge into 0 to 140.
    if (std::min(lv, t_hi) - std::max(0.0, t_lo) < min_overlap_ratio * lw) return std::nullopt;
    return Segment{base.a + u * std::min(0.0, t_lo), base.a + u * std::max(lv, t_hi)};
}

// Hashes a cell's column and row for the grid map. The hex constant does not fit a signed 64-bit
// integer and is therefore unsigned, so the product wraps around instead of overflowing.
struct CellHash {
    std::size_t operator()(const std::pair<long long, long long>& c) const noexcept {
        return std::hash<long long>()(c.first * 0x9E3779B97F4A7C15LL ^ c.second);
    }
};

// One duplicate pass; returns the merges made. Cells are visited in the
// order they were first filled: segments in list order, a segment's cells
// by column, then by row.
int duplicate_pass(std::vector<Segment>& segs, double gap, double cos_tol, double min_overlap_ratio, double cell) {
    std::unordered_map<std::pair<long long, long long>, std::size_t, CellHash> cell_index;
    // The map only gives a cell's position in this list. Walking the list rather than the map
    // keeps the merge order independent of the hash.
    std::vector<std::vector<std::size_t>> cells;
    for (std::size_t i = 0; i < segs.size(); ++i) {
        const Segment& s = segs[i];
        // a segment off every grid (not finite) has nothing to merge with
        if (!std::isfinite(s.a.x + s.a.y + s.b.x + s.b.y)) continue;
        // A segment is entered in every cell of its bounding box, not just those it crosses: a
        // diagonal from (0, 0) to (100, 100) with cells of 40 fills columns 0 to 2 and rows 0 to
        // 2, nine cells.
        const auto x0 = static_cast<long long>(std::floor(std::min(s.a.x, s.b.x) / cell));
        const auto x1 = static_cast<long long>(std::floor(std::max(s.a.x, s.b.x) / cell));
        const auto y0 = static_cast<long long>(std::floor(std::min(s.a.y, s.b.y) / cell));
        const auto y1 = static_cast<long long>(std::floor(std::max(s.a.y, s.b.y) / cell));
        for (long long cx = x0; cx <= x1; ++cx) {
            for (long long cy = y0; cy <= y1; ++cy) {
                const auto [it, added] = cell_index.try_emplace({cx, cy}, cells.size());
                if (added) cells.emplace_back();
                cells[it->second].push_back(i);
            }
        }
    }
    std::vector<char> alive(segs.size(), 1);
    int merges = 0;
    for (const std::vector<std::size_t>& members : cells) {
        for (std::size_t p = 0; p < members.size(); ++p) {
            const std::size_t i = members[p];
            // Cell members stand in ascending index order, so `i` is below `j`. Checking
            // `alive[i]` skips a segment that an earlier cell already folded away; a pair may meet
            // again in several cells.
            for (std::size_t q = p + 1; q < members.size() && alive[i]; ++q) {
                const std::size_t j = members[q];
                if (!alive[j]) continue;
                const bool i_base = segs[i].length() >= segs[j].length();
                const std::optional<Segment> m = i_base ? merged_onto(segs[i], segs[j], gap, cos_tol, min_overlap_ratio)
                                                        : merged_onto(segs[j], segs[i], gap, cos_tol, min_overlap_ratio);
                if (!m) continue;
                // The union takes the slot of the lower index even when `j` was the base, which
                // keeps the list order stable. It goes on absorbing partners in this pass, but
                // stays registered only in the cells of its original extent until the next pass
                // rebuilds the grid.
                segs[i] = *m;
                alive[j] = 0;
                ++merges;
            }
        }
    }
    std::size_t out = 0;
    for (std::size_t i = 0; i < segs.size(); ++i)
        if (alive[i]) segs[out++] = segs[i];
    segs.resize(out);
    return merges;
}

/// A segment's direction (degrees in [0, 180)), length and midpoint.
struct Dir {
    std::size_t index;
    double theta, length;
    Vec2 mid;
};

// Gives opposite drawing directions the same angle: -90° becomes 90° and 180° becomes 0°. The last
// line catches a tiny negative angle that rounds to exactly 180 when 180 is added, keeping the
// range half-open.
double direction_deg(const Segment& s) {
    double t = std::fmod(std::atan2(s.b.y - s.a.y, s.b.x - s.a.x) * dxf::RAD_TO_DEG, 180.0);
    if (t < 0) t += 180.0;
    return t >= 180.0 ? 0.0 : t;
}

// Whether the ink image shows ink along the gap between two points of a fused
// line: samples away from both ends, each probing seven pixels across.
bool gap_is_inked(const Vec2& from, const Vec2& to, double px_to_mm, const cv::Mat& ink, double min_ratio) {
    if (ink.empty()) return false;
    const double h = ink.rows;
    // Page millimetres run upwards and image rows downwards, hence the flip by the image height.
    const Vec2 a{from.x / px_to_mm, h - from.y / px_to_mm};
    const Vec2 b{to.x / px_to_mm, h - to.y / px_to_mm};
    const double d = a.distance(b);
    if (d < 1e-6) return true;
    const Vec2 dir = (b - a) / d;
    const Vec2 normal{-dir.y, dir.x};
    std::vector<double> positions;
    // Three pixels at each end are left out, since the ink of the fragments themselves would count
    // there. A gap of up to 6 pixels has no interior left and is probed once in its middle.
    if (d - 3.0 <= 3.0) {
        positions.push_back(d / 2.0);
    } else {
        const double inner = d - 6.0;
        const int n = std::max(1, static_cast<int>(std::floor(inner / 2.0)));
        // Samples sit at the centres of equal steps of about two pixels: a gap of 30 leaves 24
        // inside, giving 12 samples at 4, 6, up to 26. At a ratio of 0.25, three of them must hit.
        for (int k = 0; k < n; ++k) positions.push_back(3.0 + inner * (k + 0.5) / n);
    }
    int hits = 0;
    for (const double t : positions) {
        const Vec2 p = a + dir * t;
        for (int o = -3; o <= 3; ++o) {
            const Vec2 q = p + normal * static_cast<double>(o);
            const int x = static_cast<int>(std::nearbyint(q.x)), y = static_cast<int>(std::nearbyint(q.y));
            // A probe outside the image counts as paper. The first inked pixel across the line
            // settles a sample, so each one adds at most one hit.
            if (x < 0 || y < 0 || x >= ink.cols || y >= ink.rows || !ink.at<std::uint8_t>(y, x)) continue;
            ++hits;
            break;
        }
    }
    return hits / static_cast<double>(positions.size()) >= min_ratio;
}

} // namespace

std::pair<std::vector<Segment>, int> merge_duplicate_parallel_segments(const std::vector<Segment>& segments,
                                                                       double px_to_mm, double gap_px,
                                                                       double angle_deg, double min_overlap_ratio,
                                                                       int max_passes) {
    std::vector<Segment> segs = segments;
    // Written as a negated comparison so that a NaN scale is turned away too.
    if (segs.empty() || !(px_to_mm > 0)) return {segs, 0};
    const double gap = gap_px * px_to_mm;
    const double cos_tol = std::cos(angle_deg * dxf::DEG);
    // With a gap of 1 pixel the cell is 40 pixels wide; the gap takes over above 5 pixels, so that
    // cells stay wide against the merge distance.
    const double cell = std::max(8.0 * gap, 40.0 * px_to_mm);
    int total = 0;
    for (int pass = 0; pass < max_passes; ++pass) {
        const int merged = duplicate_pass(segs, gap, cos_tol, min_overlap_ratio, cell);
        total += merged;
        if (merged == 0) break;
    }
    return {segs, total};
}

std::pair<std::vector<Segment>, int> consolidate_collinear_segments(const std::vector<Segment>& segments,
                                                                    double px_to_mm, const cv::Mat& ink,
                                                                    double angle_tol_deg, double lateral_tol_px,
                                                                    double gap_free_px, double gap_ink_px,
                                                                    double ink_min_ratio) {
    if (segments.empty() || !(px_to_mm > 0)) return {segments, 0};
    const double lat = lateral_tol_px * px_to_mm, free = gap_free_px * px_to_mm, inked = gap_ink_px * px_to_mm;
    std::vector<Dir> dirs;
    dirs.reserve(segments.size());
    std::vector<Segment> out;
    out.reserve(segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Segment& s = segments[i];
        // a segment off every line (not finite) would break the sorts below; it stays as it is
        if (!std::isfinite(s.a.x + s.a.y + s.b.x + s.b.y)) {
            out.push_back(s);
            continue;
        }
        dirs.push_back({i, direction_deg(s), s.length(), (s.a + s.b) / 2.0});
    }
    std::stable_sort(dirs.begin(), dirs.end(), [](const Dir& a, const Dir& b) { return a.theta < b.theta; });
    std::vector<std::vector<Dir>> groups;
    for (const Dir& d : dirs) {
        // The spread is measured from the group's first direction, not from its neighbour, so a
        // run of slowly turning directions cannot chain into one group.
        if (groups.empty() || d.theta - groups.back().front().theta > angle_tol_deg) groups.emplace_back();
        groups.back().push_back(d);
    }
    // directions near 0° and near 180° are one line direction
    if (groups.size() >= 2 && groups.front().front().theta + 180.0 - groups.back().back().theta <= angle_tol_deg) {
        std::vector<Dir> seam = std::move(groups.back());
        groups.pop_back();
        seam.insert(seam.end(), groups.front().begin(), groups.front().end());
        groups.front() = std::move(seam);
    }

    int shrunk = 0;
    for (const std::vector<Dir>& group : groups) {
        // Averages doubled angles, weighted by length, because a plain mean fails across the seam:
        // 179° and 1° would give 90°, while 358° and 2° average to 0°.
        double c2 = 0, s2 = 0;
        for (const Dir& d : group) {
            c2 += d.length * std::cos(2.0 * d.theta * dxf::DEG);
            s2 += d.length * std::sin(2.0 * d.theta * dxf::DEG);
        }
        const double tm = std::atan2(s2, c2) / 2.0;
        const Vec2 u{std::cos(tm), std::sin(tm)};
        const Vec2 n{-std::sin(tm), std::cos(tm)};
        struct Off {
            const Dir* dir;
            double d;
        };
        std::vector<Off> offs;
        for (const Dir& d : group) offs.push_back({&d, d.mid.dot(n)});
        std::stable_sort(offs.begin(), offs.end(), [](const Off& a, const Off& b) { return a.d < b.d; });
        std::vector<std::vector<Off>> clusters;
        for (const Off& o : offs) {
            // The first limit splits at a jump between neighbours, the second caps the whole
            // cluster's width. With 1.2 pixels, offsets 0, 1 and 2 stay together, and 3 starts a
            // new cluster because it lies more than 2.4 from the first.
            if (clusters.empty() || o.d - clusters.back().back().d > lat || o.d - clusters.back().front().d > 2.0 * lat)
                clusters.emplace_back();
            clusters.back().push_back(o);
        }
        for (const std::vector<Off>& cluster : clusters) {
            if (cluster.size() == 1) {
                out.push_back(segments[cluster.front().dir->index]);
                continue;
            }
            double sum_dl = 0, sum_l = 0;
            struct Span {
                double s, e;
            };
            std::vector<Span> spans;
            for (const Off& o : cluster) {
                sum_dl += o.d * o.dir->length;
                sum_l += o.dir->length;
                const Segment& seg = segments[o.dir->index];
                const double ta = seg.a.dot(u), tb = seg.b.dot(u);
                spans.push_back({std::min(ta, tb), std::max(ta, tb)});
            }
            // The common line's offset is weighted by length, so short stubs hardly move a long
            // stroke.
            const double p = sum_dl / (sum_l == 0 ? 1.0 : sum_l);
            const auto on_line = [&](double t) { return n * p + u * t; };
            std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.s < b.s; });
            std::vector<Span> fused{spans.front()};
            for (std::size_t k = 1; k < spans.size(); ++k) {
                Span& cur = fused.back();
                const double gap = spans[k].s - cur.e;
                // The gap is negative when spans overlap, which joins them at once. The ink is
                // probed only for gaps between the two limits.
                const bool join = gap <= free ||
                                  (gap <= inked && gap_is_inked(on_line(cur.e), on_line(spans[k].s), px_to_mm, ink, ink_min_ratio));
                if (join)
                    cur.e = std::max(cur.e, spans[k].e);
                else
                    fused.push_back(spans[k]);
            }
            // Equal counts mean that no gap was bridged, so the originals go out instead of copies
            // shifted onto the averaged line.
            if (fused.size() == cluster.size()) {
                for (const Off& o : cluster) out.push_back(segments[o.dir->index]);
                continue;
            }
            for (const Span& f : fused) out.push_back({on_line(f.s), on_line(f.e)});
            // Five fragments fused into two count as three, so the input size minus this total is
            // the output size.
            shrunk += static_cast<int>(cluster.size() - fused.size());
        }
    }
    return {out, shrunk};
}

std::vector<Segment> read_dxf_segments(const std::string& path) {
    const std::unique_ptr<dxf::Document> doc = load_dxf(path);
    std::vector<Segment> out;
    namespace T = dxf::type_ids;
    for (const dxf::EntityPtr& e : doc->modelspace()) {
        if (e->type_id() == T::LINE) {
            out.push_back({e->get_point(dxf::keys::line.START).xy(), e->get_point(dxf::keys::line.END).xy()});
        } else if (e->type_id() == T::LWPOLYLINE) {
            const auto* pl = dynamic_cast<const dxf::LWPolyline*>(e.get());
            if (!pl) continue;
            const auto& v = pl->vertices();
            // Starting at 1 makes polylines with no vertex or just one yield no edge.
            for (std::size_t i = 1; i < v.size(); ++i) out.push_back({{v[i - 1].x, v[i - 1].y}, {v[i].x, v[i].y}});
            // The lowest flag bit marks a closed polyline, whose last edge is not stored as a
            // vertex and is added here.
            const bool closed = (e->get_int(dxf::keys::lwpolyline.FLAGS, 0) & 1) != 0;
            if (closed && v.size() >= 2) out.push_back({{v.back().x, v.back().y}, {v.front().x, v.front().y}});
        }
    }
    return out;
}

} // namespace pelmio::raster_vectorizer
