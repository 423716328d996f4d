#include "core/commands/property_commands.h"


namespace pelmio {

// ---------------------------------------------------------- ChangeEntityLayer

ChangeEntityLayerCommand::ChangeEntityLayerCommand(EntityPtr entity_, std::string new_layer_)
    : entity(std::move(entity_)), new_layer(std::move(new_layer_)) {}

void ChangeEntityLayerCommand::execute() {
    _old_layer = std::string(entity->layer());
    entity->set_layer(new_layer);
}

void ChangeEntityLayerCommand::undo() { entity->set_layer(_old_layer); }

CreationLayers ChangeEntityLayerCommand::creation_layers() const {
    return {entity ? entity->doc() : nullptr, {new_layer}};
}


} // namespace pelmio
