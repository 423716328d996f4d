#pragma once
// Passes over every object of a large drawing wait on memory for each one,
// as the objects lie scattered over the heap: the objects a few steps ahead
// are asked into the cache while the one at hand is worked on.
#include <cstddef>

namespace pelmio::dxf {

/// How many objects ahead of the one at hand are fetched.
inline constexpr std::size_t PREFETCH_AHEAD = 8;

/// Fetches a whole object of up to a hundred bytes (an entity) with the count
/// block make_shared puts in front of it, wherever the lines fall: a pass
/// that reads its handle, position and liveness misses on each line.
inline void prefetch_object(const void* obj) noexcept {
    const char* p = static_cast<const char*>(obj);
    __builtin_prefetch(p - 16);
    __builtin_prefetch(p + 32);
    __builtin_prefetch(p + 80);
}

/// Calls f on each element of `list` (a vector of smart pointers) in order,
/// the objects further on fetched ahead.
template <class List, class F>
void for_each_prefetched(const List& list, F&& f) {
    const std::size_t n = list.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i + PREFETCH_AHEAD < n) __builtin_prefetch(list[i + PREFETCH_AHEAD].get());
        f(list[i]);
    }
}

} // namespace pelmio::dxf
