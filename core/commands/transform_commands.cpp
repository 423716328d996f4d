#include "core/commands/transform_commands.h"

#include "core/transforms.h"

namespace pelmio {

// ----------------------------------------------------------------- MoveEntity

MoveEntityCommand::MoveEntityCommand(dxf::Document* doc_, EntityPtr entity_, double dx_, double dy_)
    : doc(doc_), entity(std::move(entity_)), dx(dx_), dy(dy_) {}

void MoveEntityCommand::execute() { _move_entity(entity, dx, dy); }
void MoveEntityCommand::undo() { _move_entity(entity, -dx, -dy); }
std::string MoveEntityCommand::description() const { return "Move " + (entity ? entity->dxftype() : std::string()); }


} // namespace pelmio
