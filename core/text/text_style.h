#pragma once
// The rules about a drawing's text styles that do not change the drawing:
// which fonts the user can choose, how a style's font is named on screen, how
// many texts use a style and whether it may go, which style new texts are
// drawn with and the rows of the style dialog. A TrueType style is stored in
// one form: the lower-case font file in `font`, no big font, and the family
// in the entry's "ACAD" extended data. Style names compare through style_key.
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/document/tables.h"
#include "dxf/model/entity.h"
#include "dxf/text/font_manager.h"

namespace pelmio {

/// One font the user can pick.
struct FontChoice {
    std::string label;
    /// Lower-case file name, written into a style's `font` field.
    std::string file;
    /// Written into the style's extended data.
    std::string family;
    /// One of the common Japanese fonts, offered first under a Japanese label.
    bool known = false;

    bool operator==(const FontChoice&) const = default;
};

/// One row of the style dialog.
struct StyleRow {
    std::string name;
    std::string font_label;
    /// The raw `font` field; empty when absent.
    std::string font_file;
    bool is_shx = false;
    double width = 1.0;
    double oblique = 0.0;
    /// User texts drawn with the style.
    std::size_t count = 0;
    /// Something refers to the style, so it may not be deleted.
    bool in_use = false;
    bool is_standard = false;
    /// The style new texts are drawn with.
    bool is_current = false;

    bool operator==(const StyleRow&) const = default;
};

namespace text_style {

inline constexpr std::string_view STANDARD = "Standard";
/// The entity types that carry a text style.
inline constexpr std::array<std::string_view, 4> TEXT_TYPES = {"TEXT", "MTEXT", "ATTDEF", "ATTRIB"};
/// What the DXF library's set-up of a new drawing puts into the STYLE table and $TEXTSTYLE.
inline constexpr std::string_view SETUP_DEFAULT_NAME = "OpenSans";
inline constexpr std::string_view SETUP_DEFAULT_FONT = "opensans-regular.ttf";

struct KnownFont {
    std::string_view file;
    std::string_view label;
};
/// The common Japanese fonts, offered first and in this order.
extern const std::array<KnownFont, 15> KNOWN_FONTS;

/// The compare key of a style name: surrounding blanks removed, case folded.
std::string style_key(std::string_view name);

/// The font choices: the known fonts among the installed ones first, then
/// one choice per other family (its regular, upright file), by label. The
/// records replace the system list (the DXF library's installed fonts).
std::vector<FontChoice> installed_fonts(const std::optional<std::vector<dxf::FontRecord>>& records = std::nullopt);
/// The first choice whose file, family or label is `wanted` (trimmed, any case).
std::optional<FontChoice> find_choice(const std::vector<FontChoice>& choices, std::string_view wanted);
/// Whether a `font` field value names a line font (SHX): a ".shx" name or a
/// last path component without any dot.
bool is_shx_name(std::string_view font);
/// The text shown for a STYLE entry's font.
std::string font_label(const dxf::TableRow& style, const std::vector<FontChoice>& choices);

/// The entity's style name; "Standard" when it has none or it cannot be read.
std::string style_of(const dxf::Entity& e);
/// Calls `f` for each text entity of the drawing: block records in table
/// order (generated anonymous blocks only when asked), each entity in order
/// followed by the attributes of a block reference.
void for_each_text(const dxf::Document& doc, bool include_generated, const std::function<void(const dxf::EntityPtr&)>& f);
/// The text entities for_each_text visits.
std::vector<dxf::EntityPtr> iter_text_entities(const dxf::Document& doc, bool include_generated = false);
/// Style key → number of user texts (generated blocks left out).
std::map<std::string, std::size_t> usage_counts(const dxf::Document& doc);
/// The keys of the styles that must not be deleted: the purge scan's text
/// styles, with the setup-default style not held by the header alone. When
/// the scan fails, the styles of every text, generated ones included.
std::set<std::string> used_names(dxf::Document& doc);

/// $TEXTSTYLE names "OpenSans" (any case) and that entry's font is the set-up font.
bool is_setup_default(const dxf::Document& doc);
/// The draw-target style as the table spells it; "Standard" in the
/// setup-default state and when the header names no existing entry.
std::string current_style(const dxf::Document& doc);
/// The name to write into new texts; nothing for Standard.
std::optional<std::string> draw_style(const dxf::Document& doc);
/// The named styles, "Standard" first, the others by key (table order among equals).
std::vector<std::string> style_names(const dxf::Document& doc);
/// One row per name of style_names; the choices default to installed_fonts().
std::vector<StyleRow> style_rows(dxf::Document& doc, const std::optional<std::vector<FontChoice>>& choices = std::nullopt);
/// The reason `name` cannot name a style (a Japanese sentence), or nothing.
/// `ignore` is the present name of a style being renamed.
std::optional<std::string> name_problem(const dxf::Document& doc, std::string_view name, std::string_view ignore = {});

/// In the setup-default state and for the name "OpenSans" (any case): sets
/// $TEXTSTYLE to "Standard" and answers the value it had; otherwise changes
/// nothing and answers nothing.
std::optional<std::string> park_setup_default(dxf::Document& doc, std::string_view name);

/// The text of a header variable as stored; nothing when absent or unreadable.
std::optional<std::string> header_text(const dxf::Document& doc, std::string_view var);

} // namespace text_style
} // namespace pelmio
