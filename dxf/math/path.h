#pragma once
// Geometric paths: a start point and a sequence of lines and quadratic and
// cubic Bézier curves in WCS. A MOVE_TO begins a new sub-path, so one Path
// can hold the several loops of a hatch or the pieces of a block.
//
// The builders append an entity's geometry to a path: when the path has no
// commands yet it starts at the geometry's first point, otherwise a line
// joins the current end to it when they differ (call move_to first to start
// a separate sub-path instead). Circular and elliptic arcs become cubic
// Béziers of at most 30° of parameter each, which stay within 4e-7 of the
// radius of the true curve.
#include <optional>
#include <vector>

#include "bbox.h"
#include "bspline.h"
#include "bulge.h"
#include "construction_ellipse.h"
#include "matrix44.h"
#include "vec.h"

namespace pelmio::dxf {

enum class PathCommandType { MOVE_TO, LINE_TO, CURVE3_TO, CURVE4_TO };

/// One command: its end point and, for curves, its control points
/// (ctrl1 only for a quadratic curve).
struct PathCommand {
    PathCommandType type = PathCommandType::LINE_TO;
    Vec3 end;
    Vec3 ctrl1;
    Vec3 ctrl2;
};

class Path {
public:
    explicit Path(const Vec3& start = {}) : start_(start) {}

    const Vec3& start() const { return start_; }
    /// The end of the last command; the start for an empty path.
    const Vec3& end() const { return commands_.empty() ? start_ : commands_.back().end; }
    const std::vector<PathCommand>& commands() const { return commands_; }
    bool empty() const { return commands_.empty(); }
    std::size_t size() const { return commands_.size(); }
    bool has_sub_paths() const;
    /// True when the path (or, with sub-paths, each sub-path) ends where it starts.
    bool is_closed(double abs_tol = 1e-12) const;

    /// Moves the start of an empty path; starts a new sub-path otherwise
    /// (a move right after a move replaces it).
    void move_to(const Vec3& p);
    void line_to(const Vec3& p);
    void curve3_to(const Vec3& end, const Vec3& ctrl);
    void curve4_to(const Vec3& end, const Vec3& ctrl1, const Vec3& ctrl2);
    /// A line back to the start of the current sub-path unless already there.
    void close();

    /// Each sub-path as a path of its own; the path itself when it has none.
    std::vector<Path> sub_paths() const;
    /// The start and every end and control point, in order.
    std::vector<Vec3> control_vertices() const;

    /// Points along the path: no chord lies farther than `distance` from the
    /// curve it stands for, and each curve gives at least `segments` chords.
    /// Lines add their end point; a MOVE_TO adds its point, so flatten
    /// sub_paths() to keep loops apart. Throws DxfValueError for a distance
    /// that is not a positive number.
    std::vector<Vec3> flattening(double distance, int segments = 4) const;

    /// Exact box over the curves (their extreme points, not their control
    /// points); no data for a path without commands.
    BoundingBox bbox() const;

    /// The image under an affine transform (Béziers map exactly).
    Path transformed(const Matrix44& m) const;

private:
    Vec3 start_;
    std::vector<PathCommand> commands_;
};

/// A straight line from a to b.
Path path_from_line(const Vec3& a, const Vec3& b);
/// A polyline through WCS points, closed back to the first when asked.
void add_polyline_3d(Path& path, const std::vector<Vec3>& points, bool closed = false);
/// An elliptic arc from its start parameter counter-clockwise through its span.
void add_ellipse(Path& path, const ConstructionEllipse& ellipse);
/// An ARC of an OCS entity: centre in OCS (z = elevation), angles in
/// degrees; equal angles are a whole circle.
void add_arc(Path& path, const Vec3& center, double radius, double start_deg, double end_deg,
             const Vec3& extrusion = Z_AXIS);
/// A CIRCLE of an OCS entity, starting and ending at angle 0.
void add_circle(Path& path, const Vec3& center, double radius, const Vec3& extrusion = Z_AXIS);
/// A bulged 2D polyline in its OCS at the given elevation (LWPOLYLINE, 2D
/// POLYLINE, hatch polyline paths); bulged edges become arcs. The bulge of
/// the last vertex belongs to the closing edge and is ignored when open.
void add_bulge_polyline(Path& path, const std::vector<BulgeVertex>& vertices, bool closed, double elevation = 0.0,
                        const Vec3& extrusion = Z_AXIS);
/// A B-spline: non-rational splines of degree 3 or less become their exact
/// Bézier spans; others are approximated by cubic pieces within 1e-7 of
/// their control polygon's size.
void add_spline(Path& path, const BSpline& spline);

} // namespace pelmio::dxf
