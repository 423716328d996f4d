#pragma once
// Small open-addressed tables and a block array for the chain walk, private
// to the module. A walk of a hundred thousand entities files and reads a few
// hundred thousand keys; node-based tables spend most of that time
// allocating and chasing pointers. Keys are never removed, so a table is one
// array that doubles when half full. Memory a walk touches for the first
// time costs a page fault per page, so what grows with the walk is kept as
// small as it can be and is never copied to grow.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace pelmio {

/// The bits of a 64-bit word spread over the whole word.
inline std::uint64_t mix64(std::uint64_t z) {
    z += 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

/// A cell or bucket key: two whole numbers held as doubles, so that no cast
/// can overflow however far out or however fine the cells.
struct GridKey {
    double x = std::numeric_limits<double>::quiet_NaN(), y = 0;
    bool operator==(const GridKey& o) const { return x == o.x && y == o.y; }
    /// The free slot's key; a key with NaN is never filed (it equals nothing).
    bool vacant() const { return std::isnan(x) || std::isnan(y); }
    /// A walk reads keys next to the ones it just read: each block of 8 × 8
    /// keys lands on 64 neighbouring slots, the blocks themselves spread.
    /// Keys beyond what a 64-bit integer holds exactly are spread one by one
    /// (+0.0 folds −0 into 0, which compare equal).
    std::uint64_t hash() const {
        constexpr double EXACT = 4503599627370496.0; // 2^52
        if (std::abs(x) < EXACT && std::abs(y) < EXACT) {
            const auto ix = static_cast<std::int64_t>(x), iy = static_cast<std::int64_t>(y);
            const std::uint64_t block = mix64(static_cast<std::uint64_t>(ix >> 3) ^ mix64(static_cast<std::uint64_t>(iy >> 3)));
            return (block << 6) | static_cast<std::uint64_t>(((ix & 7) << 3) | (iy & 7));
        }
        return mix64(std::bit_cast<std::uint64_t>(x + 0.0) ^ mix64(std::bit_cast<std::uint64_t>(y + 0.0)));
    }
};

struct PtrKey {
    const void* p = nullptr;
    bool operator==(const PtrKey& o) const { return p == o.p; }
    bool vacant() const { return p == nullptr; }
    std::uint64_t hash() const { return mix64(reinterpret_cast<std::uintptr_t>(p)); }
};

/// A pair of whole numbers below 2^31 in size packed in one word.
struct WordKey {
    /// The packing of (−2^31, −2^31), which no packed pair uses.
    static constexpr std::uint64_t VACANT = 0x8000000080000000ULL;
    std::uint64_t w = VACANT;
    bool operator==(const WordKey& o) const { return w == o.w; }
    bool vacant() const { return w == VACANT; }
    std::uint64_t hash() const { return mix64(w); }
};

/// Nothing to keep beside a key: the table is a set.
struct NoValue {};

/// A free slot holds the vacant key, so a slot is no bigger than its key and value.
template <class Key, class Value> class FlatTable {
public:
    Value* find(const Key& k) {
        if (_slots.empty() || k.vacant()) return nullptr;
        for (std::size_t i = k.hash() & _mask;; i = (i + 1) & _mask) {
            Slot& s = _slots[i];
            if (s.key.vacant()) return nullptr;
            if (s.key == k) return &s.value;
        }
    }
    /// The value of `k`, made from `Value{}` when new; true when it was new.
    /// A vacant key is new every time and its value is not kept.
    std::pair<Value*, bool> insert(const Key& k) {
        if (k.vacant()) {
            _stray = Value{};
            return {&_stray, true};
        }
        if (2 * (_size + 1) > _slots.size()) grow();
        for (std::size_t i = k.hash() & _mask;; i = (i + 1) & _mask) {
            Slot& s = _slots[i];
            if (s.key.vacant()) {
                s.key = k;
                ++_size;
                return {&s.value, true};
            }
            if (s.key == k) return {&s.value, false};
        }
    }
    std::size_t size() const { return _size; }
    /// Visits every key with its value, in no particular order.
    template <class Visit> void each(Visit&& visit) {
        for (Slot& s : _slots)
            if (!s.key.vacant()) visit(s.key, s.value);
    }

private:
    struct Slot {
        Key key{};
        [[no_unique_address]] Value value{};
    };
    void grow() {
        std::vector<Slot> old = std::move(_slots);
        _slots.assign(old.empty() ? 64 : old.size() * 2, Slot{});
        _mask = _slots.size() - 1;
        _size = 0;
        for (Slot& s : old)
            if (!s.key.vacant()) *insert(s.key).first = std::move(s.value);
    }
    std::vector<Slot> _slots;
    Value _stray{};
    std::size_t _mask = 0;
    std::size_t _size = 0;
};

/// A set of whole-number pairs held as doubles. Pairs below 2^31 − 1 in size
/// are kept packed, in half the room; any other pair as it is.
class GridKeySet {
public:
    /// True when the pair was not in the set yet; a pair with NaN is never kept.
    bool insert(double x, double y) {
        return fits(x, y) ? _packed.insert(pack(x, y)).second : _wide.insert(GridKey{x, y}).second;
    }
    /// Whether the pair is in the set; a pair with NaN never is.

    bool contains(double x, double y) {
        if (_packed.size() == 0 && _wide.size() == 0) return false;
        return fits(x, y) ? _packed.find(pack(x, y)) != nullptr : _wide.find(GridKey{x, y}) != nullptr;
    }

private:
    static bool fits(double x, double y) {
        constexpr double LIMIT = 2147483647.0;
        return std::abs(x) < LIMIT && std::abs(y) < LIMIT;
    }
    static WordKey pack(double x, double y) {
        const auto ux = static_cast<std::uint32_t>(static_cast<std::int32_t>(x));
        const auto uy = static_cast<std::uint32_t>(static_cast<std::int32_t>(y));
        return WordKey{(static_cast<std::uint64_t>(ux) << 32) | uy};
    }
    FlatTable<WordKey, NoValue> _packed;
    FlatTable<GridKey, NoValue> _wide;
};

/// A growing array kept in blocks of a fixed size: appending never moves or
/// copies what is there, so the memory a walk touches is what it fills.
template <class T, std::size_t BLOCK = 4096> class BlockArray {
public:
    void push_back(T value) {
        if (_size % BLOCK == 0) _blocks.push_back(std::make_unique<T[]>(BLOCK));
        _blocks.back()[_size % BLOCK] = std::move(value);
        ++_size;
    }
    T& operator[](std::size_t i) { return _blocks[i / BLOCK][i % BLOCK]; }
    const T& operator[](std::size_t i) const { return _blocks[i / BLOCK][i % BLOCK]; }
    std::size_t size() const { return _size; }
    template <class Visit> void each(Visit&& visit) {
        for (std::size_t i = 0; i < _size; ++i) visit((*this)[i]);
    }

private:
    std::vector<std::unique_ptr<T[]>> _blocks;
    std::size_t _size = 0;
};

} // namespace pelmio
