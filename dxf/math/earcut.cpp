/*
 * Cuts a polygon with holes into triangles by clipping ears off a single linked ring of nodes. The
 * rings are first cleaned, the outer one turned counter-clockwise and the holes clockwise; the
 * holes are then spliced in from right to left by bridges, so that the clipping loop sees one ring
 * without holes. These steps share one vector of nodes linked by index, and clipping a vertex only
 * relinks its neighbours. The node count kept beside the ring has to match it, because the loop
 * stops by that count alone.
 */
#include "earcut.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "polygons.h"

namespace pelmio::dxf {
namespace {

// The links are indexes into Triangulator::nodes, not pointers, as the vector may move its
// elements when holes and bridge copies are added.
struct Node {
    Vec2 p;
    std::size_t prev = 0, next = 0;
};

// Twice the signed area of a, b, c, positive for a left turn: (0,0), (1,0), (0,1) gives 1.
double cross(Vec2 a, Vec2 b, Vec2 c) { return (b - a).det(c - a); }

std::vector<Vec2> clean_ring(const std::vector<Vec2>& ring) {
    std::vector<Vec2> r;
    for (Vec2 p : ring) {
        // One coordinate that is not finite discards the whole ring: earcut then returns nothing
        // for an outer ring and skips a hole.
        if (!p.is_finite()) return {};
        if (r.empty() || !(r.back() == p)) r.push_back(p);
    }
    while (r.size() > 1 && r.back() == r.front()) r.pop_back();
    return r;
}

class Triangulator {
public:
    std::vector<Node> nodes;

    // Appends the ring as a closed list and returns one of its nodes.
    std::size_t add_ring(const std::vector<Vec2>& ring) {
        std::size_t first = nodes.size(), n = ring.size();
        // n is added before 1 is taken away because the index is unsigned: with first = 4 and n =
        // 4, node 4 gets prev 7 and next 5.
        for (std::size_t i = 0; i < n; ++i)
            nodes.push_back({ring[i], first + (i + n - 1) % n, first + (i + 1) % n});
        return first;
    }

    std::size_t copy_node(std::size_t i) {
        nodes.push_back(nodes[i]);
        return nodes.size() - 1;
    }

    // Joins the hole (entered at its rightmost node m) to the polygon that
    // contains `start`; false when no bridge is found.
    bool bridge_hole(std::size_t start, std::size_t m) {
        Vec2 M = nodes[m].p;
        // Nearest crossing of the ray from M towards +x with an edge.
        double best_x = std::numeric_limits<double>::infinity();
        std::size_t edge = SIZE_MAX;
        std::size_t i = start;
        do {
            std::size_t j = nodes[i].next;
            Vec2 a = nodes[i].p, b = nodes[j].p;
            if ((a.y <= M.y && b.y >= M.y) || (a.y >= M.y && b.y <= M.y)) {
                double x = a.y == b.y ? std::max(a.x, b.x) : a.x + (M.y - a.y) * (b.x - a.x) / (b.y - a.y);
                if (x >= M.x && x < best_x) { best_x = x; edge = i; }
            }
            i = j;
        } while (i != start);
        if (edge == SIZE_MAX) return false;
        std::size_t ea = edge, eb = nodes[edge].next;
        Vec2 I{best_x, M.y};
        std::size_t P;
        if (nodes[ea].p == I) P = ea;
        else if (nodes[eb].p == I) P = eb;
        else P = nodes[ea].p.x >= nodes[eb].p.x ? ea : eb;
        if (!(nodes[P].p == I)) {
            // A reflex vertex inside the triangle M, I, P would hide P; take
            // the one closest in angle to the ray instead.
            Vec2 Pp = nodes[P].p;
            double best_tan = std::numeric_limits<double>::infinity(), best_d = best_tan;
            std::size_t k = start;
            do {
                Vec2 q = nodes[k].p;
                if (k != P && q.x >= M.x && in_triangle(q, M, I, Pp) && is_reflex(k)) {
                    // The floor on the divisor avoids a division by zero for a vertex straight
                    // above or below M.
                    double t = std::abs(q.y - M.y) / std::max(q.x - M.x, 1e-300);
                    double d = q.distance(M);
                    if (t < best_tan || (t == best_tan && d < best_d)) { best_tan = t; best_d = d; P = k; }
                }
                k = nodes[k].next;
            } while (k != start);
        }
        // P → M → hole … → M' → P' → old successor of P.
        std::size_t m2 = copy_node(m), p2 = copy_node(P);
        // Both links are read before the writes below replace them. With outer nodes 0 to 3, hole
        // nodes 4 to 7, P = 1 and m = 4, the copies are 8 and 9 and the ring becomes 0, 1, 4, 5,
        // 6, 7, 8, 9, 2, 3.
        std::size_t p_next = nodes[P].next, m_prev = nodes[m].prev;
        nodes[P].next = m;
        nodes[m].prev = P;
        nodes[m_prev].next = m2;
        nodes[m2].prev = m_prev;
        nodes[m2].next = p2;
        nodes[p2].prev = m2;
        nodes[p2].next = p_next;
        nodes[p_next].prev = p2;
        return true;
    }

