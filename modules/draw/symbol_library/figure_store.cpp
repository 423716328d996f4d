/*
 * Keeps reusable drawing figures as DXF files, one per figure, in category folders under a root,
 * with display name, category, base point and scale held as custom header entries. Saving expands
 * and filters the chosen entities, imports them into a new document and writes it; listing reads
 * the header entries back; placing imports the file into a block of the target drawing. The
 * block's name carries a tag of the file's bytes, so a figure placed before is found by name
 * alone. Two process-wide caches, for tags and metadata, are checked against file time and size
 * and cleared by saving and deleting.
 */
#include "modules/draw/symbol_library/figure_store.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <variant>

#include "core/base/log.h"
#include "core/base/trim.h"
#include "core/base/user_error.h"
#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"
#include "dxf/document/loader.h"
#include "dxf/document/tables.h"
#include "dxf/document/writer.h"
#include "dxf/entities/types.h"
#include "dxf/importer/importer.h"
#include "modules/draw/symbol_library/symbol_blocks.h"
#include "modules/edit/explode_parts/explode_parts.h"
#include "modules/io/clipboard/resource_hooks.h"
#include "modules/io/files/file_steps.h"
#include "modules/io/files/safe_write.h"
#include "platform/user_folders.h"

namespace pelmio::symbol_library {
namespace fs = std::filesystem;

namespace {

constexpr const char* OTHER_CATEGORY = "その他";
constexpr const char* DEFAULT_NAME = "figure";

bool is_control(char32_t c) { return c < 0x20 || c == 0x7F; }
// Covers the characters Windows refuses in file names. A space passes here, whereas is_block_bad
// rejects it, so "a b" stays as a file name but becomes "a_b" in a block name.
bool is_name_bad(char32_t c) { return is_control(c) || std::u32string_view(U"\\/:*?\"<>|").find(c) != std::u32string_view::npos; }
bool is_block_bad(char32_t c) {
    return c <= 0x20 || c == 0x7F || std::u32string_view(U"\"*/:;<=>?\\`|,").find(c) != std::u32string_view::npos;
}

// Text is handled as whole code points, so the length limits below count characters and a cut
// can't split a multi-byte UTF-8 sequence.
std::u32string u32(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdU32String();
}
std::string utf8(const std::u32string& text) { return QString::fromStdU32String(text).toStdString(); }

/// Each run of characters for which `bad` holds becomes `with`.
std::u32string replace_runs(const std::u32string& text, bool (*bad)(char32_t), char32_t with) {
    std::u32string out;
    bool in_run = false;
    for (char32_t c : text) {
        if (bad(c)) {
            // Only the first bad character of a run writes the replacement: "a:*b" with '_' gives
            // "a_b". A '_' already in the text is not bad, so "a_:b" gives "a__b".
            if (!in_run) out.push_back(with);
            in_run = true;
        } else {
            out.push_back(c);
            in_run = false;
        }
    }
    return out;
}

std::u32string strip(std::u32string text, std::u32string_view chars) {
    const auto first = text.find_first_not_of(chars);
    // Text made up wholly of stripped characters has no first position to keep; substr would throw
    // on npos.
    if (first == std::u32string::npos) return {};
    const auto last = text.find_last_not_of(chars);
    return text.substr(first, last - first + 1);
}

/// Without white space (Unicode's, the ideographic space included) at either end.
std::u32string strip_space(const std::u32string& text) {
    const auto space = [](char32_t c) { return QChar::isSpace(c); };
    const auto first = std::find_if_not(text.begin(), text.end(), space);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), space).base();
    // For text of nothing but white space, first stands at the end and last at the beginning, so
    // the comparison keeps a reversed range from being copied.
    return first < last ? std::u32string(first, last) : std::u32string();
}

// Gives the first n of the 40 upper-case hex digits; an n above 40 gives the whole digest.
std::string sha1_hex(const QByteArray& bytes, std::size_t n) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().toUpper().left(static_cast<qsizetype>(n)).toStdString();
}

