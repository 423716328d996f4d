// The regularisation passes over fitted primitives.
#include "modules/pdf/graph_redraw/regularize.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <tuple>
#include <unordered_map>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "core/base/log.h"
#include "dxf/math/angles.h"
#include "modules/pdf/graph_primitives/graph_primitives.h"
#include "modules/pdf/graph_redraw/straighten.h"

namespace pelmio::graph_redraw {
namespace {

/// Below this a line has no direction.
constexpr double MIN_LEN = 1e-6;
/// Two coordinates closer than this make a line exactly horizontal or vertical.
constexpr double EXACT_TOL = 1e-6;
/// A stub must reach this far along the axis to be worth folding.
constexpr double STUB_MIN_REACH_PX = 4.0;
/// Positions or ends closer than this to their target are left alone.
constexpr double ALIGN_MOVE_MIN_PX = 0.05;
/// Overlap, as a share of the shorter line, that keeps two lines on their own axes.
constexpr double ALIGN_OVERLAP_FRAC = 0.2;
/// A line moved at its end must stay longer than this.
constexpr double MOVED_MIN_LEN_PX = 1.0;
/// How far past its ends a perpendicular line still counts as spanning a level.
constexpr double CLOSE_SPAN_SLACK_PX = 1.0;
/// A closing vertex this near the first one is that vertex repeated.
constexpr double RING_REPEAT_PX = 0.001;
constexpr int RING_MIN_VERTICES = 6;

double length(const LinePrim& l) { return (l.p1 - l.p0).magnitude(); }
bool continuous(const LinePrim& l) { return l.linetype == "CONTINUOUS"; }
bool exact_h(const LinePrim& l) { return std::abs(l.p0.y - l.p1.y) < EXACT_TOL; }
bool exact_v(const LinePrim& l) { return std::abs(l.p0.x - l.p1.x) < EXACT_TOL; }
Point2 to_vec(const PointF& p) { return {p[0], p[1]}; }

/// Distance of p from the infinite line through a and b (from a when they coincide).
double line_distance(const Point2& p, const Point2& a, const Point2& b) {
    const Point2 d = b - a;
    const double len = d.magnitude();
    if (len < MIN_LEN) return (p - a).magnitude();
    return std::abs(d.det(p - a)) / len;
}

double open_length(const std::vector<PointF>& pts) {
    double total = 0.0;
    for (std::size_t i = 1; i < pts.size(); ++i) total += (to_vec(pts[i]) - to_vec(pts[i - 1])).magnitude();
    return total;
}

/// A grid of line ends: cell → line indices in insertion order. Ends that
/// are not finite numbers are never filed, nor looked up.
class EndGrid {
public:
    explicit EndGrid(double cell) : cell_(cell) {}
    void add(const Point2& p, int line) {
        if (std::isfinite(p.x) && std::isfinite(p.y)) cells_[key(cell_of(p.x), cell_of(p.y))].push_back(line);
    }
    /// Lines with an end in the 3×3 cells around p, each once, in the order met.
    std::vector<int> around(const Point2& p) const {
        std::vector<int> out;
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return out;
        const long long cx = cell_of(p.x), cy = cell_of(p.y);
        for (long long dx = -1; dx <= 1; ++dx)
            for (long long dy = -1; dy <= 1; ++dy) {
                const auto found = cells_.find(key(cx + dx, cy + dy));
                if (found == cells_.end()) continue;
                for (const int line : found->second)
                    if (std::find(out.begin(), out.end(), line) == out.end()) out.push_back(line);
            }
        return out;
    }

private:
    long long cell_of(double v) const {
        // far beyond any page, but still a whole number of cells
        constexpr double LIMIT = 1e15;
        return static_cast<long long>(std::floor(std::clamp(v, -LIMIT, LIMIT) / cell_));
    }
    static std::uint64_t key(long long cx, long long cy) {
        return (static_cast<std::uint64_t>(cx) << 32) ^ (static_cast<std::uint64_t>(cy) & 0xffffffffULL);
    }
    double cell_;
    std::unordered_map<std::uint64_t, std::vector<int>> cells_;
};

/// The direction difference of two lines folded to 0°–90°.
double fold_turn(const Point2& da, const Point2& db) {
    const double t = turn_deg(da, db);
    return std::min(t, 180.0 - t);
}

} // namespace

namespace detail {

LinesCount merge_collinear(const std::vector<LinePrim>& lines) {
    std::vector<std::optional<LinePrim>> cur(lines.begin(), lines.end());
    const auto usable = [&](int i) { return cur[i] && continuous(*cur[i]) && length(*cur[i]) >= MIN_LEN; };
    int merges = 0;
    for (bool merged_any = true; merged_any;) {
        merged_any = false;
        EndGrid grid(MERGE_END_GAP_PX);
        for (int i = 0; i < static_cast<int>(cur.size()); ++i) {
            if (!cur[i]) continue;
            grid.add(cur[i]->p0, i);
            grid.add(cur[i]->p1, i);
        }
        for (int ia = 0; ia < static_cast<int>(cur.size()); ++ia) {
            if (!usable(ia)) continue;
            const LinePrim& a = *cur[ia];
            const Point2 da = a.p1 - a.p0;
            struct Best {
                double gap, diff;
                int b, ea, eb;
            };
            std::optional<Best> best;
            for (int ea = 0; ea < 2; ++ea) {
                const Point2 pa = ea == 0 ? a.p0 : a.p1, afar = ea == 0 ? a.p1 : a.p0;
                for (const int ib : grid.around(pa)) {
                    if (ib == ia || !usable(ib)) continue;
                    const LinePrim& b = *cur[ib];
                    const double diff = fold_turn(da, b.p1 - b.p0);
                    if (diff > MERGE_ANGLE_TOL_DEG) continue;
                    for (int eb = 0; eb < 2; ++eb) {
                        const Point2 pb = eb == 0 ? b.p0 : b.p1, bfar = eb == 0 ? b.p1 : b.p0;
                        const double gap = (pa - pb).magnitude();
                        if (gap > MERGE_END_GAP_PX) continue;
                        // b must continue a, not fold back over it
                        if ((bfar - pa).dot(afar - pa) > 0.0) continue;
                        const double lateral = std::max(line_distance(bfar, a.p0, a.p1), line_distance(afar, b.p0, b.p1));
                        if (lateral > MERGE_LATERAL_TOL_PX) continue;
                        if (!best || gap < best->gap || (gap == best->gap && diff < best->diff))
                            best = Best{gap, diff, ib, ea, eb};
                    }
                }
            }
            if (!best) continue;
            const LinePrim& b = *cur[best->b];
            const double la = length(a), lb = length(b);
            const Point2 ua = da / la;
            Point2 ub = (b.p1 - b.p0) / lb;
            if (ub.dot(ua) < 0.0) ub = -ub;
            const Point2 dir = (ua * la + ub * lb).normalized();
            const Point2 centre = ((a.p0 + a.p1) * 0.5 * la + (b.p0 + b.p1) * 0.5 * lb) / (la + lb);
            const Point2 afar = best->ea == 0 ? a.p1 : a.p0, bfar = best->eb == 0 ? b.p1 : b.p0;
            const auto project = [&](const Point2& p) { return centre + dir * (p - centre).dot(dir); };
            LinePrim merged{project(afar), project(bfar), std::max(a.width_px, b.width_px), a.linetype};
            cur[ia] = std::move(merged);
            cur[best->b].reset();
            ++merges;
            merged_any = true;
        }
    }
    LinesCount out;
    out.count = merges;
    for (auto& l : cur)
        if (l) out.lines.push_back(std::move(*l));
    return out;
}

LinesCount snap_ortho(const std::vector<LinePrim>& lines) {
    LinesCount out;
    out.lines.reserve(lines.size());
    for (const LinePrim& l : lines) {
        const double len = length(l);
        if (len < MIN_LEN) {
            out.lines.push_back(l);
            continue;
        }
        double a = std::atan2(l.p1.y - l.p0.y, l.p1.x - l.p0.x) * dxf::RAD_TO_DEG;
        a = std::fmod(a, 180.0);
        if (a < 0.0) a += 180.0;
        const double dev_h = std::min(a, 180.0 - a), dev_v = std::abs(a - 90.0);
        const double shift = len < ORTHO_SHORT_LEN_PX ? ORTHO_SHORT_END_SHIFT_PX : ORTHO_MAX_END_SHIFT_PX;
        // the largest turn about the midpoint that moves each end by at most `shift`
        const double tol = std::min(ORTHO_TOL_MAX_DEG, std::asin(std::min(1.0, 2.0 * shift / len)) * dxf::RAD_TO_DEG);
        const Point2 mid = (l.p0 + l.p1) * 0.5;
        const double half = len / 2.0;
        if (dev_h <= tol && dev_h <= dev_v) {
            out.lines.push_back({{mid.x - half, mid.y}, {mid.x + half, mid.y}, l.width_px, l.linetype});
            ++out.count;
        } else if (dev_v <= tol) {
            out.lines.push_back({{mid.x, mid.y - half}, {mid.x, mid.y + half}, l.width_px, l.linetype});
            ++out.count;
        } else {
            out.lines.push_back(l);
        }
    }
    return out;
}

} // namespace detail

namespace {

// The 3×3 mask's steps in 16-bit fixed point: a straight step and a
// diagonal one, the weights that make the mask's distance nearest to the
// Euclidean one. A pixel's distance is the shortest path of such steps
// from ink; over free pixels that is a straight step per unit of
// |dx| − |dy| and a diagonal one per unit of the smaller.
constexpr int FIX_SHIFT = 16;
constexpr double STRAIGHT_STEP = 0.955;
constexpr double DIAGONAL_STEP = 1.3693;
constexpr std::int32_t STRAIGHT_FIX = static_cast<std::int32_t>(STRAIGHT_STEP * (1 << FIX_SHIFT) + 0.5);
constexpr std::int32_t DIAGONAL_FIX = static_cast<std::int32_t>(DIAGONAL_STEP * (1 << FIX_SHIFT) + 0.5);
constexpr float FIX_SCALE = 1.f / (1 << FIX_SHIFT);
/// Farther than any page: a pixel with no ink on its page keeps about this.
constexpr std::int32_t FAR_FIX = 1 << 30;

float from_fix(std::int64_t d) { return static_cast<float>(static_cast<float>(d) * FIX_SCALE); }

/// The mask's three steps from the neighbouring row `other` (the one above
/// in the first pass, below in the second) into `out`, kept no larger than
/// what `out` holds when `keep`, and never beyond FAR_FIX.
void steps_from_row(const std::int32_t* other, std::int32_t* out, int W, bool keep) {
    const auto at = [&](int x) {
        std::int32_t v = other[x] + STRAIGHT_FIX;
        if (x > 0) v = std::min(v, other[x - 1] + DIAGONAL_FIX);
        if (x + 1 < W) v = std::min(v, other[x + 1] + DIAGONAL_FIX);
        v = std::min(v, FAR_FIX);
        out[x] = keep ? std::min(out[x], v) : v;
    };
    at(0);
    int x = 1;
#if CV_SIMD
    // whole rows of a page: the library's vector registers do several pixels a step
    const cv::v_int32 straight = cv::vx_setall_s32(STRAIGHT_FIX), diagonal = cv::vx_setall_s32(DIAGONAL_FIX);
    const cv::v_int32 far = cv::vx_setall_s32(FAR_FIX);
    for (; x + cv::v_int32::nlanes < W; x += cv::v_int32::nlanes) {
        cv::v_int32 v = cv::v_min(cv::vx_load(other + x) + straight,
                                  cv::v_min(cv::vx_load(other + x - 1), cv::vx_load(other + x + 1)) + diagonal);
        v = cv::v_min(v, far);
        if (keep) v = cv::v_min(v, cv::vx_load(out + x));
        cv::v_store(out + x, v);
    }
#endif
    for (; x < W; ++x) at(x);
}

} // namespace

cv::Mat ink_distance_map(const cv::Mat& ink_raw) {
    if (ink_raw.empty()) return {};
    cv::Mat ink8;
    if (ink_raw.type() == CV_8UC1) ink8 = ink_raw;
    else ink_raw.convertTo(ink8, CV_8U);
    const int H = ink8.rows, W = ink8.cols;
    // Two passes of the mask (down and right, then up and left) over whole
    // fixed-point distances, kept in the map's own buffer and turned into
    // pixels row by row as the second pass finishes them: no page-sized
    // work buffer beside the map, and no third sweep over it.
    cv::Mat dist(H, W, CV_32FC1);
    std::vector<std::int32_t> below(static_cast<std::size_t>(W));
    const auto fix_row = [&dist](int y) { return dist.ptr<std::int32_t>(y); };
    for (int y = 0; y < H; ++y) {
        const std::uint8_t* in = ink8.ptr<std::uint8_t>(y);
        std::int32_t* cur = fix_row(y);
        if (y == 0) std::fill(cur, cur + W, FAR_FIX);
        else steps_from_row(fix_row(y - 1), cur, W, false);
        cur[0] = in[0] ? 0 : cur[0];
        for (int x = 1; x < W; ++x) cur[x] = in[x] ? 0 : std::min(cur[x], cur[x - 1] + STRAIGHT_FIX);
    }
    for (int y = H - 1; y >= 0; --y) {
        std::int32_t* cur = fix_row(y);
        // the row below is already pixels: its fixed-point copy is kept aside
        if (y + 1 < H) steps_from_row(below.data(), cur, W, true);
        for (int x = W - 2; x >= 0; --x) cur[x] = std::min(cur[x], cur[x + 1] + STRAIGHT_FIX);
        // this row is final now: keep its fixed-point values for the row
        // above and turn it into pixels while it is in the cache
        std::copy(cur, cur + W, below.begin());
        float* out = dist.ptr<float>(y);
        for (int x = 0; x < W; ++x) out[x] = from_fix(below[x]);
    }
    return dist;
}

cv::Mat ink_within(const cv::Mat& ink, double limit) {
    if (ink.empty()) return {};
    cv::Mat on;
    cv::compare(ink, 0, on, cv::CMP_NE);
    if (!(limit >= 0.0)) return cv::Mat::zeros(ink.size(), CV_8UC1);
    // The ball of the mask's metric: an offset (a, b) with a ≥ b lies within
    // `limit` when b diagonal steps and a − b straight ones do, and that cost
    // grows with either. So the ball is the union, over each count b of
    // diagonal steps, of the rectangle a ≤ reach(b), |dy| ≤ b, and of its
    // transpose; a rectangle inside another adds nothing.
    const auto cost = [](int a, int b) {
        return static_cast<double>(
            from_fix(static_cast<std::int64_t>(STRAIGHT_FIX) * (a - b) + static_cast<std::int64_t>(DIAGONAL_FIX) * b));
    };
    const int far_reach = std::max(ink.rows, ink.cols) - 1, near_reach = std::min(ink.rows, ink.cols) - 1;
    // every pixel lies within reach of every other: near wherever ink is
    if (cost(far_reach, near_reach) <= limit)
        return cv::countNonZero(on) ? cv::Mat(ink.size(), CV_8UC1, cv::Scalar(255)) : cv::Mat::zeros(ink.size(), CV_8UC1);
    std::vector<cv::Size> halves;  // half widths and heights of the rectangles
    for (int b = 0; b <= far_reach && cost(b, b) <= limit; ++b) {
        int a = std::min(far_reach, b + static_cast<int>((limit - cost(b, b)) / STRAIGHT_STEP));
        while (a > b && cost(a, b) > limit) --a;
        while (a < far_reach && cost(a + 1, b) <= limit) ++a;
        halves.emplace_back(a, b);
        if (a != b) halves.emplace_back(b, a);
    }
    std::erase_if(halves, [&](const cv::Size& r) {
        return std::any_of(halves.begin(), halves.end(), [&](const cv::Size& o) {
            return o != r && o.width >= r.width && o.height >= r.height;
        });
    });
    cv::Mat out = cv::Mat::zeros(ink.size(), CV_8UC1), grown;
    for (const cv::Size& h : halves) {
        if (h.width == 0 && h.height == 0) {
            cv::bitwise_or(out, on, out);
            continue;
        }
        cv::dilate(on, grown, cv::getStructuringElement(cv::MORPH_RECT, {2 * h.width + 1, 2 * h.height + 1}));
        cv::bitwise_or(out, grown, out);
    }
    return out;
}

namespace detail {

InkDistance InkDistance::of_map(cv::Mat dist) {
    InkDistance d;
    if (!dist.empty() && dist.type() != CV_32FC1) dist.convertTo(dist, CV_32F);
    d.image_ = std::move(dist);
    d.is_map_ = true;
    return d;
}

InkDistance InkDistance::of_ink(cv::Mat ink) {
    InkDistance d;
    if (!ink.empty() && ink.type() != CV_8UC1) ink.convertTo(ink, CV_8U);
    d.image_ = std::move(ink);
    return d;
}

bool InkDistance::within(int x, int y, double limit) const {
    if (is_map_) return image_.at<float>(y, x) <= limit;
    const int reach = static_cast<int>(std::floor(limit / STRAIGHT_STEP));
    const int x0 = std::max(0, x - reach), x1 = std::min(image_.cols - 1, x + reach);
    const int y0 = std::max(0, y - reach), y1 = std::min(image_.rows - 1, y + reach);
    for (int yy = y0; yy <= y1; ++yy) {
        const std::uint8_t* row = image_.ptr<std::uint8_t>(yy);
        for (int xx = x0; xx <= x1; ++xx) {
            if (!row[xx]) continue;
            const int ax = std::abs(xx - x), ay = std::abs(yy - y);
            const int lo = std::min(ax, ay), hi = std::max(ax, ay);
            if (from_fix(static_cast<std::int64_t>(STRAIGHT_FIX) * (hi - lo) + static_cast<std::int64_t>(DIAGONAL_FIX) * lo) <= limit)
                return true;
        }
    }
    return false;
}

double ink_support(const Point2& p, const Point2& q, double width, const InkDistance& ink) {
    constexpr int SAMPLES = 17;
    if (ink.empty()) return 0.0;
    const double limit = std::max(1.5, 0.5 * width + 0.5);
    int hits = 0;
    for (int i = 0; i < SAMPLES; ++i) {
        const Point2 s = p.lerp(q, static_cast<double>(i) / (SAMPLES - 1));
        const long x = std::lround(s.x), y = std::lround(s.y);
        if (x < 0 || y < 0 || x >= ink.cols() || y >= ink.rows()) continue;
        if (ink.within(static_cast<int>(x), static_cast<int>(y), limit)) ++hits;
    }
    return static_cast<double>(hits) / SAMPLES;
}

LinesCount straighten_end_stubs(const std::vector<LinePrim>& lines, const InkDistance& ink) {
    LinesCount out;
    if (ink.empty()) {
        out.lines = lines;
        return out;
    }
    std::vector<LinePrim> cur = lines;
    std::vector<char> absorbed(cur.size(), 0);
    EndGrid grid(STUB_END_GAP_PX);
    for (int i = 0; i < static_cast<int>(cur.size()); ++i) {
        const double len = length(cur[i]);
        if (!continuous(cur[i]) || len < MIN_LEN || len > STUB_MAX_LEN_PX) continue;
        grid.add(cur[i].p0, i);
        grid.add(cur[i].p1, i);
    }
    const double cos_min = std::cos(STUB_ANGLE_MAX_DEG * dxf::DEG);
    const double cos_max = std::cos(STUB_ANGLE_MIN_DEG * dxf::DEG);
    for (int ia = 0; ia < static_cast<int>(cur.size()); ++ia) {
        if (absorbed[ia]) continue;
        const LinePrim a = cur[ia];
        const double la = length(a);
        if (!continuous(a) || !(exact_h(a) || exact_v(a)) || la < STUB_MIN_LONG_PX) continue;
        for (int ea = 0; ea < 2; ++ea) {
            const Point2 pa = ea == 0 ? a.p0 : a.p1, afar = ea == 0 ? a.p1 : a.p0;
            const Point2 u = (pa - afar) / la;
            double best_reach = 0.0;
            int best_b = -1;
            for (const int ib : grid.around(pa)) {
                if (ib == ia || absorbed[ib]) continue;
                const LinePrim& b = cur[ib];
                if (length(b) > STUB_MAX_LEN_FRAC * la) continue;
                for (int eb = 0; eb < 2; ++eb) {
                    const Point2 pb = eb == 0 ? b.p0 : b.p1, bfar = eb == 0 ? b.p1 : b.p0;
                    if ((pb - pa).magnitude() > STUB_END_GAP_PX) continue;
                    const Point2 v = bfar - pa;
                    const double reach = v.dot(u);
                    if (reach <= STUB_MIN_REACH_PX) continue;
                    const double c = reach / v.magnitude();
                    if (c < cos_min || c > cos_max) continue;
                    const Point2 e = pa + u * reach;
                    if (ink_support(pa, e, b.width_px, ink) < STUB_MIN_SUPPORT) continue;
                    if (best_b < 0 || reach > best_reach) {
                        best_reach = reach;
                        best_b = ib;
                    }
                }
            }
            if (best_b < 0) continue;
            cur[ia] = {afar, pa + u * best_reach, a.width_px, a.linetype};
            absorbed[best_b] = 1;
            ++out.count;
            break;
        }
    }
    for (std::size_t i = 0; i < cur.size(); ++i)
        if (!absorbed[i]) out.lines.push_back(std::move(cur[i]));
    return out;
}

namespace {

/// A line taking part in an alignment: the coordinate being aligned, its
/// length, its span along its direction and its place in the list.
struct AxisMember {
    double pos, len, lo, hi;
    int index;
};

/// The members sorted by (position, length, index) and cut where a position
/// exceeds the previous one by more than `tol`.
std::vector<std::span<const AxisMember>> clusters(std::vector<AxisMember>& members, double tol) {
    std::sort(members.begin(), members.end(), [](const AxisMember& a, const AxisMember& b) {
        return std::tie(a.pos, a.len, a.index) < std::tie(b.pos, b.len, b.index);
    });
    std::vector<std::span<const AxisMember>> out;
    for (std::size_t start = 0; start < members.size();) {
        std::size_t end = start + 1;
        while (end < members.size() && members[end].pos - members[end - 1].pos <= tol) ++end;
        out.emplace_back(members.data() + start, end - start);
        start = end;
    }
    return out;
}

template <typename Range>
double length_weighted_pos(const Range& members) {
    double sum = 0.0, weight = 0.0;
    for (const auto& m : members) {
        const AxisMember& member = m;
        sum += member.pos * member.len;
        weight += member.len;
    }
    return sum / weight;
}

/// One axis-alignment pass: horizontal lines (`vertical` false) share a y,
/// vertical ones an x.
int align_axis_pass(std::vector<LinePrim>& lines, bool vertical) {
    std::vector<AxisMember> members;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        const LinePrim& l = lines[i];
        if (!(vertical ? exact_v(l) : exact_h(l))) continue;
        const double len = length(l);
        if (len < ALIGN_MIN_LEN_PX) continue;
        const double pos = vertical ? l.p0.x : l.p0.y;
        const double a = vertical ? l.p0.y : l.p0.x, b = vertical ? l.p1.y : l.p1.x;
        members.push_back({pos, len, std::min(a, b), std::max(a, b), i});
    }
    int moved = 0;
    for (const std::span<const AxisMember> cluster : clusters(members, ALIGN_TOL_PX)) {
        if (cluster.size() < 2) continue;
        // lines that overlap lengthwise are close parallels, not pieces of one axis
        std::vector<std::vector<std::reference_wrapper<const AxisMember>>> groups;
        for (const AxisMember& m : cluster) {
            auto admits = [&](const auto& g) {
                return std::all_of(g.begin(), g.end(), [&](const AxisMember& o) {
                    const double overlap = std::max(0.0, std::min(m.hi, o.hi) - std::max(m.lo, o.lo));
                    return overlap < ALIGN_OVERLAP_FRAC * std::min(m.len, o.len);
                });
            };
            const auto g = std::find_if(groups.begin(), groups.end(), admits);
            if (g != groups.end()) g->push_back(m);
            else groups.push_back({m});
        }
        for (const auto& g : groups) {
            if (g.size() < 2) continue;
            const double target = length_weighted_pos(g);
            for (const AxisMember& m : g) {
                if (std::abs(m.pos - target) < ALIGN_MOVE_MIN_PX) continue;
                LinePrim& l = lines[m.index];
                if (vertical) l.p0.x = l.p1.x = target;
                else l.p0.y = l.p1.y = target;
                ++moved;
            }
        }
    }
    return moved;
}

/// One edge-alignment pass over one end (`high`: the larger coordinate) of
/// horizontal or vertical lines.
int align_edge_pass(std::vector<LinePrim>& lines, bool vertical, bool high) {
    const auto coord_of = [vertical](const Point2& p) { return vertical ? p.y : p.x; };
    std::vector<AxisMember> members;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        const LinePrim& l = lines[i];
        const bool fits = vertical ? (exact_v(l) && !exact_h(l)) : exact_h(l);
        if (!fits) continue;
        const double len = length(l);
        if (len < EDGE_ALIGN_MIN_LEN_PX) continue;
        const double a = coord_of(l.p0), b = coord_of(l.p1);
        members.push_back({high ? std::max(a, b) : std::min(a, b), len, std::min(a, b), std::max(a, b), i});
    }
    int moved = 0;
    for (const std::span<const AxisMember> cluster : clusters(members, EDGE_ALIGN_TOL_PX)) {
        if (cluster.size() < 3) continue;
        const double target = length_weighted_pos(cluster);
        for (const AxisMember& m : cluster) {
            if (std::abs(m.pos - target) < ALIGN_MOVE_MIN_PX) continue;
            LinePrim& l = lines[m.index];
            // the end in question is the one with the smaller (larger) coordinate
            const bool first_is_end = high ? coord_of(l.p0) >= coord_of(l.p1) : coord_of(l.p0) <= coord_of(l.p1);
            Point2 moving = first_is_end ? l.p0 : l.p1;
            const Point2 fixed = first_is_end ? l.p1 : l.p0;
            (vertical ? moving.y : moving.x) = target;
            if ((moving - fixed).magnitude() <= MOVED_MIN_LEN_PX) continue;
            const bool moving_first = coord_of(moving) < coord_of(fixed);
            l.p0 = moving_first ? moving : fixed;
            l.p1 = moving_first ? fixed : moving;
            ++moved;
        }
    }
    return moved;
}

/// A perpendicular line in the junction closing: its position across and its span along.
struct Crossing {
    double pos, lo, hi;
    int index;
};

std::vector<Crossing> crossings(const std::vector<LinePrim>& lines, bool vertical) {
    std::vector<Crossing> out;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        const LinePrim& l = lines[i];
        if (!(vertical ? exact_v(l) : exact_h(l))) continue;
        const double a = vertical ? l.p0.y : l.p0.x, b = vertical ? l.p1.y : l.p1.x;
        out.push_back({vertical ? l.p0.x : l.p0.y, std::min(a, b), std::max(a, b), i});
    }
    std::sort(out.begin(), out.end(),
              [](const Crossing& a, const Crossing& b) { return std::tie(a.pos, a.index) < std::tie(b.pos, b.index); });
    return out;
}

