#pragma once
// Transforms of single entities in world coordinates (WCS), the WCS view of
// entities stored with extrusion −Z, and the Japanese type names that status
// texts and undo labels use.
//
// An OCS entity whose extrusion is exactly (0, 0, −1) stores its X
// coordinates negated. Readers see it through wcs_view / to_wcs_xy without
// the drawing changing; every matrix transform here leaves it with +Z.
// Hatch patterns come out exact: a move keeps the pattern definition, a
// linear map carries the pattern lines through its linear part.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dxf/entities/hatch.h"
#include "dxf/geometry/copies.h"
#include "dxf/math/matrix44.h"
#include "dxf/model/entity.h"

namespace pelmio {

using dxf::EntityPtr;
using dxf::Matrix44;

/// The types that keep their coordinates in their own OCS.
extern const std::string_view OCS_ENTITY_TYPES[9];

/// 0: WCS (not an OCS type, no extrusion, or +Z); 1: extrusion exactly −Z;
/// 2: any other extrusion. Never raises (0 when reading fails).
int ocs_state_of(const EntityPtr& e);
/// The entity itself, or for state 1 a detached +Z copy for reading only.
EntityPtr wcs_view(const EntityPtr& e);
/// (−x, y) for state 1, else (x, y); its own inverse.
dxf::Vec2 to_wcs_xy(const EntityPtr& e, double x, double y);

/// The Japanese name of an entity's type ("線" for a LINE); "図形" when unknown.
std::string entity_type_name(const EntityPtr& e);

/// The pattern of a patterned HATCH or MPOLYGON as the entity stores it.
struct PatternState {
    /// Already scaled and rotated, in the entity's OCS.
    std::vector<dxf::PatternLine> lines;
    /// pattern_scale; 1.0 when absent or 0.
    double scale = 1.0;
    /// pattern_angle in degrees; 0.0 when absent.
    double angle = 0.0;
    /// ocs_state_of of the entity when taken.
    int ocs_state = 0;
};

/// The pattern of a hatch with at least one pattern line; nothing otherwise or on error.
std::optional<PatternState> hatch_pattern_state(const EntityPtr& e);
/// Replaces the pattern lines and sets the scale and the angle (reduced into
/// [0, 360)); raises for an entity that is no hatch.
void put_hatch_pattern(const EntityPtr& e, const std::vector<dxf::PatternLine>& lines, double scale, double angle);
/// Mirrors pattern lines about the Y axis: (180 − a) mod 360, base and offset with X negated.
std::vector<dxf::PatternLine> flip_pattern_lines(const std::vector<dxf::PatternLine>& lines);

/// Moves the entity by (dx, dy, 0) through the library with the pattern
/// definition kept exactly; errors propagate.
void translate_keep_pattern(const EntityPtr& e, double dx, double dy);
/// Transforms the entity in place: a dimension goes to the dimension
/// transform first (true when it took it); everything else through the
/// library, flipped to +Z, with the pattern lines mapped by the linear part.
/// Errors of the library transform and of the dimension transform propagate.
bool apply_matrix(const EntityPtr& e, const Matrix44& m);

/// Moves the entity by (dx, dy). All or nothing: on an error the entity is
/// put back as it was and the answer is false. Never raises.
bool move_entity(const EntityPtr& e, double dx, double dy);

/// (x, y) turned about (cx, cy) by `angle` radians, counter-clockwise.
dxf::Vec2 rotate_point(double x, double y, double cx, double cy, double angle);
/// Rotation about (cx, cy) by `angle_deg` degrees.
Matrix44 rotation_matrix_about(double cx, double cy, double angle_deg);

enum class RotateResult {
    /// Rotated (or nothing to do for an angle below 1e-12).
    Done,
    /// The dimension transform redrew a dimension.
    DimensionRedrawn,
    /// Neither the matrix nor the direct edits could rotate it; the entity is as it was.
    Failed,
};
/// Rotates the entity about (cx, cy) by `angle_deg` degrees; when the matrix
/// transform raises, by direct edits of its points. All or nothing; never raises.
RotateResult rotate_entity(const EntityPtr& e, double cx, double cy, double angle_deg);

/// One vertex of a revision cloud as an LWPOLYLINE stores it.
struct CloudVertex {
    double x = 0.0;
    double y = 0.0;
    double start_width = 0.0;
    double end_width = 0.0;
    double bulge = 0.5;
    bool operator==(const CloudVertex&) const = default;
};
/// The vertices of a rectangular revision cloud between two opposite corners,
/// counter-clockwise from the lower-left corner, every piece an outward arc.
std::vector<CloudVertex> revcloud_points(double x1, double y1, double x2, double y2,
                                            std::optional<double> segment_length = std::nullopt);

/// What a transform may change of an entity: its attributes and type data,
/// those of its sub-entities and a dimension's private picture; put back
/// when a change fails halfway.
class EntityBackup {
public:
    explicit EntityBackup(const dxf::Entity& e);
    void put_back(dxf::Entity& e) const;

private:
    dxf::Snapshot _self;
    std::vector<std::pair<EntityPtr, dxf::Snapshot>> _subs;
    std::optional<std::vector<EntityPtr>> _picture;
};

} // namespace pelmio
