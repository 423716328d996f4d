#pragma once
// A request from outside to end the program (SIGTERM at a logout or a
// shutdown, SIGHUP when the terminal goes) handed to the event loop, so the
// program can close in order instead of being cut off mid-run.
#include <functional>

class QObject;

namespace pelmio::platform {

/// From now on SIGTERM and SIGHUP call `on_request` with the signal number
/// on the thread of `owner`, from its event loop; the signal handler itself
/// only writes one byte to a pipe. Lives as long as `owner`; a later call
/// replaces the earlier one. False when it could not be set up (the signals
/// then keep their default, ending the process). Elsewhere than on Unix it
/// does nothing and returns false.
bool on_termination_request(QObject* owner, std::function<void(int signal)> on_request);

} // namespace pelmio::platform
