#pragma once
// The batch child's whole life: wait for the window's start marker, read
// the request, run one BatchConversion and write its log lines, progress and
// summary into the job folder's event file. Files in the job folder are the
// only channel to the window.
#include <string>

namespace pelmio::batch_conversion {

/// Names inside the job folder.
inline constexpr const char* REQUEST_FILE = "request.json";
inline constexpr const char* START_MARKER = "start";
inline constexpr const char* CANCEL_MARKER = "cancel";
inline constexpr const char* EVENTS_FILE = "events.jsonl";

/// Exit codes of the child.
inline constexpr int EXIT_DONE = 0;          ///< completed, cancelled or a fatal summary
inline constexpr int EXIT_ESCAPED = 1;       ///< an error escaped the run or its setup
inline constexpr int EXIT_NO_START = 2;      ///< no start marker within the wait
/// The window process is gone, or the system asked the child to end (not on
/// Windows); the child removed the run's temporary folders first.
inline constexpr int EXIT_PARENT_GONE = 3;

/// How long the child waits for the start marker, and how often it looks.
inline constexpr int START_WAIT_MS = 15000;
inline constexpr int START_POLL_MS = 20;
/// How often the watcher looks for the cancel marker and the parent.
inline constexpr int WATCH_POLL_MS = 50;

/// Runs the child for the request file at `request_path` (UTF-8) and
/// returns its exit code. The process ties itself to the window first
/// (platform::tie_to_parent); that is the caller's step, so that tests can
/// run the child's life inside their own process. A request that cannot be read or parsed, or an
/// event file that cannot be created, returns EXIT_ESCAPED with no events.
int run_batch_child_main(const std::string& request_path);

} // namespace pelmio::batch_conversion
