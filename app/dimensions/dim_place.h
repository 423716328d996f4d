#pragma once
// One dimension placed by a tool: the dimension style and layer made sure
// of, the measured text written when there is one, and one undoable command.
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "dxf/dimensions/dim_override.h"
#include "dxf/entities/factories.h"

namespace pelmio {

class MainWindow;
class AddDimensionCommand;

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

/// Runs the request through the active history. The command (also one the
/// lock gate refused); null after an error, shown as `error_prefix` and the
/// reason for the request's `error_ms`.
std::shared_ptr<AddDimensionCommand> place_dimension(MainWindow& w, const DimRequest& request,
                                                     const QString& error_prefix);

} // namespace pelmio
