/*
 * Keeps one converter path for the whole process and tells whether it names a file that may be
 * run.
 */
#include "dxf/oda.h"

#include <system_error>

namespace pelmio::dxf {

namespace {

std::filesystem::path& stored_path() {
    static std::filesystem::path p;
    return p;
}

} // namespace

void set_oda_converter_path(const std::filesystem::path& path) { stored_path() = path; }

const std::filesystem::path& oda_converter_path() { return stored_path(); }

bool is_oda_installed() {
    const std::filesystem::path& p = stored_path();
    if (p.empty()) return false;
    // With an error_code, a path that cannot be examined gives false instead of an exception.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(p, ec)) return false;
    auto perms = std::filesystem::status(p, ec).permissions();
    if (ec) return false;
    using std::filesystem::perms;
    return (perms & (perms::owner_exec | perms::group_exec | perms::others_exec)) != perms::none;
}

} // namespace pelmio::dxf
