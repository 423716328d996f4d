#pragma once
// The parts of the store that its two files share: the names of entry
// files, the sidecar as JSON, and the registry of this run's own entries.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QtGlobal>

namespace pelmio::autosave::detail {

/// The pieces of an entry file name "pelmio_<pid>_<id>.<kind>[.part]".
struct EntryName {
    std::string name;
    qint64 pid = 0;
    /// Lower case.
    std::string doc_id;
    /// "dxf" or "json", lower case.
    std::string kind;
    bool part = false;
};

/// Reads an entry file name, without regard to case; absent for any other name.
std::optional<EntryName> parse_entry_name(std::string_view name);

/// The names of the folder's entry files (".part" ones included) in name
/// order; absent when the folder cannot be listed.
std::optional<std::vector<EntryName>> list_entry_names(const std::filesystem::path& folder);

/// The sidecar as a JSON object, or absent when it cannot be read, does not
/// parse or is not an object.
std::optional<nlohmann::ordered_json> read_sidecar(const std::filesystem::path& path);

/// Writes JSON through a flushed ".part" file moved over `path`; a leftover
/// ".part" is removed whatever happens. Throws on failure.
void write_json(const std::filesystem::path& path, const nlohmann::ordered_json& value);

/// A finite number that is not a truth value.
std::optional<double> json_number(const nlohmann::ordered_json& object, const char* key);

/// The owner named by a sidecar's "pid" when it is a whole number above 0.
std::optional<qint64> sidecar_pid(const nlohmann::ordered_json& object);

/// Local time of seconds since 1970 as "yyyy-MM-dd HH:mm:ss" or "yyyy-MM-dd HH:mm".
std::string local_time_text(double epoch, bool with_seconds);

/// Seconds since 1970 now, with fraction.
double now_epoch();

/// The folder as the registry keys it: absolute, clean, case-folded where
/// the platform compares paths without case.
std::string folder_key(const std::string& folder);

void own_add(const std::string& folder, qint64 pid, const std::string& doc_id);
void own_remove(const std::string& folder, qint64 pid, const std::string& doc_id);
/// The document ids of this run's entries in the folder under `pid`.
std::vector<std::string> own_ids(const std::string& folder, qint64 pid);

} // namespace pelmio::autosave::detail
