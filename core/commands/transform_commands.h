#pragma once
// Commands that move, rotate and transform one entity in world coordinates,
// and the copy commands whose copy is shaped by a transform (rotated copies,
// offset and mirror copies).
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/history/command.h"
#include "core/commands/entity_commands.h"
#include "core/edit/dimension_service.h"
#include "core/edit/transforms.h"

namespace pelmio {

/// Moves one entity by (dx, dy); raises when the entity could not be moved
/// (it is then as it was, and the history does not record the command).
class MoveEntityCommand : public Command {
public:
    MoveEntityCommand(dxf::Document* doc, EntityPtr entity, double dx, double dy);
    void execute() override;
    void undo() override;
    std::string description() const override;
    void visit_entity_refs(EntityRefVisitor& v) override { v.ref("entity", entity); }
    dxf::Document* command_doc() const override { return doc; }
    std::optional<std::vector<std::string_view>> touched_fields() const override {
        return std::vector<std::string_view>{"entity"};
    }
    LockLeaf lock_leaf() const override { return {true, true, {"entity"}}; }

    dxf::Document* doc;
    EntityPtr entity;
    double dx;
    double dy;
};

/// Rotates one entity about (cx, cy) by `angle` degrees; a dimension that the
/// dimension transform redrew is put back from its snapshot on undo.
class RotateEntityCommand : public Command {
public:
    RotateEntityCommand(EntityPtr entity, double cx, double cy, double angle);
    void execute() override;
    void undo() override;
    std::string description() const override { return "Rotate"; }
    void visit_entity_refs(EntityRefVisitor& v) override { v.ref("entity", entity); }
    std::optional<std::vector<std::string_view>> touched_fields() const override {
        return std::vector<std::string_view>{"entity"};
    }
    LockLeaf lock_leaf() const override { return {true, true, {"entity"}}; }

    EntityPtr entity;
    double cx;
    double cy;
    double angle;
    std::optional<DimSnapshot> _dim_snap;
};

/// Transforms one entity by `forward`; undo applies `inverse` (the caller's
/// exact inverse) and puts the hatch pattern back as it was stored.
class TransformEntityCommand : public Command {
public:
    TransformEntityCommand(EntityPtr entity, Matrix44 forward, Matrix44 inverse);
    void execute() override;
    void undo() override;
    std::string description() const override { return "Transform"; }
    void visit_entity_refs(EntityRefVisitor& v) override { v.ref("entity", entity); }
    std::optional<std::vector<std::string_view>> touched_fields() const override {
        return std::vector<std::string_view>{"entity"};
    }
    LockLeaf lock_leaf() const override { return {true, true, {"entity"}}; }

    EntityPtr entity;
    Matrix44 forward;
    Matrix44 inverse;
    std::optional<PatternState> _pattern;
    std::optional<DimSnapshot> _dim_snap;
};

/// A copy turned about (cx, cy) by `angle` radians. A copy that cannot be
/// turned is not added: the command raises. A dimension copy gets a geometry
/// block of its own.
class PolarArrayCopyCommand : public CopyEntityCommand {
public:
    PolarArrayCopyCommand(dxf::Document* doc, EntityPtr original, double cx, double cy, double angle);
    void execute() override;
    std::string description() const override { return "PolarArrayCopy"; }

    double cx;
    double cy;
    double angle;
};

/// A copy shaped by `change` before it is added (the offset geometry, or a
/// mirror with the description "MirrorCopy"). The source is never changed;
/// a dimension copy gets a geometry block of its own.
class OffsetEntityCommand : public CopyEntityCommand {
public:
    using ChangeFn = std::function<void(const EntityPtr& copy)>;
    OffsetEntityCommand(dxf::Document* doc, EntityPtr original, ChangeFn change, std::string description = "Offset");
    void execute() override;
    std::string description() const override { return _description; }

    ChangeFn change;

private:
    std::string _description;
};

/// Adds a mirrored copy of a linear dimension with the given attributes; the
/// copy gets a picture block of its own, the source never changes.
class MirrorDimensionCopyCommand : public OffsetEntityCommand {
public:
    MirrorDimensionCopyCommand(dxf::Document* doc, EntityPtr source, std::map<std::string, dxf::DxfValue> attrs);
    void execute() override;
    void undo() override;

    std::map<std::string, dxf::DxfValue> attrs;
};

} // namespace pelmio
