#pragma once
// HATCH and MPOLYGON: boundary paths, pattern lines, seeds and gradient.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dxf/entities/types.h"

namespace pelmio::dxf {

struct HatchEdge {
    enum Type : std::int64_t { Line = 1, Arc = 2, Ellipse = 3, Spline = 4 };
    Type type = Line;
    // line
    Vec2 start, end;
    // arc and ellipse (angles in degrees; the ellipse's are parameters)
    Vec2 center;
    double radius = 0;     // arc radius, ellipse ratio
    Vec2 major_axis;       // ellipse
    double start_angle = 0, end_angle = 360;
    bool ccw = true;
    // spline
    std::int64_t degree = 3;
    bool rational = false, periodic = false;
    std::vector<double> knots;
    std::vector<Vec2> control_points;
    std::vector<double> weights;
    std::vector<Vec2> fit_points;
    bool has_fit_data = false;
    std::optional<Vec2> start_tangent, end_tangent;
    bool operator==(const HatchEdge&) const = default;
};

struct HatchVertex {
    double x = 0, y = 0, bulge = 0;
    bool operator==(const HatchVertex&) const = default;
};

struct HatchPath {
    enum Flags : std::int64_t { External = 1, Polyline = 2, Derived = 4, Textbox = 8, Outermost = 16 };
    std::int64_t flags = 0;
    // polyline path
    std::vector<HatchVertex> vertices;
    bool has_bulge = false;
    bool closed = true;
    // edge path
    std::vector<HatchEdge> edges;
    std::vector<std::string> source_handles;
    /// Tags inside the path the reader did not understand, written back after it.
    Tags unknown;
    bool is_polyline() const { return (flags & Polyline) != 0; }
    bool operator==(const HatchPath&) const = default;
};

struct PatternLine {
    double angle = 0;
    Vec2 base, offset;
    std::vector<double> dashes;
    bool operator==(const PatternLine&) const = default;
};

/// Scales and rotates pattern lines the way DXF stores them: angles + `angle`,
/// base and offset rotated by `angle` and scaled by `scale`, dashes scaled.
std::vector<PatternLine> scale_rotate_pattern(const std::vector<PatternLine>& lines, double scale, double angle);

class Hatch : public Entity, public TypeData {
public:
    explicit Hatch(const Schema& s = hatch_schema()) : Entity(s) {}
    ObjectPtr clone() const override { return std::make_shared<Hatch>(*this); }
    void assign_data(const DxfObject& other) override;
    /// Also the boundary objects of the paths; an emptied one leaves its path.
    void visit_pointers(const PointerVisitor& f) override;
    void visit_typed_pointers(const TypedPointerVisitor& f) override;

    std::vector<HatchPath> paths;
    std::vector<PatternLine> pattern_lines;
    std::vector<Vec2> seeds;
    /// Gradient data (codes 450–470 and the colours) as found.
    Tags gradient;

    bool is_solid() const;
    /// Solid fill in ACI `color` (nothing keeps the colour).
    void set_solid_fill(std::optional<int> color = 7);
    /// Pattern fill: `lines` is the pattern's definition at scale 1 and angle 0
    /// (from the caller's pattern table); they are stored scaled and rotated.
    void set_pattern_fill(std::string_view name, double scale, double angle, const std::vector<PatternLine>& lines);
    /// Scales and rotates the stored pattern lines and the pattern scale and angle with them.
    void scale_rotate_pattern_by(double factor, double angle);
    /// Adds a polyline path of (x, y) or (x, y, bulge) points.
    HatchPath& add_polyline_path(const std::vector<Vec3>& points, std::int64_t flags = HatchPath::External,
                                 bool closed = true);
    HatchPath& add_edge_path(std::int64_t flags = HatchPath::External);

protected:
    bool load_data_tag(std::size_t subclass, const Tag& tag) override;
    void export_data(std::size_t subclass, Tags& out, const WriteContext& ctx) const override;
    void loaded() override;

private:
    enum class Phase : std::uint8_t { None, Paths, Pattern, Seeds, Done };
    Phase _phase = Phase::None;
    bool _paths_seen = false;
    Tags _raw_paths;
    Tags _raw_pattern;
};

} // namespace pelmio::dxf
