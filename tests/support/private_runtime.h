#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace pelmio::test {

/// Points this process's private temporary folder (XDG_RUNTIME_DIR) at a
/// folder of the test's own while it lives. Suites run side by side share
/// the user's real one, so a test that asserts "no temporary file left"
/// must not look there: another suite's writer may be mid-way. The folder
/// is the test's: it is removed with everything in it at the end.
class PrivateRuntimeFolder {
public:
    explicit PrivateRuntimeFolder(const std::filesystem::path& folder) : folder_(folder) {
        std::filesystem::create_directories(folder_);
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        if (const char* before = std::getenv("XDG_RUNTIME_DIR")) saved_ = before;
        setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    }
    ~PrivateRuntimeFolder() {
        if (saved_) setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
        else unsetenv("XDG_RUNTIME_DIR");
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    PrivateRuntimeFolder(const PrivateRuntimeFolder&) = delete;
    PrivateRuntimeFolder& operator=(const PrivateRuntimeFolder&) = delete;

    const std::filesystem::path& path() const { return folder_; }

private:
    std::filesystem::path folder_;
    std::optional<std::string> saved_;
};

} // namespace pelmio::test