/// The position of a crossing line spanning `level` nearest to `end` within
/// the closing tolerance (the earliest line on a tie); `end` itself when none.
double nearest_crossing(const std::vector<Crossing>& sorted, double end, double level) {
    const auto first = std::lower_bound(sorted.begin(), sorted.end(), end - CLOSE_TOL_PX,
                                        [](const Crossing& c, double v) { return c.pos < v; });
    double best = end, best_d = std::numeric_limits<double>::infinity();
    int best_index = std::numeric_limits<int>::max();
    for (auto it = first; it != sorted.end() && it->pos <= end + CLOSE_TOL_PX; ++it) {
        if (level < it->lo - CLOSE_SPAN_SLACK_PX || level > it->hi + CLOSE_SPAN_SLACK_PX) continue;
        const double d = std::abs(it->pos - end);
        if (d > CLOSE_TOL_PX) continue;
        if (d < best_d || (d == best_d && it->index < best_index)) {
            best = it->pos;
            best_d = d;
            best_index = it->index;
        }
    }
    return best;
}

} // namespace

LinesCount align_axes(const std::vector<LinePrim>& lines) {
    LinesCount out{lines, 0};
    out.count += align_axis_pass(out.lines, false);
    out.count += align_axis_pass(out.lines, true);
    return out;
}

