#pragma once
// The small values every extent and outline is made of: 2D affine maps and
// bulged polyline vertices beside the library's boxes and arcs, with the
// measures they share. Pure arithmetic, no drawing.
#include <optional>
#include <vector>

#include "dxf/math/shapes.h"
#include "dxf/math/vec.h"

namespace pelmio {

using dxf::Box;
using dxf::Vec2;

/// (x, y) ↦ (a·x + b·y + e, c·x + d·y + f). An absent matrix is the identity.
struct Affine {
    double a = 1.0;
    double b = 0.0;
    double c = 0.0;
    double d = 1.0;
    double e = 0.0;
    double f = 0.0;
};
using OptAffine = std::optional<Affine>;

/// A polyline vertex as stored, with the bulge of the edge that starts at it.
struct BulgeVertex {
    double x = 0.0;
    double y = 0.0;
    double bulge = 0.0;
};

/// (scale, rotation of the x axis in radians, mirrored) of a similarity.
struct Similarity {
    double scale = 1.0;
    double rotation = 0.0;
    bool mirrored = false;
};

/// The box of a counter-clockwise arc (0 < sweep ≤ 2π): its end points and
/// the axis points its sweep passes.
Box arc_extent(const dxf::Arc& arc);
/// The box of the vertices widened by every bulged edge; none without vertices.
std::optional<Box> bulge_extent(const std::vector<BulgeVertex>& vertices, bool closed);
/// The counter-clockwise arc of a bulged edge; none for a chord of length 0.
std::optional<dxf::Arc> bulge_arc(double x1, double y1, double x2, double y2, double bulge);

/// The four corners mapped by m, each moved by every offset, boxed.
Box transform_box(const Box& box, const OptAffine& m, const std::vector<Vec2>& offsets = {Vec2{}});
/// The union; an absent side gives the other.
std::optional<Box> box_union(const std::optional<Box>& a, const std::optional<Box>& b);
/// Widens `into` by `box` (sets it when empty).
void extend_box(std::optional<Box>& into, const Box& box);
void extend_box(std::optional<Box>& into, double x, double y);

/// m1 after m2 (m2 applied first); an absent side gives the other.
OptAffine compose(const OptAffine& m1, const OptAffine& m2);
Vec2 map_xy(const OptAffine& m, double x, double y);
/// The linear part only (directions).
Vec2 map_dir(const OptAffine& m, double x, double y);
/// The larger column length; 1.0 without a matrix or when it is ≤ 1e-300.
double mscale(const OptAffine& m);
/// Scale, rotation and mirror of a similarity; none for unequal scales or shear.
std::optional<Similarity> similarity_of(const Affine& m);

} // namespace pelmio
