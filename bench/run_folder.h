#pragma once
// A temporary folder of this benchmark process's own, removed when the
// program ends. Runs side by side (a paired before/after measurement, two
// sessions) must not write over or remove each other's inputs; a folder
// shared by name let one run delete a page under another, which then
// timed a failure.
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace pelmio::bench {

struct RunFolder {
    std::filesystem::path dir;
    explicit RunFolder(const std::string& name)
        : dir(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(dir);
    }
    ~RunFolder() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
};

} // namespace pelmio::bench
