#pragma once
// What a tool asks of one dimension it places; the dimension settings place
// it (DimensionSettingsController::place_dimension).
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "dxf/dimensions/dim_override.h"
#include "dxf/entities/factories.h"

namespace pelmio {

/// What a tool asks for: the factory kind ("linear_dim", "radius_dim", …),
/// its geometry by keyword, and the measured value with the text's prefix
/// ("R", "⌀") when the tool writes the text itself; without a measured value
/// the dimension shows its own measurement and only the sizes are overridden.
struct DimRequest {
    std::string kind;
    std::map<std::string, dxf::RecipeValue> geometry;
    std::optional<double> measured;
    QString text_prefix;
    /// Overrides of this dimension alone, never written to the style.
    dxf::DimOverrideMap own_override = {};
    /// How long a failure stays in the status bar.
    int error_ms = 5000;
};

} // namespace pelmio
