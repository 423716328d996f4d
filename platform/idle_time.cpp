/*
 * Answers how long the user has been idle: an installed probe replaces the Windows query, and with
 * neither of them the answer is absent.
 */
#include "platform/idle_time.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace pelmio::platform {
namespace {

IdleProbe& installed_idle_probe() {
    static IdleProbe probe;
    return probe;
}

std::optional<double> system_idle_seconds() {
#ifdef Q_OS_WIN
    LASTINPUTINFO info{};
    // GetLastInputInfo fails unless the size is filled in before the call.
    info.cbSize = sizeof(info);
    if (!GetLastInputInfo(&info)) return std::nullopt;
    return idle_seconds_from_ticks(static_cast<unsigned int>(GetTickCount()), static_cast<unsigned int>(info.dwTime));
#else
    return std::nullopt;
#endif
}

} // namespace

// A last input at tick 4294967000 read at tick 704 gives 296 + 704 = 1000 ms, so 1.0 s across the
// wrap.
double idle_seconds_from_ticks(unsigned int now_tick, unsigned int last_input_tick) {
    // Unsigned subtraction is taken modulo 2^32.
    return static_cast<double>(static_cast<unsigned int>(now_tick - last_input_tick)) / 1000.0;
}

std::optional<double> seconds_since_last_input() {
    const IdleProbe& probe = installed_idle_probe();
    return probe ? probe() : system_idle_seconds();
}

void set_idle_probe(IdleProbe probe) { installed_idle_probe() = std::move(probe); }

} // namespace pelmio::platform
