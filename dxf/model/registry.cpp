/*
 * Maps dxftype names to TypeInfo rows and makes DXF objects from them. Packages fill the table
 * through register_types; find_row reads it, and find_type narrows that to rows with a factory.
 * create_object uses the factory or falls back to a plain Entity or DxfObject on a schema from
 * generic_schema, whose cache grows on demand at run time and so has its own mutex.
 */
#include "dxf/model/registry.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "dxf/errors.h"

namespace pelmio::dxf {

namespace {

/// Registered rows by name. Filled at start-up (single-threaded static
/// initialisation) and only read after, so lookups take no lock.
std::unordered_map<std::string_view, const TypeInfo*>& registered() {
    // A function-local static is built on the first call, so another file's static initialiser can
    // register types whatever the initialisation order.
    static std::unordered_map<std::string_view, const TypeInfo*> types;
    return types;
}

const TypeInfo* find_row(std::string_view dxftype) noexcept {
    const auto& types = registered();
    const auto it = types.find(dxftype);
    return it == types.end() ? nullptr : it->second;
}

struct GenericSchemas {
    std::mutex mutex;
    std::unordered_map<std::string, std::unique_ptr<Schema>> entities;
    std::unordered_map<std::string, std::unique_ptr<Schema>> objects;
};

GenericSchemas& generics() {
    static GenericSchemas g;
    return g;
}

} // namespace

void register_types(std::span<const TypeInfo> types) {
    auto& table = registered();
    // The table keeps the address of each row and a view of its name, so the array behind the span
    // must live as long as the registry.
    for (const TypeInfo& t : types) table.emplace(t.dxftype, &t);
}

std::vector<std::string_view> registered_entity_types() {
    std::vector<std::string_view> names;
    for (const auto& [name, type] : registered())
        if (type->is_entity) names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

const TypeInfo* find_type(std::string_view dxftype) noexcept {
    const TypeInfo* t = find_row(dxftype);
    return t && t->create ? t : nullptr;
}

const Schema& generic_schema(std::string_view dxftype, bool entity) {
    GenericSchemas& g = generics();
    std::lock_guard lock(g.mutex);
    auto& map = entity ? g.entities : g.objects;
    auto it = map.find(std::string(dxftype));
    if (it != map.end()) return *it->second;
    std::unique_ptr<Schema> s;
    if (entity) s = std::make_unique<Schema>(make_entity_schema(std::string(dxftype), {}));
    else s = std::make_unique<Schema>(std::string(dxftype), std::vector<Schema::Group>{Schema::Group{{""}, {}}});
    // The schema sits behind a unique_ptr that is never erased or replaced, so ref stays valid
    // after the lock is released and after later inserts.
    const Schema& ref = *s;
    map.emplace(std::string(dxftype), std::move(s));
    return ref;
}

ObjectPtr create_object(std::string_view dxftype, bool entity) {
    // A type in the wrong place (an object among entities) loads as a generic one of the right kind.
    if (const TypeInfo* t = find_type(dxftype); t && t->is_entity == entity) return t->create();
    if (entity) return std::make_shared<Entity>(generic_schema(dxftype, true));
    return std::make_shared<DxfObject>(generic_schema(dxftype, false));
}

EntityPtr create_entity(std::string_view dxftype) {
    const TypeInfo* t = find_type(dxftype);
    if (t && !t->is_entity) throw DxfTypeError(std::string(dxftype) + " is not an entity type");
    // The cast relies on create_object(…, true) giving either the product of a row flagged
    // is_entity or a plain Entity.
    return std::static_pointer_cast<Entity>(create_object(dxftype, true));
}

DxfVersion min_version(std::string_view dxftype) noexcept {
    // Reads find_row, not find_type, so a row without a factory still answers with its own value.
    const TypeInfo* t = find_row(dxftype);
    return t ? t->min_version : R2000;
}

bool can_copy(std::string_view dxftype) noexcept {
    const TypeInfo* t = find_row(dxftype);
    return t && t->can_copy;
}

bool can_import(std::string_view dxftype) noexcept {
    const TypeInfo* t = find_row(dxftype);
    return t && t->can_import;
}

} // namespace pelmio::dxf
