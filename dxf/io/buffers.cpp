#include "dxf/io/buffers.h"

#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace pelmio::dxf {

void prefer_huge_pages(std::string& buffer) { prefer_huge_pages(buffer.data(), buffer.capacity()); }

void prefer_huge_pages(const void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const std::uintptr_t end = (begin + bytes) & ~(HUGE_PAGE - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

#if defined(__linux__) && defined(__GLIBC__) && defined(MADV_HUGEPAGE)

namespace {

/// A line of /proc/self/maps, as far as it matters here.
struct Mapping {
    std::uintptr_t begin = 0, end = 0;
    /// Private memory of no file.
    bool anonymous = false;
    bool writable = false;
    /// No access at all: the reserved rest of a heap.
    bool reserved = false;
    /// The main thread's heap, which grows at its end.
    bool main_heap = false;
};

bool read_mapping(std::FILE* maps, Mapping& out) {
    unsigned long begin = 0, end = 0, inode = 0;
    char perms[5] = {};
    if (std::fscanf(maps, "%lx-%lx %4s %*x %*x:%*x %lu", &begin, &end, perms, &inode) != 4) return false;
    int c = std::fgetc(maps);
    while (c == ' ') c = std::fgetc(maps);
    const bool named = c != '\n' && c != EOF;
    std::string name;
    for (; c != '\n' && c != EOF; c = std::fgetc(maps)) {
        if (name.size() < 8) name.push_back(static_cast<char>(c));
    }
    out.main_heap = name == "[heap]";
    out.begin = begin;
    out.end = end;
    out.anonymous = inode == 0 && perms[3] == 'p' && !named;
    out.writable = perms[0] == 'r' && perms[1] == 'w';
    out.reserved = perms[0] == '-' && perms[1] == '-' && perms[2] == '-';
    return true;
}

/// The heap this thread saw last, opened up to `end`, or else the mapping
/// that held its probe; whether it allocates from the main heap, where
/// there is nothing to do.
thread_local std::uintptr_t t_heap_begin = 0, t_heap_end = 0;
thread_local bool t_main_heap = false;

} // namespace

void prefer_huge_pages_for_heap() {
    constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{2} << 20;
    // The span the C library reserves for each heap of a thread's arena, at
    // an address that is a multiple of it.
    constexpr std::uintptr_t HEAP_SPAN = std::uintptr_t{64} << 20;
    // A block too large for the small pieces freed before, so that it comes
    // from where the heap grows; a called allocation function is never left
    // out, unlike a new-expression.
    struct Probe {
        void* block = ::operator new(std::size_t{32} << 10);
        ~Probe() { ::operator delete(block); }
    } const probe;
    const auto at = reinterpret_cast<std::uintptr_t>(probe.block);
    if (t_main_heap || (at >= t_heap_begin && at < t_heap_end)) return;
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps) return;
    Mapping m, heap;
    bool found = false;
    std::uintptr_t end = 0;
    while (read_mapping(maps, m)) {
        if (found) {
            if (m.begin == heap.end && m.anonymous && m.reserved && m.end <= heap.begin + HEAP_SPAN) end = m.end;
            break;
        }
        if (at >= m.begin && at < m.end) {
            // Only a heap of a thread's arena: the main heap grows at its end instead.
            t_main_heap = m.main_heap;
            t_heap_begin = m.begin;
            t_heap_end = m.end;
            if (!m.anonymous || !m.writable || m.begin % HEAP_SPAN != 0) break;
            heap = m;
            found = true;
        }
    }
    std::fclose(maps);
    if (!found || end == 0) return;
    if (mprotect(reinterpret_cast<void*>(heap.end), end - heap.end, PROT_READ | PROT_WRITE) != 0) return;
    t_heap_end = end;
    const std::uintptr_t first = (heap.begin + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    madvise(reinterpret_cast<void*>(first), (end & ~(HUGE_PAGE - 1)) - first, MADV_HUGEPAGE);
}

#else

void prefer_huge_pages_for_heap() {}

#endif

} // namespace pelmio::dxf
