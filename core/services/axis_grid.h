#pragma once
// What the commands need of the structural axis grid: drawing the grid from
// detected axes and removing what it drew. The axis-grid module, which also
// detects the axes, is the one implementation; it installs itself through
// set_axis_grid_service.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dxf/document/document.h"

namespace pelmio {

/// The layer the axis grid is drawn on.
inline constexpr std::string_view AXIS_LAYER = "PELMIO_AXIS";

/// One axis found in a drawing, or a piece of evidence for one.
struct AxisCand {
    /// "v": a vertical axis line at x = pos; "h": a horizontal one at y = pos.
    std::string orient;
    double pos = 0.0;
    double score = 0.0;
    /// "X1", "A", "3", ...; empty until labelled.
    std::string label;
    /// Evidence kinds: "bubble", "wall", "chain".
    std::vector<std::string> sources;
    /// Extent along the axis, from wall evidence only.
    std::optional<double> lo;
    std::optional<double> hi;
};

/// What the detection found and what generation drew.
struct DetectedAxes {
    /// Accepted axes by position.
    std::vector<AxisCand> axes_v;
    std::vector<AxisCand> axes_h;
    /// Handles of everything generation drew, in the order drawn.
    std::vector<std::string> handles;
    /// The body's bounding box (x0, y0, x1, y1); zeros when none.
    std::array<double, 4> body{0.0, 0.0, 0.0, 0.0};
    /// The drawing's scale denominator as estimated (100 for 1:100).
    double scale_denom = 100.0;
    struct Stats {
        bool strict = true;
        /// "no_body" when the drawing has no body.
        std::string reason;
        int n_bubble = 0;
        int n_wall = 0;
        int n_chain = 0;
        int n_axes_v = 0;
        int n_axes_h = 0;
        int n_entities = 0;
    } stats;
};
using AxisGridResult = DetectedAxes;

class AxisGridService {
public:
    virtual ~AxisGridService() = default;
    /// Draws one LINE per axis on AXIS_LAYER (linetype CENTER), with a bubble
    /// and a label at one end, and fills `handles`; axes without any vertical
    /// or horizontal axis are returned unchanged. Adds the layer (colour 1)
    /// and the linetype when missing.
    virtual std::shared_ptr<DetectedAxes> generate(dxf::Document& doc, std::shared_ptr<DetectedAxes> axes) = 0;
    /// Deletes the model-space entities found by the handles that are on
    /// AXIS_LAYER; missing handles are skipped. Returns how many went.
    virtual int remove_generated(dxf::Document& doc, const std::vector<std::string>& handles) = 0;
};

/// The installed service; UserError while none is installed.
AxisGridService& axis_grid_service();
/// Installs the service; null uninstalls it.
void set_axis_grid_service(std::shared_ptr<AxisGridService> service);

} // namespace pelmio
