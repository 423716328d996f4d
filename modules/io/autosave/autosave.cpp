/*
 * Writes autosaved drawings, each with a JSON sidecar, and decides later which of them belong to
 * this session and may be removed. A pair is named by process id and document id, and ownership is
 * tracked per folder and process. write_autosave registers the id, puts the drawing in place
 * through a temporary file and then writes the sidecar; remove_autosave and remove_session undo
 * that. Because process ids get reused, the recorded start time tells one process from a later one
 * with the same number.
 */
#include "modules/io/autosave/autosave.h"

#include <QDateTime>
#include <QFileInfo>
#include <QString>
#include <QUuid>
#include <QtGlobal>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <system_error>

#include "core/base/user_error.h"
#include "modules/io/autosave/autosave_names.h"
#include "modules/io/files/file_steps.h"
#include "platform/monotonic_clock.h"
#include "platform/process_liveness.h"
#include "platform/user_folders.h"

namespace fs = std::filesystem;

namespace pelmio::autosave {

using namespace detail;

namespace {

qint64 pid_or_self(std::optional<qint64> pid) { return pid ? *pid : platform::current_pid(); }

std::string part_of(const std::string& path) { return path + PART_SUFFIX; }

/// Runs a file step; a failure of the file system becomes a sentence the
/// window can show, with the system's own reason behind it.
template <typename Step>
void file_step(const char* what, Step step) {
    // Only filesystem errors are translated; any other exception passes through unchanged.
    try {
        step();
    } catch (const fs::filesystem_error& e) {
        throw UserError(std::string(what) + e.code().message());
    }
}

/// Removes a file when it exists; true when it was there and went.
bool remove_if_there(const std::string& path) {
    // The error_code overload keeps a failed removal from throwing, so a missing file and one that
    // could not be removed both give false.
    std::error_code error;
    return fs::remove(path_from_utf8(path), error) && !error;
}

bool exists(const std::string& path) {
    std::error_code error;
    return fs::exists(path_from_utf8(path), error);
}

} // namespace

// Settings and switches ------------------------------------------------------

bool env_disabled() {
    // An unset variable counts as "1". Only the four off words disable autosaving, whatever their
    // case or surrounding spaces, so an empty value leaves it on.
    const QString value = qEnvironmentVariableIsSet(ENV_ENABLED) ? qEnvironmentVariable(ENV_ENABLED).trimmed().toLower()
                                                                   : QStringLiteral("1");
    return value == QLatin1String("0") || value == QLatin1String("off") || value == QLatin1String("false") ||
           value == QLatin1String("no");
}

int clamp_interval(const QVariant& value, int fallback) {
    bool ok = false;
    double number = 0.0;
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray)
        number = value.toString().trimmed().toDouble(&ok);
    else if (value.isValid() && !value.isNull())
        number = value.toDouble(&ok);
    // Text that is no number, NaN and infinity all give way to the fallback, which then goes
    // through the same rounding and limits. Clamping happens while the value is still a double, so
    // a huge number cannot overflow the cast to int.
    const double chosen = ok && std::isfinite(number) ? number : static_cast<double>(fallback);
    // nearbyint rounds an exact half to the even neighbour.
    const double rounded = std::nearbyint(chosen);
    return static_cast<int>(std::clamp(rounded, static_cast<double>(MIN_INTERVAL_MIN),
                                       static_cast<double>(MAX_INTERVAL_MIN)));
}

int slowed_interval(int current) {
    const int cur = std::max(1, current);
    // An interval already at or above the cap is returned as it is, so slowing down never shortens
    // it.
    if (cur >= SLOW_MAX_INTERVAL_MIN) return cur;
    return std::min(cur * 2, SLOW_MAX_INTERVAL_MIN);
}

std::string data_dir() { return platform::data_dir().toStdString(); }

std::string autosave_dir(const std::optional<std::string>& override_dir) {
    if (override_dir && !override_dir->empty()) return *override_dir;
    return platform::autosave_dir().toStdString();
}

// Process probes ----------------------------------------------------------------

std::optional<double> process_start_time(std::optional<qint64> pid) {
    // Empty both when the process is not running and when its start time is unknown.
    const platform::ProcessInfo info = platform::process_info(pid_or_self(pid));
    if (!info.running) return std::nullopt;
    return info.started;
}

