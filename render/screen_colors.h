#pragma once
// Screen colours: every resolved colour is shown with a contrast of at least
// 4.5:1 against the canvas background, keeping its hue and alpha. Only the
// canvas is affected; stored colours, print colours and transparency stay.
// The canvas background presets of the colour menu live here too.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelmio {

/// The canvas backgrounds of the canvas-colour menu, in menu order (label, colour).
const std::vector<std::pair<std::string, std::string>>& canvas_presets();
/// Backgrounds stored by earlier versions (lower-case keys) and their presets today.
const std::vector<std::pair<std::string, std::string>>& legacy_backgrounds();

/// Nothing for an empty or absent colour; the preset that replaces a legacy
/// background; otherwise the colour unchanged.
std::optional<std::string> normalize_background(const std::optional<std::string>& color);

/// Relative luminance (0..1) of "#rrggbb[aa]"; 0 for a text that does not parse.
double luminance(std::string_view color);
/// Contrast ratio 1..21 of two colours, independent of their order.
double contrast_ratio(std::string_view a, std::string_view b);

/// The colour to show on `background`: unchanged when the contrast reaches
/// 4.5, otherwise moved towards black (light background) or white (dark one)
/// with hue and saturation kept, just far enough. The alpha pair passes
/// through. Remembered for the 8192 most recently used pairs; safe to call
/// from several threads.
std::string display_color(std::string_view color, std::string_view background);

/// The colour to show on `to` for what display_color showed as `shown` on
/// `from`, so that a scene can be recoloured in place when the canvas
/// background changes. Nothing when no colour was shown so there, when the
/// colours that were would part on `to`, or when a colour was noted kept as
/// it is (note_kept_color): the scene must then be drawn again.
std::optional<std::string> recoloured(std::string_view shown, std::string_view from, std::string_view to);
/// Notes that `color` went onto a canvas of `background` as it is, without
/// display_color (a mask fill): recoloured no longer answers for it there.
void note_kept_color(std::string_view color, std::string_view background);

/// Number of pairs the display-colour cache holds now (for tests).
std::size_t display_color_cache_size();

inline constexpr double MIN_CONTRAST = 4.5;
inline constexpr std::size_t DISPLAY_COLOR_CACHE_SIZE = 8192;

} // namespace pelmio
