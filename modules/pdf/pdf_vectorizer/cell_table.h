#pragma once
// A hash from integer grid cells to dense cell numbers, numbered in the order
// cells are first met: the gap merge visits its cells in that order, and the
// grids too wide to number by sorting fall back on it. Open addressing over
// one flat array keeps a lookup to a probe or two without a node allocation
// per cell.
#include <cstdint>
#include <vector>

namespace pelmio::pdf_vectorizer {

class CellTable {
public:
    static constexpr int NONE = -1;

    /// Room for about `expected` cells before the table grows.
    explicit CellTable(std::size_t expected) { rehash(capacity_for(expected)); }

    /// The number of cell (cx, cy), given the next free number when new.
    int insert(std::int64_t cx, std::int64_t cy) {
        if ((_count + 1) * 2 > _slots.size()) rehash(_slots.size() * 2);
        std::size_t i = slot_of(cx, cy);
        while (_slots[i].id != NONE) {
            if (_slots[i].cx == cx && _slots[i].cy == cy) return _slots[i].id;
            i = (i + 1) & _mask;
        }
        _slots[i] = {cx, cy, static_cast<int>(_count)};
        return static_cast<int>(_count++);
    }

    /// The number of cell (cx, cy), or NONE.
    int find(std::int64_t cx, std::int64_t cy) const {
        std::size_t i = slot_of(cx, cy);
        while (_slots[i].id != NONE) {
            if (_slots[i].cx == cx && _slots[i].cy == cy) return _slots[i].id;
            i = (i + 1) & _mask;
        }
        return NONE;
    }

    std::size_t size() const noexcept { return _count; }

private:
    struct Slot {
        std::int64_t cx = 0, cy = 0;
        int id = NONE;
    };

    static std::size_t capacity_for(std::size_t expected) {
        std::size_t capacity = 16;
        while (capacity < expected * 2) capacity *= 2;
        return capacity;
    }

    std::size_t slot_of(std::int64_t cx, std::int64_t cy) const {
        std::uint64_t h = static_cast<std::uint64_t>(cx) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<std::uint64_t>(cy) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
        h ^= h >> 31;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 29;
        return static_cast<std::size_t>(h) & _mask;
    }

    void rehash(std::size_t capacity) {
        std::vector<Slot> old = std::move(_slots);
        _slots.assign(capacity, Slot{});
        _mask = capacity - 1;
        for (const Slot& s : old) {
            if (s.id == NONE) continue;
            std::size_t i = slot_of(s.cx, s.cy);
            while (_slots[i].id != NONE) i = (i + 1) & _mask;
            _slots[i] = s;
        }
    }

    std::vector<Slot> _slots;
    std::size_t _mask = 0;
    std::size_t _count = 0;
};

} // namespace pelmio::pdf_vectorizer
