/*
 * Puts finished page files in place by renaming them, and picks the scale a page is converted
 * again at. Marking a file works out its new name and hands the move to a callback, which in the
 * plain variant is the publish step. That step keeps the backup before it renames, so a backup
 * that throws leaves the target as it was.
 */
#include "modules/pdf/batch_conversion/publish.h"

#include <cmath>
#include <filesystem>
#include <random>
#include <system_error>

#include "core/base/log.h"
#include "modules/io/files/file_steps.h"
#include "modules/io/files/safe_write.h"
#include "modules/pdf/pdf_convert/confidence_marker.h"

namespace fs = std::filesystem;

namespace pelmio::batch_conversion {
namespace {

/// Copies `target` beside `source` and renames the copy onto the backup
/// name, so that the backup appears whole or not at all.
void keep_backup(const fs::path& source, const fs::path& target) {
    const fs::path folder = source.parent_path();
    std::error_code error;
    thread_local std::mt19937 names{std::random_device{}()};
    fs::path temp;
    // create_directory returns false without an error when the name is taken, so the loop tries
    // another; a real error throws at once. Clearing `temp` lets the check after the loop tell
    // sixteen taken names from a created folder.
    for (int attempt = 0; attempt < 16; ++attempt) {
        temp = folder / ("bak-" + std::to_string(names()) + "-" + std::to_string(attempt));
        if (fs::create_directory(temp, error)) break;
        if (error) throw fs::filesystem_error("creating a backup folder", temp, error);
        temp.clear();
    }
    if (temp.empty())
        throw fs::filesystem_error("creating a backup folder", folder, std::make_error_code(std::errc::file_exists));
    // Removes the folder on every way out, including a throw from the copy or the rename. The
    // error-code overload keeps a failed removal from throwing out of the destructor.
    struct Cleanup {
        fs::path folder;
        ~Cleanup() {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    } cleanup{temp};
    const fs::path previous = temp / "previous.dxf";
    fs::copy_file(target, previous, fs::copy_options::overwrite_existing);
    replace_retry(previous, path_from_utf8(bak_path_for(utf8_from_path(target))));
}

} // namespace

void publish_output(const std::string& source, const std::string& target, bool make_bak) {
    const fs::path from = path_from_utf8(source), to = path_from_utf8(target);
    std::error_code error;
    if (make_bak && fs::is_regular_file(to, error)) keep_backup(from, to);
    replace_retry(from, to);
}

std::string apply_confidence_marker(const std::string& path, const std::string& confidence,
                                    const std::optional<std::string>& shape_grade, bool make_bak) {
    return apply_confidence_marker_with(path, confidence, shape_grade,
                                        [make_bak](const std::string& from, const std::string& to) {
                                            publish_output(from, to, make_bak);
                                        });
}

std::string apply_confidence_marker_with(
    const std::string& path, const std::string& confidence, const std::optional<std::string>& shape_grade,
    const std::function<void(const std::string& source, const std::string& target)>& move) {
    try {
        const std::string target = pdf_convert::marked_path(path, confidence, shape_grade);
        // A name that already fits skips the move, which would put the file onto itself.
        if (target == path) return path;
        move(path, target);
        return target;
    } catch (const std::exception&) {
        log_caught("batch", "marking the converted file " + path);
        return path;
    }
}

std::pair<double, std::string> batch_pass2_scale(double current, double dominant, std::optional<double> title_block,
                                                 double tol) {
    (void)current;
    // A missing or non-finite title block counts as 0 and loses to the dominant scale; testing
    // `dominant > 0` first keeps the division valid. With dominant 100 and tol 0.1, a title of 50
    // is 0.5 away and wins, while 105 is 0.05 away and gives 100.
    const double title = title_block && std::isfinite(*title_block) ? *title_block : 0.0;
    if (title > 0 && dominant > 0 && std::abs(title - dominant) / dominant > tol) return {title, "表題欄で補完"};
    return {dominant, "文書多数派で補完"};
}

} // namespace pelmio::batch_conversion
