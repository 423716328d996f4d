#pragma once
// The small file steps that safe saving and the autosave store share: an
// exclusively created temporary name beside the target, a rename that rides
// out a virus scanner's brief hold, a copy into an existing file, a flush.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace pelmio {

inline constexpr const char* PART_SUFFIX = ".part";
inline constexpr const char* TMP_PREFIX = ".~qz";
inline constexpr int REPLACE_TRIES = 4;
inline constexpr int REPLACE_WAIT_MS = 80;
inline constexpr std::size_t COPY_CHUNK = 1048576;

/// Paths travel as UTF-8 text; these convert at the file-system boundary.
std::filesystem::path path_from_utf8(std::string_view text);
std::string utf8_from_path(const std::filesystem::path& path);

/// Creates an empty file named ".~qz" + 6 random hex digits + ".part" in
/// `folder`, exclusively (an existing name is never reused). Absent when the
/// folder refuses a new file or 16 names in a row were taken.
std::optional<std::filesystem::path> new_temp(const std::filesystem::path& folder);

/// Renames `source` over `destination`, retrying a permission failure (file
/// held for a moment) up to REPLACE_TRIES times; throws the last failure.
void replace_retry(const std::filesystem::path& source, const std::filesystem::path& destination);

/// Deletes a file, ignoring every failure.
void remove_quiet(const std::filesystem::path& path) noexcept;

/// Forces a file's content to the disk; failures are ignored.
void flush_to_disk(const std::filesystem::path& path) noexcept;

/// Copies `source` into the existing `target` without creating, truncating
/// first or renaming it (its attributes and other programs' handles stay),
/// then cuts it to the copied length and flushes it. `*touched` becomes true
/// once the target is open for writing. Throws on failure.
void copy_into(const std::filesystem::path& source, const std::filesystem::path& target, bool* touched = nullptr);

/// Byte-by-byte comparison; any failure counts as different.
bool same_content(const std::filesystem::path& a, const std::filesystem::path& b) noexcept;

/// True when the file is a regular file holding at least one byte.
bool has_content(const std::filesystem::path& path) noexcept;

/// Whether writing into the existing file can help where renaming over it
/// failed with `error` (held open, access denied, name too long, ...).
bool in_place_helps(const std::error_code& error) noexcept;

} // namespace pelmio