bool process_alive(qint64 pid, std::optional<double> recorded) {
    if (pid <= 0) return false;
    const platform::ProcessInfo info = platform::process_info(pid);
    if (!info.running) return false;
    // A running process with the same pid may be a different one, so the start times must agree
    // within the tolerance. If either time is missing or the recorded one is not finite, the pid
    // alone decides.
    if (recorded && info.started && std::isfinite(*recorded))
        return std::abs(*info.started - *recorded) <= START_TOLERANCE_SEC;
    return true;
}

// Entries -------------------------------------------------------------------------

namespace {

/// The last part of a path written on either system.
std::pair<std::string, std::string> split_path(const std::string& path) {
    // Both separators are accepted, whichever system wrote the path: C:\work\a.dxf splits into
    // C:\work and a.dxf.
    const std::size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos) return {std::string(), path};
    return {path.substr(0, cut), path.substr(cut + 1)};
}

} // namespace

std::string AutosaveEntry::display_name() const {
    if (original_path) {
        const std::string name = split_path(*original_path).second;
        // A path ending in a separator has no file name, so the title is tried next, then the
        // fixed label.
        if (!name.empty()) return name;
    }
    if (!title.empty()) return title;
    return "無題";
}

std::string AutosaveEntry::folder() const {
    if (!original_path) return {};
    return split_path(*original_path).first;
}

bool AutosaveEntry::original_is_newer() const {
    if (!original_path || !saved_epoch) return false;
    const QFileInfo info(QString::fromStdString(*original_path));
    if (!info.exists()) return false;
    const QDateTime modified = info.lastModified();
    if (!modified.isValid()) return false;
    // Qt gives milliseconds and saved_epoch is in seconds. The original has to be newer by more
    // than the margin; a missing file or an unknown time has already answered false.
    return static_cast<double>(modified.toMSecsSinceEpoch()) / 1000.0 > *saved_epoch + NEWER_MARGIN_SEC;
}

std::string AutosaveEntry::saved_text() const {
    if (!saved_epoch || !std::isfinite(*saved_epoch)) return "—";
    return local_time_text(*saved_epoch, false);
}

std::string new_doc_id() {
    // Id128 is 32 hex digits without braces or dashes. The first 12 come before the version digit,
    // so all 48 bits kept are random.
    return QUuid::createUuid().toString(QUuid::Id128).left(12).toLower().toStdString();
}

EntryPaths entry_paths(const std::string& folder, qint64 pid, const std::string& doc_id) {
    const fs::path base = path_from_utf8(folder);
    // Drawing and sidecar share one stem, for example pelmio_42_0a1b2c3d4e5f, so either path can
    // be found from pid and id.
    const std::string stem = "pelmio_" + std::to_string(pid) + "_" + doc_id;
    return {utf8_from_path(base / path_from_utf8(stem + ".dxf")), utf8_from_path(base / path_from_utf8(stem + ".json"))};
}

WriteOutcome write_autosave(const std::string& folder, const std::string& doc_id, const WriteOperation& write,
                            const WriteInfo& info) {
    const double start = platform::monotonic_seconds();
    const qint64 pid = pid_or_self(info.pid);
    std::error_code error;
    fs::create_directories(path_from_utf8(folder), error);
    const EntryPaths paths = entry_paths(folder, pid, doc_id);
    // Registered before anything is written, so if a later step throws, remove_session still
    // counts the files under this id as its own.
    own_add(folder, pid, doc_id);

    const fs::path part = path_from_utf8(part_of(paths.dxf));
    {
        // Cleans up the temporary file on every way out of the block. After a successful replace
        // nothing is left under that name; after an exception the half-written file goes.
        struct RemoveLeftover {
            fs::path path;
            ~RemoveLeftover() { remove_quiet(path); }
        } leftover{part};
        write(utf8_from_path(part));
        if (!fs::exists(part, error)) throw UserError("自動保存の中身を書けませんでした");
        // The data is flushed before the replace, so the final name does not come to point at
        // content that is not yet on disk. Until the replace, an earlier autosave under this id
        // stays untouched.
        flush_to_disk(part);
        file_step("自動保存を書き込めませんでした: ", [&] { replace_retry(part, path_from_utf8(paths.dxf)); });
    }

    const double saved = info.saved_epoch ? *info.saved_epoch : now_epoch();
    // The sidecar follows the drawing, so when writing it fails, the new drawing is already in
    // place although the call throws. Unknown optional values are stored as null, not left out.
    nlohmann::ordered_json meta;
    meta["version"] = META_VERSION;
    meta["original_path"] = info.original_path ? nlohmann::ordered_json(*info.original_path) : nullptr;
    meta["title"] = info.title;
    meta["saved_at"] = local_time_text(saved, true);
    meta["saved_epoch"] = saved;
    meta["pid"] = pid;
    meta["process_started"] = info.process_started ? nlohmann::ordered_json(*info.process_started) : nullptr;
    meta["entity_count"] = info.entity_count ? nlohmann::ordered_json(*info.entity_count) : nullptr;
    file_step("自動保存の添え書きを書き込めませんでした: ", [&] { write_json(path_from_utf8(paths.meta), meta); });
    return {paths.dxf, platform::monotonic_seconds() - start};
}

