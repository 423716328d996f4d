#pragma once
// Envelope clean-up of wall junctions: the straight wall lines that reach a
// window are merged where collinear, extended or cut back at L and T joints,
// and opened where another wall meets them. Only what lies inside the window
// changes. Works on segments, never on a drawing; never changes its input and
// is unit-free.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/base/user_error.h"
#include "dxf/math/shapes.h"

namespace pelmio::dxf {
class Entity;
}

namespace pelmio::envelope {

using Point = dxf::Vec2;

using Piece = dxf::Segment;
using Source = std::int64_t;

/// One input segment with the entity it came from; only segments with the
/// same key are processed together.
struct KeyedSegment : dxf::Segment {
    KeyedSegment() = default;
    KeyedSegment(Point a, Point b, Source src_ = 0, std::string key_ = {})
        : dxf::Segment{a, b}, src(src_), key(std::move(key_)) {}
    Source src = 0;
    std::string key;
};

struct EnvelopeResult {
    /// Remaining pieces of every changed source (empty when nothing remains).
    std::map<Source, std::vector<Piece>> pieces;
    std::set<Source> changed;
    /// Input segments that reached the window.
    int targets = 0;
    std::set<Source> removed() const;
};

/// A refusal; the message is a complete Japanese sentence shown unchanged.
class EnvelopeError : public UserError {
public:
    using UserError::UserError;
};

/// Two unit directions are parallel below this absolute cross product (sin
/// 0.5°).
inline constexpr double PARALLEL_SIN = 0.008726535498373935;
/// More segments than this in one window would freeze the window; refused.
inline constexpr int MAX_SEGMENTS = 20000;

/// window = (xmin, ymin, xmax, ymax) in any corner order.
EnvelopeResult envelope(const std::vector<KeyedSegment>& segs, const std::array<double, 4>& window, double max_thickness,
                        std::optional<double> tol = std::nullopt);

/// Whether the segment a–b reaches the window (x0, y0, x1, y1, any corner
/// order) grown by the default tolerance of `envelope`: the segments that
/// would take part in a clean-up of that window.
bool reaches_window(Point a, Point b, const std::array<double, 4>& window);

/// Joins pieces whose ends meet within tol into polylines; a closed ring
/// repeats its first point at its end.
std::vector<std::vector<Point>> chain(const std::vector<Piece>& pieces, double tol = 1e-06);

/// The pieces left of one polyline joined in the polyline's own vertex order
/// and direction: a ring opened by the clean-up becomes one open polyline that
/// starts at its opening, so the outline keeps the start and winding the
/// drafter drew. `path` is the polyline's points (without a repeated last
/// point when closed). A ring left whole repeats its first point at its end.
std::vector<std::vector<Point>> chain_along(const std::vector<Point>& path, bool closed,
                                            const std::vector<Piece>& pieces, double tol = 1e-06);

/// The world (x, y) of a point in the entity's object coordinates.
Point wcs_xy(const dxf::Entity& e, double x, double y, double z = 0.0);

/// The straight edges of a LINE or LWPOLYLINE in world coordinates, in vertex
/// order; nothing for other kinds and for polylines with arcs or with vertex
/// widths, whose shape the pieces could not carry.
std::optional<std::vector<Piece>> entity_segments(const dxf::Entity& e);

// Exposed for the tests, which check the sorted strip search against the plain
// one.
struct WallLine {
    Point a;
    Point b;
    Source src = 0;
    Point u{1.0, 0.0};
    double length = 0.0;
};
struct Strip {
    Point origin;
    Point u;
    Point n;
    double s0 = 0.0, s1 = 0.0, t0 = 0.0, t1 = 0.0;
    std::array<int, 2> members{};
    bool strictly_inside(Point p, double tol) const;
};
WallLine make_line(Point a, Point b, Source src);
std::pair<std::vector<Strip>, std::vector<double>> find_strips(const std::vector<WallLine>& lines, double max_thickness,
                                                                 double tol);
std::pair<std::vector<Strip>, std::vector<double>> find_strips_plain(const std::vector<WallLine>& lines,
                                                                       double max_thickness, double tol);

} // namespace pelmio::envelope
