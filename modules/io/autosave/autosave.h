#pragma once
// The autosave store: for every changed open drawing one DXF copy and a
// small JSON sidecar in a per-user folder outside the user's own folders,
// and after a run that ended abnormally the finding, judging, handing over
// and cleaning up of those copies. Several runs may share the folder and a
// process id may be reused, so every file carries the id of the process that
// wrote it and the sidecar that process's start time: a file belongs to a
// living run only when a process with that id runs and started within
// START_TOLERANCE_SEC of the recorded time. The window decides when to
// write; nothing here needs the windowing toolkit.
#include <QVariant>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelmio::autosave {

inline constexpr const char* ENV_ENABLED = "PELMIO_AUTOSAVE";
inline constexpr const char* ENV_DIR = "PELMIO_AUTOSAVE_DIR";
inline constexpr const char* KEY_ENABLED = "autosave/enabled";
inline constexpr const char* KEY_INTERVAL = "autosave/interval_min";
inline constexpr bool DEFAULT_ENABLED = true;
inline constexpr int DEFAULT_INTERVAL_MIN = 5;
inline constexpr int MIN_INTERVAL_MIN = 1;
inline constexpr int MAX_INTERVAL_MIN = 60;
/// A write that takes longer than this many seconds counts as slow.
inline constexpr double SLOW_SEC = 2.0;
/// Ceiling of the interval after slow writes, minutes.
inline constexpr int SLOW_MAX_INTERVAL_MIN = 30;
inline constexpr int META_VERSION = 1;
/// Largest difference of two start times of the same process, seconds.
inline constexpr double START_TOLERANCE_SEC = 2.0;
/// Margin of the test whether a drawing's own file is newer than its autosave.
inline constexpr double NEWER_MARGIN_SEC = 2.0;

// Settings and switches ------------------------------------------------------

/// PELMIO_AUTOSAVE (default "1"), trimmed and lower-cased, is "0", "off",
/// "false" or "no".
bool env_disabled();

/// Whole minutes in MIN_INTERVAL_MIN..MAX_INTERVAL_MIN: the value read as a
/// number and rounded to the nearest whole number (an exact half to the even
/// neighbour), or `fallback` when it is not a finite number.
int clamp_interval(const QVariant& value, int fallback = DEFAULT_INTERVAL_MIN);

/// The interval after a slow write: doubled (from at least 1), at most
/// SLOW_MAX_INTERVAL_MIN; an interval already at or above it stays.
int slowed_interval(int current);

/// The per-user data folder (".pelmio" under the local application data).
std::string data_dir();
/// `override_dir` when given, else PELMIO_AUTOSAVE_DIR (trimmed) when not
/// empty, else "autosave" in the data folder. Not created here.
std::string autosave_dir(const std::optional<std::string>& override_dir = std::nullopt);

// Process probes ----------------------------------------------------------------

/// Start time of a running process (this one by default) in seconds since
/// 1970-01-01 UTC; absent when it does not run or the time cannot be read.
std::optional<double> process_start_time(std::optional<qint64> pid = std::nullopt);

/// A process with that id runs and, when both the recorded and the current
/// start time are known, they differ by at most START_TOLERANCE_SEC.
bool process_alive(qint64 pid, std::optional<double> recorded);

/// Tells whether the owner of an entry (id, recorded start time) still runs.
using LivenessTest = std::function<bool(qint64 pid, std::optional<double> started)>;

// Entries -------------------------------------------------------------------------

/// One entry found on disk.
struct AutosaveEntry {
    std::string dxf_path;
    std::string meta_path;
    /// Lower case.
    std::string doc_id;
    /// The sidecar's "pid" when above 0, else the id in the file name.
    qint64 pid = 0;
    std::optional<double> started;
    std::optional<std::string> original_path;
    std::string title;
    /// The sidecar's time; without one the DXF's (else the sidecar's) modification time.
    std::optional<double> saved_epoch;
    std::optional<long long> entity_count;
    bool readable = true;
    /// Why it cannot be opened, or a remark.
    std::string problem;

