#pragma once
// The switches of the drawing front end. One value per render; the front end
// checks it once when it is built (validate()).
#include <cstddef>
#include <optional>
#include <string>

namespace pelmio::dxf {

enum class BackgroundPolicy { DEFAULT, CUSTOM };
/// AS_STORED: the resolved colours; BLACK_WHITE_EXCHANGE: pure black and pure
/// white swap places; MONOCHROME: every colour black or white by its brightness
/// against the background.
enum class ColorPolicy { AS_STORED, BLACK_WHITE_EXCHANGE, MONOCHROME };
/// ABSOLUTE: lineweights in millimetres; RELATIVE: lineweights multiplied by `lineweight_scaling`.
enum class LineweightPolicy { ABSOLUTE, RELATIVE };
enum class HatchPolicy { NORMAL, OUTLINE, NONE };
enum class TextPolicy { FILLED, OUTLINE };
/// ACCURATE: the whole pattern along the path; APPROXIMATE: one dash and one
/// gap per repeat; SOLID: every line continuous.
enum class LinetypePolicy { ACCURATE, APPROXIMATE, SOLID };
enum class ImagePolicy { DISPLAY, FRAME, NONE };

struct Configuration {
    BackgroundPolicy background_policy = BackgroundPolicy::DEFAULT;
    /// Used with BackgroundPolicy::CUSTOM.
    std::string custom_bg_color = "#ffffff";
    /// The colour of model space and of paper layouts with the default policy.
    std::string default_model_bg_color = "#212830";
    std::string default_paper_bg_color = "#ffffff";
    /// Colour for ACI 7 and monochrome lines; absent: opposite of the background.
    std::optional<std::string> custom_fg_color;
    ColorPolicy color_policy = ColorPolicy::AS_STORED;
    LineweightPolicy lineweight_policy = LineweightPolicy::ABSOLUTE;
    double lineweight_scaling = 1.0;
    /// The lineweight (mm) of DEFAULT (-3) lineweights.
    double default_lineweight = 0.25;
    HatchPolicy hatch_policy = HatchPolicy::NORMAL;
    TextPolicy text_policy = TextPolicy::FILLED;
    bool proxy_graphics = true;
    LinetypePolicy linetype_policy = LinetypePolicy::ACCURATE;
    /// Every dash, dot and gap of a pattern is at least this long, so a dash
    /// walk always advances. Must be > 0.
    double min_dash_length = 0.05;
    /// Above this many pieces per path a pattern is drawn solid.
    std::size_t max_dashes_per_path = 100000;
    ImagePolicy image_policy = ImagePolicy::DISPLAY;
    /// Largest distance between a curve and its chords. Must be > 0.
    double max_flattening_distance = 0.01;
    /// Above this many pattern lines a hatch draws only its boundary and the
    /// skip is recorded, so that no file can stall the renderer.
    std::size_t max_hatch_pattern_lines = 200000;
    /// Deepest block nesting that is drawn.
    int max_block_depth = 64;

    /// Throws DxfValueError for a setting out of range.
    void validate() const;
};

} // namespace pelmio::dxf
