#pragma once
// Handle -> object for every object of a document (entities, rows, objects).
// O(1) lookups; handles grow in creation order above the seed.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>
#include <unordered_set>
#include <vector>

#include "dxf/model/dxf_object.h"

namespace pelmio::dxf {

/// Open-addressing table from handle to object: one flat array of
/// (handle, object) pairs with linear probing, handle 0 marking a free place.
/// A node per object and a rehash through scattered nodes cost a loader of a
/// million objects more than the rest of the load; this keeps them together.
class HandleMap {
public:
    using value_type = std::pair<Handle, ObjectPtr>;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = HandleMap::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = const value_type*;
        using reference = const value_type&;

        const_iterator() = default;
        reference operator*() const noexcept { return *_p; }
        pointer operator->() const noexcept { return _p; }
        const_iterator& operator++() noexcept {
            ++_p;
            skip_free();
            return *this;
        }
        const_iterator operator++(int) noexcept {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const const_iterator& o) const noexcept { return _p == o._p; }

    private:
        friend class HandleMap;
        const_iterator(const value_type* p, const value_type* end) noexcept : _p(p), _end(end) { skip_free(); }
        void skip_free() noexcept {
            while (_p != _end && _p->first == 0) ++_p;
        }
        const value_type* _p = nullptr;
        const value_type* _end = nullptr;
    };

    const_iterator begin() const noexcept { return {_slots.data(), _slots.data() + _slots.size()}; }
    const_iterator end() const noexcept { return {_slots.data() + _slots.size(), _slots.data() + _slots.size()}; }
    std::size_t size() const noexcept { return _size; }
    bool empty() const noexcept { return _size == 0; }
    const_iterator find(Handle h) const noexcept;
    std::size_t count(Handle h) const noexcept { return find(h) != end() ? 1 : 0; }
    /// The object stored under `h`, null when none.
    const ObjectPtr* lookup(Handle h) const noexcept;
    /// Asks for the place where a lookup of `h` starts, ahead of the lookup.
    void prefetch(Handle h) const noexcept {
        if (_size != 0) __builtin_prefetch(&_slots[place_of(h)]);
    }
    /// Stores `obj` under `h` (not 0) unless the handle is taken; returns the
    /// stored object and whether it was stored now. A pointer handed over by
    /// move is stored without a count up and down of its owners.
    std::pair<const ObjectPtr*, bool> emplace(Handle h, ObjectPtr obj);
    /// Takes the object of `h` out; null when none.
    ObjectPtr take(Handle h);
    /// Takes the objects of many handles out in one pass (handles not stored,
    /// and repeats, are passed over); returns how many were taken.
    std::size_t take_many(const std::vector<Handle>& handles);
    /// Takes out, in one pass, each of `objects` that is stored under its own
    /// handle (the others are passed over); returns their handles in the
    /// order of `objects`, a repeat as often as it is given.
    std::vector<Handle> take_stored(const std::vector<const DxfObject*>& objects);
    void reserve(std::size_t n);
    /// No stored handle is above this one (it may itself be gone).
    Handle top() const noexcept { return _top; }

private:
    static constexpr std::size_t NONE = static_cast<std::size_t>(-1);
    /// Runs of 1 << RUN_BITS consecutive handles take consecutive places (see place_of).
    static constexpr unsigned RUN_BITS = 8;
    std::size_t place_of(Handle h) const noexcept;
    /// Index of the place holding `h`, NONE when none.
    std::size_t slot_of(Handle h) const noexcept;
    /// Empties the places `freed` (sorted, no repeats) and moves the members
    /// behind them back along their probe paths.
    void empty_places(const std::vector<std::size_t>& freed);
    void grow_to(std::size_t capacity);

    std::vector<value_type> _slots;
    std::size_t _size = 0;
    unsigned _shift = 64;
    Handle _top = 0;
    /// The handle stored last and its place, while no place has been freed
    /// or moved since (NONE otherwise): the next handle of its run goes in
    /// after it without walking the cluster again.
    Handle _last_handle = 0;
    std::size_t _last_place = NONE;
};

class EntityDB {
public:
    ObjectPtr get(Handle h) const;
    /// Lookup by hex text; null for a text that is not a handle or unknown.
    ObjectPtr get(std::string_view hex) const;
    bool contains(Handle h) const { return _objects.lookup(h) != nullptr; }
    bool contains(std::string_view hex) const;
    /// Stores the object under a new handle and returns it.
    Handle add(const ObjectPtr& obj);
    /// Stores the object under its own handle (re-adding a removed object);
    /// gives it a new handle when it has none or the handle is taken.
    Handle readd(const ObjectPtr& obj);
    /// Stores the object under its own handle when it has one that is free;
    /// false, storing nothing, otherwise. One lookup, as a reader wants it.
    bool add_if_free(ObjectPtr obj);
    /// Takes the object out without destroying it; it keeps its handle.
    ObjectPtr remove_handle(Handle h);
    /// remove_handle, in one pass, for those of `objects` stored under their
    /// own handle; returns how many handles left.
    std::size_t remove_stored(const std::vector<const DxfObject*>& objects);
    /// Takes the object out and marks it dead.
    void destroy(const ObjectPtr& obj);
    /// Whether the handle named an object that has since been taken out or
    /// destroyed and not come back: pointers still naming it are stale (a
    /// deleted entity stays named in reactors, sort tables and associations).
    bool departed(Handle h) const { return !_departed.empty() && _departed.count(h) && !contains(h); }
    /// How many handles have been taken out so far (a running count): a
    /// reader notes it, and later asks removed_since what left after.
    std::uint64_t removals() const noexcept { return _removed_before + _removed_log.size(); }
    /// Appends to `out` the handles taken out (or destroyed) since `mark`, a
    /// count removals() gave, oldest first; repeats and handles back by now
    /// included. False, with nothing appended, when they are no longer all
    /// kept: only the latest few thousand are.
    bool removed_since(std::uint64_t mark, std::vector<Handle>& out) const;
    /// Number of stored objects, O(1).
    std::size_t size() const noexcept { return _objects.size(); }
    /// The next handle that add() gives.
    Handle next_handle() const noexcept { return _next; }
    /// Raises the next handle to at least `seed`.
    void raise_seed(Handle seed) noexcept { if (seed > _next) _next = seed; }
    void reserve(std::size_t n) { _objects.reserve(n); }
    const HandleMap& objects() const noexcept { return _objects; }

private:
    void note_removed(Handle h);

    HandleMap _objects;
    Handle _next = 1;
    std::unordered_set<Handle> _departed;
    /// The latest handles taken out, and how many went before them.
    std::vector<Handle> _removed_log;
    std::uint64_t _removed_before = 0;
};

} // namespace pelmio::dxf
