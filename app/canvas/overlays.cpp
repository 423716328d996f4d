/*
 * Draws temporary marks over the drawing as QGraphicsPathItems and takes them away again. A show
 * call first removes what its object showed before, builds a path in scene coordinates (a point's
 * mark in pixels), and sends it through add_item, which sets pen and stacking and marks the item.
 * drawing_extent reads that mark to leave such items out of the drawing's bounds. The classes keep
 * plain item pointers beside a QPointer to the scene, and removal goes through remove_canvas_item,
 * which touches nothing once the scene is gone, since a scene deletes its own items.
 */
#include "app/canvas/overlays.h"

#include <QBrush>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPen>
#include <cmath>

#include "app/canvas/cad_viewport.h"
#include "core/base/log.h"

namespace pelmio {

namespace {

constexpr int CANVAS_ITEM_KEY = 0x43564954;  // item data key of the canvas's own items

// A cosmetic pen keeps its width in pixels at every zoom, while the path it strokes scales with
// the view.
QPen sized_cosmetic_pen(const QColor& color, double width, Qt::PenStyle style = Qt::SolidLine) {
    QPen pen(color, width, style);
    pen.setCosmetic(true);
    return pen;
}

// A single point gives a path with only a move, which QPainterPath counts as empty, so callers
// that test isEmpty() draw nothing for it. Closing needs three points: a closed pair stays a plain
// line.
QPainterPath polyline_path(const std::vector<dxf::Vec2>& pts, bool closed) {
    QPainterPath path;
    if (pts.empty()) return path;
    path.moveTo(pts[0].x, pts[0].y);
    for (std::size_t i = 1; i < pts.size(); ++i) path.lineTo(pts[i].x, pts[i].y);
    if (closed && pts.size() >= 3) path.closeSubpath();
    return path;
}

QPainterPath box_path(const WorldBox& b) {
    QPainterPath path;
    path.addRect(QRectF(QPointF(b.xmin, b.ymin), QPointF(b.xmax, b.ymax)).normalized());
    return path;
}

// Must run after a curve has been turned into points: negating x on each point, (3, 2) to (-3, 2),
// also reverses an arc's sweep, so no angles need converting.
void mirror_x(std::vector<dxf::Vec2>& pts, bool mirrored) {
    if (!mirrored) return;
    for (auto& p : pts) p.x = -p.x;
}

/// Puts a new path item into `scene` as one of the canvas's own.
QGraphicsPathItem* add_item(QGraphicsScene* scene, QGraphicsPathItem* item, const QPen& pen, const QBrush& brush,
                            double z) {
    item->setPen(pen);
    item->setBrush(brush);
    item->setZValue(z);
    item->setFlag(QGraphicsItem::ItemIsSelectable, false);
    item->setFlag(QGraphicsItem::ItemIsMovable, false);
    // Marked before it enters the scene, so the scene never holds it unmarked. From addItem on the
    // scene owns the item.
    mark_canvas_item(item);
    scene->addItem(item);
    return item;
}

QGraphicsPathItem* add_path_item(QGraphicsScene* scene, const QPainterPath& path, const QPen& pen,
                                 const QBrush& brush, double z) {
    return add_item(scene, new QGraphicsPathItem(path), pen, brush, z);
}

/// A highlight outline whose bounds come from the outline's own points. The
/// toolkit's path item measures its bounds on the outline stroked with the
/// pen, which for a large selection's shared outlines takes far longer than
/// making them, on the first paint after every selection. The pen's width in
/// item units on each side covers what the stroke adds (its square caps
/// reach out half the width times the square root of two).
class OutlineItem : public QGraphicsPathItem {
public:
    using QGraphicsPathItem::QGraphicsPathItem;
    // A curve stays inside the hull of its control points, so this rectangle encloses the outline
    // without tracing it, though it may be larger than the exact bounds. A path from (0, 0) to
    // (10, 10) with a pen 4 wide gives -4 to 14 on both axes.
    QRectF boundingRect() const override {
        const double grow = pen().style() == Qt::NoPen ? 0.0 : pen().widthF();
        return path().controlPointRect().adjusted(-grow, -grow, grow, grow);
    }
};

QGraphicsPathItem* add_outline_item(QGraphicsScene* scene, const QPainterPath& path, const QPen& pen) {
    return add_item(scene, new OutlineItem(path), pen, Qt::NoBrush, Z_SELECTION);
}

// Factor from pixels to scene units. Without a canvas one pixel counts as one unit, and the lower
// limit keeps marks from shrinking to nothing when the canvas reports 0.
double canvas_wpp(const CadViewport* canvas) {
    const double wpp = canvas ? canvas->world_per_pixel() : 1.0;
    return std::max(wpp, 1e-9);
}

} // namespace

void mark_canvas_item(QGraphicsItem* item) { item->setData(CANVAS_ITEM_KEY, true); }

bool is_canvas_item(const QGraphicsItem* item) {
    for (const QGraphicsItem* i = item; i; i = i->parentItem()) {
        // An item without the key yields an invalid QVariant, which reads as false, so the walk
        // goes on to its parent.
        if (i->data(CANVAS_ITEM_KEY).toBool()) return true;
    }
    return false;
}

// Uniting with a null rectangle changes nothing, so the start value does not pull the origin into
// the result. A scene with no drawing items returns a null rectangle.
QRectF drawing_extent(const QGraphicsScene& scene) {
    QRectF extent;
    // The order does not matter here; the toolkit's index skips sorting for
    // the order value -1, which saves most of the time on large scenes.
    for (const QGraphicsItem* item : scene.items(static_cast<Qt::SortOrder>(-1))) {
        if (is_canvas_item(item)) continue;
        extent |= item->sceneBoundingRect();
    }
    return extent;
}

void remove_canvas_item(QGraphicsScene* scene, QGraphicsItem* item) {
    // The scene test must come first: when the scene has been destroyed its QPointer is null and
    // the item was deleted with it, so item->scene() may not be called.
    if (!scene || !item || item->scene() != scene) return;
    scene->removeItem(item);
    delete item;
}

// SelectionOverlay ---------------------------------------------------------

OutlineProvider SelectionOverlay::outline_provider;

SelectionOverlay::SelectionOverlay(QGraphicsScene* scene) : _scene(scene) {}

SelectionOverlay::~SelectionOverlay() { clear(); }

void SelectionOverlay::clear() {
    for (QGraphicsItem* item : _items) remove_canvas_item(_scene, item);
    _items.clear();
}

// Each entity becomes one path, chosen by its type, which gets its own item or joins the current
// batch. The old highlight goes first, so an empty list simply clears. The try block sits inside
// the loop so that one failing entity does not end the run.
void SelectionOverlay::show_for_entities(const std::vector<dxf::EntityPtr>& entities, double margin,
                                         const std::map<const dxf::Entity*, WorldBox>* boxes) {
    clear();
    if (!_scene) return;
    const QPen pen = sized_cosmetic_pen(QColor(255, 255, 0, 255), 4.0);
    // A scene adds and removes items one at a time, at a cost that grows with
    // the scene: a large selection shares items, BATCH_SIZE outlines each.
    const bool batched = entities.size() > BATCH_FROM;
    QPainterPath batch;
    std::size_t in_batch = 0;
    // Turns the outlines gathered so far into one item and starts an empty batch. With 1001 line
    // entities, 15 batches of 64 take 960 and the call after the loop takes the last 41, which
    // makes 16 items.
    const auto flush = [&] {
        if (in_batch == 0) return;
        _items.push_back(add_outline_item(_scene, batch, pen));
        batch = QPainterPath();
        in_batch = 0;
    };
    for (const dxf::EntityPtr& e : entities) {
        if (!e) continue;
        try {
            std::optional<WorldBox> box;
            if (boxes) {
                if (auto it = boxes->find(e.get()); it != boxes->end()) box = it->second;
            }
            const std::string& type = e->dxftype();
            const bool mirrored = is_mirrored_extrusion(*e);
            QPainterPath path;
            // The mark is drawn around (0, 0) in pixels, radius 6 and arms 9.6, and then placed
            // with setPos. ItemIgnoresTransformations applies to a whole item, so a point cannot
            // join a batch, whose outlines scale with the view.
            if (type == "POINT") {
                const double r = POINT_MARK_PX, arm = 1.6 * POINT_MARK_PX;
                path.addEllipse(QPointF(0, 0), r, r);
                path.moveTo(-arm, 0);
                path.lineTo(arm, 0);
                path.moveTo(0, -arm);
                path.lineTo(0, arm);
                auto* item = add_path_item(_scene, path, pen, Qt::NoBrush, Z_SELECTION);
                item->setFlag(QGraphicsItem::ItemIgnoresTransformations, true);
                dxf::Vec2 at = point_or_default(*e, "location");
                if (mirrored) at.x = -at.x;
                item->setPos(at.x, at.y);
                _items.push_back(item);
                continue;
            }
            if (type == "LINE") {
                // DXF stores the ends of a LINE in world coordinates, so the mirroring used for
                // circles, arcs and polylines does not apply here.
                const dxf::Vec2 a = point_or_default(*e, "start"), b = point_or_default(*e, "end");
                path = polyline_path({a, b}, false);
            } else if (type == "CIRCLE") {
                dxf::Vec2 c = point_or_default(*e, "center");
                if (mirrored) c.x = -c.x;
                const double r = number_or_default(*e, "radius", 1.0);
                path.addEllipse(QPointF(c.x, c.y), r, r);
            } else if (type == "ARC") {
                // Missing angles default to 0 and 360 degrees, a full circle.
                auto pts = arc_highlight_points(point_or_default(*e, "center"), number_or_default(*e, "radius", 1.0),
                                                number_or_default(*e, "start_angle", 0.0),
                                                number_or_default(*e, "end_angle", 360.0));
                mirror_x(pts, mirrored);
                path = polyline_path(pts, false);
            } else if (type == "LWPOLYLINE") {
                const LwShape s = lwpolyline_shape(*e);
                auto pts = bulge_polyline_points(s.points, s.bulges, s.closed);
                mirror_x(pts, mirrored);
                path = polyline_path(pts, false);
            } else if (type == "TEXT" || type == "MTEXT") {
                if (box) {
                    path = box_path(*box);
                } else {
                    const double h = number_or_default(*e, type == "MTEXT" ? "char_height" : "height", 2.5);
                    const dxf::Vec2 at = point_or_default(*e, "insert");
                    path.addRect(QRectF(at.x, at.y, 2 * h, h));
                }
            } else {
                // The square marks the insertion point in addition to the outline or box added
                // below. The default margin 5 gives a half side of 15, so 30 across.
                if (type == "INSERT") {
                    const dxf::Vec2 at = point_or_default(*e, "insert");
                    const double half = 3.0 * margin;
                    path.addRect(QRectF(at.x - half, at.y - half, 2 * half, 2 * half));
                }
                // The tolerance follows the entity's size, so large shapes do not get needlessly
                // fine outlines: a 30 by 40 box has a diagonal of 50 and gives 0.1. Without a box,
                // or with one of no size, it stays 0.01.
                double tolerance = 0.01;
                if (box) {
                    const double diag = std::hypot(box->xmax - box->xmin, box->ymax - box->ymin);
                    if (diag > 0) tolerance = 0.002 * diag;
                }
                std::optional<std::vector<std::pair<std::vector<dxf::Vec2>, bool>>> outline;
                if (outline_provider) outline = outline_provider(*e, tolerance);
                // An outline that is present but has no polylines still counts as an answer: the
                // box is not used, and unless the insert square was added the entity gets no
                // highlight.
                if (outline) {
                    for (const auto& [pts, closed] : *outline) path.addPath(polyline_path(pts, closed));
                } else if (box) {
                    path.addPath(box_path(*box));
                }
            }
            if (path.isEmpty()) continue;
            if (!batched) {
                _items.push_back(add_outline_item(_scene, path, pen));
                continue;
            }
            batch.addPath(path);
            if (++in_batch == BATCH_SIZE) flush();
        } catch (const std::exception& ex) {
            // This entity is left without a highlight; the rest are still shown.
            log_line("selection", std::string("no highlight for ") + e->dxftype() + ": " + ex.what());
        }
    }
    // Without this the last, partly filled batch would never reach the scene.
    flush();
}

// GripOverlay ----------------------------------------------------------------

GripOverlay::GripOverlay(QGraphicsScene* scene, const CadViewport* canvas) : _scene(scene), _canvas(canvas) {}

GripOverlay::~GripOverlay() { clear(); }

void GripOverlay::clear() {
    for (QGraphicsItem* item : _items) remove_canvas_item(_scene, item);
    _items.clear();
    _grips.clear();
}

void GripOverlay::show_for_entities(const std::vector<dxf::EntityPtr>& entities) {
    clear();
    if (!_scene) return;
    // The squares are sized in scene units at the zoom of this call: at 0.5 units per pixel the
    // half side is 2 units, so 8 pixels across. Later zooming scales them until the grips are
    // shown again.
    const double half = GRIP_HALF * canvas_wpp(_canvas);
    for (const dxf::EntityPtr& e : entities) {
        if (!e) continue;
        for (const GripPoint& g : grip_points(*e)) {
            _grips.push_back({e, g});
            QColor pen, fill;
            switch (g.type) {
            case GripType::Vertex: pen = QColor(0, 120, 255, 220); fill = QColor(0, 120, 255, 100); break;
            case GripType::Center: pen = QColor(255, 80, 80, 220); fill = QColor(255, 80, 80, 100); break;
            case GripType::Edge: pen = QColor(34, 197, 94, 220); fill = QColor(34, 197, 94, 100); break;
            }
            QPainterPath path;
            path.addRect(QRectF(g.point.x - half, g.point.y - half, 2 * half, 2 * half));
            _items.push_back(add_path_item(_scene, path, sized_cosmetic_pen(pen, 1.5), fill, Z_GRIPS));
        }
    }
}

// Searches the recorded grips, not the scene's items. The points are copied in the order of
// _grips, so the index found is valid there too.
std::optional<GripRecord> GripOverlay::hit_test(double x, double y, double tolerance) const {
    std::vector<GripPoint> points;
    points.reserve(_grips.size());
    for (const GripRecord& r : _grips) points.push_back(r.grip);
    if (const auto i = nearest_grip(points, {x, y}, tolerance)) return _grips[*i];
    return std::nullopt;
}

// ClickIndicator -------------------------------------------------------------

ClickIndicator::ClickIndicator(QGraphicsScene* scene, const CadViewport* canvas) : _scene(scene), _canvas(canvas) {
    _timer.setSingleShot(true);
    // The timer is a member, so it is destroyed with the indicator and cannot call the captured
    // this afterwards.
    QObject::connect(&_timer, &QTimer::timeout, [this] { hide(); });
}

ClickIndicator::~ClickIndicator() { hide(); }

// A click while a cross is showing replaces it and gets the full lifetime again, because hide()
// stops the running timer.
void ClickIndicator::show_at(double x, double y) {
    hide();
    if (!_scene) return;
    const double arm = CROSS_SIZE * canvas_wpp(_canvas);
    QPainterPath path;
    path.moveTo(x - arm, y);
    path.lineTo(x + arm, y);
    path.moveTo(x, y - arm);
    path.lineTo(x, y + arm);
    _item = add_path_item(_scene, path, sized_cosmetic_pen(QColor(0, 200, 200, 180), 1.5), Qt::NoBrush, Z_CLICK_CROSS);
    _timer.start(LIFETIME_MS);
}

void ClickIndicator::hide() {
    _timer.stop();
    if (_item) remove_canvas_item(_scene, _item);
    _item = nullptr;
}

// ToolPreview ------------------------------------------------------------------

ToolPreview::ToolPreview(QGraphicsScene* scene) : _scene(scene) {}

ToolPreview::~ToolPreview() {
    if (_item) remove_canvas_item(_scene, _item);
}

// The tag is emptied even when nothing is shown. Views are asked to repaint only when an item was
// really removed.
void ToolPreview::clear() {
    _tag.clear();
    if (!_item) return;
    remove_canvas_item(_scene, _item);
    _item = nullptr;
    if (_scene) {
        for (QGraphicsView* view : _scene->views()) view->viewport()->update();
    }
}

// The other show calls end here. Clearing comes before the empty check, so an empty path removes
// the old preview instead of leaving it standing.
void ToolPreview::show_path(const QPainterPath& path, bool fill) {
    clear();
    if (!_scene || path.isEmpty()) return;
    const QBrush brush = fill ? QBrush(QColor(0, 200, 255, 45)) : QBrush(Qt::NoBrush);
    _item = add_path_item(_scene, path, sized_cosmetic_pen(QColor(0, 200, 255, 220), 1.5, Qt::DashLine), brush, Z_PREVIEW);
}

// Under the odd-even rule a ring inside another becomes a hole: a point within both lies inside
// two outlines and is not filled.
void ToolPreview::show_area(const std::vector<std::vector<dxf::Vec2>>& rings, const QString& tag) {
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    for (const auto& ring : rings) {
        if (ring.empty()) continue;
        path.addPath(polyline_path(ring, ring.size() >= 3));
    }
    path.setFillRule(Qt::OddEvenFill);
    show_path(path, true);
    // Set after show_path, whose clear() empties the tag. It stays empty when no item was made, so
    // a tag never stands without a preview.
    _tag = _item ? tag : QString();
}

void ToolPreview::show_line(double x1, double y1, double x2, double y2) {
    show_path(polyline_path({{x1, y1}, {x2, y2}}, false));
}

void ToolPreview::show_rect(double x1, double y1, double x2, double y2) {
    QPainterPath path;
    // Normalizing lets the corners come in any order: (10, 8) and (2, 3) give the rectangle at (2,
    // 3), 8 wide and 5 high.
    path.addRect(QRectF(QPointF(x1, y1), QPointF(x2, y2)).normalized());
    show_path(path);
}

void ToolPreview::show_circle(double cx, double cy, double r) {
    QPainterPath path;
    path.addEllipse(QPointF(cx, cy), r, r);
    show_path(path);
}

// With one point the path counts as empty, so nothing is shown until a second point is there.
void ToolPreview::show_polyline(const std::vector<dxf::Vec2>& points) {
    if (points.empty()) {
        clear();
        return;
    }
    show_path(polyline_path(points, false));
}

// Angles are in radians here, unlike the degrees of an ARC entity in the selection highlight.
void ToolPreview::show_arc(double cx, double cy, double r, double a0, double a1) {
    const auto pts = preview_arc_points({cx, cy}, r, a0, a1);
    if (pts.empty()) {
        clear();
        return;
    }
    show_path(polyline_path(pts, false));
}

} // namespace pelmio
