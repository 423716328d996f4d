#pragma once
// Commands that reshape one existing entity from geometry the caller gives:
// the vertex list of a light polyline, one vertex of an old-style polyline,
// the end of a line, the end angle of an arc. The caller supplies the new and
// the old geometry; a write that fails leaves the entity as it was and raises,
// so that the history never records a half change.
#include <string>
#include <vector>

#include "core/history/command.h"
#include "dxf/document/entity_types.h"

namespace pelmio {

/// Vertices of a light polyline: x, y, start width, end width, bulge.
using PolylinePoints = std::vector<dxf::LwVertex>;

/// Writes the vertex list of an LWPOLYLINE.
class SetPolylinePointsCommand : public Command {
public:
    SetPolylinePointsCommand(EntityPtr entity, PolylinePoints new_points, PolylinePoints old_points);
    /// Raises when the new list could not be written (the old vertices stay).
    void execute() override;
    /// Raises when the old list could not be written (the entity stays as it is).
    void undo() override;
    std::string description() const override { return "SetPolylinePoints"; }
    void visit_entity_refs(EntityRefVisitor& v) override { v.ref("entity", entity); }
    std::optional<std::vector<std::string_view>> touched_fields() const override {
        return std::vector<std::string_view>{"entity"};
    }
    LockLeaf lock_leaf() const override { return {true, false, {"entity"}}; }

    /// Writes `points`; on failure puts back the vertices it found, logs and
    /// answers false. Never raises.
    bool _write(const PolylinePoints& points);

    EntityPtr entity;
    PolylinePoints new_points;
    PolylinePoints old_points;

protected:
    /// The two writes of an edit; a test may make one fail.
    virtual void write_points(const PolylinePoints& points);
    virtual void write_closed(bool closed);
};

/// Writes the vertex list and the closed flag of an LWPOLYLINE together.
class PlineEditCommand : public SetPolylinePointsCommand {
public:
    PlineEditCommand(EntityPtr entity, PolylinePoints new_points, PolylinePoints old_points, bool new_closed,
                      bool old_closed, std::string description = "ポリライン編集");
    /// Writes the new list and flag; when the flag cannot be set the polyline
    /// gets its vertices and flag back and the error passes on.
    void execute() override;
    void undo() override;
    std::string description() const override { return _description; }

    bool new_closed;
    bool old_closed;

private:
    void write_both(const PolylinePoints& points, bool closed);
    std::string _description;
};

/// Moves one vertex of an old-style POLYLINE.
class SetVertexLocationCommand : public Command {
public:
    SetVertexLocationCommand(EntityPtr entity, EntityPtr vertex, dxf::Vec3 new_location, dxf::Vec3 old_location);
    void execute() override;
    void undo() override;
    std::string description() const override { return "SetPolylinePoints"; }
    void visit_entity_refs(EntityRefVisitor& v) override { v.ref("entity", entity); }
    LockLeaf lock_leaf() const override { return {true, false, {"entity"}}; }

    /// The POLYLINE the vertex belongs to.
    EntityPtr entity;
    EntityPtr vertex;
    dxf::Vec3 new_location;
    dxf::Vec3 old_location;
};

/// Moves the start ("start") or the end (any other text) of a LINE.
class SetLineEndpointCommand : public Command {
public:
    SetLineEndpointCommand(EntityPtr entity, std::string which, dxf::Vec3 new_point, dxf::Vec3 old_point);
    void execute() override;
    void undo() override;
    std::string description() const override { return "SetLineEndpoint"; }
    void visit_entity_refs(EntityRefVisitor& v) override { v.ref("entity", entity); }
    std::optional<std::vector<std::string_view>> touched_fields() const override {
        return std::vector<std::string_view>{"entity"};
    }
    LockLeaf lock_leaf() const override { return {true, false, {"entity"}}; }

    EntityPtr entity;
    std::string which;
    dxf::DxfValue new_value;
    dxf::DxfValue old_value;

protected:
    SetLineEndpointCommand(EntityPtr entity, std::string which, dxf::DxfValue new_value, dxf::DxfValue old_value,
                            int);
    /// The attribute the command writes.
    virtual std::string attribute() const { return which == "start" ? "start" : "end"; }
};

/// Sets the start angle ("start") or the end angle (any other text) of an ARC, in degrees.
class SetArcAngleCommand : public SetLineEndpointCommand {
public:
    SetArcAngleCommand(EntityPtr entity, std::string which, double new_angle, double old_angle);
    std::string description() const override { return "SetArcAngle"; }

protected:
    std::string attribute() const override { return which == "start" ? "start_angle" : "end_angle"; }
};

} // namespace pelmio
