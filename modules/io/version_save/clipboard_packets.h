#pragma once
// The extended data of clipboard entities: taken as plain packets at copy or
// cut time, moved with a paste's offset, and applied to the pasted entities
// once all of them exist, with their handle references remapped into the
// drawing pasted into.
#include <memory>
#include <vector>

#include "core/history/command.h"
#include "core/history/clipboard_metadata.h"

namespace pelmio {

/// The packet of an entity and of its attributes or vertices.
MetadataPacket clipboard_metadata(const dxf::Entity& entity);

/// A new packet whose world positions (1011) are moved by (dx, dy); the
/// other codes do not change under a translation.
MetadataPacket translate_clipboard_metadata(const MetadataPacket& packet, double dx, double dy);

/// Applies the packets of the pasting commands to the entities they pasted
/// into `target`; returns the number of references that pointed to nothing
/// there and were set to "0". Call after all commands ran, and after each redo.
int paste_metadata(const std::vector<CommandPtr>& commands, const dxf::Document* source, dxf::Document* target);

/// The service the paste batch calls: paste_metadata above.
std::shared_ptr<ClipboardMetadata> clipboard_metadata_service();

} // namespace pelmio