/// The safe-name steps; `fallback` when nothing is left.
std::string safe_name_or(std::string_view text, const char* fallback) {
    const std::string raw = utf8(strip_space(u32(text)));
    std::u32string name = strip(replace_runs(u32(raw), is_name_bad, U'_'), U". ");
    if (name.size() > NAME_LIMIT) {
        // The cut may leave a dot or space at the new end, hence the second strip. The tag is
        // taken from the full text, so long names that differ only past the limit still get
        // different files. The result is longer than NAME_LIMIT by the underscore and the tag.
        name = strip(name.substr(0, NAME_LIMIT), U". ");
        name += U"_" + u32(text_tag(raw));
    }
    // Windows reserves device names whatever extension follows, so only the part before the first
    // dot is compared: "con.v2" has the stem "con", matches CON and becomes "_con.v2".
    const std::u32string stem = name.substr(0, name.find(U'.'));
    std::string upper = utf8(stem);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    static const std::vector<std::string> reserved = [] {
        std::vector<std::string> out = {"CON", "PRN", "AUX", "NUL"};
        for (int i = 1; i <= 9; ++i) {
            out.push_back("COM" + std::to_string(i));
            out.push_back("LPT" + std::to_string(i));
        }
        return out;
    }();
    if (std::find(reserved.begin(), reserved.end(), upper) != reserved.end()) name = U"_" + name;
    return name.empty() ? fallback : utf8(name);
}

std::string root_or_default(const std::string& root) { return root.empty() ? figures_root() : root; }

