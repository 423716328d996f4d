#pragma once
// The regular-polygon dialog of the polygon tool.
#include <functional>
#include <optional>

#include "app/tools/tool_values.h"

class QDialog;
class QWidget;

namespace pelmio {

/// Asks for the side count and inscribed or circumscribed, proposing `last`,
/// which an accepted answer replaces; nothing when cancelled. `run` runs the
/// dialog modally (exec() when empty).
std::optional<PolygonParams> run_polygon_dialog(QWidget* parent, PolygonParams& last,
                                                const std::function<int(QDialog&)>& run);

} // namespace pelmio
