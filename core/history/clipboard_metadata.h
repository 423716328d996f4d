#pragma once
// What the paste batch needs of the clipboard metadata: mapping the extended
// data of pasted entities onto their copies once all of them exist. The
// clipboard feature plugs its service in through set_clipboard_metadata;
// until then nothing is mapped.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dxf/document/document.h"

namespace pelmio {

class Command;
using CommandPtr = std::shared_ptr<Command>;

/// The extended data of a copied entity as plain data that refers to nothing
/// of its drawing, kept beside its recipe from copy time on.
struct MetadataPacket {
    /// The source entity's handle, upper case; absent when it had none.
    std::optional<std::string> handle;
    /// The source entity's DXF type.
    std::string type;
    /// Per application, in the entity's order, its tags.
    std::vector<std::pair<std::string, dxf::Tags>> xdata;
    /// The packets of an INSERT's ATTRIBs or a POLYLINE's VERTEXes, in order.
    std::vector<MetadataPacket> children;
};

class ClipboardMetadata {
public:
    virtual ~ClipboardMetadata() = default;
    /// Applies the metadata of the pasting commands to the entities they put
    /// into `target`; returns how many handle references found nothing there.
    virtual int paste_metadata(const std::vector<CommandPtr>& commands, const dxf::Document* source,
                               dxf::Document* target) = 0;
};

/// The service the paste batch calls (maps nothing and answers 0 by default).
ClipboardMetadata& clipboard_metadata();
/// Replaces the service; null restores the default.
void set_clipboard_metadata(std::shared_ptr<ClipboardMetadata> service);

} // namespace pelmio
