#pragma once
// Putting a finished page file in place: an atomic rename from the staging
// folder (same volume) with an optional backup of what it replaces, the
// confidence marker in the published name, and the scale a weak page is
// converted again at.
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace pelmio::batch_conversion {

/// Moves `source` onto `target` in one rename, replacing a target that
/// exists. With `make_bak` an existing target's content is first kept as
/// the target's name with ".bak" appended (replacing an older backup).
/// Throws on failure; there is no in-place fallback, so a failed rename
/// leaves the target's content unchanged.
void publish_output(const std::string& source, const std::string& target, bool make_bak = true);

/// Renames a converted file so that its name ends in the marker of
/// `confidence` (and `shape_grade` when given, non-empty), replacing one
/// trailing marker. Returns the new path, or the old one when the name
/// already fits or anything failed (logged); never throws.
std::string apply_confidence_marker(const std::string& path, const std::string& confidence,
                                    const std::optional<std::string>& shape_grade = std::nullopt,
                                    bool make_bak = true);

/// The same with the move in the caller's hands (the run's own, which also
/// keeps files it did not write); `move` throws on failure.
std::string apply_confidence_marker_with(
    const std::string& path, const std::string& confidence, const std::optional<std::string>& shape_grade,
    const std::function<void(const std::string& source, const std::string& target)>& move);

/// The scale a weak page is converted again at, and its source text: the
/// title block's denominator when it is more than `tol` (relative) away
/// from the dominant one ("表題欄で補完"), else the dominant one
/// ("文書多数派で補完"). `current` is for the caller's log only.
std::pair<double, std::string> batch_pass2_scale(double current, double dominant,
                                                 std::optional<double> title_block, double tol = 0.1);

} // namespace pelmio::batch_conversion
