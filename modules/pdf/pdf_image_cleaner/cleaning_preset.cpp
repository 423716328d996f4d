/*
 * Holds the settings and the two names of each cleaning preset in tables indexed by the preset's
 * enum value. The settings are filled in by enumerator at compile time, while the names are
 * written out in order and rely on that order matching CleaningPreset. A new preset needs a row in
 * both tables and a larger size for each.
 */
#include "modules/pdf/pdf_image_cleaner/cleaning_preset.h"

namespace pelmio::pdf_image_cleaner {

namespace {

struct Names {
    std::string_view name;
    std::string_view label;
};

// Row i belongs to the preset with enum value i. A row put in the wrong place shifts the names of
// the presets after it.
constexpr std::array<Names, 11> NAMES = {{
    {"LIGHT", "軽度"},
    {"STANDARD", "標準"},
    {"STRONG", "強度"},
    {"BLUEPRINT", "青焼き専用"},
    {"COLOR_PRESERVE", "カラー保持"},
    {"PRESERVE_LINES", "線色保持"},
    {"PRESERVE_LINES_STRONG", "線色保持(濃)"},
    {"PRESERVE_LINES_FILL", "線色保持(塗り保護)"},
    {"PRESERVE_LINES_RECOVER", "線色保持(線復旧)"},
    {"PRESERVE_LINES_RECONSTRUCT", "線色保持(線再構成)"},
    {"DL_RESTORE", "DL復元(実験的)"},
}};

// Sets six fields and leaves the others at the defaults of PresetParams, so changing a default
// reaches each row that does not set that field itself.
constexpr PresetParams common(bool lab, bool b_extract, bool normalize, double gamma, bool otsu, int kernel) {
    PresetParams p;
    p.do_lab_neutralize = lab;
    p.do_b_extract = b_extract;
    p.do_normalize = normalize;
    p.gamma = gamma;
    p.do_otsu = otsu;
    p.kernel_size = kernel;
    return p;
}

/// The line-keeping rows share the first six keys.
constexpr PresetParams lines(double dark_factor) {
    PresetParams p = common(true, false, false, 1.0, false, 35);
    p.preserve_lines = true;
    p.line_dark_factor = dark_factor;
    return p;
}

constexpr std::array<PresetParams, 11> make_table() {
    std::array<PresetParams, 11> t;
    auto at = [&](CleaningPreset c) -> PresetParams& { return t[static_cast<std::size_t>(c)]; };
    at(CleaningPreset::LIGHT) = common(true, false, false, 1.0, false, 35);
    at(CleaningPreset::STANDARD) = common(true, true, true, 1.5, true, 35);
    at(CleaningPreset::STRONG) = common(true, true, true, 1.8, true, 51);
    // The assignment yields the row itself, so the reference points into the table and the next
    // line changes the entry, not a copy. The rows below use the same form.
    PresetParams& blueprint = at(CleaningPreset::BLUEPRINT) = common(false, false, true, 1.4, true, 35);
    blueprint.blueprint_invert = true;
    PresetParams& colour = at(CleaningPreset::COLOR_PRESERVE) = common(true, false, true, 1.2, false, 35);
    colour.preserve_color = true;
    at(CleaningPreset::PRESERVE_LINES) = lines(0.85);
    PresetParams& strong = at(CleaningPreset::PRESERVE_LINES_STRONG) = lines(0.55);
    strong.adaptive_C = 7;
    // The only row with fill protection and haze blending; apart from adaptive_C, the values set
    // below appear in no other row.
    PresetParams& fill = at(CleaningPreset::PRESERVE_LINES_FILL) = lines(0.7);
    fill.adaptive_C = 8;
    fill.enable_fill_protect = true;
    fill.abs_threshold_ratio = 0.5;
    fill.fill_close_size = 7;
    fill.enable_blend_haze = true;
    fill.blend_dark_max = 140;
    fill.blend_light_min = 210;
    fill.saturation_factor = 0.6;
    PresetParams& recover = at(CleaningPreset::PRESERVE_LINES_RECOVER) = lines(0.55);
    recover.adaptive_C = 7;
    recover.enable_blue_gate = true;
    recover.blue_thresh = 1;
    recover.enable_blackhat = true;
    // Copies the finished RECOVER row and so must stay after its last setting. The 0.55 dark
    // factor, adaptive_C 7, blue gate and blackhat carry over, and later changes to that row apply
    // here as well.
    PresetParams& reconstruct = at(CleaningPreset::PRESERVE_LINES_RECONSTRUCT) = recover;
    reconstruct.enable_reconstruct = true;
    reconstruct.recon_threshold = 40;
    reconstruct.recon_min_len = 30;
    reconstruct.recon_max_gap = 8;
    // Each switch that common() takes is off here; dl_restore is turned on instead.
    PresetParams& dl = at(CleaningPreset::DL_RESTORE) = common(false, false, false, 1.0, false, 35);
    dl.dl_restore = true;
    dl.dl_threshold = 0.4;
    dl.dl_min_area = 20;
    return t;
}

} // namespace

// made while compiling, so a cleaner built during start-up reads a filled table
constinit const std::array<PresetParams, 11> PRESET_PARAMS = make_table();

// The index is not checked, so the value must be one of the eleven enumerators. The returned view
// points at a string literal and stays valid for the whole run.
std::string_view preset_label(CleaningPreset preset) { return NAMES[static_cast<std::size_t>(preset)].label; }
std::string_view preset_name(CleaningPreset preset) { return NAMES[static_cast<std::size_t>(preset)].name; }

} // namespace pelmio::pdf_image_cleaner
