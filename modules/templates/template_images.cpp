/*
 * Rewrites the relative file names stored in image definitions as absolute ones and can put the
 * old names back. absolutize_template_images walks the entities of the document's blocks, leaves
 * names that is_absolute_name accepts, and lets absolute_from choose the new location. The list it
 * returns is what restore_template_images needs later, so the caller must keep it.
 */
#include "modules/templates/template_images.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#include "core/base/log.h"
#include "modules/files/file_steps.h"

namespace pelmio::templates {
namespace fs = std::filesystem;

namespace {

/// A stored name that is absolute on Windows ("C:\...", "\\server\...",
/// "/...") or on this platform.
bool is_absolute_name(const std::string& name) {
    if (name.size() >= 3 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':' &&
        (name[2] == '/' || name[2] == '\\'))
        return true;
    // Tested by hand because on Windows a path with a leading slash but no drive does not count as
    // absolute.
    if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return true;
    std::string native = name;
    std::replace(native.begin(), native.end(), '\\', '/');
    return path_from_utf8(native).is_absolute();
}

bool is_file(const fs::path& path) {
    std::error_code error;
    // The error_code overload answers false for a path that cannot be examined instead of
    // throwing.
    return fs::is_regular_file(path, error);
}

/// The absolute form of a relative stored name seen from `base`.
std::string absolute_from(const std::string& name, const fs::path& base) {
    std::string native = name;
    std::replace(native.begin(), native.end(), '\\', '/');
    // Folds ".." by text alone: base "/a/b" with "../img/x.png" gives "/a/img/x.png".
    const fs::path joined = (base / path_from_utf8(native)).lexically_normal();
    if (is_file(joined)) return utf8_from_path(joined);
    const fs::path bare = base / path_from_utf8(native).filename();
    // A name ending in a slash has no file part, so it skips this fallback.
    if (path_from_utf8(native).has_filename() && is_file(bare)) return utf8_from_path(bare.lexically_normal());
    return utf8_from_path(joined);
}

} // namespace

ImageNameChanges absolutize_template_images(dxf::Document& doc, const std::optional<std::string>& base) {
    ImageNameChanges changes;
    if (!base || base->empty()) return changes;
    std::error_code error;
    const fs::path folder = fs::absolute(path_from_utf8(*base), error);
    if (error) return changes;
    std::set<const dxf::ImageDef*> seen;
    for (const dxf::BlockLayoutPtr& block : doc.blocks()) {
        for (const dxf::EntityPtr& e : *block) {
            if (!e || !e->is_alive() || e->dxftype() != "IMAGE") continue;
            try {
                const dxf::ImageDefPtr def = dxf::image_def_of(*e);
                // Several images may share one definition; only the first to reach it goes on.
                if (!def || !seen.insert(def.get()).second) continue;
                const std::string stored = def->filename();
                std::string trimmed = stored;
                // For an all-blank name the search gives npos and everything is erased; the next
                // line then erases from 0.
                trimmed.erase(0, trimmed.find_first_not_of(" \t"));
                trimmed.erase(trimmed.find_last_not_of(" \t") + 1);
                if (trimmed.empty() || is_absolute_name(trimmed)) continue;
                const std::string absolute = absolute_from(trimmed, folder);
                if (absolute == stored) continue;
                def->set_filename(absolute);
                // Recorded only after the change succeeded, with the untrimmed name.
                changes.push_back({def, stored});
            } catch (const std::exception&) {
                log_caught("templates", "an image location could not be made absolute");
            }
        }
    }
    return changes;
}

void restore_template_images(const ImageNameChanges& changes) noexcept {
    for (const ImageNameChange& change : changes) {
        try {
            // Caught inside the loop, so one failure neither stops the rest nor escapes this
            // noexcept function, which would end the program.
            if (change.def && change.def->is_alive()) change.def->set_filename(change.previous);
        } catch (const std::exception&) {
            log_caught("templates", "an image location could not be put back");
        }
    }
}

} // namespace pelmio::templates
