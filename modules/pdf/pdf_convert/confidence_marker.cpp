#include "modules/pdf/pdf_convert/confidence_marker.h"

#include <array>
#include <filesystem>
#include <system_error>

#include "core/base/log.h"
#include "modules/io/files/file_steps.h"
#include "modules/io/files/safe_write.h"

namespace fs = std::filesystem;

namespace pelmio::pdf_convert {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 4> CONFIDENCE_MARKERS = {{
    {"high", "高"}, {"medium", "中"}, {"low", "低"}, {"none", "ー"}}};
constexpr std::string_view SHAPE_JOIN = "・形";

/// The mark at the end of `text`, or nothing.
std::optional<std::string_view> trailing_mark(std::string_view text) {
    for (const auto& [grade, mark] : CONFIDENCE_MARKERS)
        if (text.size() >= mark.size() && text.substr(text.size() - mark.size()) == mark) return mark;
    return std::nullopt;
}

/// The length of the marker at the end of `stem`, 0 when there is none.
std::size_t marker_length(std::string_view stem) {
    if (stem.empty() || stem.back() != ')') return 0;
    std::string_view rest = stem.substr(0, stem.size() - 1);
    std::optional<std::string_view> mark = trailing_mark(rest);
    if (!mark) return 0;
    rest.remove_suffix(mark->size());
    if (rest.size() >= SHAPE_JOIN.size() && rest.substr(rest.size() - SHAPE_JOIN.size()) == SHAPE_JOIN) {
        std::string_view before = rest.substr(0, rest.size() - SHAPE_JOIN.size());
        if (std::optional<std::string_view> first = trailing_mark(before)) {
            before.remove_suffix(first->size());
            rest = before;
        }
    }
    if (rest.size() < 2 || rest.substr(rest.size() - 2) != "_(") return 0;
    return stem.size() - (rest.size() - 2);
}

} // namespace

std::string_view confidence_mark(std::string_view confidence) {
    for (const auto& [grade, mark] : CONFIDENCE_MARKERS)
        if (grade == confidence) return mark;
    return CONFIDENCE_MARKERS.back().second;
}

std::string confidence_marker_text(std::string_view scale_confidence, const std::optional<std::string>& shape_grade) {
    std::string text(confidence_mark(scale_confidence));
    if (shape_grade && !shape_grade->empty()) {
        text += SHAPE_JOIN;
        text += confidence_mark(*shape_grade);
    }
    return text;
}

bool ends_in_marker(std::string_view stem) { return marker_length(stem) > 0; }

std::pair<std::optional<std::string>, std::optional<std::string>> parse_confidence_marker(std::string_view name) {
    const std::string stem = utf8_from_path(path_from_utf8(name).stem());
    const std::size_t length = marker_length(stem);
    if (length == 0) return {std::nullopt, std::nullopt};
    // "_(" mark [ "・形" mark ] ")"
    std::string_view inner = std::string_view(stem).substr(stem.size() - length + 2, length - 3);
    const std::size_t join = inner.find(SHAPE_JOIN);
    if (join == std::string_view::npos) return {std::string(inner), std::nullopt};
    return {std::string(inner.substr(0, join)), std::string(inner.substr(join + SHAPE_JOIN.size()))};
}

std::string strip_marker(std::string_view stem) { return std::string(stem.substr(0, stem.size() - marker_length(stem))); }

std::string marked_path(const std::string& path, std::string_view scale_confidence,
                        const std::optional<std::string>& shape_grade) {
    const fs::path old_path = path_from_utf8(path);
    const std::string stem = strip_marker(utf8_from_path(old_path.stem()));
    const std::string name = stem + "_(" + confidence_marker_text(scale_confidence, shape_grade) + ")" +
                             utf8_from_path(old_path.extension());
    return utf8_from_path(old_path.parent_path() / path_from_utf8(name));
}

namespace {

/// Where an older file of the marked name is kept: its ".bak", or when an
/// even older one is kept there (one conversion after another of the same
/// page and grade), the first free ".2.bak", ".3.bak"... so that no earlier
/// result is lost. Only a file counts as taken: anything else at the name
/// makes the copy fail, and then nothing is renamed.
std::string free_kept_path(const std::string& target) {
    constexpr int MOST_KEPT = 999;
    const std::string first = bak_path_for(target);
    std::error_code error;
    if (!fs::is_regular_file(path_from_utf8(first), error)) return first;
    for (int k = 2; k <= MOST_KEPT; ++k) {
        const std::string next = target + "." + std::to_string(k) + ".bak";
        if (!fs::is_regular_file(path_from_utf8(next), error)) return next;
    }
    return first;
}

} // namespace

MarkedFile apply_confidence_marker(const std::string& path, std::string_view scale_confidence,
                                   const std::optional<std::string>& shape_grade) {
    return apply_confidence_marker_with(path, scale_confidence, shape_grade,
                                        [](const std::string& old) { fs::remove(path_from_utf8(old)); });
}

MarkedFile apply_confidence_marker_with(const std::string& path, std::string_view scale_confidence,
                                        const std::optional<std::string>& shape_grade,
                                        const std::function<void(const std::string& path)>& remove_old) {
    MarkedFile out{path, std::nullopt, false};
    const std::string target = marked_path(path, scale_confidence, shape_grade);
    if (target == path) return out;
    const fs::path old_file = path_from_utf8(path), new_file = path_from_utf8(target);
    std::error_code error;
    try {
        // A file of the marked name is an older conversion the user did not
        // choose to replace: its content stays as the ".bak", even when the
        // backup setting is off, and without that copy nothing is renamed.
        if (fs::is_regular_file(new_file, error)) {
            const std::string kept = free_kept_path(target);
            fs::copy_file(new_file, path_from_utf8(kept), fs::copy_options::overwrite_existing);
            out.replaced_kept_at = kept;
        }
        safe_write(target, [&](const std::string& tmp) {
            fs::copy_file(old_file, path_from_utf8(tmp), fs::copy_options::overwrite_existing);
        }, false);
    } catch (const std::exception&) {
        log_caught("convert", "marking the converted file " + path + " as " + target);
        out.replaced_kept_at.reset();
        return out;
    }
    try {
        remove_old(path);
    } catch (const std::exception&) {
        log_caught("convert", "deleting the unmarked file " + path + " beside " + target);
        out.old_left = true;
        return out;
    }
    out.path = target;
    return out;
}

std::string replaced_file_warning(const MarkedFile& marked) {
    if (!marked.replaced_kept_at) return {};
    const fs::path kept = path_from_utf8(*marked.replaced_kept_at);
    // the replaced file's own name: the kept one without ".bak" or ".N.bak"
    std::string name = utf8_from_path(kept.stem());
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos && dot + 1 < name.size() &&
                                                  name.find_first_not_of("0123456789", dot + 1) == std::string::npos)
        name.erase(dot);
    return "同じ名前の以前の変換結果「" + name + "」を置き換えました。元の内容は「" + utf8_from_path(kept.filename()) +
           "」に残しています。";
}

} // namespace pelmio::pdf_convert