LinesCount align_edges(const std::vector<LinePrim>& lines) {
    LinesCount out{lines, 0};
    out.count += align_edge_pass(out.lines, false, false);
    out.count += align_edge_pass(out.lines, false, true);
    out.count += align_edge_pass(out.lines, true, false);
    out.count += align_edge_pass(out.lines, true, true);
    return out;
}

LinesCount close_junctions(const std::vector<LinePrim>& lines) {
    LinesCount out{lines, 0};
    // both directions are judged against the lines as they came in
    const std::vector<Crossing> verticals = crossings(lines, true);
    const std::vector<Crossing> horizontals = crossings(lines, false);
    for (const bool vertical : {false, true}) {
        const std::vector<Crossing>& own = vertical ? verticals : horizontals;
        const std::vector<Crossing>& across = vertical ? horizontals : verticals;
        for (const Crossing& c : own) {
            const double lo = nearest_crossing(across, c.lo, c.pos);
            const double hi = nearest_crossing(across, c.hi, c.pos);
            if ((lo == c.lo && hi == c.hi) || hi - lo <= MOVED_MIN_LEN_PX) continue;
            LinePrim& l = out.lines[c.index];
            const LinePrim& in = lines[c.index];
            if (vertical) l = {{c.pos, lo}, {c.pos, hi}, in.width_px, in.linetype};
            else l = {{lo, c.pos}, {hi, c.pos}, in.width_px, in.linetype};
            ++out.count;
        }
    }
    return out;
}

