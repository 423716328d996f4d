#pragma once
// The linetypes the program defines itself, the legacy names that stand for
// them, the rows of every linetype list the user picks from, and the creation
// of a missing linetype. The commands reach `ensure` through the core's
// linetype service once install_line_styles has plugged this module in.
#include <string>
#include <string_view>
#include <vector>

#include "dxf/document/document.h"

namespace pelmio::line_styles {

/// One of the program's own linetypes; lengths in drawing units.
struct Preset {
    std::string name;
    /// The text shown in lists.
    std::string label;
    /// The description written into a created linetype (the label's first word).
    std::string description;
    /// [total, dash > 0, gap < 0, dot 0, ...]; {0} for the continuous line.
    std::vector<double> pattern;
};

/// Continuous, PELMIO_DASHED, PELMIO_DOTTED, PELMIO_DASHDOT, PELMIO_DOUBLE_DOT, in that order.
const std::vector<Preset>& PRESETS();

/// The preset a legacy name stands for (DASHED, HIDDEN → PELMIO_DASHED; DOTTED
/// → PELMIO_DOTTED; DASHDOT, CENTER → PELMIO_DASHDOT), looked up by the
/// upper-case form; null for any other name.
const Preset* LEGACY(std::string_view name);

/// A row of a linetype list: the linetype name and the label shown.
struct Choice {
    std::string name;
    std::string label;
    bool operator==(const Choice&) const = default;
};

/// With `bylayer` the BYLAYER and BYBLOCK rows first; then the presets with
/// their labels; then the drawing's other linetypes in table order under
/// their own names (never a repeat of a listed name, whatever its case).
std::vector<Choice> choices(const dxf::Document& doc, bool bylayer = false);

/// True only when it created the linetype. A name the drawing has (any case)
/// is left alone; otherwise the name's legacy alias or the name itself,
/// spelled exactly, must be a preset, and the linetype is added under the
/// given name with the preset's description and pattern. UserError
/// "線種「{name}」の定義が図面にありません" for any other name.
bool ensure(dxf::Document& doc, std::string_view name);

/// Makes the core's linetype service (used by the linetype and layer
/// commands) call `ensure` above. Called once by the window at start.
void install_line_styles();

} // namespace pelmio::line_styles