/// The shortest text that reads back to the same double, ".0" on whole numbers.
std::string repr(double v) {
    // to_chars without a precision gives the shortest round-trip form, so a base point survives
    // saving and reading unchanged: 12.5 gives "12.5" and 3 gives "3.0". The search for 'e' and
    // 'n' keeps ".0" off forms such as "1e+20", "inf" and "nan".
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

/// A header text read as a number (nan and inf included); none when it is not one.
std::optional<double> read_number(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::string s = trim_white_space(*text);
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // The whole text has to be consumed: "12.5" passes, while "12mm" stops at 'm' and gives none.
    // A value too large for a double comes back as infinity, which is left for check_finite_base
    // to refuse.
    if (end != s.c_str() + s.size()) return std::nullopt;
    return v;
}

using FileKey = std::pair<std::int64_t, std::uintmax_t>;

// Modification time in nanoseconds and size together stand for the file's state. Failures come
// back as none rather than an exception, and callers then neither look in the cache nor add to it.
std::optional<FileKey> file_key(const std::string& path) {
    std::error_code error;
    const fs::path p = path_from_utf8(path);
    const auto time = fs::last_write_time(p, error);
    if (error) return std::nullopt;
    const auto size = fs::file_size(p, error);
    if (error) return std::nullopt;
    return FileKey{std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count(), size};
}

// Entries are found by the path text exactly as given, so a lookup and a call to forget must spell
// the path the same way.
std::map<std::string, std::pair<FileKey, std::string>>& tag_cache() {
    static std::map<std::string, std::pair<FileKey, std::string>> cache;
    return cache;
}
std::map<std::string, std::pair<FileKey, UserFigure>>& meta_cache() {
    static std::map<std::string, std::pair<FileKey, UserFigure>> cache;
    return cache;
}

// Needed after a write or delete: a file rewritten with the same size within one tick of the file
// system's clock would have an equal key, and the old tag or metadata would be returned.
void forget(const std::string& path) {
    tag_cache().erase(path);
    meta_cache().erase(path);
}

bool is_dimension(const std::string& type) {
    return type == "DIMENSION" || type == "ARC_DIMENSION" || type == "LARGE_RADIAL_DIMENSION";
}

// The counts are per source entity, not per part. A line, a dimension drawn as six parts and a
// line with a NaN coordinate give seven entities, exploded 1 and dropped 1.
struct Expanded {
    std::vector<dxf::EntityPtr> entities;
    int exploded = 0;
    int dropped = 0;
};

/// Dimensions become their drawn parts (a dimension copied without its
/// picture block vanishes once the drawing it went into is saved and
/// reopened); entities with values that are not finite are dropped.
Expanded expand_for_figure(const std::vector<dxf::EntityPtr>& entities) {
    Expanded out;
    for (const dxf::EntityPtr& e : entities) {
        // Null and dead entries are passed over without being counted as dropped.
        if (!e || !e->is_alive()) continue;
        std::string type;
        try {
            type = e->dxftype();
        } catch (const std::exception&) {
            ++out.dropped; // error value: an entity whose kind cannot be read is not stored
            continue;
        }
        if (is_dimension(type)) {
            std::vector<dxf::EntityPtr> parts;
            try {
                parts = explode_parts::dimension_parts(*e);
            } catch (const std::exception&) {
                // The exception leaves parts empty, so the dimension is counted as dropped below
                // and the other entities still go through.
                log_caught("symbol_library", "the parts of a dimension could not be drawn");
            }
            // Parts are filtered one by one. A dimension that loses some of them still counts as
            // exploded; it counts as dropped only when none remain.
            std::erase_if(parts, [](const dxf::EntityPtr& p) { return !p || !entity_is_finite(*p); });
            if (parts.empty()) {
                ++out.dropped;
            } else {
                ++out.exploded;
                out.entities.insert(out.entities.end(), parts.begin(), parts.end());
            }
            continue;
        }
        if (entity_is_finite(*e)) out.entities.push_back(e);
        else ++out.dropped;
    }
    return out;
}

// Lets read errors out as exceptions, which the callers treat differently: read_meta falls back to
// what the path tells, ensure_figure_block raises a UserError, and figure_polylines returns no
// outlines.
std::unique_ptr<dxf::Document> read_figure(const std::string& path) {
    return dxf::read_file(path_from_utf8(path), std::nullopt, dxf::DecodeErrors::Preserve);
}

UserFigure read_meta(const std::string& path) {
    const fs::path p = path_from_utf8(path);
    UserFigure figure;
    // The path supplies the first values, so a DXF file without header entries, or one that can't
    // be read, still has a name and category. Header entries win when not empty because they keep
    // the label as typed, while the file name has had characters replaced.
    figure.name = utf8_from_path(p.stem());
    figure.category = utf8_from_path(p.parent_path().filename());
    figure.path = path;
    std::unique_ptr<dxf::Document> doc;
    try {
        doc = read_figure(path);
    } catch (const std::exception&) {
        log_caught("symbol_library", "a figure file could not be read: " + path);
        return figure;
    }
    const dxf::Header& header = doc->header();
    if (auto name = header.custom_get("PELMIO_FIG_NAME"); name && !name->empty()) figure.name = *name;
    if (auto category = header.custom_get("PELMIO_FIG_CATEGORY"); category && !category->empty()) figure.category = *category;
    const auto x = header.custom_get("PELMIO_FIG_BASE_X");
    const auto y = header.custom_get("PELMIO_FIG_BASE_Y");
    // A missing coordinate counts as 0, but one that is present and unreadable leaves the whole
    // base at its default: X "12.5" without Y gives (12.5, 0), while X "abc" discards Y too. "nan"
    // passes as a number here, so the users of the base check it again.
    const std::optional<double> bx = x ? read_number(x) : 0.0;
    const std::optional<double> by = y ? read_number(y) : 0.0;
    if (bx && by) figure.base = {*bx, *by};
    if (auto unit = header.custom_get("PELMIO_FIG_UNIT"); unit && !unit->empty()) figure.unit = *unit;
    if (auto denom = header.custom_get("PELMIO_FIG_DENOM"); denom && !denom->empty()) figure.denom = read_number(denom);
    figure.count = static_cast<int>(doc->modelspace().size());
    return figure;
}

UserFigure read_meta_cached(const std::string& path) {
    // The key is taken before the file is read. If the file changes in between, the stored key is
    // the older one, the next lookup doesn't match and the file is read again. A figure from a
    // failed read is cached in the same way.
    const std::optional<FileKey> key = file_key(path);
    if (key) {
        const auto it = meta_cache().find(path);
        if (it != meta_cache().end() && it->second.first == *key) return it->second.second;
    }
    UserFigure figure = read_meta(path);
    if (key) meta_cache()[path] = {*key, figure};
    return figure;
}

std::vector<fs::path> sorted_entries(const fs::path& folder, bool folders) {
    std::vector<fs::path> out;
    std::error_code error;
    // A folder that is missing or can't be opened gives an end iterator and so an empty list,
    // which user_categories relies on as it makes no check of its own.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        std::error_code kind_error;
        if (entry.is_directory(kind_error) == folders) out.push_back(entry.path());
    }
    // Directory iteration has no defined order; sorting keeps the listing the same from call to
    // call.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

std::string UserFigure::block_name() const { return figure_block_name(path); }

std::string figures_root() { return platform::figures_dir().toStdString(); }

std::string clean_label(std::string_view text, std::string_view fallback, std::size_t limit) {
    std::u32string label = strip_space(replace_runs(u32(text), is_control, U' '));
    // The second strip removes a space left at the end by the cut. Line breaks and tabs have
    // become spaces by now, so "Door\n\nA" is stored as "Door A" on one line.
    label = strip_space(label.substr(0, limit));
    return label.empty() ? std::string(fallback) : utf8(label);
}

std::string safe_name(std::string_view text) { return safe_name_or(text, DEFAULT_NAME); }

std::string text_tag(std::string_view text, std::size_t n) {
    return sha1_hex(QByteArray(text.data(), static_cast<qsizetype>(text.size())), n);
}

// Identifies a figure by content: the first 8 hex digits of the SHA-1 of its bytes. Renaming a
// file keeps its tag; changing its bytes gives a new one.
std::string file_tag(const std::string& path) {
    const std::optional<FileKey> key = file_key(path);
    if (key) {
        const auto it = tag_cache().find(path);
        if (it != tag_cache().end() && it->second.first == *key) return it->second.second;
    }
    std::ifstream in(path_from_utf8(path), std::ios::binary);
    // A file that can't be opened gets a tag made from its path, so a block name can still be
    // formed. It is not cached, so a later call tries the file again.
    if (!in) return text_tag(path, 8);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    std::vector<char> chunk(1 << 20);
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        // The final read usually falls short and ends the loop, yet its bytes count too; gcount
        // gives how many arrived, and 0 for an empty file.
        hash.addData(QByteArrayView(chunk.data(), static_cast<qsizetype>(in.gcount())));
    }
    const std::string tag = hash.result().toHex().toUpper().left(8).toStdString();
    if (key) tag_cache()[path] = {*key, tag};
    return tag;
}