Scribbles isolate_scribbles(const std::vector<LinePrim>& lines, const std::vector<PolyPrim>& polys) {
    struct Candidate {
        bool poly;
        int index;
        double angle;
    };
    std::map<std::pair<long long, long long>, std::vector<Candidate>> cells;
    const auto cell_of = [](const Point2& p) {
        return std::pair{static_cast<long long>(std::floor(p.x / SCRIBBLE_CELL_PX)),
                         static_cast<long long>(std::floor(p.y / SCRIBBLE_CELL_PX))};
    };
    const auto axial = [](const Point2& d) {
        double a = std::fmod(std::atan2(d.y, d.x) * dxf::RAD_TO_DEG, 180.0);
        return a < 0.0 ? a + 180.0 : a;
    };
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        const LinePrim& l = lines[i];
        if (length(l) > SCRIBBLE_MAX_LEN_PX || exact_h(l) || exact_v(l)) continue;
        cells[cell_of((l.p0 + l.p1) * 0.5)].push_back({false, i, axial(l.p1 - l.p0)});
    }
    for (int i = 0; i < static_cast<int>(polys.size()); ++i) {
        const PolyPrim& p = polys[i];
        if (p.closed || p.pts.empty() || open_length(p.pts) > 2.0 * SCRIBBLE_MAX_LEN_PX) continue;
        Point2 mean;
        for (const PointF& q : p.pts) mean += to_vec(q);
        mean = mean / static_cast<double>(p.pts.size());
        cells[cell_of(mean)].push_back({true, i, axial(to_vec(p.pts.back()) - to_vec(p.pts.front()))});
    }
    std::vector<char> line_out(lines.size(), 0), poly_out(polys.size(), 0);
    for (const auto& [cell, cands] : cells) {
        const int n = static_cast<int>(cands.size());
        if (n < SCRIBBLE_MIN_COUNT) continue;
        // axial spread: the angles doubled so that 0° and 180° are one direction
        double sc = 0.0, ss = 0.0;
        for (const Candidate& c : cands) {
            sc += std::cos(2.0 * c.angle * dxf::DEG);
            ss += std::sin(2.0 * c.angle * dxf::DEG);
        }
        const double r = std::clamp(std::hypot(sc, ss) / n, 1e-9, 1.0);
        const double spread = std::sqrt(-2.0 * std::log(r)) * dxf::RAD_TO_DEG / 2.0;
        if (spread < SCRIBBLE_MIN_ANGLE_STD_DEG) continue;
        int dominant = 0;
        for (const Candidate& c : cands) {
            int near = 0;
            for (const Candidate& o : cands) {
                double d = std::fmod(o.angle - c.angle + 90.0, 180.0);
                if (d < 0.0) d += 180.0;
                if (std::abs(d - 90.0) <= SCRIBBLE_DOMINANT_WIN_DEG) ++near;
            }
            dominant = std::max(dominant, near);
        }
        if (dominant >= SCRIBBLE_DOMINANT_FRAC * n) continue;
        for (const Candidate& c : cands) (c.poly ? poly_out : line_out)[c.index] = 1;
    }
    Scribbles out;
    for (std::size_t i = 0; i < lines.size(); ++i) (line_out[i] ? out.scribble_lines : out.lines).push_back(lines[i]);
    for (std::size_t i = 0; i < polys.size(); ++i) (poly_out[i] ? out.scribble_polys : out.polys).push_back(polys[i]);
    out.count = static_cast<int>(out.scribble_lines.size() + out.scribble_polys.size());
    return out;
}

