#pragma once
// A map from handle values to small values for whole-drawing passes (sort
// keys, render levels): open addressing in one array, no node per entry, so
// that filling it for 1,000,000 entities costs one allocation. Handle 0 is
// never a key.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "dxf/model/dxf_object.h"

namespace pelmio::dxf {

template <class V>
class HandleTable {
public:
    /// An empty table; not explicit, so a record holding one can be made with `{}`.
    HandleTable() : HandleTable(std::size_t{0}) {}
    /// Room for `expected` entries without growing.
    explicit HandleTable(std::size_t expected) { _resize(std::max<std::size_t>(16, expected + expected / 2)); }

    /// Sets the value of a handle; handle 0 is ignored.
    void set(Handle h, V value) { _put(h, std::move(value), true); }
    /// Sets the value only when the handle has none yet.
    void set_if_absent(Handle h, V value) { _put(h, std::move(value), false); }
    /// The value of a handle, or null.
    const V* find(Handle h) const {
        if (h == 0) return nullptr;
        for (std::size_t i = _slot(h);; i = _next(i)) {
            if (_slots[i].first == h) return &_slots[i].second;
            if (_slots[i].first == 0) return nullptr;
        }
    }
    bool contains(Handle h) const { return find(h) != nullptr; }
    std::size_t size() const noexcept { return _size; }
    bool empty() const noexcept { return _size == 0; }

private:
    void _put(Handle h, V value, bool replace) {
        if (h == 0) return;
        if ((_size + 1) * 4 > _slots.size() * 3) _grow();
        std::size_t i = _slot(h);
        while (_slots[i].first != 0 && _slots[i].first != h) i = _next(i);
        if (_slots[i].first == 0) {
            ++_size;
        } else if (!replace) {
            return;
        }
        _slots[i] = {h, std::move(value)};
    }
    /// The mixed handle mapped onto the slots by multiplication, so that any
    /// capacity works and the table stays near its load of at most 3/4.
    std::size_t _slot(Handle h) const noexcept {
        const unsigned __int128 wide =
            static_cast<unsigned __int128>(h * 0x9E3779B97F4A7C15ULL) * static_cast<unsigned __int128>(_slots.size());
        return static_cast<std::size_t>(wide >> 64);
    }
    std::size_t _next(std::size_t i) const noexcept { return i + 1 == _slots.size() ? 0 : i + 1; }
    void _resize(std::size_t capacity) {
        _slots.assign(capacity, {0, V{}});
        _size = 0;
    }
    void _grow() {
        std::vector<std::pair<Handle, V>> old = std::move(_slots);
        _resize(old.size() * 2);
        for (auto& [h, v] : old) {
            if (h != 0) set(h, std::move(v));
        }
    }

    std::vector<std::pair<Handle, V>> _slots;
    std::size_t _size = 0;
};

} // namespace pelmio::dxf
