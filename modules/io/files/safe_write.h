#pragma once
// The one way the program writes over a user's file. The new content goes
// into a temporary file beside the target, is flushed, and only then renamed
// over the target; the previous content is kept as one backup generation,
// the whole name with ".bak" appended. A save that fails leaves the target
// and its previous ".bak" exactly as they were. Where the rename is
// impossible (the target held open by another program, a folder that
// refuses new files) the content is written into the existing file, with a
// copy of the old content taken first and put back if the write breaks off.
#include "core/base/user_error.h"

#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace pelmio {

inline constexpr const char* KEY_MAKE_BAK = "save/make_bak";
inline constexpr bool DEFAULT_MAKE_BAK = true;
inline constexpr const char* BAK_SUFFIX = ".bak";

/// Writes the whole new content to the given path (UTF-8), creating or
/// truncating the file. It receives an existing empty temporary file, or the
/// target itself when no temporary file can be made beside it.
using WriteFn = std::function<void(const std::string& path)>;

struct SaveResult {
    /// The absolute path of the target that was written.
    std::string path;
    /// The ".bak" written by this save; absent when none was written.
    std::optional<std::string> bak_path;
    /// Why a wanted ".bak" was not written; absent when written or not wanted.
    std::optional<std::string> bak_error;
    /// The content went into the existing target because the rename was impossible.
    bool in_place = false;
};

/// An in-place write broke off after the target was opened and the old
/// content could not be put back. `original_at` names the file that now
/// holds the old content; the message ends with it.
class SaveError : public UserError {
public:
    SaveError(const std::string& message, std::string original_at, std::exception_ptr cause)
        : UserError(message), original_at(std::move(original_at)), cause(std::move(cause)) {}
    std::string original_at;
    std::exception_ptr cause;
};

/// Writes `target` through `write` as described above. Refusals (the target
/// is a folder, its folder is missing, it is read-only) throw UserError and
/// write nothing; a failure of `write` itself propagates unchanged after the
/// clean-up; rename failures throw std::filesystem::filesystem_error.
SaveResult safe_write(const std::string& target, const WriteFn& write, bool make_bak = DEFAULT_MAKE_BAK);

/// The target's whole name with ".bak" appended ("平面図.dxf" → "平面図.dxf.bak").
std::string bak_path_for(const std::string& target);

/// The backup switch from the settings store; any failure reads as true.
bool make_bak_enabled();

/// Saves a drawing that a conversion produced: `safe_write` with the backup
/// switch from the settings. `save_as` is the DXF writer of the drawing.
SaveResult save_converted_dxf(const std::string& path, const WriteFn& save_as);

} // namespace pelmio
