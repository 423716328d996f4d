#include "offset.h"

#include <cmath>
#include <optional>

#include "dxf/math/intersect.h"

namespace pelmio::dxf {
namespace {

constexpr double COINCIDENT = 1e-12;

} // namespace

std::vector<Vec2> offset_vertices_2d(const std::vector<Vec2>& vertices, double offset, bool closed) {
    if (!std::isfinite(offset)) return {};
    // Work on the distinct vertices; remember which distinct vertex each
    // input vertex is.
    std::vector<Vec2> pts;
    std::vector<std::size_t> index_of(vertices.size());
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        if (!vertices[i].is_finite()) return {};
        if (pts.empty() || !pts.back().is_close(vertices[i], COINCIDENT)) pts.push_back(vertices[i]);
        index_of[i] = pts.size() - 1;
    }
    bool wrap = closed && pts.size() > 2 && pts.back().is_close(pts.front(), COINCIDENT);
    if (wrap) {
        pts.pop_back();
        for (std::size_t& k : index_of)
            if (k == pts.size()) k = 0;
    }
    std::size_t n = pts.size();
    if (n < 2) return {};
    bool ring = closed && n > 2;
    std::size_t edge_count = ring ? n : n - 1;
    // Moved edges: start point and direction.
    std::vector<Vec2> start(edge_count), dir(edge_count);
    for (std::size_t i = 0; i < edge_count; ++i) {
        Vec2 a = pts[i], b = pts[(i + 1) % n];
        Vec2 d = b - a;
        start[i] = a + d.normalized().orthogonal(true) * offset;
        dir[i] = d;
    }
    std::vector<Vec2> moved(n);
    for (std::size_t i = 0; i < n; ++i) {
        bool has_in = ring || i > 0, has_out = ring || i + 1 < n;
        std::size_t in = (i + edge_count - 1) % edge_count, out = i % edge_count;
        if (!has_in) { moved[i] = start[out]; continue; }
        Vec2 in_end = start[in] + dir[in];
        if (!has_out) { moved[i] = in_end; continue; }
        std::optional<Vec2> x = line_intersection({start[in], in_end}, {start[out], start[out] + dir[out]});
        moved[i] = x ? *x : in_end;
    }
    std::vector<Vec2> result;
    result.reserve(vertices.size());
    for (std::size_t k : index_of) result.push_back(moved[k]);
    return result;
}

} // namespace pelmio::dxf
