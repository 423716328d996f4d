#pragma once
// The cleaner's eleven presets and the parameters each one runs with.
#include <array>
#include <optional>
#include <string_view>

namespace pelmio::pdf_image_cleaner {

enum class CleaningPreset {
    LIGHT,
    STANDARD,
    STRONG,
    BLUEPRINT,
    COLOR_PRESERVE,
    PRESERVE_LINES,
    PRESERVE_LINES_STRONG,
    PRESERVE_LINES_FILL,
    PRESERVE_LINES_RECOVER,
    PRESERVE_LINES_RECONSTRUCT,
    DL_RESTORE,
};

inline constexpr std::array<CleaningPreset, 11> ALL_PRESETS = {
    CleaningPreset::LIGHT,          CleaningPreset::STANDARD,
    CleaningPreset::STRONG,         CleaningPreset::BLUEPRINT,
    CleaningPreset::COLOR_PRESERVE, CleaningPreset::PRESERVE_LINES,
    CleaningPreset::PRESERVE_LINES_STRONG, CleaningPreset::PRESERVE_LINES_FILL,
    CleaningPreset::PRESERVE_LINES_RECOVER, CleaningPreset::PRESERVE_LINES_RECONSTRUCT,
    CleaningPreset::DL_RESTORE,
};

/// The Japanese label the cleaning dialog shows ("線色保持(線復旧)").
std::string_view preset_label(CleaningPreset preset);
/// The member's own name ("PRESERVE_LINES_RECOVER"), for logs and files.
std::string_view preset_name(CleaningPreset preset);

/// One row of the preset table. The six common keys are set in every row;
/// the others keep the values a row without them reads.
struct PresetParams {
    bool do_lab_neutralize = false;
    bool do_b_extract = false;
    bool do_normalize = false;
    double gamma = 1.0;
    bool do_otsu = false;
    int kernel_size = 35;

    bool blueprint_invert = false;
    bool preserve_color = false;
    bool preserve_lines = false;
    /// 0.85 when absent, 0.55 in the line reconstruction.
    std::optional<double> line_dark_factor;
    int adaptive_C = 10;
    bool enable_fill_protect = false;
    double abs_threshold_ratio = 0.5;
    int fill_close_size = 7;
    bool enable_blend_haze = false;
    int blend_dark_max = 130;
    int blend_light_min = 200;
    double saturation_factor = 1.0;
    bool enable_blue_gate = false;
    int blue_thresh = 1;
    bool enable_blackhat = false;
    bool enable_reconstruct = false;
    int recon_threshold = 28;
    int recon_min_len = 18;
    int recon_max_gap = 24;
    int recon_text_area = 40;
    bool dl_restore = false;
    double dl_threshold = 0.4;
    int dl_min_area = 20;
};

/// The rows in the order of CleaningPreset.
extern const std::array<PresetParams, 11> PRESET_PARAMS;

inline const PresetParams& preset_params(CleaningPreset preset) {
    return PRESET_PARAMS[static_cast<std::size_t>(preset)];
}

} // namespace pelmio::pdf_image_cleaner
