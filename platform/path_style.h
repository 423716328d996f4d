#pragma once
// Path text as the program's own system writes it. The program is a Windows
// program built and tested on Linux: drawings store Windows paths (drive
// letters, backslashes, network names), so the rules that compare, join and
// shorten paths work on text in either style. The host's style is the
// default; tests switch to the Windows style to check those rules on Linux.
// No file is touched here except by real_path.
#include <optional>
#include <string>
#include <string_view>

namespace pelmio::platform {

enum class PathStyle { Posix, Windows };

/// The style in use: the host's, unless a test set another.
PathStyle path_style() noexcept;
/// Sets the style for the whole process (tests only); nothing restores the host's.
void set_path_style(std::optional<PathStyle> style) noexcept;

/// '\\' in the Windows style, '/' otherwise.
char native_separator() noexcept;
/// Whether the text names a path from a root: "C:\\x", "C:/x", "\\\\server\\x",
/// "/x" in the Windows style (a lone "\\x" is rooted too); "/x" otherwise.
bool path_is_absolute(std::string_view path) noexcept;
/// Both separators turned into the native one (only '\\' → '/' on Posix
/// when `both` is set: a backslash is a valid name character there).
std::string to_native_separators(std::string_view path, bool both = true);
/// "a" joined with "b"; "b" itself when it is absolute.
std::string path_join(std::string_view a, std::string_view b);
/// Separators made native, "." parts dropped and ".." parts applied; a ".."
/// at the root is dropped. Keeps a drive or network prefix.
std::string path_normalize(std::string_view path);
/// Absolute and normalised: relative paths are taken from the working folder.
std::string path_absolute(std::string_view path);
/// The folder part ("" when none): everything before the last separator,
/// keeping the root ("C:\\" of "C:\\a.dxf", "/" of "/a.dxf").
std::string path_parent(std::string_view path);
/// The part after the last separator.
std::string path_filename(std::string_view path);
/// The form used to compare two paths: lower case in the Windows style
/// (ASCII letters), separators native; unchanged otherwise.
std::string path_case_key(std::string_view path);
/// The parts of `target` below `base` (both absolute and normalised), joined
/// with the native separator; "" when they are the same; ".." parts when
/// `target` lies beside or above `base`; nothing when they have different
/// roots (another drive or server), so no relative path exists.
std::optional<std::string> path_relative(std::string_view target, std::string_view base);
/// The path with links resolved, for comparing two written forms of one
/// place; the absolute normalised path when it cannot be resolved (a path
/// of the other style, or one that does not exist beyond its existing part).
std::string real_path(std::string_view path);
/// Whether a regular file exists there (false for a path of the other style).
bool is_file(std::string_view path) noexcept;

} // namespace pelmio::platform
