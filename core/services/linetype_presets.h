#pragma once
// Making sure a linetype exists before a layer or an entity names it. The
// built-in presets cover the linetypes the program offers itself and the
// legacy names that stand for them; the layer feature plugs its own service
// in through set_linetype_presets.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dxf/document/document.h"

namespace pelmio {

/// A linetype the program can create on its own.
struct LinetypePreset {
    std::string name;
    /// [total, dash > 0, gap < 0, dot 0, ...]; {0} for a continuous line.
    std::vector<double> pattern;
    /// The description written into the new linetype.
    std::string description;
};

/// The five presets: Continuous, PELMIO_DASHED, PELMIO_DOTTED, PELMIO_DASHDOT, PELMIO_DOUBLE_DOT.
const std::vector<LinetypePreset>& linetype_presets_table();

/// The preset a name stands for (its own or a legacy name such as DASHED,
/// compared without regard to case); null for any other name.
const LinetypePreset* linetype_preset_for(std::string_view name);

class LinetypePresets {
public:
    virtual ~LinetypePresets() = default;
    /// True when it created the linetype from its preset, false when the
    /// drawing already has a linetype of that name (any case). UserError
    /// "線種「name」の定義が図面にありません" for a name that is neither.
    virtual bool ensure(dxf::Document& doc, std::string_view name);
};

/// The service the commands call; the built-in one until the layer feature plugs in.
LinetypePresets& linetype_presets();
/// Replaces the service (null restores the built-in one).
void set_linetype_presets(std::shared_ptr<LinetypePresets> service);

} // namespace pelmio
