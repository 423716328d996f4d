#include "modules/io/clipboard/resource_hooks.h"

#include "modules/io/version_save/r12_downgrade.h"

namespace pelmio::clipboard {

bool is_legacy_doc(const dxf::Document& doc) { return doc.dxfversion() <= dxf::R12; }

void downgrade_layout_for_legacy(dxf::Document& doc, dxf::BlockLayout& block) {
    TypeCounts left_out;
    downgrade_r12_layout(doc, block, left_out);
}

} // namespace pelmio::clipboard
