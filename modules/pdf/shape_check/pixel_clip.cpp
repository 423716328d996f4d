/*
 * Cuts outlines and polygons to the band while they are still doubles, and rounds to whole pixels
 * only afterwards. Open polylines are clipped segment by segment, and the surviving stretches are
 * appended to a shared point list with one count per piece. Polygons instead pass through the four
 * sides in turn, each side working on the ring the previous one left, so they stay closed.
 */
#include "modules/pdf/shape_check/pixel_clip.h"

#include <cmath>
#include <optional>
#include <utility>

namespace pelmio::shape_check {

namespace {

bool finite(const Vec2d& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The casts rely on coordinates already cut to the band; halves go to the even neighbour in the
// default rounding mode, so 2.5 becomes 2.
cv::Point whole(const Vec2d& p) {
    return {static_cast<int>(std::nearbyint(p.x)), static_cast<int>(std::nearbyint(p.y))};
}

/// Liang–Barsky: the parameters [t0, t1] of a → b inside the box, none when outside.
std::optional<std::pair<double, double>> clip_segment(const Vec2d& a, const Vec2d& b, double x0, double y0,
                                                      double x1, double y1) {
    double t0 = 0.0, t1 = 1.0;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double p[] = {-dx, dx, -dy, dy};
    const double q[] = {a.x - x0, x1 - a.x, a.y - y0, y1 - a.y};
    // Side k keeps the part where p[k] * t <= q[k]: a negative p[k] enters and can raise t0, a
    // positive one leaves and can lower t1.
    for (int k = 0; k < 4; ++k) {
        // The segment runs parallel to this side, so it is wholly in or out; a zero-length segment
        // inside the box keeps [0, 1].
        if (p[k] == 0.0) {
            if (q[k] < 0.0) return std::nullopt;
            continue;
        }
        const double t = q[k] / p[k];
        if (p[k] < 0.0) {
            if (t > t1) return std::nullopt;
            if (t > t0) t0 = t;
        } else {
            if (t < t0) return std::nullopt;
            if (t < t1) t1 = t;
        }
    }
    return std::pair{t0, t1};
}

Vec2d lerp(const Vec2d& a, const Vec2d& b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

} // namespace

// The pointers lead into `points`, so take them only after the last piece is appended: growth may
// move the storage.
std::vector<const cv::Point*> PixelPieces::starts() const {
    std::vector<const cv::Point*> out;
    out.reserve(counts.size());
    const cv::Point* at = points.data();
    for (const int n : counts) {
        out.push_back(at);
        at += n;
    }
    return out;
}

void PixelBand::clip_polyline(const std::vector<Vec2d>& points, PixelPieces& out) const {
    // the piece being made is the tail of `out.points` from `start` on
    std::size_t start = out.points.size();
    const auto piece_empty = [&] { return out.points.size() == start; };
    const auto flush = [&] {
        const std::size_t n = out.points.size() - start;
        // A lone point is removed again, so the counts keep adding up to the size of `points`,
        // which starts() relies on.
        if (n >= 2) out.counts.push_back(static_cast<int>(n));
        else out.points.resize(start);
        start = out.points.size();
    };
    for (std::size_t i = 1; i < points.size(); ++i) {
        const Vec2d &a = points[i - 1], &b = points[i];
        if (!finite(a) || !finite(b)) {
            flush();
            continue;
        }
        const auto t = clip_segment(a, b, _x0, _y0, _x1, _y1);
        if (!t) {
            flush();
            continue;
        }
        // A piece goes on only while the previous segment ended unclipped at `a`.
        if (t->first > 0.0 || piece_empty()) {
            flush();
            out.points.push_back(whole(lerp(a, b, t->first)));
        }
        out.points.push_back(whole(lerp(a, b, t->second)));
        // With x1 = 356, a segment from x = 300 to 400 stops at t = 0.56, and the piece ends
        // there.
        if (t->second < 1.0) flush();
    }
    flush();
}

std::vector<cv::Point> PixelBand::clip_polygon(const std::vector<Vec2d>& points) const {
    // Sutherland–Hodgman against the four sides of the band.
    std::vector<Vec2d> ring;
    ring.reserve(points.size());
    // Unlike in a polyline, dropping a point here joins its neighbours.
    for (const Vec2d& p : points)
        if (finite(p)) ring.push_back(p);
    struct Side {
        int axis;  // 0: x, 1: y
        double limit;
        bool keep_above;
    };
    const Side sides[] = {{0, _x0, true}, {0, _x1, false}, {1, _y0, true}, {1, _y1, false}};
    std::vector<Vec2d> next;
    for (const Side& side : sides) {
        if (ring.empty()) break;
        next.clear();
        const auto coord = [&](const Vec2d& p) { return side.axis == 0 ? p.x : p.y; };
        const auto inside = [&](const Vec2d& p) {
            return side.keep_above ? coord(p) >= side.limit : coord(p) <= side.limit;
        };
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const Vec2d& cur = ring[i];
            // The index wraps, so the closing edge is cut too.
            const Vec2d& prev = ring[(i + ring.size() - 1) % ring.size()];
            const bool in_cur = inside(cur), in_prev = inside(prev);
            // The crossing goes in before `cur` to keep the ring's order; the ends lie on
            // different sides of the limit, so the divisor is not zero.
            if (in_cur != in_prev) {
                const double t = (side.limit - coord(prev)) / (coord(cur) - coord(prev));
                next.push_back(lerp(prev, cur, t));
            }
            if (in_cur) next.push_back(cur);
        }
        ring.swap(next);
    }
    std::vector<cv::Point> out;
    out.reserve(ring.size());
    for (const Vec2d& p : ring) out.push_back(whole(p));
    return out;
}

} // namespace pelmio::shape_check