std::string block_safe(std::string_view text, std::size_t limit) {
    return utf8(strip(replace_runs(u32(text), is_block_bad, U'_'), U"_").substr(0, limit));
}

std::string figure_path(std::string_view name, std::string_view category, const std::string& root) {
    // An empty root means the default folder. Path building touches no disk; save_user_figure
    // creates the folder.
    const fs::path folder = path_from_utf8(root_or_default(root)) / path_from_utf8(safe_name_or(category, OTHER_CATEGORY));
    return utf8_from_path(folder / path_from_utf8(safe_name(name) + ".dxf"));
}

std::string figure_block_name(const std::string& path) {
    const fs::path p = path_from_utf8(path);
    const std::string tag = file_tag(path);
    std::string name = FIGURE_PREFIX;
    // Category and file name make the block name readable, the tag ties it to the content: prefix,
    // "Doors_", "single_", then eight digits. A part that cleans to nothing is left out with its
    // underscore.
    for (const std::string& part : {block_safe(utf8_from_path(p.parent_path().filename()), 24),
                                    block_safe(utf8_from_path(p.stem()), 48)})
        if (!part.empty()) name += part + "_";
    name += tag;
    // Prefix and tag alone still identify the content when the readable name is not a valid table
    // name.
    if (!dxf::is_valid_table_name(name)) return std::string(FIGURE_PREFIX) + tag;
    return name;
}

