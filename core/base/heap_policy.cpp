#include "core/base/heap_policy.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "core/base/log.h"

namespace pelmio {

void set_heap_policy() {
#if defined(__GLIBC__)
    if (!std::getenv("MALLOC_ARENA_MAX")) {
        const int cores = static_cast<int>(std::thread::hardware_concurrency());
        if (mallopt(M_ARENA_MAX, std::max(8, cores)) != 1) log_line("startup", "the heap count was not limited");
    }
    if (!std::getenv("GLIBC_TUNABLES") && !std::getenv("MALLOC_TRIM_THRESHOLD_")) {
        // A fixed trim threshold also fixes the size from which a block is
        // mapped on its own, at 128 KB unless set: 32 MB, where the library's
        // own rule ends, keeps the blocks between in the heaps.
        constexpr int TRIM_THRESHOLD = 4 << 20;
        constexpr int MMAP_THRESHOLD = 32 << 20;
        if (mallopt(M_MXFAST, 0) != 1 || mallopt(M_TRIM_THRESHOLD, TRIM_THRESHOLD) != 1 ||
            mallopt(M_MMAP_THRESHOLD, MMAP_THRESHOLD) != 1)
            log_line("startup", "the heaps keep what is freed at their ends");
    }
#endif
}

} // namespace pelmio
