#pragma once
// What the commands need of the structural axis grid: drawing the grid from
// detected axes and removing what it drew. The detection belongs to the
// dimensions feature, which hands over the axes with the drawing's body and
// scale and may plug in its own service through set_axis_grid_service.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dxf/document/document.h"

namespace pelmio {

/// The layer the axis grid is drawn on.
inline constexpr std::string_view AXIS_LAYER = "PELMIO_AXIS";

/// Detected axes and what generation needs to draw them.
struct DetectedAxes {
    struct Axis {
        std::string label;
        /// X of a vertical axis, Y of a horizontal one.
        double position = 0.0;
    };
    std::vector<Axis> vertical;
    std::vector<Axis> horizontal;
    /// The extent of the drawing body the axes cross.
    double min_x = 0.0, min_y = 0.0, max_x = 0.0, max_y = 0.0;
    /// The drawing's scale denominator (100 for 1:100).
    double scale_denominator = 1.0;
    /// Handles of everything generation drew.
    std::vector<std::string> handles;
};

class AxisGridService {
public:
    virtual ~AxisGridService() = default;
    /// Draws one LINE per axis on AXIS_LAYER (linetype CENTER), with a bubble
    /// and a label at one end, and fills `handles`; axes without any vertical
    /// or horizontal axis are returned unchanged. Adds the layer (colour 1)
    /// and the linetype when missing.
    virtual std::shared_ptr<DetectedAxes> generate(dxf::Document& doc, std::shared_ptr<DetectedAxes> axes);
    /// Deletes the model-space entities found by the handles that are on
    /// AXIS_LAYER; missing handles are skipped. Returns how many went.
    virtual int remove_generated(dxf::Document& doc, const std::vector<std::string>& handles);
};

AxisGridService& axis_grid_service();
/// Replaces the service (null restores the built-in one).
void set_axis_grid_service(std::shared_ptr<AxisGridService> service);

} // namespace pelmio
