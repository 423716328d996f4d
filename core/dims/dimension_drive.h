#pragma once
// A planned change of many entities and the one undoable command that carries
// it out: line ends, polyline vertices, points, whole-entity moves, plain
// attributes and dimensions drawn anew. A dimension that another program
// drew keeps its picture so that undo can point back at it; pictures this
// program drew are tidied away once superseded.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/history/command.h"
#include "core/edit/dimension_service.h"
#include "dxf/document/entity_types.h"
#include "dxf/model/entity.h"

namespace pelmio {

using dxf::Vec2;
using dxf::Vec3;

using AttrMap = std::map<std::string, dxf::DxfValue>;

struct LineMove {
    EntityPtr entity;
    Vec2 new_start;
    Vec2 new_end;
    Vec2 old_start;
    Vec2 old_end;
};
struct PolyMove {
    EntityPtr entity;
    std::vector<dxf::LwVertex> new_vertices;
    std::vector<dxf::LwVertex> old_vertices;
};
struct PointMove {
    EntityPtr entity;
    std::string attribute;
    Vec2 new_point;
    Vec2 old_point;
};
struct DimUpdate {
    EntityPtr entity;
    AttrMap new_values;
    AttrMap old_values;
};
struct TranslateMove {
    EntityPtr entity;
    double dx = 0.0;
    double dy = 0.0;
};
struct AttrMove {
    EntityPtr entity;
    AttrMap new_values;
    AttrMap old_values;
};

/// The shared form of a planned change; every list empty and every number
/// zero by default.
struct EditPlan {
    std::vector<LineMove> line_moves;
    std::vector<PolyMove> poly_moves;
    std::vector<PointMove> point_moves;
    std::vector<DimUpdate> dim_updates;
    std::vector<TranslateMove> translate_moves;
    std::vector<AttrMove> attr_moves;
    /// What the plan changes, for the redraw of only what changed and the locked-layer gate.
    std::vector<EntityPtr> touched;
    std::string absorber;
    std::vector<std::string> inconsistent;
    double max_shift = 0.0;
    int n_axes_moved = 0;
    int n_whole = 0;
    int n_partial = 0;
    int n_skipped = 0;
    int n_dims = 0;
    int n_dims_stale = 0;
};

/// A dimension's state before the command first changed it.
struct DimBefore {
    DimSnapshot snapshot;
    /// It then showed a block that another program drew.
    bool kept = false;
};

/// Carries out an EditPlan; undo returns every entity to its state before the
/// first execute. One inseparable change for the locked-layer gate.
class DimensionDriveCommand : public Command {
public:
    DimensionDriveCommand(dxf::Document* doc, EditPlan plan);
    void execute() override;
    void undo() override;
    std::string description() const override { return "寸法駆動の変更"; }
    void visit_entity_refs(EntityRefVisitor& v) override;
    dxf::Document* command_doc() const override { return doc; }
    std::optional<std::vector<std::string_view>> touched_fields() const override;
    LockLeaf lock_leaf() const override;

    /// The dimension step of execute: sets the new values and draws it anew.
    virtual void _execute_dim(const EntityPtr& dimension, const AttrMap& values, std::set<std::string>& register_);
    /// The dimension step of undo.
    void _undo_dim(const EntityPtr& dimension, const AttrMap& old_values, std::set<std::string>& register_);
    static std::optional<DimSnapshot> _snapshot(const EntityPtr& dimension) { return dim_snapshot(dimension); }
    /// Puts attributes and ACAD extended data back, without redrawing.
    static void _restore(const EntityPtr& dimension, const DimSnapshot& snap);
    /// Forgets a block the program drew and deletes it from the drawing at
    /// the end of the pass, unless something still shows it.
    void _drop_redrawn(const std::string& block, std::set<std::string>& register_);

    dxf::Document* doc;
    EditPlan plan;
    std::map<EntityPtr, DimBefore> _dim_before;
    /// Entries the last execute or undo passed over because they failed.
    int n_failed = 0;

private:
    void _apply(bool forward);
    /// Deletes the dropped blocks that nothing names, in one pass over the drawing.
    void _delete_dropped();

    /// Blocks dropped during the running pass.
    std::vector<std::string> _dropped;
};

/// The parametric stretch's run of its plan.
class ParametricCommand : public DimensionDriveCommand {
public:
    using DimensionDriveCommand::DimensionDriveCommand;
    std::string description() const override { return "パラメトリック変形"; }
};

} // namespace pelmio