    static bool in_triangle(Vec2 p, Vec2 a, Vec2 b, Vec2 c) {
        // Inclusive test for either orientation.
        double d1 = cross(a, b, p), d2 = cross(b, c, p), d3 = cross(c, a, p);
        bool neg = d1 < 0 || d2 < 0 || d3 < 0, pos = d1 > 0 || d2 > 0 || d3 > 0;
        return !(neg && pos);
    }

    bool is_reflex(std::size_t i) const {
        return cross(nodes[nodes[i].prev].p, nodes[i].p, nodes[nodes[i].next].p) <= 0;
    }

    bool is_ear(std::size_t i) const {
        Vec2 a = nodes[nodes[i].prev].p, b = nodes[i].p, c = nodes[nodes[i].next].p;
        if (cross(a, b, c) <= 0) return false;
        for (std::size_t k = nodes[nodes[i].next].next; k != nodes[i].prev; k = nodes[k].next) {
            Vec2 q = nodes[k].p;
            // Bridges leave two nodes at one position. Without this skip, the copy of a corner
            // could block its own ear, since in_triangle counts the border as inside.
            if (q == a || q == b || q == c) continue;
            if (is_reflex(k) && in_triangle(q, a, b, c)) return false;
        }
        return true;
    }

    void clip(std::size_t i, std::vector<Triangle>& out) {
        std::size_t a = nodes[i].prev, c = nodes[i].next;
        // The fallback in run also drops flat and reflex corners through here; they are unlinked
        // without giving a triangle.
        if (cross(nodes[a].p, nodes[i].p, nodes[c].p) > 0) out.push_back({nodes[a].p, nodes[i].p, nodes[c].p});
        nodes[a].next = c;
        nodes[c].prev = a;
    }

    // `count` must be the number of nodes linked in the ring of `start`. Each clip removes one, so
    // a square with a square hole, 4 + 4 + 2 = 10 nodes, gives at most 8 triangles.
    void run(std::size_t start, std::size_t count, std::vector<Triangle>& out) {
        std::size_t i = start, since_clip = 0;
        while (count > 2) {
            if (is_ear(i)) {
                std::size_t next = nodes[i].next;
                clip(i, out);
                --count;
                i = next;
                since_clip = 0;
                continue;
            }
            i = nodes[i].next;
            if (++since_clip < count) continue;
            // No ear in a whole round (degenerate input): drop the vertex
            // whose corner is the flattest, which removes collinear spikes
            // and always makes progress.
            std::size_t best = i, k = i;
            double best_area = std::numeric_limits<double>::infinity();
            do {
                double area = std::abs(cross(nodes[nodes[k].prev].p, nodes[k].p, nodes[nodes[k].next].p));
                if (area < best_area) { best_area = area; best = k; }
                k = nodes[k].next;
            } while (k != i);
            i = nodes[best].next;
            clip(best, out);
            --count;
            since_clip = 0;
        }
    }
};

} // namespace

std::vector<Triangle> earcut(const std::vector<Vec2>& outer, const std::vector<std::vector<Vec2>>& holes) {
    std::vector<Vec2> ring = clean_ring(outer);
    if (ring.size() < 3) return {};
    double area = signed_area(ring);
    if (area == 0.0) return {};
    if (area < 0) std::reverse(ring.begin(), ring.end());

    Triangulator t;
    std::size_t start = t.add_ring(ring);
    std::size_t count = ring.size();

    struct Hole { std::vector<Vec2> ring; std::size_t rightmost; };
    std::vector<Hole> hs;
    for (const auto& h : holes) {
        std::vector<Vec2> r = clean_ring(h);
        if (r.size() < 3) continue;
        double a = signed_area(r);
        if (a == 0.0) continue;
        // Running against the outer ring keeps the interior on the left of the hole's edges after
        // the splice, which the sign tests in is_reflex and is_ear rely on.
        if (a > 0) std::reverse(r.begin(), r.end());
        std::size_t m = 0;
        for (std::size_t i = 1; i < r.size(); ++i)
            if (r[i].x > r[m].x || (r[i].x == r[m].x && r[i].y < r[m].y)) m = i;
        hs.push_back({std::move(r), m});
    }
    // Rightmost holes first, so each bridge sees the holes already joined.
    std::sort(hs.begin(), hs.end(), [](const Hole& a, const Hole& b) {
        return a.ring[a.rightmost].x > b.ring[b.rightmost].x;
    });
    for (const Hole& h : hs) {
        if (point_in_polygon(h.ring[h.rightmost], ring) == PointLocation::OUTSIDE) continue;
        std::size_t first = t.add_ring(h.ring);
        // The 2 stands for the copies of M and P. Without a bridge the hole's nodes stay unlinked,
        // so the count must not change.
        if (t.bridge_hole(start, first + h.rightmost)) count += h.ring.size() + 2;
    }
    std::vector<Triangle> out;
    out.reserve(count);
    t.run(start, count, out);
    return out;
}

} // namespace pelmio::dxf