Rings rings_to_circles(const std::vector<PolyPrim>& polys) {
    Rings out;
    for (const PolyPrim& poly : polys) {
        if (!poly.closed) {
            out.polys.push_back(poly);
            continue;
        }
        std::vector<PointF> ring = poly.pts;
        if (ring.size() >= 2 && (to_vec(ring.front()) - to_vec(ring.back())).magnitude() <= RING_REPEAT_PX) ring.pop_back();
        if (static_cast<int>(ring.size()) < RING_MIN_VERTICES) {
            out.polys.push_back(poly);
            continue;
        }
        const std::optional<graph_primitives::CircleFitPx> fit = graph_primitives::fit_circle(ring);
        if (!fit) {
            out.polys.push_back(poly);
            continue;
        }
        const double perimeter = open_length(ring) + (to_vec(ring.front()) - to_vec(ring.back())).magnitude();
        const double circumference = dxf::TAU * fit->r;
        const bool round = fit->r >= RING_CIRCLE_MIN_R_PX &&
                           fit->residual <= std::max(RING_CIRCLE_TOL_MIN_PX, RING_CIRCLE_TOL_FRAC * fit->r) &&
                           std::abs(perimeter - circumference) / circumference <= RING_CIRCLE_CIRC_TOL;
        if (!round) {
            out.polys.push_back(poly);
            continue;
        }
        ArcPrim circle;
        circle.cx = fit->cx;
        circle.cy = fit->cy;
        circle.r = fit->r;
        circle.p_start = circle.p_end = to_vec(ring.front());
        circle.p_mid = to_vec(ring[ring.size() / 2]);
        circle.width_px = poly.width_px;
        circle.full = true;
        out.circles.push_back(circle);
        ++out.count;
    }
    return out;
}

