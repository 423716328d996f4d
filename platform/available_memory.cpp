/*
 * Asks the operating system how much physical memory is installed and how much is free. Only the
 * free amount can be overridden by a probe; the installed amount comes straight from the system. A
 * failed query gives an absent value, not zero.
 */
#include "platform/available_memory.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace pelmio::platform {
namespace {

// Starts as an empty function, which means that the system is asked.
MemoryProbe& installed_memory_probe() {
    static MemoryProbe probe;
    return probe;
}

std::optional<std::uint64_t> system_available_memory() {
#ifdef Q_OS_WIN
    MEMORYSTATUSEX status{};
    // Windows requires the size to be filled in before the call, which fails otherwise.
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status)) return std::nullopt;
    return static_cast<std::uint64_t>(status.ullAvailPhys);
#elif defined(_SC_AVPHYS_PAGES) && defined(_SC_PAGESIZE)
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    // sysconf answers -1 for an unknown value, which would become a huge number once cast to
    // unsigned.
    if (pages <= 0 || page_size <= 0) return std::nullopt;
    // Widened before multiplying: 2,000,000 pages of 4096 bytes are 8,192,000,000 bytes, too many
    // for 32 bits.
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
#else
    return std::nullopt;
#endif
}

std::optional<std::uint64_t> system_installed_memory() {
#ifdef Q_OS_WIN
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status)) return std::nullopt;
    return static_cast<std::uint64_t>(status.ullTotalPhys);
#elif defined(_SC_PHYS_PAGES) && defined(_SC_PAGESIZE)
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return std::nullopt;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
#else
    return std::nullopt;
#endif
}

} // namespace

std::optional<std::uint64_t> installed_memory_bytes() { return system_installed_memory(); }

std::optional<std::uint64_t> available_memory_bytes() {
    const MemoryProbe& probe = installed_memory_probe();
    // An installed probe has the last word: its absent answer is passed on and does not fall back
    // to the system.
    return probe ? probe() : system_available_memory();
}

void set_memory_probe(MemoryProbe probe) { installed_memory_probe() = std::move(probe); }

} // namespace pelmio::platform
