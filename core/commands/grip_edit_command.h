#pragma once
// Reshaping one entity by dragging one of its grips: the geometry rule of each
// grip of each type (shared by the canvas's live preview and the edit), the
// grips that are refused and why, and the undoable command.
#include <array>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/history/command.h"
#include "core/edit/dimension_service.h"
#include "core/edit/grip_points.h"
#include "dxf/document/entity_types.h"
#include "dxf/math/vec.h"

namespace pelmio {

using dxf::Vec3;

/// New geometry of a grip edit, in world coordinates.
struct GripLine {
    Vec3 start;
    Vec3 end;
};
struct GripPoly {
    std::vector<Vec2> points;
    bool closed = false;
    /// One per vertex.
    std::vector<double> bulges;
};
struct GripCircle {
    Vec3 center;
    double radius = 0.0;
};
struct GripArc {
    Vec3 center;
    double radius = 0.0;
    /// Degrees, counter-clockwise.
    double start_angle = 0.0;
    double end_angle = 0.0;
};
struct GripMove {
    double dx = 0.0;
    double dy = 0.0;
};
struct GripDim {
    /// Definition-point name → its new point.
    std::map<std::string, Vec3> points;
    /// The new dimension text; nothing keeps the text.
    std::optional<std::string> text;
    /// Sets flag 128 of dimtype: the text stands where the user put it.
    bool user_text_position = false;
};
using NewGeometry = std::variant<GripLine, GripPoly, GripCircle, GripArc, GripMove, GripDim>;

/// Undo records of a grip edit: the translation applied, the dimension
/// before, or the old geometry of a LINE, LWPOLYLINE, CIRCLE or ARC.
struct GripUndoDim {
    DimSnapshot snapshot;
};
struct GripUndoLwp {
    std::vector<dxf::LwVertex> vertices;
};
using GripUndo = std::variant<std::monostate, GripMove, GripUndoDim, GripLine, GripUndoLwp, GripCircle, GripArc>;

/// One grip of one entity dragged to (nx, ny) in world coordinates. Changes
/// exactly that entity and cannot be split by the locked-layer gate.
class GripEditCommand : public Command {
public:
    /// Entities that a grip only translates.
    static constexpr std::array<const char*, 4> MOVE_TYPES{"TEXT", "MTEXT", "INSERT", "POINT"};
    /// The dimension point each dimension grip index names.
    static constexpr std::array<const char*, 4> DIM_GRIP_POINTS{"defpoint", "defpoint2", "defpoint3", "text_midpoint"};

    GripEditCommand(EntityPtr entity, int index, GripType gtype, double nx, double ny);

    /// Applies the edit; an edit that finds nothing to change leaves `_old` empty.
    void execute() override;
    /// Puts back what `_old` recorded; nothing when it is empty.
    void undo() override;
    void visit_entity_refs(EntityRefVisitor& v) override { v.ref("e", e); }
    std::optional<std::vector<std::string_view>> touched_fields() const override {
        return std::vector<std::string_view>{"e"};
    }
    LockLeaf lock_leaf() const override { return {true, false, {"e"}}; }

    /// Empty when this grip can change the entity; otherwise the Japanese
    /// reason for the status bar.
    static std::string unsupported_reason(const EntityPtr& e, int i, GripType t);
    /// The new geometry in world coordinates, or nothing when the shape does
    /// not change (a refused grip, a degenerate or zero move). Reads only.
    static std::optional<NewGeometry> compute_new_geometry(const EntityPtr& e, int i, GripType t, double nx,
                                                            double ny);
    /// The preview polyline of a dimension grip drag for the points of a
    /// dimension result: the old and new text position for a text move,
    /// otherwise extension line, dimension line, extension line.
    static std::vector<Vec2> dim_preview_points(const EntityPtr& dimension, const std::map<std::string, Vec3>& points);
    /// The world position of grip (i, t) as the grip list gives it; nothing
    /// when the entity has no such grip.
    static std::optional<Vec2> _grip_point(const EntityPtr& e, int i, GripType t);

    /// The edit computed in the entity's own coordinates (LINE, LWPOLYLINE,
    /// CIRCLE, ARC) for a target already in those coordinates.
    static std::optional<NewGeometry> _native_geometry(const EntityPtr& e, int i, GripType t, double x, double y);
    /// The direction of a linear dimension's line in radians.
    static double _dim_line_angle(const dxf::Entity& dimension);
    static std::optional<NewGeometry> _dim_geometry(const EntityPtr& e, int i, double nx, double ny);
    /// An aligned dimension's angle follows its measured points (readable);
    /// sides are exchanged so that the text stays above the line.
    static void _fix_linear_dim_sides(const EntityPtr& dimension);
    /// Draws the dimension anew, keeping a user-placed text, and tidies away
    /// the block it replaces when the program drew that one.
    static void _redraw_dim(const EntityPtr& dimension);

    EntityPtr e;
    int i;
    GripType t;
    double nx;
    double ny;
    GripUndo _old;
};

/// The circle through three points as (centre x, centre y, radius); nothing
/// when they are collinear or coincide.
std::optional<std::array<double, 3>> circle_through_3(Vec2 a, Vec2 b, Vec2 c);

} // namespace pelmio
