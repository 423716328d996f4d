#pragma once
// Handle -> object for every object of a document (entities, rows, objects).
// O(1) lookups; handles grow in creation order above the seed.
#include <unordered_map>

#include "dxf/model/dxf_object.h"

namespace pelmio::dxf {

class EntityDB {
public:
    ObjectPtr get(Handle h) const;
    /// Lookup by hex text; null for a text that is not a handle or unknown.
    ObjectPtr get(std::string_view hex) const;
    bool contains(Handle h) const { return _objects.count(h) != 0; }
    bool contains(std::string_view hex) const;
    /// Stores the object under a new handle and returns it.
    Handle add(const ObjectPtr& obj);
    /// Stores the object under its own handle (re-adding a removed object);
    /// gives it a new handle when it has none or the handle is taken.
    Handle readd(const ObjectPtr& obj);
    /// Takes the object out without destroying it; it keeps its handle.
    ObjectPtr remove_handle(Handle h);
    /// Takes the object out and marks it dead.
    void destroy(const ObjectPtr& obj);
    /// Number of stored objects, O(1).
    std::size_t size() const noexcept { return _objects.size(); }
    /// The next handle that add() gives.
    Handle next_handle() const noexcept { return _next; }
    /// Raises the next handle to at least `seed`.
    void raise_seed(Handle seed) noexcept { if (seed > _next) _next = seed; }
    void reserve(std::size_t n) { _objects.reserve(n); }
    const std::unordered_map<Handle, ObjectPtr>& objects() const noexcept { return _objects; }

private:
    std::unordered_map<Handle, ObjectPtr> _objects;
    Handle _next = 1;
};

} // namespace pelmio::dxf