    /// File name of the original path, else the title, else "無題".
    std::string display_name() const;
    /// Folder of the original path; "" without one.
    std::string folder() const;
    /// The file at the original path was modified more than
    /// NEWER_MARGIN_SEC after this autosave; false on any doubt.
    bool original_is_newer() const;
    /// The autosave's local time "YYYY-MM-DD hh:mm", or "—".
    std::string saved_text() const;
};

/// The first 12 lower-case hexadecimal digits of a fresh random UUID.
std::string new_doc_id();

struct EntryPaths {
    std::string dxf;
    std::string meta;
};
/// "pelmio_<pid>_<doc id>" with ".dxf" and ".json" in `folder`.
EntryPaths entry_paths(const std::string& folder, qint64 pid, const std::string& doc_id);

/// Writes the whole drawing to the given path (UTF-8).
using WriteOperation = std::function<void(const std::string& path)>;

/// What the sidecar of a write records besides the time.
struct WriteInfo {
    std::optional<std::string> original_path;
    std::string title;
    std::optional<long long> entity_count;
    /// Default: this process.
    std::optional<qint64> pid;
    std::optional<double> process_started;
    /// Seconds since 1970-01-01 UTC; default now.
    std::optional<double> saved_epoch;
};

struct WriteOutcome {
    std::string dxf_path;
    /// Seconds the DXF and the sidecar took together.
    double seconds = 0.0;
};

/// Writes the entry of `doc_id`: the DXF and then the sidecar, each through
/// a flushed ".part" file moved over the final name. Throws when the write
/// operation or a move fails; the document's previous autosave then stays
/// and no ".part" file is left. The entry becomes one of this run's own.
WriteOutcome write_autosave(const std::string& folder, const std::string& doc_id, const WriteOperation& write,
                            const WriteInfo& info = {});

/// Removes the DXF, sidecar and ".part" files of one document; returns how
/// many went. An empty id removes nothing.
int remove_autosave(const std::string& folder, const std::string& doc_id, std::optional<qint64> pid = std::nullopt);

/// Normal exit: removes this run's entries (its own, or those whose sidecar
/// records a start within START_TOLERANCE_SEC of `started`) and every
/// ".part" file with this run's process id; entries of an earlier run with
/// the same id stay. Returns how many files went.
int remove_session(const std::string& folder, std::optional<qint64> pid = std::nullopt,
                   std::optional<double> started = std::nullopt);

/// The file exists, holds bytes and its last 64 bytes, trailing white space
/// removed, end with "EOF".
bool looks_complete_dxf(const std::string& path);

/// The entries to offer: those of runs that no longer run, readable ones
/// first, the newest first. Never throws; an unreadable folder gives none.
std::vector<AutosaveEntry> list_recoverable(const std::optional<std::string>& folder = std::nullopt,
                                            const LivenessTest& alive = {},
                                            std::optional<qint64> own_pid = std::nullopt);

/// Removes the entry's files; returns how many went.
int discard_entry(const AutosaveEntry& entry);

/// Hands an entry over to this run: a new id under this run's process id,
/// a sidecar with "recovered_from_pid" and the old "saved_at", the DXF moved.
/// Returns the new document id. Throws when the DXF cannot be moved; the old
/// entry then stays as it was.
std::string adopt_entry(const AutosaveEntry& entry, const std::optional<std::string>& folder = std::nullopt,
                        std::optional<qint64> pid = std::nullopt, std::optional<double> started = std::nullopt);

/// Start-up clean-up of the broken leftovers of runs that no longer run:
/// ".part" files, and sidecars without their DXF. Returns how many went.
/// Never throws.
int cleanup_stale(const std::optional<std::string>& folder = std::nullopt, const LivenessTest& alive = {},
                  std::optional<qint64> own_pid = std::nullopt);

/// Whether this run wrote or adopted the entry and has not removed it.
bool is_own(const std::string& folder, qint64 pid, const std::string& doc_id);

} // namespace pelmio::autosave
