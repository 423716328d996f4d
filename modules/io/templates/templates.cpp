/*
 * Turns template names into paths and lists, deletes and replaces the DXF files of one folder.
 * Callers may pass the folder; without one, templates_dir() is asked again at each call, so
 * nothing is remembered in between. A name passes clean_name and name_problem before template_path
 * joins it to the folder. A save runs through ensure_dir, template_path and saving_path, then the
 * caller's write, then commit_saved, which clears the temporary file itself when it fails.
 * Problems surface as TemplateError with a text for the user, or as false, an empty result or a
 * log line where the function does not throw.
 */
#include "modules/io/templates/templates.h"

#include <QDateTime>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <system_error>

#include "core/base/log.h"
#include "modules/io/files/file_steps.h"
#include "platform/user_folders.h"

namespace pelmio::templates {
namespace fs = std::filesystem;

namespace {

const char* const MSG_EMPTY = "名前を入れてください";
const char* const MSG_CONTROL = "名前に改行やタブは使えません";
const char* const MSG_OUTSIDE = "テンプレートの置き場所の外のファイルは消せません";
const char* const MSG_GONE = "このテンプレートは、もうありません (一覧を開き直してください)";

std::string folder_or_default(const std::optional<std::string>& root) { return root ? *root : templates_dir(); }

// Only the ASCII letters of text are folded to lower case, which is enough because ext is lower
// case itself. The size check must come first: the iterator arithmetic below would otherwise start
// before the beginning of a short text.
bool ends_with_ext(std::string_view text) {
    constexpr std::string_view ext = ".dxf";
    if (text.size() < ext.size()) return false;
    return std::equal(ext.begin(), ext.end(), text.end() - static_cast<std::ptrdiff_t>(ext.size()),
                      [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b); });
}

bool is_trailing_junk(QChar c) { return c == QLatin1Char('.') || c.isSpace(); }

/// The characters of BAD_CHARS, one blank between each.
std::string spaced_bad_chars() {
    std::string out;
    for (char c : BAD_CHARS) {
        if (!out.empty()) out += ' ';
        out += c;
    }
    return out;
}

/// Absolute and normalised, without a trailing separator; on Windows also
/// in one case and with one kind of separator. Nothing when it cannot be formed.
std::optional<std::string> comparable_folder(const fs::path& folder) {
    std::error_code error;
    fs::path absolute = fs::absolute(folder, error);
    if (error) return std::nullopt;
    absolute = absolute.lexically_normal();
    // After normalising, "/a/b/" ends in an empty file name, so its parent "/a/b" is the same
    // folder without the separator. A bare root such as "/" has no relative part and stays as it
    // is.
    if (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();
#ifdef _WIN32
    return QString::fromStdString(utf8_from_path(absolute)).replace(QLatin1Char('\\'), QLatin1Char('/')).toCaseFolded().toStdString();
#else
    return utf8_from_path(absolute);
#endif
}

} // namespace

std::string TemplateInfo::mtime_text() const { return format_mtime(mtime); }

std::string templates_dir() { return platform::templates_dir().toStdString(); }

std::string ensure_dir(const std::optional<std::string>& root) {
    const std::string folder = folder_or_default(root);
    const fs::path path = path_from_utf8(folder);
    std::error_code error;
    fs::create_directories(path, error);
    // is_directory can fail and fill error as well; the second test of error keeps that cause
    // instead of replacing it with not_a_directory.
    if (!error && !fs::is_directory(path, error) && !error) error = std::make_error_code(std::errc::not_a_directory);
    if (error)
        throw TemplateError("テンプレートの保存先を作れません: " + folder + " (" + error.message() + ")");
    return folder;
}

std::string clean_name(std::string_view name) {
    QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).trimmed();
    // The 4 is the length of EXT and has to follow it. " Plan. .DXF " is trimmed to "Plan. .DXF",
    // loses the ending, is trimmed to "Plan." and then loses its dot, which leaves "Plan".
    if (text.endsWith(QLatin1String(EXT), Qt::CaseInsensitive)) text.chop(4);
    text = text.trimmed();
    while (!text.isEmpty() && is_trailing_junk(text.back())) text.chop(1);
    return text.trimmed().toStdString();
}

