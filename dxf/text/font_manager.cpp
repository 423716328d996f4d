/*
 * Resolves text styles to font faces from the installed fonts and the SHX substitute tables.
 * resolve_style chooses the route and calls the public lookups, each of which takes the shared
 * lock itself. Setters take the lock exclusively, so lookups run in parallel with each other but
 * not with a change. A face lookup that finds nothing still returns a face carrying the requested
 * file or family name.
 */
#include "dxf/text/font_manager.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>

#include "dxf/io/ascii.h"

namespace pelmio::dxf {

namespace {

// The size is written out, so a new name needs a higher count. A count above the number of names
// would leave empty entries, which japanese_shx_substitutes would turn into keys such as "@".
constexpr std::array<std::string_view, 36> JAPANESE_SHX_NAMES = {
    "EXTFONT", "EXTFONT2", "EXTFONT3", "BIGFONT",  "BIGFONT2", "BIGFONT3",  "JISKAN",    "JISKAN2",  "MSWIN",
    "MSGOTHIC", "MS-GOTHIC", "MSGOTHIC2", "MSMINCHO", "MS-MINCHO", "JPN",      "JAPANESE", "JIS",      "TXT",
    "ROMANS",  "ROMAND",   "ROMANC",   "ROMANT",   "SIMPLEX",  "COMPLEX",   "ITALIC",   "ITALICC",  "ISOCP",
    "ISOCP2",  "ISOCP3",   "ISOCT",    "GOTHICE",  "GOTHICG",  "GOTHICI",   "HZTXT",    "HZDX",     "HZTXT_EUC",
};

// Returns a view into the argument, which must outlive it. Text of nothing but these four
// characters gives an empty view.
std::string_view trim_whitespace(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// Both separators count on every platform, since a drawing may hold Windows paths:
// "C:\Fonts\msgothic.ttc" gives "msgothic.ttc".
std::string_view base_name(std::string_view path) {
    const auto cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

bool style_is_italic(const FontRecord& r) {
    const std::string style = ascii_lower(r.style);
    return style.find("italic") != std::string::npos || style.find("oblique") != std::string::npos;
}

// Either sign is enough: a "Semibold" record of weight 400 counts as bold through its style name.
bool style_is_bold(const FontRecord& r) {
    return r.weight >= 600 || ascii_lower(r.style).find("bold") != std::string::npos;
}

FontFace face_of_record(const FontRecord& r) {
    return {r.file, r.family, r.style, r.weight, style_is_italic(r), style_is_bold(r)};
}

} // namespace

// Each name gives 2 prefixes times 3 suffixes, 6 keys, so the 36 names make 216 entries.
std::map<std::string, std::string> japanese_shx_substitutes() {
    std::map<std::string, std::string> table;
    for (std::string_view name : JAPANESE_SHX_NAMES)
        for (std::string_view prefix : {"", "@"})
            for (std::string_view suffix : {"", ".SHX", ".shx"})
                table[std::string(prefix) + std::string(name) + std::string(suffix)] = std::string(SHX_SUBSTITUTE_FILE);
    return table;
}

bool is_truetype_file(std::string_view file) {
    const std::string lower = ascii_lower(trim_whitespace(file));
    // Keeps size() - 4 below from wrapping around on a shorter name.
    if (lower.size() < 4) return false;
    const std::string_view ext = std::string_view(lower).substr(lower.size() - 4);
    return ext == ".ttf" || ext == ".ttc" || ext == ".otf";
}

FontManager::FontManager() : fallback_font_(DEFAULT_FONT_NAME), default_font_(DEFAULT_FONT_NAME) {}

void FontManager::set_installed_fonts(const std::vector<FontRecord>& fonts) {
    // Built before the lock is taken, so readers wait only for the final move.
    std::map<std::string, FontRecord> by_file;
    for (const FontRecord& record : fonts) {
        FontRecord r = record;
        r.file = ascii_lower(base_name(trim_whitespace(record.file)));
        if (r.file.empty()) continue;
        // The index is read from r.file before the assignment moves r, because std::move alone
        // moves nothing.
        by_file[r.file] = std::move(r);
    }
    std::unique_lock lock(mutex_);
    fonts_ = std::move(by_file);
}

std::vector<FontRecord> FontManager::installed_fonts() const {
    std::shared_lock lock(mutex_);
    std::vector<FontRecord> out;
    out.reserve(fonts_.size());
    for (const auto& [file, record] : fonts_) out.push_back(record);
    return out;
}

void FontManager::add_shx_substitutes(const std::map<std::string, std::string>& substitutes) {
    std::unique_lock lock(mutex_);
    for (const auto& [key, file] : substitutes) {
        shx_[key] = file;
        // Keys that differ only in case share one folded entry, and the last in map order wins:
        // "TXT.SHX" and "TXT.shx" both fold to "TXT.SHX", and the second one's file stays.
        shx_folded_[ascii_upper(key)] = file;
    }
}

std::optional<std::string> FontManager::shx_substitute(std::string_view name) const {
    const std::string_view trimmed = trim_whitespace(name);
    std::shared_lock lock(mutex_);
    // The whole name is tried before its base name, and each is tried exactly before folded. With
    // the Japanese table installed, "C:\Fonts\Txt.shx" misses as a whole, then "Txt.shx" matches
    // the folded "TXT.SHX".
    for (std::string_view candidate : {trimmed, base_name(trimmed)}) {
        if (candidate.empty()) continue;
        if (auto it = shx_.find(std::string(candidate)); it != shx_.end()) return it->second;
        if (auto it = shx_folded_.find(ascii_upper(candidate)); it != shx_folded_.end()) return it->second;
    }
    return std::nullopt;
}

void FontManager::set_fallback_font(std::string family) {
    std::unique_lock lock(mutex_);
    fallback_font_ = std::move(family);
}

void FontManager::set_default_font(std::string family) {
    std::unique_lock lock(mutex_);
    default_font_ = std::move(family);
}

std::string FontManager::fallback_font() const {
    std::shared_lock lock(mutex_);
    return fallback_font_;
}

std::string FontManager::default_font() const {
    std::shared_lock lock(mutex_);
    return default_font_;
}

FontFace FontManager::face_for_file(std::string_view file) const {
    std::shared_lock lock(mutex_);
    return face_for_file_locked(file);
}

// The _locked methods expect the caller to hold mutex_. A shared_mutex must not be locked again by
// a thread that already holds it, so code under the lock calls these and not the public versions.
FontFace FontManager::face_for_file_locked(std::string_view file) const {
    const std::string key = ascii_lower(base_name(trim_whitespace(file)));
    if (auto it = fonts_.find(key); it != fonts_.end()) return face_of_record(it->second);
    FontFace face;
    face.file = key;
    return face;
}

FontFace FontManager::face_for_family(std::string_view family, bool italic, bool bold) const {
    std::shared_lock lock(mutex_);
    return face_for_family_locked(family, italic, bold);
}

FontFace FontManager::face_for_family_locked(std::string_view family, bool italic, bool bold) const {
    const std::string wanted = ascii_lower(trim_whitespace(family));
    const FontRecord* best = nullptr;
    int best_score = 0;
    for (const auto& [file, record] : fonts_) {
        if (ascii_lower(trim_whitespace(record.family)) != wanted) continue;
        // Matching flags count most, then closeness to the regular weight.
        const int score = (style_is_italic(record) == italic ? 0 : 2000) +
                          (style_is_bold(record) == bold ? 0 : 1000) + std::abs(record.weight - (bold ? 700 : 400));
        // The strict comparison keeps the first file in name order on a tie.
        if (!best || score < best_score) {
            best = &record;
            best_score = score;
        }
    }
    FontFace face;
    if (best) face = face_of_record(*best);
    // The requested family and flags replace those of the record, so the face may say bold while
    // its file and weight come from a regular font. With no match the file stays empty.
    face.family = std::string(trim_whitespace(family));
    face.italic = italic;
    face.bold = bold;
    return face;
}

FontFace FontManager::fallback_face() const {
    std::shared_lock lock(mutex_);
    // The name and the font table are read under one lock, so no setter can change either in
    // between.
    return face_for_family_locked(fallback_font_, false, false);
}

FontFace FontManager::default_face() const {
    std::shared_lock lock(mutex_);
    return face_for_family_locked(default_font_, false, false);
}

// Takes no lock of its own, since each method it calls does. A file name that is neither TrueType
// nor in the SHX table leads to the default face even when the style names a family.
FontFace FontManager::resolve_style(const StyleInfo& style) const {
    const std::string_view file = trim_whitespace(style.font_file);
    if (is_truetype_file(file)) return face_for_file(file);
    if (!file.empty()) {
        if (std::optional<std::string> substitute = shx_substitute(file)) return face_for_file(*substitute);
        return default_face();
    }
    if (!trim_whitespace(style.family).empty()) return face_for_family(style.family, style.italic, style.bold);
    return default_face();
}

FontManager& font_manager() {
    static FontManager manager;
    return manager;
}

} // namespace pelmio::dxf
