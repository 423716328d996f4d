/*
 * Works on path text in the Posix or the Windows style, whichever a process-wide atomic setting
 * names at the time of the call. Most functions first split off the root (a drive, a network share
 * or a leading separator) and treat the rest as parts between separators, so that ".." and the
 * parent step stop at the root. A relative path is made absolute by joining it to the working
 * folder and normalising. Links are resolved and files looked up only while the style in use is
 * the host's own.
 */
#include "platform/path_style.h"

#include <atomic>
#include <filesystem>
#include <system_error>
#include <vector>

namespace pelmio::platform {
namespace {

constexpr PathStyle host_style() noexcept {
#ifdef _WIN32
    return PathStyle::Windows;
#else
    return PathStyle::Posix;
#endif
}

// A local static is set up on first use, so the style is valid even for a caller that runs during
// the program's static initialisation.
std::atomic<int>& style_slot() {
    static std::atomic<int> slot{static_cast<int>(host_style())};
    return slot;
}

bool windows() noexcept { return path_style() == PathStyle::Windows; }

bool is_sep(char c) noexcept { return c == '/' || (windows() && c == '\\'); }

bool is_letter(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

/// The root of a path: "C:\\", "C:", "\\\\server\\share\\", "\\" or "/"; "" for a relative path.
std::string_view root_of(std::string_view p) {
    if (!windows()) return p.starts_with('/') ? p.substr(0, 1) : std::string_view();
    // "C:/x" has the root "C:/", but "C:x" only "C:", since it is relative to that drive's current
    // folder.
    if (p.size() >= 2 && is_letter(p[0]) && p[1] == ':') return p.substr(0, p.size() >= 3 && is_sep(p[2]) ? 3 : 2);
    if (p.size() >= 2 && is_sep(p[0]) && is_sep(p[1])) {
        // \\server\share\ : the server and the share belong to the root.
        std::size_t at = 2;
        for (int part = 0; part < 2 && at < p.size(); ++part) {
            while (at < p.size() && !is_sep(p[at])) ++at;
            if (at < p.size()) ++at;
        }
        return p.substr(0, at);
    }
    if (!p.empty() && is_sep(p[0])) return p.substr(0, 1);
    return {};
}

// The parts are views into p, so its text must outlive them. Repeated and trailing separators give
// no empty parts: "a//b/" yields "a" and "b".
std::vector<std::string_view> split_parts(std::string_view p) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Runs one step past the end so that the last part is closed without a separator.
    for (std::size_t i = 0; i <= p.size(); ++i) {
        if (i == p.size() || is_sep(p[i])) {
            if (i > start) parts.push_back(p.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

} // namespace

PathStyle path_style() noexcept { return static_cast<PathStyle>(style_slot().load()); }

void set_path_style(std::optional<PathStyle> style) noexcept {
    style_slot().store(static_cast<int>(style.value_or(host_style())));
}

char native_separator() noexcept { return windows() ? '\\' : '/'; }

bool path_is_absolute(std::string_view path) noexcept {
    if (!windows()) return path.starts_with('/');
    // "C:x" fails this test and the next, so it counts as relative although it has a root.
    if (path.size() >= 3 && is_letter(path[0]) && path[1] == ':' && is_sep(path[2])) return true;
    return !path.empty() && is_sep(path[0]);
}

std::string to_native_separators(std::string_view path, bool both) {
    std::string out(path);
    const char sep = native_separator();
    for (char& c : out)
        if (c == '/' || (c == '\\' && (both || windows()))) c = sep;
    return out;
}

std::string path_join(std::string_view a, std::string_view b) {
    if (a.empty() || path_is_absolute(b)) return std::string(b);
    std::string out(a);
    if (!is_sep(out.back())) out += native_separator();
    out += b;
    return out;
}

std::string path_normalize(std::string_view path) {
    const std::string_view root = root_of(path);
    std::vector<std::string_view> kept;
    for (std::string_view part : split_parts(path.substr(root.size()))) {
        if (part == ".") continue;
        // A ".." removes the part before it, but not another "..": "a/../../b" removes "a", keeps
        // the second ".." and gives "../b".
        if (part == ".." && !kept.empty() && kept.back() != "..") {
            kept.pop_back();
            continue;
        }
        // Nothing lies above a root, so "/../b" gives "/b".
        if (part == ".." && !root.empty()) continue;
        kept.push_back(part);
    }
    std::string out = to_native_separators(root, true);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) out += native_separator();
        out += kept[i];
    }
    if (out.empty()) out.push_back('.'); // only a relative path can end up empty
    return out;
}

std::string path_absolute(std::string_view path) {
    if (path_is_absolute(path)) return path_normalize(path);
    std::error_code ec;
    const std::string cwd = std::filesystem::current_path(ec).string();
    return path_normalize(path_join(ec ? std::string() : cwd, path));
}

std::string path_parent(std::string_view path) {
    const std::string_view root = root_of(path);
    std::size_t cut = std::string_view::npos;
    // The index stops at the end of the root, so the root's own separators are never taken for the
    // cut.
    for (std::size_t i = path.size(); i-- > root.size();)
        if (is_sep(path[i])) {
            cut = i;
            break;
        }
    if (cut == std::string_view::npos) return std::string(root);
    // Skips a whole run of separators: the parent of "a//b" is "a" and not "a/".
    std::size_t end = cut;
    while (end > root.size() && is_sep(path[end - 1])) --end;
    return std::string(path.substr(0, std::max(end, root.size())));
}

// Searching behind the root makes "C:a.dxf" give "a.dxf". A path that ends in a separator has an
// empty name.
std::string path_filename(std::string_view path) {
    const std::string_view rest = path.substr(root_of(path).size());
    for (std::size_t i = rest.size(); i-- > 0;)
        if (is_sep(rest[i])) return std::string(rest.substr(i + 1));
    return std::string(rest);
}

std::string path_case_key(std::string_view path) {
    if (!windows()) return std::string(path);
    std::string out = to_native_separators(path, true);
    // Only ASCII letters change, so the bytes of multi-byte UTF-8 characters stay intact.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::optional<std::string> path_relative(std::string_view target, std::string_view base) {
    const std::string_view troot = root_of(target), broot = root_of(base);
    // Compared as keys, so that "c:/" and "C:\" count as one drive in the Windows style.
    if (path_case_key(troot) != path_case_key(broot)) return std::nullopt;
    const std::vector<std::string_view> t = split_parts(target.substr(troot.size()));
    const std::vector<std::string_view> b = split_parts(base.substr(broot.size()));
    // Counts equal leading parts, whole parts only, so "/ab" is not below "/a". For target
    // "/a/b/c" and base "/a/d" it is 1: one ".." leaves "d", then "b" and "c" follow, giving
    // "../b/c".
    std::size_t same = 0;
    while (same < t.size() && same < b.size() && path_case_key(t[same]) == path_case_key(b[same])) ++same;
    std::string out;
    auto add = [&out](std::string_view part) {
        if (!out.empty()) out += native_separator();
        out += part;
    };
    for (std::size_t i = same; i < b.size(); ++i) add("..");
    for (std::size_t i = same; i < t.size(); ++i) add(t[i]);
    return out;
}

std::string real_path(std::string_view path) {
    const std::string absolute = path_absolute(path);
    // The host's file system would misread a path of the other style, so such a path is only
    // normalised as text.
    if (windows() != (host_style() == PathStyle::Windows)) return absolute;
    std::error_code ec;
    // Resolves the part of the path that exists and appends the rest, so a file not yet created
    // still gets a usable form.
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, ec);
    if (ec || resolved.empty()) return absolute;
    return path_normalize(resolved.string());
}

bool is_file(std::string_view path) noexcept {
    if (windows() != (host_style() == PathStyle::Windows)) return false;
    std::error_code ec;
    // With an error code the query gives false for a missing or unreachable path instead of
    // throwing.
    return std::filesystem::is_regular_file(std::filesystem::path(std::string(path)), ec);
}

} // namespace pelmio::platform
