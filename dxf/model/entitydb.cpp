#include "dxf/model/entitydb.h"

#include "dxf/io/buffers.h"
#include "dxf/util/prefetch.h"

#include <algorithm>

namespace pelmio::dxf {

// ---------------------------------------------------------------- HandleMap

std::size_t HandleMap::place_of(Handle h) const noexcept {
    // A file numbers its objects one after another: each run of 256
    // consecutive handles takes consecutive places, so a load's inserts and
    // lookups walk the table in order within a run instead of missing the
    // cache on every object. The
    // runs themselves are scattered over the table (Fibonacci hashing): laid
    // end to end they would make one cluster as long as the table, which
    // every removal walks to its end, and handles a multiple of the table's
    // size apart would pile up on one place.
    const Handle run = h >> RUN_BITS;
    const std::size_t start = static_cast<std::size_t>((run * 0x9E3779B97F4A7C15ull) >> _shift);
    return (start + (h & ((Handle{1} << RUN_BITS) - 1))) & (_slots.size() - 1);
}

std::size_t HandleMap::slot_of(Handle h) const noexcept {
    if (h == 0 || _size == 0) return NONE;
    const std::size_t mask = _slots.size() - 1;
    for (std::size_t i = place_of(h);; i = (i + 1) & mask) {
        if (_slots[i].first == h) return i;
        if (_slots[i].first == 0) return NONE;
    }
}

const ObjectPtr* HandleMap::lookup(Handle h) const noexcept {
    const std::size_t i = slot_of(h);
    return i == NONE ? nullptr : &_slots[i].second;
}

HandleMap::const_iterator HandleMap::find(Handle h) const noexcept {
    const std::size_t i = slot_of(h);
    return i == NONE ? end() : const_iterator{_slots.data() + i, _slots.data() + _slots.size()};
}

void HandleMap::grow_to(std::size_t capacity) {
    _last_place = NONE;
    std::vector<value_type> old = std::move(_slots);
    _slots.clear();
    // The table of a large drawing is megabytes, filled in at once.
    _slots.reserve(capacity);
    prefer_huge_pages(_slots.data(), capacity * sizeof(value_type));
    _slots.resize(capacity);
    _shift = 64;
    for (std::size_t c = capacity; c > 1; c >>= 1) --_shift;
    const std::size_t mask = capacity - 1;
    for (value_type& s : old) {
        if (s.first == 0) continue;
        std::size_t i = place_of(s.first);
        while (_slots[i].first != 0) i = (i + 1) & mask;
        _slots[i] = std::move(s);
    }
}

void HandleMap::reserve(std::size_t n) {
    // At most seven eighths full.
    if (n <= _slots.size() - _slots.size() / 8) return;
    std::size_t capacity = 16;
    while (capacity - capacity / 8 < n) capacity *= 2;
    if (capacity > _slots.size()) grow_to(capacity);
}

std::pair<const ObjectPtr*, bool> HandleMap::emplace(Handle h, ObjectPtr obj) {
    // Room for one more first, so that one walk from the handle's home
    // finds either the handle or the free place it takes: a reader stores
    // every object of a drawing here, and a new handle's walk is the
    // longest there is.
    reserve(_size + 1);
    const std::size_t mask = _slots.size() - 1;
    std::size_t i = 0;
    if (h > _top) {
        // Above every stored handle: not here, so the walk only looks for a
        // free place. The walk of the handle before it in the same run
        // passed only taken places from its home on, and this handle's
        // home is the next place: it takes up that walk where it ended.
        const bool follows = h == _last_handle + 1 && (h & ((Handle{1} << RUN_BITS) - 1)) != 0 && _last_place != NONE;
        i = follows ? (_last_place + 1) & mask : place_of(h);
        while (_slots[i].first != 0) i = (i + 1) & mask;
        _top = h;
    } else {
        for (i = place_of(h); _slots[i].first != 0; i = (i + 1) & mask) {
            if (_slots[i].first == h) return {&_slots[i].second, false};
        }
    }
    _last_handle = h;
    _last_place = i;
    _slots[i].first = h;
    _slots[i].second = std::move(obj);
    ++_size;
    return {&_slots[i].second, true};
}

ObjectPtr HandleMap::take(Handle h) {
    std::size_t i = slot_of(h);
    if (i == NONE) return nullptr;
    _last_place = NONE;
    const std::size_t mask = _slots.size() - 1;
    ObjectPtr out = std::move(_slots[i].second);
    _slots[i].first = 0;
    --_size;
    // Moves later members of the probe run back so that no lookup stops at
    // the freed place before reaching them.
    for (std::size_t j = (i + 1) & mask; _slots[j].first != 0; j = (j + 1) & mask) {
        const std::size_t home = place_of(_slots[j].first);
        // The member at j may fill the gap at i when its home is not in (i, j].
        const bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
        if (stays) continue;
        _slots[i] = std::move(_slots[j]);
        _slots[j].first = 0;
        i = j;
    }
    return out;
}

std::size_t HandleMap::take_many(const std::vector<Handle>& handles) {
    std::vector<std::size_t> freed;
    freed.reserve(handles.size());
    // All places are found before any is emptied: an emptied place would cut
    // the probe path of a later handle.
    for (Handle h : handles) {
        const std::size_t i = slot_of(h);
        if (i != NONE) freed.push_back(i);
    }
    std::sort(freed.begin(), freed.end());
    freed.erase(std::unique(freed.begin(), freed.end()), freed.end());
    empty_places(freed);
    return freed.size();
}

std::vector<Handle> HandleMap::take_stored(const std::vector<const DxfObject*>& objects) {
    std::vector<std::size_t> freed;
    freed.reserve(objects.size());
    std::vector<Handle> taken;
    taken.reserve(objects.size());
    // Both the objects and their places are scattered: the objects are asked
    // for twice as far ahead as the places, which need their handles.
    constexpr std::size_t FAR = 2 * PREFETCH_AHEAD;
    for (std::size_t k = 0; k < objects.size(); ++k) {
        if (k + FAR < objects.size()) prefetch_object(objects[k + FAR]);
        if (k + PREFETCH_AHEAD < objects.size()) prefetch(objects[k + PREFETCH_AHEAD]->handle_value());
        const DxfObject* obj = objects[k];
        const std::size_t i = slot_of(obj->handle_value());
        if (i == NONE || _slots[i].second.get() != obj) continue;
        freed.push_back(i);
        taken.push_back(obj->handle_value());
    }
    std::sort(freed.begin(), freed.end());
    freed.erase(std::unique(freed.begin(), freed.end()), freed.end());
    empty_places(freed);
    return taken;
}

void HandleMap::empty_places(const std::vector<std::size_t>& freed) {
    // Taking one by one walks the rest of its cluster for every handle, and a
    // run of consecutive handles fills one cluster: a selection scattered over
    // a large drawing walked most clusters again and again. Here every victim
    // place is emptied first; then each cluster is walked once from its first
    // victim, and every member behind it moves back to the first free place
    // from its home. Members stay in the table, most of them where they are:
    // carrying the rest of every cluster out and in again cost a scattered
    // tenth of a million entities more than the rest of the delete.
    if (freed.empty()) return;
    _last_place = NONE;
    for (std::size_t i : freed) {
        _slots[i].first = 0;
        _slots[i].second.reset();
    }
    _size -= freed.size();
    const std::size_t mask = _slots.size() - 1;
    // Places are counted on past the end of the table where a cluster wraps
    // round: `walked` is the first place no walk has reached yet. A walk ends
    // at a free place; a victim's place ends it too, and the next walk takes
    // up the cluster from there.
    std::size_t walked = 0;
    for (const std::size_t start : freed) {
        if (start < walked) continue;
        std::size_t k = start + 1;
        for (; _slots[k & mask].first != 0; ++k) {
            // Lookups of `h` pass every place from its home to it, so the
            // first free one on that path is where it belongs now; every
            // place before it has been settled already.
            const std::size_t j = k & mask;
            const Handle h = _slots[j].first;
            _slots[j].first = 0;
            std::size_t to = place_of(h);
            while (_slots[to].first != 0) to = (to + 1) & mask;
            _slots[to].first = h;
            if (to != j) _slots[to].second = std::move(_slots[j].second);
        }
        walked = k;
    }
}

// ---------------------------------------------------------------- EntityDB

ObjectPtr EntityDB::get(Handle h) const {
    const ObjectPtr* p = _objects.lookup(h);
    return p ? *p : nullptr;
}

ObjectPtr EntityDB::get(std::string_view hex) const {
    auto h = parse_handle(hex);
    return h ? get(*h) : nullptr;
}

bool EntityDB::contains(std::string_view hex) const {
    auto h = parse_handle(hex);
    return h && contains(*h);
}

Handle EntityDB::add(const ObjectPtr& obj) {
    // Above the top no handle is taken: new objects ask nothing there.
    while (_next <= _objects.top() && contains(_next)) ++_next;
    Handle h = _next++;
    obj->set_handle(h);
    _objects.emplace(h, obj);
    return h;
}

Handle EntityDB::readd(const ObjectPtr& obj) {
    Handle h = obj->handle_value();
    if (h != 0) {
        auto [there, fresh] = _objects.emplace(h, obj);
        if (fresh) {
            if (h >= _next) _next = h + 1;
            return h;
        }
        if (*there == obj) return h;
    }
    return add(obj);
}

bool EntityDB::add_if_free(ObjectPtr obj) {
    const Handle h = obj->handle_value();
    if (h == 0 || !_objects.emplace(h, std::move(obj)).second) return false;
    if (h >= _next) _next = h + 1;
    return true;
}

void EntityDB::note_removed(Handle h) {
    // Readers that fall this far behind look at the whole drawing instead;
    // a batch of a hundred thousand costs them nothing beside the batch.
    constexpr std::size_t KEPT = 1 << 14;
    if (_removed_log.size() >= KEPT) {
        _removed_before += _removed_log.size();
        _removed_log.clear();
    }
    _removed_log.push_back(h);
}

bool EntityDB::removed_since(std::uint64_t mark, std::vector<Handle>& out) const {
    if (mark < _removed_before || mark > removals()) return false;
    out.insert(out.end(), _removed_log.begin() + static_cast<std::ptrdiff_t>(mark - _removed_before),
               _removed_log.end());
    return true;
}

ObjectPtr EntityDB::remove_handle(Handle h) {
    ObjectPtr out = _objects.take(h);
    if (out) {
        _departed.insert(h);
        note_removed(h);
    }
    return out;
}

std::size_t EntityDB::remove_stored(const std::vector<const DxfObject*>& objects) {
    const std::vector<Handle> taken = _objects.take_stored(objects);
    _departed.insert(taken.begin(), taken.end());
    for (Handle h : taken) note_removed(h);
    return taken.size();
}

void EntityDB::destroy(const ObjectPtr& obj) {
    if (!obj) return;
    const ObjectPtr* there = _objects.lookup(obj->handle_value());
    if (there && *there == obj) {
        _objects.take(obj->handle_value());
        _departed.insert(obj->handle_value());
        note_removed(obj->handle_value());
    }
    obj->destroy();
}

} // namespace pelmio::dxf
