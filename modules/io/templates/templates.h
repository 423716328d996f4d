#pragma once
// Templates are DXF drawings kept under a name in a per-user folder, one file
// "<name>.dxf" each. This module knows only places and names: the folder, the
// name rules and their messages, the listing, deleting, and the file names of
// a safe write (the drawing is written beside the template as "<file>.saving"
// and then renamed over it in one step). Reading and writing the drawings is
// the ordinary reader's and the DXF library's job.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/user_error.h"

namespace pelmio::templates {

inline constexpr const char* ENV_DIR = "PELMIO_TEMPLATE_DIR";
inline constexpr const char* EXT = ".dxf";
inline constexpr const char* TMP_SUFFIX = ".saving";
inline constexpr int NAME_LIMIT = 80;
/// Characters a name may not hold, in the order the message lists them.
inline constexpr std::string_view BAD_CHARS = "\\/:*?\"<>|";
/// Device names of Windows that cannot be file names.
inline constexpr const char* WINDOWS_RESERVED[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4",
                                                   "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3",
                                                   "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

/// A failure of a template operation; its message is shown unchanged.
class TemplateError : public UserError {
public:
    using UserError::UserError;
};

/// One template file of the folder.
struct TemplateInfo {
    std::string name;
    /// The file's full path (UTF-8).
    std::string path;
    /// Modification time, seconds since 1970.
    double mtime = 0.0;
    /// format_mtime(mtime).
    std::string mtime_text() const;
};

/// The folder: PELMIO_TEMPLATE_DIR when set and not empty, else "templates"
/// in "Pelmio" of the roaming application data. Never created here.
std::string templates_dir();
/// Creates the folder (`root`, else templates_dir()) with its parents when
/// missing and returns it; TemplateError when it cannot be made.
std::string ensure_dir(const std::optional<std::string>& root = std::nullopt);

/// Trimmed, without a ".dxf" ending in any case, without trailing dots and blanks.
std::string clean_name(std::string_view name);
/// Why the name cannot be used, or nothing when it can.
std::optional<std::string> name_problem(std::string_view name);
/// The file of the cleaned name in the folder; TemplateError with the
/// name's problem when it has one.
std::string template_path(std::string_view name, const std::optional<std::string>& root = std::nullopt);
/// Whether the name's file exists; false for an unusable name.
bool exists(std::string_view name, const std::optional<std::string>& root = std::nullopt);

/// The templates of the folder, sorted by case-folded name, then by the exact
/// name; empty when the folder cannot be listed. Subfolders are not searched.
std::vector<TemplateInfo> list_templates(const std::optional<std::string>& root = std::nullopt);
/// Local time as "%Y-%m-%d %H:%M"; empty when the time cannot be converted.
std::string format_mtime(double seconds);

/// Deletes a template file. Refuses (TemplateError, nothing deleted) a path
/// that is empty, does not end in ".dxf" or does not lie directly in the folder.
void delete_template(const std::string& path, const std::optional<std::string>& root = std::nullopt);

/// The final path followed by ".saving".
std::string saving_path(const std::string& final_path);
/// Renames `source` over `destination` in one step; throws on failure.
using ReplaceFn = std::function<void(const std::filesystem::path& source, const std::filesystem::path& destination)>;
/// Puts the written temporary file over the final one. On failure the
/// temporary file is removed, the earlier template stays as it was and
/// TemplateError is thrown. `replace` stands in for the rename (tests).
void commit_saved(const std::string& temporary, const std::string& final_path, const ReplaceFn& replace = {});
/// Removes a temporary file left by a failed write: only a regular file
/// whose name ends with ".saving". Its own failures are ignored.
void discard_saving(const std::string& temporary) noexcept;

} // namespace pelmio::templates
