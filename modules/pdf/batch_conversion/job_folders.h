#pragma once
// The temporary folders of one batch run: the job folder in the system's
// temporary folder and a staging folder in each output folder. The window
// removes them when the run finishes; the child removes them itself when the
// window is gone; and a run whose window and child were both killed leaves
// them to the next run, which sweeps them away.
#include <QtGlobal>

#include <filesystem>
#include <functional>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelmio::batch_conversion {

/// Name prefixes of the job folder and of the staging folders. Nothing that
/// lacks them is ever removed here.
inline constexpr const char* JOB_FOLDER_PREFIX = "pelmio-batch-";
inline constexpr const char* STAGING_FOLDER_PREFIX = ".pelmio-batch-";

/// The staging folders a request names (its `params.stage_dirs` values).
std::vector<std::filesystem::path> staging_folders_of(const nlohmann::json& request);

/// Removes the request's staging folders and then the job folder `job`,
/// each with all it holds, a folder without its prefix excepted. A folder
/// that a still-running page writes into is tried again for a moment.
/// True when none of them is left.
bool remove_run_folders(const std::filesystem::path& job, const nlohmann::json& request);

/// Removes the runs in `temp_root` whose window is gone (`window_alive` of
/// the request's `parent_pid` says no), with their staging folders, and job
/// folders without a readable request that are older than an hour (a
/// window that died before writing it). Runs of living windows stay.
/// Returns how many job folders went.
int sweep_abandoned_runs(const std::filesystem::path& temp_root, const std::function<bool(qint64 pid)>& window_alive);

} // namespace pelmio::batch_conversion
