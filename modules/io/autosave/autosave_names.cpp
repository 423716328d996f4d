/*
 * Splits entry file names into their parts, lists a folder's entries in name order, reads and
 * writes the JSON sidecars, and remembers which entries this process owns. The reading functions
 * answer an unusable name, folder or sidecar with an absent value, whereas writing a sidecar
 * throws. Ownership lives in one process-wide set in memory, so it starts empty with each run. Its
 * keys are normalised on every access, which lets different spellings of a folder or id meet in
 * the same key. The set has no lock, so callers must not use it from two threads at once.
 */
#include "modules/io/autosave/autosave_names.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <system_error>
#include <tuple>

#include "modules/io/files/file_steps.h"
#include "modules/io/recent/recent_files.h"

namespace fs = std::filesystem;

namespace pelmio::autosave::detail {
namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

/// `text` starts with the lower-case `word`, compared without case.
bool starts_ci(std::string_view text, std::string_view word) {
    if (text.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (lower(text[i]) != word[i]) return false;
    return true;
}

using OwnKey = std::tuple<std::string, qint64, std::string>;

// Built on the first call and shared by own_add(), own_remove() and own_ids(). A key is the folder
// key, the process id and the lower-case document id.
std::set<OwnKey>& own_registry() {
    static std::set<OwnKey> keys;
    return keys;
}

std::string lower_text(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), lower);
    return text;
}

} // namespace

// Consumes the name from the left through a shrinking view. "PELMIO_42_A1B2C3.DXF.part" gives pid
// 42, doc_id "a1b2c3", kind "dxf" and part true, while `name` keeps its spelling so that the file
// can be opened on disk.
std::optional<EntryName> parse_entry_name(std::string_view name) {
    EntryName out;
    out.name = std::string(name);
    std::string_view rest = name;
    if (!starts_ci(rest, "pelmio_")) return std::nullopt;
    rest.remove_prefix(7);
    // The search yields npos when only digits follow; the minimum turns that into the remaining
    // length.
    const std::size_t digits = std::min(rest.find_first_not_of("0123456789"), rest.size());
    if (digits == 0) return std::nullopt;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + digits, out.pid);
    // Fails for a number too large for qint64. A sign cannot get this far, since only digits were
    // counted.
    if (error != std::errc() || end != rest.data() + digits) return std::nullopt;
    rest.remove_prefix(digits);
    if (rest.empty() || rest.front() != '_') return std::nullopt;
    rest.remove_prefix(1);
    std::size_t hex = 0;
    while (hex < rest.size() && is_hex(rest[hex])) ++hex;
    // Five hexadecimal digits are refused and six pass. The scan stops at the first other
    // character, so "a1b2c3x.dxf" leaves the tail "x.dxf" and is refused below.
    if (hex < 6 || hex > 32) return std::nullopt;
    out.doc_id = lower_text(std::string(rest.substr(0, hex)));
    rest.remove_prefix(hex);
    std::string tail = lower_text(std::string(rest));
    // The tail must be longer than ".part" itself, because a kind has to stand before it.
    if (tail.size() > 5 && tail.compare(tail.size() - 5, 5, ".part") == 0) {
        out.part = true;
        tail.resize(tail.size() - 5);
    }
    if (tail == ".dxf") out.kind = "dxf";
    else if (tail == ".json") out.kind = "json";
    else return std::nullopt;
    return out;
}

std::optional<std::vector<EntryName>> list_entry_names(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return std::nullopt;
    std::vector<EntryName> names;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) return std::nullopt;
        if (std::optional<EntryName> parsed = parse_entry_name(utf8_from_path(it->path().filename())))
            names.push_back(std::move(*parsed));
    }
    // A failed increment also makes the iterator equal to the end, which leaves the loop before
    // its own check. Without this test a half-read folder would pass for a complete listing.
    if (error) return std::nullopt;
    std::sort(names.begin(), names.end(), [](const EntryName& a, const EntryName& b) { return a.name < b.name; });
    return names;
}

std::optional<nlohmann::ordered_json> read_sidecar(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // With exceptions switched off, a syntax error comes back as a discarded value.
    nlohmann::ordered_json value = nlohmann::ordered_json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

void write_json(const fs::path& path, const nlohmann::ordered_json& value) {
    fs::path part = path;
    part += PART_SUFFIX;
    // Runs on every way out, exceptions included. After a successful move the ".part" name no
    // longer exists, so there is nothing left to remove.
    struct RemoveLeftover {
        fs::path path;
        ~RemoveLeftover() { remove_quiet(path); }
    } leftover{part};
    // Names and titles keep their own characters; a broken byte in a title
    // becomes the replacement character rather than failing the write.
    const std::string text = value.dump(1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    {
        // The inner block closes the stream before the file is flushed to disk and moved; Windows
        // can refuse to move a file that is still open.
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        if (!out) throw fs::filesystem_error("sidecar", part, std::make_error_code(std::errc::permission_denied));
        out << text;
        out.flush();
        // Checked after the flush, because a buffered write may report a full disk only then.
        if (!out) throw fs::filesystem_error("sidecar", part, std::make_error_code(std::errc::io_error));
    }
    flush_to_disk(part);
    replace_retry(part, path);
}

std::optional<double> json_number(const nlohmann::ordered_json& object, const char* key) {
    const auto it = object.find(key);
    // A null, as written for an unknown start time, counts as absent too.
    if (it == object.end() || !it->is_number()) return std::nullopt;
    const double value = it->get<double>();
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<qint64> sidecar_pid(const nlohmann::ordered_json& object) {
    const auto it = object.find("pid");
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    // The parser stores non-negative whole numbers as unsigned, so the upper limit must be tested
    // before the cast. 5.0 is a floating-point value and was refused above.
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value == 0 || value > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) return std::nullopt;
        return static_cast<qint64>(value);
    }
    const auto value = it->get<std::int64_t>();
    if (value <= 0) return std::nullopt;
    return static_cast<qint64>(value);
}

std::string local_time_text(double epoch, bool with_seconds) {
    // Rounds down to whole milliseconds, so a time just short of a full second is not shown as the
    // next one.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(epoch * 1000.0)));
    return when.toLocalTime()
        .toString(with_seconds ? QStringLiteral("yyyy-MM-dd HH:mm:ss") : QStringLiteral("yyyy-MM-dd HH:mm"))
        .toStdString();
}

double now_epoch() { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

std::string folder_key(const std::string& folder) {
    // "a/../b" and "b" give the same key. A relative folder is resolved against the current
    // directory, so its key changes when that directory does.
    const QString absolute = QDir::cleanPath(QFileInfo(QString::fromStdString(folder)).absoluteFilePath());
    return fold_path(absolute).toStdString();
}

void own_add(const std::string& folder, qint64 pid, const std::string& doc_id) {
    own_registry().emplace(folder_key(folder), pid, lower_text(doc_id));
}

void own_remove(const std::string& folder, qint64 pid, const std::string& doc_id) {
    own_registry().erase({folder_key(folder), pid, lower_text(doc_id)});
}

// Returns copies, so a caller may call own_remove() while walking the result.
std::vector<std::string> own_ids(const std::string& folder, qint64 pid) {
    const std::string key = folder_key(folder);
    std::vector<std::string> ids;
    for (const auto& [f, p, id] : own_registry())
        if (f == key && p == pid) ids.push_back(id);
    return ids;
}

} // namespace pelmio::autosave::detail
