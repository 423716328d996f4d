/*
 * Gives each type name a number from one mutex-guarded table, seeded with the fixed names and
 * extended when a new name is first met.
 */
#include "dxf/model/type_ids.h"

#include <mutex>
#include <string>
#include <unordered_map>

namespace pelmio::dxf {

namespace {

struct TypeIdTable {
    std::mutex mutex;
    std::unordered_map<std::string, TypeId> ids;
    TypeIdTable() {
        for (std::size_t i = 1; i < KNOWN_TYPE_NAMES.size(); ++i) ids.emplace(KNOWN_TYPE_NAMES[i], static_cast<TypeId>(i));
    }
};

TypeIdTable& type_id_table() {
    static TypeIdTable t;
    return t;
}

} // namespace

TypeId type_id_of(std::string_view dxftype) {
    TypeIdTable& t = type_id_table();
    std::lock_guard lock(t.mutex);
    auto it = t.ids.find(std::string(dxftype));
    if (it != t.ids.end()) return it->second;
    // The 38 fixed names take ids 1 to 38, so the first new name gets 38 + 1 = 39, which is
    // KNOWN_COUNT.
    const auto id = static_cast<TypeId>(t.ids.size() + 1);
    t.ids.emplace(std::string(dxftype), id);
    return id;
}

} // namespace pelmio::dxf
