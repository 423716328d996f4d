#pragma once
// What the paste batch needs of the clipboard metadata: mapping the extended
// data of pasted entities onto their copies once all of them exist. The
// clipboard feature plugs its service in through set_clipboard_metadata;
// until then nothing is mapped.
#include <memory>
#include <vector>

#include "dxf/document/document.h"

namespace pelmio {

class Command;
using CommandPtr = std::shared_ptr<Command>;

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

/// clipboard_metadata().paste_metadata(...).
int paste_metadata(const std::vector<CommandPtr>& commands, const dxf::Document* source, dxf::Document* target);

} // namespace pelmio
