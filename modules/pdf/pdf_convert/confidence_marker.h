#pragma once
// The confidence marker that a converted drawing's file name carries, such as
// "plan_(高).dxf" or "plan_(高・形中).dxf": the scale confidence, and with a
// shape grade the shape's too. Every conversion that writes a drawing marks
// its output through apply_confidence_marker.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pelmio::pdf_convert {

/// "high" → "高", "medium" → "中", "low" → "低", "none" (and anything else) → "ー".
std::string_view confidence_mark(std::string_view confidence);

/// The scale's mark, and with a non-empty shape grade "・形" and its mark ("高・形中").
std::string confidence_marker_text(std::string_view scale_confidence,
                                   const std::optional<std::string>& shape_grade = std::nullopt);

/// Whether a file stem ends in a marker: "_(", a mark, optionally "・形" and a
/// mark, then ")".
bool ends_in_marker(std::string_view stem);
/// The scale mark and the shape mark of the marker a file name (or path)
/// ends in before its extension; none twice when it has no marker.
std::pair<std::optional<std::string>, std::optional<std::string>> parse_confidence_marker(std::string_view name);
/// The stem without one trailing marker; unchanged when it has none.
std::string strip_marker(std::string_view stem);
/// The path (UTF-8) with its trailing marker replaced by the marker for these grades.
std::string marked_path(const std::string& path, std::string_view scale_confidence,
                        const std::optional<std::string>& shape_grade);

struct MarkedFile {
    /// Where the file is now: the marked name, or the old path when it
    /// could not be renamed.
    std::string path;
    /// A file of the marked name was there before (an older conversion): its
    /// content, kept here whatever the backup setting says.
    std::optional<std::string> replaced_kept_at;
    /// The marked copy was written but the unmarked file could not be
    /// deleted; both stay and `path` is the old one.
    bool old_left = false;
};

/// Renames a converted file so that its name carries the marker: the bytes go
/// to the marked name through the safe save and the old file is deleted. A
/// file already of that name is kept as its ".bak" first (".2.bak", ".3.bak"
/// when earlier ones are kept already); when that cannot be done, or anything
/// else fails, the file keeps its old name.
MarkedFile apply_confidence_marker(const std::string& path, std::string_view scale_confidence,
                                   const std::optional<std::string>& shape_grade = std::nullopt);

/// The same with the deletion of the unmarked file in the caller's hands
/// (tests make it fail); `remove_old` throws on failure.
MarkedFile apply_confidence_marker_with(const std::string& path, std::string_view scale_confidence,
                                        const std::optional<std::string>& shape_grade,
                                        const std::function<void(const std::string& path)>& remove_old);

/// The warning naming where a replaced older file was kept.
std::string replaced_file_warning(const MarkedFile& marked);

} // namespace pelmio::pdf_convert
