#pragma once
// What the canvas needs from subsystems that live elsewhere: the object-snap
// engine, the object gesture of the select tool and the new geometry of a
// dragged grip. The window installs real implementations; the canvas works
// without them (no snapping, no gestures, no grip preview).
#include <QMetaType>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dxf/math/shapes.h"
#include "dxf/math/vec.h"
#include "dxf/model/entity.h"
#include "modules/geom/canvas_aids/grips.h"
#include "modules/state/layer_visibility/pick_scope.h"
#include "modules/geom/snap/snap_mode.h"
#include "modules/geom/snap/snap_point.h"

class QMouseEvent;

namespace pelmio {

/// What may be snapped to: the pick filter (no value means everything).
using LayerFilter = PickFilter;

/// The object-snap engine as the canvas uses it.
class SnapSource {
public:
    virtual ~SnapSource() = default;
    /// Nearest point of the active snap kinds within `radius` on `layers`;
    /// `from` is the base of tangent and perpendicular snaps.
    virtual std::optional<SnapPoint> find_nearest(dxf::Vec2 p, double radius, const LayerFilter& layers,
                                                  std::optional<dxf::Vec2> from) = 0;
    /// Nearest corner-like point (end, vertex, node, insertion) within `radius`.
    virtual std::optional<SnapPoint> find_nearest_endpoint(dxf::Vec2 p, double radius, const LayerFilter& layers) = 0;
    /// The kinds `find_nearest` searches; changing them keeps every cache.
    virtual SnapModes active_modes() const = 0;
    virtual void set_modes(SnapModes modes) = 0;
};

/// The select tool's direct gestures on objects (drag to move, right-drag to
/// copy); every press, move and release is offered to it first.
class ObjectGesture {
public:
    virtual ~ObjectGesture() = default;
    /// True when the gesture took the event.
    virtual bool press(QMouseEvent* event) = 0;
    virtual bool move(QMouseEvent* event) = 0;
    virtual bool release(QMouseEvent* event) = 0;
    /// Drops a pending gesture (focus lost, Esc, a tool entered); true when
    /// there was one to drop.
    virtual bool cancel() = 0;
};

/// The new shape of an entity whose grip is dragged, in world coordinates,
/// as grip editing computes it (the same rule gives the final edit).
struct GripGeometry {
    enum class Kind { Line, Poly, Circle, Arc, Move, Dim };
    Kind kind = Kind::Line;
    std::vector<dxf::Vec2> points;  ///< Line: 2 points; Poly: vertices; Dim: the preview polyline
    std::vector<double> bulges;     ///< Poly: bulge of each side
    bool closed = false;            ///< Poly
    dxf::Vec2 center;               ///< Circle, Arc
    double radius = 0.0;            ///< Circle, Arc
    double start_deg = 0.0;         ///< Arc
    double end_deg = 0.0;           ///< Arc
    dxf::Vec2 shift;                ///< Move: (dx, dy)
};

/// An axis-parallel box in world coordinates.
using WorldBox = dxf::Box;

/// The sheet that printing puts on the canvas: the paper and the printable
/// area inside the margins, with its label. Printing owns and fills it; the
/// canvas only paints it.
class PrintFrame {
public:
    virtual ~PrintFrame() = default;
    virtual bool is_visible() const = 0;
    /// The sheet in drawing units (paper size times the scale denominator).
    virtual WorldBox paper_rect() const = 0;
    /// The area inside the margins; no width or height when they do not fit.
    virtual WorldBox print_rect() const = 0;
    /// "A3 横 1:100", with " 倍率 100%" when `base_denom` is known.
    virtual std::string label(double base_denom) const = 0;
};

} // namespace pelmio

Q_DECLARE_METATYPE(pelmio::SnapPoint)
Q_DECLARE_METATYPE(std::optional<pelmio::SnapPoint>)
Q_DECLARE_METATYPE(pelmio::dxf::EntityPtr)
