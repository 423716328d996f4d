/*
 * Keeps the one metadata service of the process in a function-local static, built on first use, so
 * callers need no set-up order. The setter swaps null for the do-nothing service, which keeps the
 * slot dereferenceable.
 */
#include "core/history/clipboard_metadata.h"

namespace pelmio {

namespace {

class NoMetadata : public ClipboardMetadata {
public:
    int paste_metadata(const std::vector<CommandPtr>&, const dxf::Document*, dxf::Document*) override { return 0; }
};

std::shared_ptr<ClipboardMetadata>& clipboard_metadata_slot() {
    static std::shared_ptr<ClipboardMetadata> service = std::make_shared<NoMetadata>();
    return service;
}

} // namespace

ClipboardMetadata& clipboard_metadata() { return *clipboard_metadata_slot(); }

void set_clipboard_metadata(std::shared_ptr<ClipboardMetadata> service) {
    // The slot gives up its share of the old service here, so a reference fetched earlier must not
    // be kept across this call.
    clipboard_metadata_slot() = service ? std::move(service) : std::make_shared<NoMetadata>();
}

} // namespace pelmio
