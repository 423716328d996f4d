#pragma once
// Copying one dimension's look onto another: its style name and its own
// overrides, as one undoable step that redraws the target. Dimensions this
// program writes all share one style and carry their sizes as overrides, so
// the name alone would change nothing visible.
#include <array>
#include <string>
#include <string_view>

#include "core/dims/dimension_drive.h"
#include "dxf/dimensions/dim_override.h"

namespace pelmio {

class MatchDimStyleCommand : public DimensionDriveCommand {
public:
    /// The variables never copied: the value factor stays the target's, so
    /// its numbers do not change.
    static constexpr std::array<std::string_view, 1> NOT_COPIED = {"dimlfac"};

    MatchDimStyleCommand(dxf::Document* doc, EntityPtr entity, std::string style, dxf::DimOverrideMap overrides);
    std::string description() const override { return "プロパティコピー (寸法スタイル)"; }
    void visit_entity_refs(EntityRefVisitor& v) override;
    /// Only the target changes, apart from the other commands of a step.
    LockLeaf lock_leaf() const override { return {true, true, {"entity"}}; }

    void _execute_dim(const EntityPtr& dimension, const AttrMap& values, std::set<std::string>& register_) override;

    EntityPtr entity;
    std::string style;
    /// Without the names in NOT_COPIED.
    dxf::DimOverrideMap overrides;
    /// The redraw gave no new picture and the target was left as it was.
    bool failed = false;
};

/// `overrides` without the names in NOT_COPIED.
dxf::DimOverrideMap copied_overrides(const dxf::DimOverrideMap& overrides);

} // namespace pelmio
