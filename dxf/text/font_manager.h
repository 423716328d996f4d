#pragma once
// Which font face draws a text style. The platform hands in the installed
// fonts and the program installs its SHX substitutes at start-up; afterwards
// the tables are only read, from any thread.
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "dxf/text/font_engine.h"

namespace pelmio::dxf {

/// One installed font file as the platform reports it.
struct FontRecord {
    std::string file;    ///< file name; stored lower-case without folders
    std::string family;
    std::string style;   ///< e.g. "Regular", "Bold Italic"
    int weight = 400;    ///< 400 regular, 700 bold
};

/// What a text style says about its font: the STYLE entry's font and big-font
/// file names and, from its "ACAD" extended data, the family and flags.
struct StyleInfo {
    std::string font_file;
    std::string bigfont_file;
    std::string family;
    bool italic = false;
    bool bold = false;
};

/// Name used for both the fallback and the default face until changed.
inline constexpr std::string_view DEFAULT_FONT_NAME = "MS Gothic";
/// The TrueType collection that stands in for the Japanese SHX fonts.
inline constexpr std::string_view SHX_SUBSTITUTE_FILE = "msgothic.ttc";

/// The SHX and big-font names of Japanese drawings, each with and without "@"
/// and with no suffix, ".SHX" or ".shx", all mapped to "msgothic.ttc".
std::map<std::string, std::string> japanese_shx_substitutes();

/// True for a TrueType/OpenType file name (".ttf", ".ttc", ".otf", any case).
bool is_truetype_file(std::string_view file);

class FontManager {
public:
    FontManager();

    /// Replaces the installed font list (a later record of the same file wins).
    void set_installed_fonts(const std::vector<FontRecord>& fonts);
    /// Installed fonts ordered by file name.
    std::vector<FontRecord> installed_fonts() const;

    /// Adds SHX substitutes (SHX name → TrueType file); same keys are overwritten.
    void add_shx_substitutes(const std::map<std::string, std::string>& substitutes);
    /// The TrueType file for an SHX name: the exact key first, then the key
    /// compared without regard to case; folders in front of the name are ignored.
    std::optional<std::string> shx_substitute(std::string_view name) const;

    void set_fallback_font(std::string family);
    void set_default_font(std::string family);
    std::string fallback_font() const;
    std::string default_font() const;

    /// The face of a font file (folders ignored, any case). A file that is not
    /// installed gives a face with the file and no family (the engine's fallback).
    FontFace face_for_file(std::string_view file) const;
    /// The face of an installed family, preferring a file of the asked style;
    /// a family that is not installed is kept by name.
    FontFace face_for_family(std::string_view family, bool italic = false, bool bold = false) const;
    FontFace fallback_face() const;
    FontFace default_face() const;

    /// A style's face: a TrueType file gives its face; a name in the SHX table
    /// gives its substitute's face; no file gives the family with its flags;
    /// anything else (and no family) gives the default face.
    FontFace resolve_style(const StyleInfo& style) const;

private:
    FontFace face_for_file_locked(std::string_view file) const;
    FontFace face_for_family_locked(std::string_view family, bool italic, bool bold) const;

    mutable std::shared_mutex mutex_;
    std::map<std::string, FontRecord> fonts_;       // by lower-case file name
    std::map<std::string, std::string> shx_;        // as installed
    std::map<std::string, std::string> shx_folded_; // upper-case key → file
    std::string fallback_font_;
    std::string default_font_;
};

/// The process-wide font manager (configure at start-up, read afterwards).
FontManager& font_manager();

} // namespace pelmio::dxf
