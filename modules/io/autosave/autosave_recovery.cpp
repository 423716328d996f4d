// The store's side of recovery: finding the entries of runs that no longer
// run, judging whether they can be opened, handing one over to this run,
// discarding, and the start-up clean-up of broken leftovers.
#include <QDateTime>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <cmath>
#include <map>
#include <system_error>
#include <utility>

#include "core/base/log.h"
#include "core/history/edit_transaction.h"
#include "modules/io/autosave/autosave.h"
#include "modules/io/autosave/autosave_names.h"
#include "modules/io/files/file_steps.h"
#include "platform/process_liveness.h"

namespace fs = std::filesystem;

namespace pelmio::autosave {

using namespace detail;

namespace {

/// The files of one (process id, document id) pair, by kind.
struct Group {
    qint64 pid = 0;
    std::string doc_id;
    std::map<std::string, std::string> names;  ///< "dxf", "json", "dxf.part", "json.part" → file name
};

// Groups keep the order in which their first file name appears. "pelmio_7_abcdef.dxf" and
// "pelmio_7_abcdef.json" become one group with two names. Without `with_parts`, a document that
// has only ".part" files yields no group at all.
std::vector<Group> group_names(const std::vector<EntryName>& names, bool with_parts) {
    std::vector<Group> groups;
    // Holds positions instead of pointers, since `groups` may move its elements as it grows.
    std::map<std::pair<qint64, std::string>, std::size_t> index;
    for (const EntryName& name : names) {
        if (name.part && !with_parts) continue;
        const auto key = std::make_pair(name.pid, name.doc_id);
        auto it = index.find(key);
        if (it == index.end()) {
            it = index.emplace(key, groups.size()).first;
            groups.push_back({name.pid, name.doc_id, {}});
        }
        // Where the file system tells case apart, two names differing only in case share this slot
        // and the later one in name order stays.
        groups[it->second].names[name.part ? name.kind + ".part" : name.kind] = name.name;
    }
    return groups;
}

// An empty function object tests as false and is replaced by the real process probe, so callers
// can pass their own test or nothing.
LivenessTest or_default(const LivenessTest& alive) {
    if (alive) return alive;
    return [](qint64 pid, std::optional<double> started) { return process_alive(pid, started); };
}

// Converts milliseconds to the seconds used by "saved_epoch". A missing file gives no value, which
// lets load_entry() go on to its next source.
std::optional<double> modified_epoch(const std::string& path) {
    const QFileInfo info(QString::fromStdString(path));
    if (!info.exists()) return std::nullopt;
    const QDateTime modified = info.lastModified();
    if (!modified.isValid()) return std::nullopt;
    return static_cast<double>(modified.toMSecsSinceEpoch()) / 1000.0;
}

// A failing query counts as not present instead of throwing.
bool present(const std::string& path) {
    std::error_code error;
    return fs::exists(path_from_utf8(path), error);
}

// Combines what the file names tell with what the sidecar tells; the sidecar wins for the process
// id. Fields that are missing or of the wrong type are left at their defaults, so a damaged
// sidecar costs details but not the drawing.
AutosaveEntry load_entry(const std::string& folder, const Group& group) {
    AutosaveEntry entry;
    const EntryPaths paths = entry_paths(folder, group.pid, group.doc_id);
    // The names on disk may differ in case from the ones this run would make.
    const fs::path base = path_from_utf8(folder);
    entry.dxf_path = group.names.count("dxf") ? utf8_from_path(base / path_from_utf8(group.names.at("dxf"))) : paths.dxf;
    entry.meta_path =
        group.names.count("json") ? utf8_from_path(base / path_from_utf8(group.names.at("json"))) : paths.meta;
    entry.doc_id = group.doc_id;
    entry.pid = group.pid;

    std::optional<nlohmann::ordered_json> meta;
    // `meta` stays empty both for a missing sidecar and for one that does not parse; the code
    // below treats the two alike.
    if (group.names.count("json")) meta = read_sidecar(path_from_utf8(entry.meta_path));
    if (meta) {
        if (const std::optional<qint64> pid = sidecar_pid(*meta)) entry.pid = *pid;
        entry.started = json_number(*meta, "process_started");
        const auto original = meta->find("original_path");
        // An empty path is handled like none, so `original_path` holds text whenever it is set.
        if (original != meta->end() && original->is_string() && !original->get<std::string>().empty())
            entry.original_path = original->get<std::string>();
        const auto title = meta->find("title");
        if (title != meta->end() && title->is_string()) entry.title = title->get<std::string>();
        entry.saved_epoch = json_number(*meta, "saved_epoch");
        // A negative count is dropped and a fraction cut off: 12.9 becomes 12.
        if (const std::optional<double> count = json_number(*meta, "entity_count"); count && *count >= 0)
            entry.entity_count = static_cast<long long>(std::trunc(*count));
    }
    if (!entry.saved_epoch) {
        entry.saved_epoch = modified_epoch(entry.dxf_path);
        if (!entry.saved_epoch) entry.saved_epoch = modified_epoch(entry.meta_path);
    }
    // The order matters: a missing DXF is reported as missing before its content is looked at. An
    // unreadable sidecar alone leaves `readable` true and only adds a remark, because the drawing
    // can still be opened.
    if (!group.names.count("dxf")) {
        entry.readable = false;
        entry.problem = "自動保存の図面ファイルがありません";
    } else if (!looks_complete_dxf(entry.dxf_path)) {
        entry.readable = false;
        entry.problem = "自動保存の図面ファイルが途中で切れています";
    } else if (!meta) {
        entry.problem = "添え書きが読めません (元のファイル名は分かりません)";
    }
    return entry;
}

} // namespace

std::vector<AutosaveEntry> list_recoverable(const std::optional<std::string>& folder_in, const LivenessTest& alive_in,
                                            std::optional<qint64> own_pid) {
    // Declared outside the try block, so entries gathered before a failure of the listing are
    // still sorted and returned.
    std::vector<AutosaveEntry> entries;
    try {
        const std::string folder = autosave_dir(folder_in);
        const std::optional<std::vector<EntryName>> names = list_entry_names(path_from_utf8(folder));
        if (!names) return {};
        const LivenessTest alive = or_default(alive_in);
        const qint64 self = own_pid ? *own_pid : platform::current_pid();
        // ".part" files are left out, so a half-written copy is never offered.
        for (const Group& group : group_names(*names, false)) {
            try {
                AutosaveEntry entry = load_entry(folder, group);
                // An entry of this run has its start time recorded; without
                // one, an entry under this process id is taken as this run's.
                if (entry.pid == self && !entry.started) continue;
                // An entry under this run's own id gets here when it has a start time. With the
                // default test, a recorded start of 1000 against a current one of 5000 differs by
                // more than the 2-second tolerance, so the entry belongs to an earlier run with a
                // reused id and is offered.
                if (alive(entry.pid, entry.started)) continue;
                entries.push_back(std::move(entry));
            } catch (const std::exception& e) { // boundary: a broken entry is listed as unreadable, with the reason

                // Filled from the file names alone, since reading the entry may be what threw.
                AutosaveEntry broken;
                const EntryPaths paths = entry_paths(folder, group.pid, group.doc_id);
                broken.dxf_path = paths.dxf;
                broken.meta_path = paths.meta;
                broken.doc_id = group.doc_id;
                broken.pid = group.pid;
                broken.readable = false;
                broken.problem = std::string("読めません: ") + e.what();
                entries.push_back(std::move(broken));
            }
        }
    } catch (const std::exception&) {
        log_caught("autosave", "自動保存の一覧を作れませんでした");
    }
    // An entry without a time counts as 0 and comes last among those equally readable. Equal times
    // keep the name order, because the sort is stable.
    std::stable_sort(entries.begin(), entries.end(), [](const AutosaveEntry& a, const AutosaveEntry& b) {
        if (a.readable != b.readable) return a.readable;
        return a.saved_epoch.value_or(0.0) > b.saved_epoch.value_or(0.0);
    });
    return entries;
}

// Tries all four possible files and goes on when one fails. A file that was not there is not
// counted, so a complete entry without leftovers returns 2. The registry of own entries is not
// changed.
int discard_entry(const AutosaveEntry& entry) {
    int removed = 0;
    for (const std::string& path :
         {entry.dxf_path, entry.meta_path, entry.dxf_path + PART_SUFFIX, entry.meta_path + PART_SUFFIX}) {
        std::error_code error;
        if (fs::remove(path_from_utf8(path), error) && !error) ++removed;
    }
    return removed;
}

// The order protects the old entry: the new sidecar is written first, then the DXF is moved, then
// the entry is registered, and the old sidecar goes last. A failure up to and including the move
// leaves the old pair in place.
std::string adopt_entry(const AutosaveEntry& entry, const std::optional<std::string>& folder_in,
                        std::optional<qint64> pid, std::optional<double> started) {
    const std::string folder = autosave_dir(folder_in);
    const qint64 self = pid ? *pid : platform::current_pid();
    const std::string doc_id = new_doc_id();
    const EntryPaths paths = entry_paths(folder, self, doc_id);
    std::error_code error;
    // The error is not looked at here; if the folder cannot be used, write_json() below throws
    // before the old entry is touched.
    fs::create_directories(path_from_utf8(folder), error);

    std::string saved_at;
    // The old text is carried over, so the recovered copy keeps the time of its autosave and not
    // that of the adoption. It is rebuilt from the epoch only when missing.
    if (const auto old = read_sidecar(path_from_utf8(entry.meta_path))) {
        const auto it = old->find("saved_at");
        if (it != old->end() && it->is_string()) saved_at = it->get<std::string>();
    }
    const double saved = entry.saved_epoch ? *entry.saved_epoch : now_epoch();
    if (saved_at.empty()) saved_at = local_time_text(saved, true);
    nlohmann::ordered_json meta;
    meta["version"] = META_VERSION;
    meta["original_path"] = entry.original_path ? nlohmann::ordered_json(*entry.original_path) : nullptr;
    meta["title"] = entry.title;
    meta["saved_at"] = saved_at;
    meta["saved_epoch"] = saved;
    meta["pid"] = self;
    // Without `started` this is null, and list_recoverable() then takes the entry as this run's
    // own for as long as the process id is the same.
    meta["process_started"] = started ? nlohmann::ordered_json(*started) : nullptr;
    meta["entity_count"] = entry.entity_count ? nlohmann::ordered_json(*entry.entity_count) : nullptr;
    meta["recovered_from_pid"] = entry.pid;
    write_json(path_from_utf8(paths.meta), meta);
    EditTransaction adopt("autosave");
    // Takes back the new sidecar if the move below throws; otherwise it would remain without a
    // DXF.
    adopt.on_rollback("the new sidecar", [&] { remove_quiet(path_from_utf8(paths.meta)); });
    replace_retry(path_from_utf8(entry.dxf_path), path_from_utf8(paths.dxf));
    adopt.commit();
    // Registered only after the move, so a failed adoption leaves no ownership of an entry that
    // does not exist.
    own_add(folder, self, doc_id);
    // If this sidecar cannot be removed, it is one without a DXF, which cleanup_stale() collects
    // once its owner no longer runs.
    if (present(entry.meta_path)) remove_quiet(path_from_utf8(entry.meta_path));
    return doc_id;
}

int cleanup_stale(const std::optional<std::string>& folder_in, const LivenessTest& alive_in,
                  std::optional<qint64> own_pid) {
    int removed = 0;
    try {
        const std::string folder = autosave_dir(folder_in);
        const fs::path base = path_from_utf8(folder);
        const std::optional<std::vector<EntryName>> names = list_entry_names(base);
        if (!names) return 0;
        const LivenessTest alive = or_default(alive_in);
        const qint64 self = own_pid ? *own_pid : platform::current_pid();
        for (const Group& group : group_names(*names, true)) {
            try {
                // Gathers only what can no longer be recovered. A finished DXF is never put here,
                // even without a sidecar, since list_recoverable() can still offer it.
                std::vector<std::string> stale;
                for (const char* kind : {"dxf.part", "json.part"})
                    if (group.names.count(kind)) stale.push_back(group.names.at(kind));
                if (group.names.count("json") && !group.names.count("dxf")) stale.push_back(group.names.at("json"));
                if (stale.empty()) continue;
                // The id in the file name is the starting point; a readable sidecar may replace it
                // and adds the start time, which is what tells a reused id apart.
                qint64 owner = group.pid;
                std::optional<double> owner_started;
                if (group.names.count("json")) {
                    if (const auto meta = read_sidecar(base / path_from_utf8(group.names.at("json")))) {
                        if (const std::optional<qint64> pid = sidecar_pid(*meta)) owner = *pid;
                        owner_started = json_number(*meta, "process_started");
                    }
                }
                // A lone "dxf.part" has no sidecar and so no start time. Under this run's id it
                // may be a write in progress, so it stays.
                if (owner == self && !owner_started) continue;
                if (alive(owner, owner_started)) continue;
                for (const std::string& name : stale) {
                    std::error_code error;
                    // A file that cannot be removed is left uncounted, and the loop goes on with
                    // the others.
                    if (fs::remove(base / path_from_utf8(name), error) && !error) ++removed;
                }
            } catch (const std::exception&) {
                log_caught("autosave", "自動保存の残りを片付けるか判断できませんでした");
            }
        }
    } catch (const std::exception&) {
        log_caught("autosave", "自動保存フォルダを片付けられませんでした");
    }
    return removed;
}

} // namespace pelmio::autosave
