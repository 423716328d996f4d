#pragma once
// The file-system steps that `safe_write` takes, as replaceable operations,
// so that the faults a real machine rarely shows on demand (a target held
// open by another program, a folder that refuses new names, a copy that
// breaks off) can be exercised. Production code calls `safe_write`.
#include "modules/io/files/file_steps.h"
#include "modules/io/files/safe_write.h"

#include <filesystem>
#include <functional>
#include <optional>

namespace pelmio {

struct SafeWriteOps {
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path& folder)> new_temp =
        [](const std::filesystem::path& folder) { return pelmio::new_temp(folder); };
    std::function<void(const std::filesystem::path& source, const std::filesystem::path& destination)> replace =
        [](const std::filesystem::path& s, const std::filesystem::path& d) { replace_retry(s, d); };
    std::function<void(const std::filesystem::path& source, const std::filesystem::path& target, bool* touched)>
        copy_into = [](const std::filesystem::path& s, const std::filesystem::path& t, bool* touched) {
            pelmio::copy_into(s, t, touched);
        };
    /// Where the copy of the old content goes when no temporary name can be
    /// made beside the target.
    std::function<std::filesystem::path()> spare_folder;
};

SaveResult safe_write_with(const std::string& target, const WriteFn& write, bool make_bak, const SafeWriteOps& ops);

} // namespace pelmio
