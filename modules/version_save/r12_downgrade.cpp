#include "modules/version_save/r12_downgrade.h"

namespace pelmio {

void TypeCounts::add(const std::string& type, int n) {
    for (auto& [name, count] : items) {
        if (name == type) {
            count += n;
            return;
        }
    }
    items.emplace_back(type, n);
}

int TypeCounts::of(const std::string& type) const {
    for (const auto& [name, count] : items)
        if (name == type) return count;
    return 0;
}

TypeCounts _downgrade_r12_entities(dxf::Document&) {
    // Nothing is replaced yet: the R12 writer leaves out what it cannot write.
    return {};
}

} // namespace pelmio