std::optional<std::string> name_problem(std::string_view name) {
    // Emptiness, forbidden characters, length and reserved names are judged on the cleaned name,
    // but control characters on the raw one. "Plan" followed by a newline is therefore refused
    // although cleaning would have trimmed it, while a lone newline is reported as empty.
    const std::string cleaned = clean_name(name);
    if (cleaned.empty()) return MSG_EMPTY;
    // UTF-8 continuation bytes are all above 0x7F, so a byte scan finds
    // exactly the control characters.
    if (std::any_of(name.begin(), name.end(), [](char c) {
            // Where char is signed, the bytes of Japanese text are negative and would all pass for
            // values below 0x20 without this cast.
            const auto byte = static_cast<unsigned char>(c);
            return byte < 0x20 || byte == 0x7F;
        }))
        return MSG_CONTROL;
    if (cleaned.find_first_of(BAD_CHARS) != std::string::npos)
        return "名前に次の文字は使えません:  " + spaced_bad_chars();
    const QString text = QString::fromStdString(cleaned);
    // Code points are counted, not bytes or UTF-16 units, so a character outside the basic plane
    // counts once. Exactly NAME_LIMIT characters are still accepted.
    const auto length = text.toUcs4().size();
    if (length > NAME_LIMIT)
        return "名前は " + std::to_string(NAME_LIMIT) + " 文字までにしてください (今は " + std::to_string(length) +
               " 文字)";
    // Windows reserves a device name with any extension too, so only the part before the first dot
    // is compared: "con.old" gives "CON" and is refused, "console" passes.
    const QString stem = text.section(QLatin1Char('.'), 0, 0).toUpper();
    for (const char* reserved : WINDOWS_RESERVED)
        if (stem == QLatin1String(reserved))
            return "「" + cleaned + "」は Windows が使う名前なので、テンプレートの名前にできません";
    return std::nullopt;
}

std::string template_path(std::string_view name, const std::optional<std::string>& root) {
    // name_problem refuses both slashes, and ".." cleans to an empty name, so the joined path lies
    // directly in the folder.
    if (std::optional<std::string> problem = name_problem(name)) throw TemplateError(*problem);
    return utf8_from_path(path_from_utf8(folder_or_default(root)) / path_from_utf8(clean_name(name) + EXT));
}

bool exists(std::string_view name, const std::optional<std::string>& root) {
    // template_path would throw for such a name, so the question is settled here first.
    if (name_problem(name)) return false;
    std::error_code error;
    return fs::exists(path_from_utf8(template_path(name, root)), error);
}

std::vector<TemplateInfo> list_templates(const std::optional<std::string>& root) {
    std::vector<TemplateInfo> found;
    std::error_code error;
    fs::directory_iterator it(path_from_utf8(folder_or_default(root)), error);
    if (error) return found;
    for (const fs::directory_entry& entry : it) {
        const std::string file = utf8_from_path(entry.path().filename());
        if (!ends_with_ext(file)) continue;
        std::error_code kind_error;
        if (!fs::is_regular_file(entry.path(), kind_error)) continue;
        const std::string path = utf8_from_path(entry.path());
        const QDateTime modified = QFileInfo(QString::fromStdString(path)).lastModified();
        // A file that vanished after it was listed has no valid time and is left out.
        if (!modified.isValid()) continue;
        // The 4 is the length of the ending that ends_with_ext has just confirmed. Milliseconds
        // become fractional seconds: 1500 gives 1.5.
        found.push_back({file.substr(0, file.size() - 4), path, static_cast<double>(modified.toMSecsSinceEpoch()) / 1000.0});
    }
    // The folded names are worked out once per entry here rather than in each comparison of the
    // sort.
    std::vector<std::pair<std::string, TemplateInfo>> keyed;
    keyed.reserve(found.size());
    for (TemplateInfo& info : found)
        keyed.emplace_back(QString::fromStdString(info.name).toCaseFolded().toStdString(), std::move(info));
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        // "plan" and "Plan" share one folded key; the exact name then decides and puts "Plan"
        // first, so the order does not depend on the directory's.
        return a.first != b.first ? a.first < b.first : a.second.name < b.second.name;
    });
    found.clear();
    for (auto& [key, info] : keyed) found.push_back(std::move(info));
    return found;
}

