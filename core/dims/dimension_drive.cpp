#include "core/dims/dimension_drive.h"

namespace pelmio {

DimensionDriveCommand::DimensionDriveCommand(dxf::Document* doc_, EditPlan plan_) : doc(doc_), plan(std::move(plan_)) {}
void DimensionDriveCommand::execute() { _apply(true); }
void DimensionDriveCommand::undo() { _apply(false); }
void DimensionDriveCommand::visit_entity_refs(EntityRefVisitor&) {}
std::optional<std::vector<std::string_view>> DimensionDriveCommand::touched_fields() const { return std::nullopt; }
LockLeaf DimensionDriveCommand::lock_leaf() const { return {}; }
void DimensionDriveCommand::_execute_dim(const EntityPtr&, const AttrMap&, std::set<std::string>&) {}
void DimensionDriveCommand::_undo_dim(const EntityPtr&, const AttrMap&, std::set<std::string>&) {}
void DimensionDriveCommand::_restore(const EntityPtr&, const DimSnapshot&) {}
void DimensionDriveCommand::_drop_redrawn(const std::string&, std::set<std::string>&) {}
void DimensionDriveCommand::_apply(bool) {}

} // namespace pelmio
