/*
 * Supplies the program's own linetypes, offers them beside the drawing's in pick lists, and
 * creates a missing one on demand. The preset list is the single source: alias lookup, list rows
 * and creation all read it. ensure tries the alias table first and the preset names second, then
 * writes the pattern found into the drawing. A small service object forwards the core's calls to
 * ensure once install_line_styles has registered it.
 */
#include "modules/state/line_styles/line_styles.h"

#include <algorithm>
#include <memory>

#include "core/base/user_error.h"
#include "core/services/linetype_presets.h"
#include "dxf/document/tables.h"

namespace pelmio::line_styles {
namespace {

/// The first word of a label: the text before its first blank.
std::string first_word(const std::string& label) { return label.substr(0, label.find(' ')); }

// The description is cut from the label, so "破線 ━ ━ ━" is stored in the drawing as "破線". A label
// therefore needs a blank after its name.
Preset preset(const char* name, const char* label, std::vector<double> pattern) {
    return {name, label, first_word(label), std::move(pattern)};
}

/// Upper case for ASCII letters; the legacy names are plain ASCII.
std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// Compares the exact spelling, unlike LEGACY, which ignores ASCII case. The pointer leads into the
// static list and stays valid while the program runs.
const Preset* preset_named(std::string_view name) {
    for (const Preset& p : PRESETS()) {
        if (p.name == name) return &p;
    }
    return nullptr;
}

class LineStylesService : public LinetypePresets {
public:
    // The qualified name is needed: a bare ensure would find this member, not the free function.
    bool ensure(dxf::Document& doc, std::string_view name) override { return line_styles::ensure(doc, name); }
};

} // namespace

const std::vector<Preset>& PRESETS() {
    // The first number of a pattern is the sum of the absolute lengths after it, so both must
    // change together: 28 = 16 + 4 + 0 + 4 + 0 + 4.
    static const std::vector<Preset> presets = {
        preset("Continuous", "実線 ━━━━━", {0.0}),
        preset("PELMIO_DASHED", "破線 ━ ━ ━", {18.0, 12.0, -6.0}),
        preset("PELMIO_DOTTED", "点線 · · · ·", {4.0, 0.0, -4.0}),
        preset("PELMIO_DASHDOT", "一点鎖線 ━ · ━", {24.0, 16.0, -4.0, 0.0, -4.0}),
        preset("PELMIO_DOUBLE_DOT", "二点鎖線 ━ · · ━", {28.0, 16.0, -4.0, 0.0, -4.0, 0.0, -4.0}),
    };
    return presets;
}

const Preset* LEGACY(std::string_view name) {
    struct Alias {
        const char* legacy;
        const char* preset;
    };
    static constexpr Alias ALIASES[] = {{"DASHED", "PELMIO_DASHED"},
                                        {"HIDDEN", "PELMIO_DASHED"},
                                        {"DOTTED", "PELMIO_DOTTED"},
                                        {"DASHDOT", "PELMIO_DASHDOT"},
                                        {"CENTER", "PELMIO_DASHDOT"}};
    const std::string key = upper(name);
    for (const Alias& alias : ALIASES) {
        if (key == alias.legacy) return preset_named(alias.preset);
    }
    return nullptr;
}

std::vector<Choice> choices(const dxf::Document& doc, bool bylayer) {
    std::vector<Choice> out;
    if (bylayer) {
        out.push_back({"BYLAYER", "レイヤに従う (ByLayer)"});
        out.push_back({"BYBLOCK", "ブロックに従う (ByBlock)"});
    }
    for (const Preset& p : PRESETS()) out.push_back({p.name, p.label});
    // Both special names are listed even when their rows were not asked for, so a table row of
    // that name does not appear as an ordinary linetype.
    std::vector<std::string> listed = {dxf::name_key("BYLAYER"), dxf::name_key("BYBLOCK")};
    for (const Choice& c : out) listed.push_back(dxf::name_key(c.name));
    for (const dxf::RowPtr& row : doc.table("LTYPE")) {
        const std::string name = row->name();
        const std::string key = dxf::name_key(name);
        if (name.empty() || std::find(listed.begin(), listed.end(), key) != listed.end()) continue;
        listed.push_back(key);
        out.push_back({name, name});
    }
    return out;
}

bool ensure(dxf::Document& doc, std::string_view name) {
    if (doc.linetypes().has(name)) return false;
    // For "hidden" the alias gives PELMIO_DASHED, and the row is added as "hidden" with the
    // pattern 18, 12, -6. "pelmio_dashed" matches neither lookup and is refused unless the drawing
    // already has it.
    const Preset* p = LEGACY(name);
    if (!p) p = preset_named(name);
    if (!p) throw UserError("線種「" + std::string(name) + "」の定義が図面にありません");
    dxf::add_linetype(doc, name, p->pattern, p->description);
    return true;
}

void install_line_styles() { set_linetype_presets(std::make_shared<LineStylesService>()); }

} // namespace pelmio::line_styles
