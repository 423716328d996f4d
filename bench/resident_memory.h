#pragma once
// The memory a benchmark measures: the resident set of this process.
#include <fstream>
#include <malloc.h>
#include <unistd.h>

namespace pelmio::bench {

/// Bytes of the process resident in memory, once the allocator has given
/// back what earlier runs freed (else it would count memory held over);
/// counts also the blocks a structure maps itself.
inline double resident_bytes() {
    malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    double pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<double>(sysconf(_SC_PAGESIZE));
}

} // namespace pelmio::bench