void check_finite_base(std::pair<double, double> base) {
    // Written so that NaN is caught by isfinite, since a comparison with the limit would be false
    // for it. A value exactly at COORD_LIMIT, of either sign, is accepted.
    for (double v : {base.first, base.second})
        if (!std::isfinite(v) || std::abs(v) > COORD_LIMIT) throw UserError(MSG_BASE_NOT_FINITE);
}

std::pair<double, double> finite_base(std::string_view x, std::string_view y) {
    const std::optional<double> bx = read_number(std::string(x));
    const std::optional<double> by = read_number(std::string(y));
    // Text that is no number and a number out of range get separate messages: "abc" stops here,
    // "inf" in the check that follows.
    if (!bx || !by) throw UserError(MSG_BASE_NOT_NUMBER);
    check_finite_base({*bx, *by});
    return {*bx, *by};
}

bool entity_is_finite(const dxf::Entity& e) {
    try {
        const auto finite3 = [](const dxf::Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
        for (const auto& [name, value] : e.all_set()) {
            if (const double* d = std::get_if<double>(&value); d && !std::isfinite(*d)) return false;
            if (const dxf::Vec3* v = std::get_if<dxf::Vec3>(&value); v && !finite3(*v)) return false;
        }
        // Lightweight polyline vertices and spline points are held outside the attribute list
        // walked above, so each needs its own pass.
        if (const auto* lw = dynamic_cast<const dxf::LWPolyline*>(&e)) {
            for (const dxf::LwVertex& v : lw->vertices())
                if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.bulge) || !std::isfinite(v.start_width) ||
                    !std::isfinite(v.end_width))
                    return false;
        }
        // Polyline vertices are entities of their own, so they go through this same function;
        // sub-entities of other types are not examined.
        for (const dxf::EntityPtr& vertex : e.sub_entities())
            if (vertex && vertex->dxftype() == "VERTEX" && !entity_is_finite(*vertex)) return false;
        if (const auto* spline = dynamic_cast<const dxf::Spline*>(&e)) {
            for (const auto* points : {&spline->control_points, &spline->fit_points})
                for (const dxf::Vec3& p : *points)
                    if (!finite3(p)) return false;
        }
        return true;
    } catch (const std::exception&) {
        log_caught("symbol_library", "an entity could not be examined for finite values");
        // An entity that can't be examined is kept, so an error here never costs the user part of
        // a figure.
        return true;
    }
}