std::string format_mtime(double seconds) {
    // NaN and infinities have to leave before the conversion to time_t, which is undefined for
    // values that type cannot hold.
    if (!std::isfinite(seconds)) return {};
    // Rounds down for times before 1970 as well: -0.5 becomes -1, where a plain cast would give 0.
    const double whole = std::floor(seconds);
    // Well inside the range of time_t and of the four-digit years below.
    constexpr double LIMIT = 1e12;
    if (whole < -LIMIT || whole > LIMIT) return {};
    const auto t = static_cast<std::time_t>(whole);
    std::tm local{};
#ifdef _WIN32
    if (localtime_s(&local, &t) != 0) return {};
#else
    if (!localtime_r(&t, &local)) return {};
#endif
    const int year = local.tm_year + 1900;
    if (year < 1 || year > 9999) return {};
    char text[32];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return std::string(text, n);
}

void delete_template(const std::string& path, const std::optional<std::string>& root) {
    if (path.empty() || !ends_with_ext(path)) throw TemplateError(MSG_OUTSIDE);
    std::error_code error;
    // The file deleted is the one whose folder was checked: the raw path
    // could lead elsewhere through a link followed by "..".
    const fs::path file = fs::absolute(path_from_utf8(path), error).lexically_normal();
    if (error) throw TemplateError(MSG_OUTSIDE);
    const std::optional<std::string> where = comparable_folder(file.parent_path());
    const std::optional<std::string> folder = comparable_folder(path_from_utf8(folder_or_default(root)));
    // Equality of the parent folders is required, so a file in a subfolder of the template folder
    // is refused too.
    if (!where || !folder || *where != *folder) throw TemplateError(MSG_OUTSIDE);

    // The status is that of a link itself, not of its target: a dangling link still counts as
    // present, and remove then deletes the link only.
    const fs::file_status status = fs::symlink_status(file, error);
    if (status.type() == fs::file_type::not_found) throw TemplateError(MSG_GONE);
    // fs::remove would also delete an empty directory, so one named like a template is turned into
    // an error first.
    if (!error && fs::is_directory(status)) error = std::make_error_code(std::errc::is_a_directory);
    if (!error) fs::remove(file, error);
    if (error == std::errc::no_such_file_or_directory) throw TemplateError(MSG_GONE);
    if (error) throw TemplateError("テンプレートを消せません: " + error.message());
}

std::string saving_path(const std::string& final_path) { return final_path + TMP_SUFFIX; }

void commit_saved(const std::string& temporary, const std::string& final_path, const ReplaceFn& replace) {
    const fs::path source = path_from_utf8(temporary);
    const fs::path destination = path_from_utf8(final_path);
    std::string reason;
    try {
        // The written data is flushed before the earlier template is replaced; in the other order
        // the final name could stand for contents that have not reached the disk.
        flush_to_disk(source);
        if (replace)
            replace(source, destination);
        else
            replace_retry(source, destination);
        return;
    } catch (const fs::filesystem_error& e) { // boundary: both become the reason of the template error below
        // The bare message of the code is taken because what() of a filesystem_error usually adds
        // paths. This handler has to precede the one for std::exception, its base class.
        reason = e.code().message();
    } catch (const std::exception& e) {
        reason = e.what();
    }
    // Reached only after a failure, since success returns inside the try block.
    discard_saving(temporary);
    throw TemplateError("テンプレートを保存できません: " + reason);
}

void discard_saving(const std::string& temporary) noexcept {
    try {
        // The length test keeps the subtraction below from wrapping around. A final path handed in
        // by mistake does not end in TMP_SUFFIX, so nothing is removed.
        if (temporary.size() < std::char_traits<char>::length(TMP_SUFFIX) ||
            temporary.compare(temporary.size() - std::char_traits<char>::length(TMP_SUFFIX), std::string::npos,
                              TMP_SUFFIX) != 0)
            return;
        const fs::path file = path_from_utf8(temporary);
        std::error_code error;
        if (fs::is_regular_file(file, error)) remove_quiet(file);
    } catch (const std::exception&) {
        // The write has failed already; a leftover file is only untidy.
        log_caught("templates", "a temporary template file could not be removed");
    }
}

} // namespace pelmio::templates
