#pragma once
// Counting a drawing's objects by type, to tell what a save lost.
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "dxf/document/document.h"

namespace pelmio::dxf::test {

using TypeCounts = std::map<std::string, std::size_t>;

/// Every object of the drawing by type. R12 files have no OBJECTS section
/// and one paper space (some writers give their R12 files more all the
/// same): the objects and the empty paper spaces but the first have no place
/// in an R12 copy and are not counted.
inline TypeCounts count_by_type(const Document& doc) {
    std::unordered_set<const DxfObject*> no_place;
    if (doc.dxfversion() < R2000) {
        for (const ObjectPtr& o : doc.objects()) no_place.insert(o.get());
        for (const BlockLayoutPtr& b : doc.blocks()) {
            if (!b->is_layout() || b->is_modelspace() || b->size() != 0 || name_key(b->name()) == "*paper_space") continue;
            no_place.insert({b->block().get(), b->endblk().get(), b->block_record().get()});
        }
    }
    TypeCounts counts;
    for (const auto& [handle, obj] : doc.entitydb().objects()) {
        if (!no_place.count(obj.get())) ++counts[obj->dxftype()];
    }
    return counts;
}

/// "MULTILEADER: 1 read, 0 after saving" for each type that lost objects.
inline std::vector<std::string> losses(const TypeCounts& read, const TypeCounts& saved) {
    std::vector<std::string> out;
    for (const auto& [type, n] : read) {
        const auto it = saved.find(type);
        const std::size_t m = it == saved.end() ? 0 : it->second;
        if (m < n) out.push_back(type + ": " + std::to_string(n) + " read, " + std::to_string(m) + " after saving");
    }
    return out;
}

} // namespace pelmio::dxf::test
