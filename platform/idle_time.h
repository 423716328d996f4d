#pragma once
// How long the user has left mouse and keyboard alone. Windows counts input
// anywhere on the desktop; elsewhere the time is unknown.
#include <functional>
#include <optional>

namespace pelmio::platform {

/// Seconds since the last mouse movement or key press anywhere on the
/// desktop, or absent (not Windows, or the query failed). Goes through the
/// installed probe when a test set one.
std::optional<double> seconds_since_last_input();

using IdleProbe = std::function<std::optional<double>()>;
/// Replaces the system's answer (tests); an empty probe puts it back.
void set_idle_probe(IdleProbe probe);

/// The idle time from two readings of a 32-bit millisecond tick counter,
/// right across its wrap after 49.7 days.
double idle_seconds_from_ticks(unsigned int now_tick, unsigned int last_input_tick);

} // namespace pelmio::platform
