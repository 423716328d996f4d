// Grips and snapping on the canvas: hit tests of the shown grips, the target
// of a dragged grip with its alignment guides, the preview of the grip edit,
// the layers and base point the snap search uses, and the snap marker.
#include "app/canvas/cad_viewport.h"

#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>

#include "app/canvas/cad_viewport_support.h"
#include "core/base/log.h"
#include "dxf/math/angles.h"

namespace pelmio {

using dxf::Vec2;
using canvas_detail::call_hook;

namespace {

/// The shown grips as the hit tests take them: the points, and for edge
/// grips the side they stand on.
struct GripSides {
    // Both vectors run in the order of the records, one entry each, so an index found by a hit
    // test also picks the record.
    std::vector<GripPoint> points;
    std::vector<std::optional<std::pair<Vec2, Vec2>>> sides;
};

GripSides grip_sides(const std::vector<GripRecord>& records) {
    GripSides out;
    for (const GripRecord& r : records) {
        out.points.push_back(r.grip);
        // An edge grip's entity is dereferenced, so such a record must carry one. Other grip types
        // get an empty side, which keeps the indexes aligned.
        out.sides.push_back(r.grip.type == GripType::Edge ? edge_segment(*r.entity, r.grip.ref) : std::nullopt);
    }
    return out;
}

} // namespace

std::optional<GripRecord> CadViewport::_stretch_hit(double x, double y) const {
    if (!_grips) return std::nullopt;
    const auto& records = _grips->grips();
    const GripSides g = grip_sides(records);
    if (const auto i = stretch_hit(g.points, g.sides, {x, y}, _world_per_pixel)) return records[*i];
    return std::nullopt;
}

// Picks the point a dragged grip goes to: first an object snap, else the grid, else the raw point.
// An edge grip may then be pulled onto an alignment level, which overrides one coordinate of that
// choice.
Vec2 CadViewport::_grip_target(const dxf::EntityPtr& entity, int index, GripType type, Vec2 raw) {
    Vec2 target = raw;
    // A snap found on the dragged entity itself is ignored, so the grip does not chase its own
    // shape. The grid or the raw point is used instead.
    if (_current_snap && _current_snap->entity != entity) {
        target = _current_snap->point;
    } else if (grid_snap) {
        target = grid_round(raw, grid_snap_step());
    }
    std::vector<Guide> guides;
    if (type == GripType::Edge && entity) {
        if (const auto side = edge_segment(*entity, index)) {
            // The reach is 8 screen pixels at any zoom: at 0.5 world units per pixel a level
            // within 4 units attracts the side.
            const double tol = 8.0 * _world_per_pixel;
            // A horizontal side aligns by its y and a vertical one by its x, while the other
            // coordinate stays as it was. Slanted sides get no alignment.
            if (std::abs(side->second.y - side->first.y) < 1e-9) {
                if (const auto level = nearest_level(_align_levels_y, target.y, tol)) {
                    target.y = *level;
                    guides.push_back({true, *level});
                }
            } else if (std::abs(side->second.x - side->first.x) < 1e-9) {
                if (const auto level = nearest_level(_align_levels_x, target.x, tol)) {
                    target.x = *level;
                    guides.push_back({false, *level});
                }
            }
        }
    }
    // Called with an empty list too, which removes the guides of the previous move once nothing
    // lines up.
    _update_align_guides(guides);
    return target;
}

void CadViewport::_update_align_guides(const std::vector<Guide>& guides) {
    // Mouse moves often give the same guides again, and the existing lines are then kept. If
    // guides are wanted but no items exist, they are built even though the list is unchanged.
    if (guides == _align_guides && guides.empty() == _align_guides.empty() &&
        (guides.empty() || !_align_items.empty())) {
        return;
    }
    const bool had = !_align_items.empty();
    for (QGraphicsItem* item : _align_items) remove_canvas_item(_scene, item);
    _align_items.clear();
    _align_guides = guides;
    if (_scene) {
        const QRectF vis = visible_scene_rect();
        QPen pen(QColor(255, 64, 200, 220), 1, Qt::DashLine);
        pen.setCosmetic(true);
        for (const auto& [horizontal, value] : guides) {
            // Each line reaches one full view beyond both edges, so a small pan does not expose
            // its ends: a view from 0 to 100 gives a line from -100 to 200.
            auto* line = horizontal ? new QGraphicsLineItem(vis.left() - vis.width(), value, vis.right() + vis.width(), value)
                                    : new QGraphicsLineItem(value, vis.top() - vis.height(), value, vis.bottom() + vis.height());
            line->setPen(pen);
            line->setZValue(Z_ALIGN_GUIDES);
            mark_canvas_item(line);
            _scene->addItem(line);
            _align_items.push_back(line);
        }
    }
    // Repaints when lines were removed or added, and skips the work when there were none before or
    // after.
    if (had || !_align_items.empty()) viewport()->update();
}

LayerFilter CadViewport::_snap_layers() const { return call_hook(snap_layer_filter, LayerFilter{}); }

std::optional<Vec2> CadViewport::_snap_from() const {
    // An installed hook has the last word: when it returns no point, or throws, the anchor is not
    // used in its place. Without a hook, an anchor owned by a grip drag is withheld.
    if (snap_from_point) return call_hook(snap_from_point, std::optional<Vec2>{});
    if (_ortho_anchor && !_drag_anchor_owned) return _ortho_anchor;
    return std::nullopt;
}

// Snap marker -------------------------------------------------------------------

void CadViewport::_setup_snap_marker() {
    // The marker starts hidden and is handed to the scene, which owns it from addItem on. _scene
    // must therefore be set before this runs.
    _marker = new QGraphicsEllipseItem;
    _marker->setPen(QPen(QColor("#00FF00"), 1.4));
    _marker->setBrush(Qt::NoBrush);
    _marker->setZValue(Z_SNAP_MARKER);
    _marker->setVisible(false);
    mark_canvas_item(_marker);
    _scene->addItem(_marker);
}

// The marker's pen is not cosmetic, so both radius and line width are given in world units and
// must be recomputed after each zoom. At 2 world units per pixel the radius is 11 and the pen 2.8,
// which show as 5.5 and 1.4 pixels.
void CadViewport::_size_snap_marker() {
    const double wpp = std::max(_world_per_pixel, 1e-9);
    const double r = 5.5 * wpp;
    // Centred on the item's own origin, so setPos places the middle of the circle on the snap
    // point.
    _marker->setRect(QRectF(-r, -r, 2 * r, 2 * r));
    QPen pen = _marker->pen();
    pen.setWidthF(1.4 * wpp);
    _marker->setPen(pen);
}

void CadViewport::_repaint_marker_area(const QRectF& old) {
    auto repaint = [this](const QRectF& r) {
        // A null rectangle stands for a marker that was hidden before, which leaves nothing to
        // erase.
        if (r.isNull()) return;
        viewport()->update(mapFromScene(r).boundingRect().adjusted(-4, -4, 4, 4));
    };
    repaint(old);
    if (_marker->isVisible()) repaint(_marker->sceneBoundingRect());
}

void CadViewport::place_snap_marker(std::optional<Vec2> at) {
    if (!_marker || _marker->scene() != _scene) return;
    // Taken before the marker is resized or moved, since afterwards the area to erase could no
    // longer be found.
    const QRectF old = _marker->isVisible() ? _marker->sceneBoundingRect() : QRectF();
    if (at) {
        _size_snap_marker();
        _marker->setPos(at->x, at->y);
        _marker->setVisible(true);
    } else {
        _marker->setVisible(false);
    }
    _repaint_marker_area(old);
}

// Ends a grip drag without applying an edit: the drag state goes first, then the cursor, guides
// and preview. The box cache belongs to the dragged entity and must not carry over to the next
// drag.
void CadViewport::drop_grip_drag() {
    _grip_drag.reset();
    _grip_box_cache.reset();
    _press_pos.reset();
    _is_dragging = false;
    viewport()->setCursor(Qt::CrossCursor);
    _update_align_guides({});
    if (_preview) _preview->clear();
}

void CadViewport::show_grip_preview(const Vec2& world) {
    if (!_grip_drag || !_preview) return;
    // A copy, so the record and its entity stay valid here even if the drag is reset while the
    // hook runs.
    const GripRecord drag = *_grip_drag;
    const Vec2 target = _grip_target(drag.entity, drag.grip.ref, drag.grip.type, world);
    std::optional<GripGeometry> geo;
    // A hook that throws counts as one without an answer: the preview is cleared and the drag
    // itself goes on.
    try {
        if (grip_geometry_hook) geo = grip_geometry_hook(drag.entity, drag.grip.ref, drag.grip.type, target);
    } catch (const std::exception&) {
        log_caught("canvas", "the grip geometry failed");
        geo.reset();
    }
    if (!geo) {
        _preview->clear();
        return;
    }
    switch (geo->kind) {
    case GripGeometry::Kind::Line:
        if (geo->points.size() >= 2)
            _preview->show_line(geo->points[0].x, geo->points[0].y, geo->points[1].x, geo->points[1].y);
        else
            _preview->clear();
        break;
    case GripGeometry::Kind::Poly: {
        auto pts = bulge_polyline_points(geo->points, geo->bulges, geo->closed);
        _preview->show_polyline(pts);
        break;
    }
    case GripGeometry::Kind::Circle: _preview->show_circle(geo->center.x, geo->center.y, geo->radius); break;
    case GripGeometry::Kind::Arc:
        _preview->show_arc(geo->center.x, geo->center.y, geo->radius, geo->start_deg * dxf::PI / 180.0,
                           geo->end_deg * dxf::PI / 180.0);
        break;
    case GripGeometry::Kind::Move: {
        // The outer optional records that the box was looked up, the inner one whether there is a
        // box. An entity without a box is thus asked about only once per drag. std::cref keeps
        // call_hook, which takes its arguments by value, from copying the entity.
        if (!_grip_box_cache) {
            _grip_box_cache = drag.entity ? call_hook(entity_bbox_hook, std::optional<WorldBox>{}, std::cref(*drag.entity))
                                          : std::optional<WorldBox>{};
        }
        if (const auto& box = *_grip_box_cache) {
            _preview->show_rect(box->xmin + geo->shift.x, box->ymin + geo->shift.y, box->xmax + geo->shift.x,
                                box->ymax + geo->shift.y);
        } else {
            // Without a box the move is shown as a line from the grip to its shifted position.
            const Vec2 from = drag.grip.point;
            _preview->show_line(from.x, from.y, from.x + geo->shift.x, from.y + geo->shift.y);
        }
        break;
    }
    case GripGeometry::Kind::Dim: _preview->show_polyline(geo->points); break;
    }
}

} // namespace pelmio