int remove_autosave(const std::string& folder, const std::string& doc_id, std::optional<qint64> pid) {
    if (doc_id.empty()) return 0;
    const qint64 owner = pid_or_self(pid);
    const EntryPaths paths = entry_paths(folder, owner, doc_id);
    int removed = 0;
    for (const std::string& path : {paths.dxf, paths.meta, part_of(paths.dxf), part_of(paths.meta)})
        if (remove_if_there(path)) ++removed;
    // The id stays registered while the drawing or sidecar is still there, so a later
    // remove_session can try again.
    if (!exists(paths.dxf) && !exists(paths.meta)) own_remove(folder, owner, doc_id);
    return removed;
}

int remove_session(const std::string& folder, std::optional<qint64> pid, std::optional<double> started) {
    const qint64 self = pid_or_self(pid);
    const fs::path base = path_from_utf8(folder);
    const std::optional<std::vector<EntryName>> names = list_entry_names(base);
    // A folder that cannot be listed counts as having nothing to remove.
    if (!names) return 0;
    std::set<std::string> mine;
    for (const std::string& id : own_ids(folder, self)) mine.insert(id);
    // Each id is judged before any of its files goes, so the sidecar that
    // tells the start time is still there to read.
    std::map<std::string, bool> judged;
    for (const EntryName& name : *names) {
        if (name.pid != self || judged.count(name.doc_id)) continue;
        bool is_mine = mine.count(name.doc_id) > 0;
        // An id this process did not register may come from an earlier process with the same pid.
        // It counts as ours only if its sidecar records a matching start time; without a readable
        // sidecar or time, the entry is kept.
        if (!is_mine && started) {
            const EntryPaths paths = entry_paths(folder, self, name.doc_id);
            if (const auto meta = read_sidecar(path_from_utf8(paths.meta))) {
                const std::optional<double> recorded = json_number(*meta, "process_started");
                is_mine = recorded && std::abs(*recorded - *started) <= START_TOLERANCE_SEC;
            }
        }
        judged[name.doc_id] = is_mine;
    }
    int removed = 0;
    for (const EntryName& name : *names) {
        if (name.pid != self) continue;
        // Temporary files under this pid go whatever the verdict; drawings and sidecars go only
        // when their id was judged ours.
        if (!name.part && !judged[name.doc_id]) continue;
        if (remove_if_there(utf8_from_path(base / path_from_utf8(name.name)))) ++removed;
    }
    for (const auto& [id, is_mine] : judged)
        if (is_mine) own_remove(folder, self, id);
    return removed;
}

bool looks_complete_dxf(const std::string& path) {
    // Opening at the end makes tellg return the file size.
    std::ifstream in(path_from_utf8(path), std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    if (size <= 0) return false;
    // A finished DXF closes with EOF, which a file cut short lacks. Only the last 64 bytes are
    // read, so this stays quick for large drawings but says nothing about the content before them.
    const std::streamoff tail = std::min<std::streamoff>(size, 64);
    in.seekg(size - tail);
    std::string bytes(static_cast<std::size_t>(tail), '\0');
    if (!in.read(bytes.data(), tail)) return false;
    while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == '\t' || bytes.back() == '\r' ||
                              bytes.back() == '\n' || bytes.back() == '\f' || bytes.back() == '\v'))
        bytes.pop_back();
    return bytes.size() >= 3 && bytes.compare(bytes.size() - 3, 3, "EOF") == 0;
}

bool is_own(const std::string& folder, qint64 pid, const std::string& doc_id) {
    const std::vector<std::string> ids = own_ids(folder, pid);
    std::string lowered = doc_id;
    // Only the id asked for is lowered, so a match relies on own_ids returning lower-case ids, the
    // form new_doc_id produces.
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::find(ids.begin(), ids.end(), lowered) != ids.end();
}

} // namespace pelmio::autosave