std::pair<GraphPrims, int> sweep_crumbs(const GraphPrims& prims) {
    GraphPrims out;
    out.arcs = prims.arcs;
    out.stats = prims.stats;
    out.check_lines = prims.check_lines;
    out.check_polys = prims.check_polys;
    int swept = 0;
    for (const LinePrim& l : prims.lines) {
        if (continuous(l) && length(l) < SWEEP_MIN_LINE_PX) ++swept;
        else out.lines.push_back(l);
    }
    for (const PolyPrim& p : prims.polys) {
        if (!p.closed && open_length(p.pts) < SWEEP_MIN_POLY_PX) ++swept;
        else out.polys.push_back(p);
    }
    return {std::move(out), swept};
}

} // namespace detail

Regularized regularize_prims(const GraphPrims& prims, const cv::Mat& ink_raw) {
    using namespace detail;
    Regularized out;
    nlohmann::json& st = out.stats;

    nlohmann::json straighten_stats = nlohmann::json::object();
    PolysToLines straightened = polys_to_lines(prims.polys, &straighten_stats);
    st["polys_straightened"] = straightened.converted;
    st["corners_squared"] = straighten_stats.value("corners_squared", 0);
    st["poly_curves_kept"] = straighten_stats.value("curves_kept", 0);
    std::vector<LinePrim> lines = prims.lines;
    lines.insert(lines.end(), straightened.lines.begin(), straightened.lines.end());

    LinesCount step = merge_collinear(lines);
    st["collinear_merged"] = step.count;
    step = snap_ortho(step.lines);
    st["ortho_snapped"] = step.count;
    // the stubs ask about a few pixels near line ends: no page-sized transform
    step = straighten_end_stubs(step.lines, InkDistance::of_ink(ink_raw));
    st["end_stubs_straightened"] = step.count;
    step = align_axes(step.lines);
    st["axis_aligned"] = step.count;
    step = align_edges(step.lines);
    st["edge_aligned"] = step.count;
    step = close_junctions(step.lines);
    st["junction_closed"] = step.count;

    Scribbles scribbles = isolate_scribbles(step.lines, straightened.kept);
    st["scribbles_isolated"] = scribbles.count;
    Rings rings = rings_to_circles(scribbles.polys);
    st["rings_to_circles"] = rings.count;

    GraphPrims built;
    built.lines = std::move(scribbles.lines);
    built.arcs = prims.arcs;
    built.arcs.insert(built.arcs.end(), rings.circles.begin(), rings.circles.end());
    built.polys = std::move(rings.polys);
    built.stats = prims.stats.is_object() ? prims.stats : nlohmann::json::object();
    auto [swept, crumbs] = sweep_crumbs(built);
    st["crumbs_swept"] = crumbs;

    out.prims = std::move(swept);
    out.prims.check_lines = std::move(scribbles.scribble_lines);
    out.prims.check_polys = std::move(scribbles.scribble_polys);
    for (const auto& [key, value] : st.items()) out.prims.stats[key] = value;
    return out;
}

} // namespace pelmio::graph_redraw
