#pragma once
// An ellipse or elliptic arc in WCS, as the ELLIPSE entity defines it: a
// point is center + major·cos t + minor·sin t, the minor axis being
// extrusion × major scaled to ratio·|major|, and the arc runs
// counter-clockwise about the extrusion from start_param to end_param.
#include <vector>

#include "angles.h"
#include "bbox.h"
#include "matrix44.h"
#include "vec.h"

namespace pelmio::dxf {

struct ConstructionEllipse {
    Vec3 center;
    Vec3 major_axis{X_AXIS};
    Vec3 extrusion{Z_AXIS};
    double ratio = 1.0;
    double start_param = 0.0;
    double end_param = TAU;

    /// A circular arc of an OCS entity (centre in OCS, angles in degrees) as
    /// a WCS ellipse with ratio 1. Equal angles give the whole circle.
    static ConstructionEllipse from_arc(const Vec3& center, double radius, double start_deg,
                                        double end_deg, const Vec3& extrusion = Z_AXIS);

    /// Null when the axis or extrusion is degenerate.
    Vec3 minor_axis() const;
    /// Counter-clockwise parameter span in (0, 2π]; equal parameters and
    /// whole turns are the whole ellipse.
    double param_span() const;
    bool is_full() const;

    Vec3 point(double t) const;
    /// First derivative by the parameter.
    Vec3 tangent(double t) const;
    Vec3 start_point() const { return point(start_param); }
    Vec3 end_point() const { return point(start_param + param_span()); }

    /// `count` parameters evenly spread from the start through the span (both ends included).
    std::vector<double> params(int count) const;
    std::vector<Vec3> vertices(const std::vector<double>& params) const;
    /// The parameter of each point, in [0, 2π), measured in the ellipse's own axes.
    std::vector<double> params_from_vertices(const std::vector<Vec3>& points) const;

    /// Exact box of the drawn arc in WCS.
    BoundingBox bbox() const;

    /// Points from start to end such that no chord lies farther than
    /// `distance` from the curve, with at least `segments` chords. A whole
    /// ellipse repeats its start point at the end.
    std::vector<Vec3> flattening(double distance, int segments = 16) const;

    /// Applies a general affine transform: the image is again an ellipse,
    /// whose principal axes are found anew (a mirror turns the extrusion).
    /// Throws DxfValueError when the image collapses to a line or a point.
    void transform(const Matrix44& m);
    /// Makes the minor axis the major one, with the same curve.
    void swap_axis();
};

} // namespace pelmio::dxf