UserFigure save_user_figure(const dxf::Document& source, const std::vector<dxf::EntityPtr>& entities,
                            std::string_view name, std::string_view category, std::pair<double, double> base,
                            const std::string& root, std::optional<double> denom) {
    std::vector<dxf::EntityPtr> alive;
    for (const dxf::EntityPtr& e : entities)
        if (e && e->is_alive()) alive.push_back(e);
    // Selection and base are checked before any document is built or folder created, so a refused
    // call leaves the disk as it was.
    if (alive.empty()) throw UserError(MSG_NOTHING_SELECTED);
    check_finite_base(base);
    const Expanded expanded = expand_for_figure(alive);

    std::unique_ptr<dxf::Document> figure_doc = dxf::new_document(dxf::R2010);
    if (!expanded.entities.empty()) {
        dxf::Importer importer(source, *figure_doc);
        importer.import_entities(expanded.entities);
        importer.finalize();
    }
    const int stored = static_cast<int>(figure_doc->modelspace().size());
    if (stored == 0) throw UserError(MSG_NOTHING_STORABLE);
    // Adds what the importer left out to what was dropped earlier: 7 expanded, 6 stored and 1
    // dropped give 2. The max keeps the result from going below the dropped count if more is
    // stored than was handed over.
    const int skipped =
        expanded.dropped + std::max(0, static_cast<int>(expanded.entities.size()) - stored);

    UserFigure figure;
    figure.name = clean_label(name, DEFAULT_NAME);
    figure.category = clean_label(category, OTHER_CATEGORY);
    // Built from the name as given, not from the label: the label may hold characters that a file
    // name can't, and the two have separate cleaning rules and limits.
    figure.path = figure_path(name, category, root);
    figure.base = base;
    figure.denom = denom;
    figure.count = stored;
    figure.skipped = skipped;
    figure.exploded = expanded.exploded;

    dxf::Header& header = figure_doc->header();
    header.custom_append("PELMIO_FIG_NAME", figure.name);
    header.custom_append("PELMIO_FIG_CATEGORY", figure.category);
    header.custom_append("PELMIO_FIG_BASE_X", repr(base.first));
    header.custom_append("PELMIO_FIG_BASE_Y", repr(base.second));
    header.custom_append("PELMIO_FIG_UNIT", UNIT_REAL);
    // No scale and a scale of 0 are both written as no entry at all, which read_meta takes as
    // nothing to set.
    if (denom && *denom != 0.0) header.custom_append("PELMIO_FIG_DENOM", repr(*denom));

    const fs::path target = path_from_utf8(figure.path);
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error) throw UserError("図形を保存するフォルダを作れませんでした: " + utf8_from_path(target.parent_path()));
    // The text is complete in memory before any file is opened, so an error while producing it
    // can't leave a partial file behind.
    const std::string content = dxf::write_string(*figure_doc);
    try {
        safe_write(
            figure.path,
            [&](const std::string& path) {
                // Writes to the path safe_write passes in, which need not be the final one;
                // messages name figure.path because that is the one the user knows.
                std::ofstream out(path_from_utf8(path), std::ios::binary | std::ios::trunc);
                out.write(content.data(), static_cast<std::streamsize>(content.size()));
                // Buffered bytes may fail only when they reach the disk, so the stream is flushed
                // before its state is tested.
                out.flush();
                if (!out) throw UserError("図形のファイルを書けませんでした: " + figure.path);
            },
            false);
    } catch (const fs::filesystem_error& e) {
        throw UserError("図形のファイルを保存できませんでした: " + figure.path + " (" + e.what() + ")");
    }
    forget(figure.path);
    return figure;
}

std::vector<UserFigure> list_user_figures(const std::string& root) {
    std::vector<UserFigure> out;
    const fs::path folder = path_from_utf8(root_or_default(root));
    std::error_code error;
    if (!fs::is_directory(folder, error)) return out;
    // Looks exactly one level deep: files directly in the root and folders inside a category are
    // not listed. The order is by category folder, then by file.
    for (const fs::path& category : sorted_entries(folder, true)) {
        for (const fs::path& file : sorted_entries(category, false)) {
            std::string ext = utf8_from_path(file.extension());
            // Lower-casing lets "DOOR.DXF" count as well. Any such file is listed, not just those
            // written by save_user_figure, so its header entries may be missing.
            std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (ext == ".dxf") out.push_back(read_meta_cached(utf8_from_path(file)));
        }
    }
    return out;
}

std::vector<std::string> user_categories(const std::string& root) {
    std::vector<std::string> out;
    for (const fs::path& category : sorted_entries(path_from_utf8(root_or_default(root)), true))
        out.push_back(utf8_from_path(category.filename()));
    return out;
}

void delete_user_figure(const UserFigure& figure) {
    const fs::path file = path_from_utf8(figure.path);
    std::error_code error;
    fs::remove(file, error);
    // A file that is already gone counts as deleted, and the cache entries and the empty folder
    // are still cleared away.
    if (error && error != std::errc::no_such_file_or_directory)
        throw UserError("登録図形のファイルを削除できませんでした: " + figure.path + " (" + error.message() + ")");
    forget(figure.path);
    std::error_code folder_error;
    const fs::path folder = file.parent_path();
    if (fs::is_directory(folder, folder_error) && fs::is_empty(folder, folder_error)) {
        fs::remove(folder, folder_error);
        // The figure itself is gone at this point, so a folder that won't go is logged and not
        // reported as a failed delete.
        if (folder_error) log_line("symbol_library", "the empty category folder stays: " + folder_error.message());
    }
}

