#include "modules/pdf/batch_conversion/job_folders.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>

#include "core/base/log.h"
#include "modules/io/files/file_steps.h"
#include "modules/pdf/batch_conversion/batch_child.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace pelmio::batch_conversion {
namespace {

bool named_with(const fs::path& folder, const char* prefix) {
    return utf8_from_path(folder.filename()).rfind(prefix, 0) == 0;
}

/// Removes `folder` if it carries `prefix`; true when it is not there afterwards.
bool remove_folder(const fs::path& folder, const char* prefix) {
    if (folder.empty() || !named_with(folder, prefix)) return true;
    // A page under way may still be writing into it: a few tries, close together.
    std::error_code error;
    for (int attempt = 0; attempt < 10; ++attempt) {
        fs::remove_all(folder, error);
        if (!fs::exists(folder, error)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    log_line("batch", "a temporary folder could not be removed: " + utf8_from_path(folder) + ": " + error.message());
    return false;
}

/// The request of job folder `job`, or null when it cannot be read.
json read_request(const fs::path& job) {
    std::ifstream in(job / REQUEST_FILE, std::ios::binary);
    if (!in) return json();
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    json request = json::parse(text, nullptr, false);
    return request.is_object() ? request : json();
}

} // namespace

std::vector<fs::path> staging_folders_of(const json& request) {
    std::vector<fs::path> folders;
    if (!request.is_object()) return folders;
    const auto params = request.find("params");
    if (params == request.end() || !params->is_object()) return folders;
    const auto stages = params->find("stage_dirs");
    if (stages == params->end() || !stages->is_object()) return folders;
    for (const json& stage : *stages)
        if (stage.is_string()) folders.push_back(path_from_utf8(stage.get<std::string>()));
    return folders;
}

bool remove_run_folders(const fs::path& job, const json& request) {
    bool all_gone = true;
    // The job folder last: while a staging folder is left, its request
    // still tells the next run where it is.
    for (const fs::path& stage : staging_folders_of(request)) all_gone = remove_folder(stage, STAGING_FOLDER_PREFIX) && all_gone;
    return remove_folder(job, JOB_FOLDER_PREFIX) && all_gone;
}

int sweep_abandoned_runs(const fs::path& temp_root, const std::function<bool(qint64 pid)>& window_alive) {
    int removed = 0;
    std::error_code error;
    fs::directory_iterator it(temp_root, error);
    if (error) return 0;
    for (const fs::directory_entry& entry : it) {
        const fs::path job = entry.path();
        if (!named_with(job, JOB_FOLDER_PREFIX) || !entry.is_directory(error)) continue;
        // Another user's run cannot be looked into (its folder is private) and is left alone.
        fs::directory_iterator look_in(job, error);
        if (error) continue;
        const json request = read_request(job);
        if (request.is_null()) {
            const auto written = fs::last_write_time(job, error);
            if (error || fs::file_time_type::clock::now() - written < std::chrono::hours(1)) continue;
        } else {
            const auto pid = request.find("parent_pid");
            if (pid == request.end() || !pid->is_number_integer() || window_alive(pid->get<qint64>())) continue;
        }
        if (remove_run_folders(job, request)) ++removed;
    }
    return removed;
}

} // namespace pelmio::batch_conversion
