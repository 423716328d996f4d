#pragma once
// What the properties panel says about a selection, worked out apart from
// the widgets: the types, the one layer, the colour, the shared lineweight,
// a line of geometry and the size of a single polyline; and the resize of a
// polyline to an exact width and height.
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "core/commands/geometry_commands.h"
#include "dxf/model/entity.h"

namespace pelmio {

namespace dxf {
class Document;
}

struct SelectionSummary {
    std::size_t count = 0;
    /// The distinct type names sorted and joined by ", ", or "{k}種類" past four.
    QString types;
    /// The layer every entity is on; none when they are on several.
    std::optional<std::string> layer;
    /// The label of the one colour number (absent counts as 256), else "*複数*".
    QString color;
    /// The lineweight every entity has (absent counts as -1); none when mixed.
    std::optional<int> lineweight;
    /// The one layer's lineweight for the ByLayer row (-3 when absent or not in the table).
    int layer_lineweight = -3;
    /// The one entity's description, else "{n}個 選択中".
    QString geometry;
    /// The single selected LWPOLYLINE with the extent of its stored vertices.
    dxf::EntityPtr size_target;
    double width = 0.0;
    double height = 0.0;
};

/// The summary of a non-empty selection of live entities of `doc`.
SelectionSummary summarize_selection(const dxf::Document& doc, const std::vector<dxf::EntityPtr>& selected);

/// One line of geometry for one entity; its type name when it cannot be read.
QString describe_geometry(const dxf::Entity& entity);

/// A size in the shortest general notation with up to 6 significant digits.
QString size_text(double value);

/// The extent of stored polyline vertices: (max x − min x, max y − min y).
std::pair<double, double> vertex_extent(const PolylinePoints& points);

/// The vertices scaled to `width` × `height` while the lower-left corner
/// stays. `mirrored_x`: the polyline lies under a −Z extrusion, where the
/// stored x runs against the world x, so the corner kept is the one of the
/// largest stored x. An old extent of 1e-9 or less keeps its axis (scale 1).
/// Widths and bulges stay as they are.
PolylinePoints resized_vertices(const PolylinePoints& points, double width, double height, bool mirrored_x);

} // namespace pelmio