// Returns the block's name and entity count, reading the figure file's drawing only when no filled
// block for the same content exists.
std::pair<std::string, int> ensure_figure_block(dxf::Document& doc, const UserFigure& figure) {
    const std::string base_name = figure.block_name();
    std::string name = base_name;
    int k = 1;
    while (const dxf::BlockLayoutPtr existing = doc.blocks().find(name)) {
        // A filled block under this name is reused. An empty one is left alone and the next name
        // is tried: base, base_2, base_3, until a filled or a free name turns up.
        if (existing->size() > 0) return {name, static_cast<int>(existing->size())};
        name = base_name + "_" + std::to_string(++k);
    }
    // Checked again because the base may come straight from header text, where read_meta lets
    // "nan" and "inf" through.
    check_finite_base(figure.base);
    std::unique_ptr<dxf::Document> source;
    try {
        source = read_figure(figure.path);
    } catch (const std::exception& e) {
        throw UserError("登録図形のファイルを読めません: " + figure.path + " (" + e.what() + ")");
    }
    // Listed files may come from elsewhere and still hold dimensions or values that are not
    // finite, so the expansion done on saving is repeated here.
    const Expanded expanded = expand_for_figure(source->modelspace().space().entities());
    if (expanded.entities.empty()) throw UserError(MSG_NOTHING_TO_PLACE);

    // The figure's base becomes the block's base point, so an insert puts that point of the figure
    // at the insertion position.
    dxf::BlockLayoutPtr block = doc.blocks().new_block(name, {figure.base.first, figure.base.second, 0});
    try {
        dxf::Importer importer(*source, doc);
        importer.import_entities(expanded.entities, block.get());
        importer.finalize();
        if (clipboard::is_legacy_doc(doc)) {
            clipboard::downgrade_layout_for_legacy(doc, *block);
            // Blocks that came along with the figure need the same treatment as the figure's own
            // block. Each has its own try, so one failure is logged and the rest are still
            // converted.
            for (const auto& [from, to] : importer.imported_blocks()) {
                try {
                    if (const dxf::BlockLayoutPtr brought = doc.blocks().find(to))
                        clipboard::downgrade_layout_for_legacy(doc, *brought);
                } catch (const std::exception&) {
                    log_caught("symbol_library", "a block brought by a figure could not be made fit for R12");
                }
            }
        }
        // Tested after import and conversion, when the block's content is final. Throwing inside
        // the try sends this case through the same cleanup.
        if (block->size() == 0) throw UserError(MSG_NOTHING_FOR_DRAWING);
    } catch (const std::exception&) {
        // Has to run before the error goes on: a half-filled block left in the drawing would be
        // taken for the finished figure by the search at the top on the next call.
        discard_block(doc, name);
        throw;
    }
    return {name, static_cast<int>(block->size())};
}

Polylines figure_polylines(const UserFigure& figure) {
    Polylines out;
    std::unique_ptr<dxf::Document> doc;
    try {
        doc = read_figure(figure.path);
    } catch (const std::exception&) {
        // A preview is optional, so a file that can't be read gives an empty result and a log
        // entry instead of an error to the caller.
        log_caught("symbol_library", "a figure preview could not be read: " + figure.path);
        return out;
    }
    // If either coordinate is not finite, both are replaced by 0, so the outlines are laid out
    // from the origin and not from a mixed point.
    const bool finite = std::isfinite(figure.base.first) && std::isfinite(figure.base.second);
    const double bx = finite ? figure.base.first : 0.0, by = finite ? figure.base.second : 0.0;
    return layout_outlines(doc->modelspace(), {bx, by});
}

} // namespace pelmio::symbol_library
