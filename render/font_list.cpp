#include "render/font_list.h"

#include <QFontDatabase>
#include <QString>
#include <algorithm>
#include <exception>
#include <fontconfig/fontconfig.h>
#include <memory>
#include <string>

#include "core/base/log.h"
#include "render/qt_font_engine.h"

namespace pelmio {
namespace {

// The pointers refer to string literals, so entries need no ownership. The weight is on the
// OpenType scale, the one fontconfig weights are converted to below.
struct WindowsFont {
    const char* file;
    const char* family;
    const char* style;
    int weight;
};

/// The Windows font files of the font table with the family Windows gives them.
constexpr WindowsFont WINDOWS_FONTS[] = {
    {"msgothic.ttc", "MS Gothic", "Regular", 400},  {"msmincho.ttc", "MS Mincho", "Regular", 400},
    {"meiryo.ttc", "Meiryo", "Regular", 400},       {"yugothr.ttc", "Yu Gothic", "Regular", 400},
    {"yugothm.ttc", "Yu Gothic Medium", "Regular", 500}, {"yugothb.ttc", "Yu Gothic", "Bold", 700},
    {"yumin.ttf", "Yu Mincho", "Regular", 400},     {"arial.ttf", "Arial", "Regular", 400},
    {"tahoma.ttf", "Tahoma", "Regular", 400},       {"times.ttf", "Times New Roman", "Regular", 400},
};

// Cuts after the last slash or backslash: "/fonts/Arial.TTF" gives "arial.ttf". A path without a
// separator is kept whole.
std::string lower_base_name(const std::string& path) {
    const std::size_t cut = path.find_last_of("/\\");
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

// Reads only the first value, so a font with several family names reports the first. The returned
// copy outlives the pattern, which owns the original text; a missing value gives an empty string.
std::string fc_string(FcPattern* pattern, const char* object) {
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || !value) return {};
    return reinterpret_cast<const char*>(value);
}

/// The system's font files; a collection lists its first face.
std::vector<dxf::FontRecord> fontconfig_records() {
    std::vector<dxf::FontRecord> out;
    // The configuration Qt has loaded already; fontconfig loads it on first use otherwise.
    FcConfig* config = FcConfigGetCurrent();
    // An empty result here still lets the Windows entries follow.
    if (!config) return out;
    // A pattern without properties matches every font; the object set names the properties the
    // results carry.
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_FAMILY, FC_STYLE, FC_WEIGHT, FC_INDEX, nullptr);
    FcFontSet* fonts = FcFontList(config, pattern, objects);
    if (fonts) {
        for (int i = 0; i < fonts->nfont; ++i) {
            FcPattern* font = fonts->fonts[i];
            int index = 0;
            // Faces of a collection share one file and count up from 0, so only face 0 passes. A
            // font without an index is kept.
            if (FcPatternGetInteger(font, FC_INDEX, 0, &index) == FcResultMatch && index != 0) continue;
            const std::string file = fc_string(font, FC_FILE);
            if (file.empty()) continue;
            // Stays in force when the font has no weight, since a failed lookup leaves the
            // variable untouched.
            int weight = FC_WEIGHT_REGULAR;
            FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
            out.push_back({lower_base_name(file), fc_string(font, FC_FAMILY), fc_string(font, FC_STYLE),
                           FcWeightToOpenType(weight)});
        }
        // Frees the patterns too, so every string must have been copied by now.
        FcFontSetDestroy(fonts);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    // Orders the fontconfig part only; the Windows files are appended later in table order.
    std::sort(out.begin(), out.end(), [](const dxf::FontRecord& a, const dxf::FontRecord& b) { return a.file < b.file; });
    return out;
}

} // namespace

std::vector<dxf::FontRecord> system_font_records() {
    std::vector<dxf::FontRecord> out = fontconfig_records();
    for (const WindowsFont& w : WINDOWS_FONTS) {
        const QString stand_in = platform_font_family(QString::fromUtf8(w.file));
        if (stand_in.isEmpty() || !QFontDatabase::hasFamily(stand_in)) continue;
        out.push_back({w.file, w.family, w.style, w.weight});
    }
    return out;
}

void install_font_list() {
    try {
        // The records are complete before set_installed_fonts is entered, so a failure while
        // collecting them leaves the manager's list unchanged.
        dxf::font_manager().set_installed_fonts(system_font_records());
    } catch (const std::exception& e) {
        log_line("fonts", std::string("the installed fonts could not be listed: ") + e.what());
    }
}

} // namespace pelmio
