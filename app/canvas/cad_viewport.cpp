#include "app/canvas/cad_viewport.h"

#include <QApplication>
#include <QComboBox>
#include <QAbstractItemView>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QLabel>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QRubberBand>
#include <QScrollBar>
#include <QSurfaceFormat>
#include <QWheelEvent>
#include <cmath>
#include <cstdio>
#include <exception>
#include <numbers>

#include "core/base/log.h"
#include "core/base/settings.h"

namespace pelmio {

using dxf::Vec2;

namespace {

template <typename Result, typename Fn, typename... Args>
Result call_hook(const Fn& hook, Result none, Args... args) {
    if (!hook) return none;
    try {
        return hook(args...);
    } catch (...) {
        log_caught("canvas", "a canvas hook failed");
        return none;
    }
}

Vec2 to_vec(QPointF p) { return {p.x(), p.y()}; }

int manhattan(QPoint a, QPoint b) { return (a - b).manhattanLength(); }

} // namespace

CadViewport::CadViewport(QWidget* parent) : QGraphicsView(parent) {
    setRenderHint(QPainter::Antialiasing, true);
    setRenderHint(QPainter::SmoothPixmapTransform, true);
    setDragMode(QGraphicsView::NoDrag);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setResizeAnchor(QGraphicsView::AnchorUnderMouse);
    setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
    setOptimizationFlag(QGraphicsView::DontAdjustForAntialiasing, true);
    setOptimizationFlag(QGraphicsView::DontSavePainterState, true);

    try {
        if (setting_bool(QStringLiteral("rendering/use_opengl"), false)) set_opengl_enabled(true);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[OpenGL init failed, falling back to CPU] %s\n", e.what());
    }

    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setBackgroundBrush(QColor(BG_COLOR));
    viewport()->setCursor(Qt::CrossCursor);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
}

CadViewport::~CadViewport() { forget_scene_items(); }

// Scene and view ----------------------------------------------------------------

void CadViewport::forget_scene_items() {
    // Items of the old scene go with it; a scene the window keeps for later
    // (one per level of detail) must not carry stale markers or highlights.
    _selection.reset();
    _grips.reset();
    _click.reset();
    _preview.reset();
    remove_canvas_item(_scene, _marker);
    _marker = nullptr;
    for (QGraphicsLineItem*& line : _track_lines) {
        remove_canvas_item(_scene, line);
        line = nullptr;
    }
    for (QGraphicsItem* item : _align_items) remove_canvas_item(_scene, item);
    _align_items.clear();
    _align_guides.clear();
    _grip_drag.reset();
    _grip_box_cache.reset();
    _current_snap.reset();
    _current_grid_point.reset();
}

void CadViewport::set_scene(QGraphicsScene* scene, bool keep_view) {
    std::optional<QTransform> kept_transform;
    QPointF kept_center_scene, kept_center_pixel;
    if (keep_view && _scene) {
        kept_transform = transform();
        kept_center_pixel = QPointF(viewport()->width() / 2, viewport()->height() / 2);
        kept_center_scene = mapToScene(kept_center_pixel.toPoint());
    }
    forget_scene_items();
    _scene = scene;
    setScene(scene);
    if (!scene) return;

    const bool heavy = scene->property("pelmio_heavy").toBool();
    const qsizetype count = heavy ? 0 : scene->items(static_cast<Qt::SortOrder>(-1)).size();  // -1: unsorted
    const bool light = !(count > ANTIALIAS_LIMIT || heavy);
    setRenderHint(QPainter::Antialiasing, light);
    setRenderHint(QPainter::SmoothPixmapTransform, light);
    setViewportUpdateMode((_opengl || count > FULL_UPDATE_LIMIT) ? QGraphicsView::FullViewportUpdate
                                                                  : QGraphicsView::MinimalViewportUpdate);
    scene->setItemIndexMethod(QGraphicsScene::BspTreeIndex);

    _marker = new QGraphicsEllipseItem;
    _marker->setPen(QPen(QColor("#00FF00"), 1.4));
    _marker->setBrush(Qt::NoBrush);
    _marker->setZValue(Z_SNAP_MARKER);
    _marker->setVisible(false);
    mark_canvas_item(_marker);
    scene->addItem(_marker);
    _selection = std::make_unique<SelectionOverlay>(scene);
    _grips = std::make_unique<GripOverlay>(scene, this);
    _click = std::make_unique<ClickIndicator>(scene, this);
    _preview = std::make_unique<ToolPreview>(scene);

    enlarge_scene_rect();
    if (kept_transform) {
        setTransform(*kept_transform);
        _pin_scene_point_to_view(kept_center_scene, kept_center_pixel);
        _update_lod();
    }
}

void CadViewport::enlarge_scene_rect() {
    if (!_scene) return;
    const QRectF extent = drawing_extent(*_scene);
    if (extent.isValid() && extent.width() > 0 && extent.height() > 0) {
        const double grow = std::max(10.0 * std::max(extent.width(), extent.height()), 100000.0);
        setSceneRect(extent.adjusted(-grow, -grow, grow, grow));
    } else {
        setSceneRect(QRectF(-100000.0, -100000.0, 200000.0, 200000.0));
    }
}

void CadViewport::set_scale_clamped(double sx, double sy) {
    const QRectF r = sceneRect();
    const double far = std::max({std::abs(r.left()), std::abs(r.right()), std::abs(r.top()), std::abs(r.bottom()), 1.0});
    const double lower = 1.0 / MAX_WORLD_PER_PIXEL;
    const double upper = std::max(lower, std::min(1.0 / MIN_WORLD_PER_PIXEL, MAX_SCROLL_PIXELS / far));
    auto clamp = [&](double s) {
        const double sign = s < 0 ? -1.0 : 1.0;
        const double mag = std::isfinite(s) ? std::abs(s) : upper;
        return sign * std::clamp(mag, lower, upper);
    };
    setTransform(QTransform::fromScale(clamp(sx), clamp(sy)));
}

void CadViewport::fit_all() {
    if (!_scene) return;
    QRectF target;
    if (fit_hint && fit_hint->x1 > fit_hint->x0 && fit_hint->y1 > fit_hint->y0) {
        target = QRectF(QPointF(fit_hint->x0, fit_hint->y0), QPointF(fit_hint->x1, fit_hint->y1));
    } else {
        target = drawing_extent(*_scene);
    }
    enlarge_scene_rect();
    if (target.isValid() && target.width() > 0 && target.height() > 0) {
        const double pad = 0.05 * std::max(target.width(), target.height());
        target.adjust(-pad, -pad, pad, pad);
        const double vw = std::max(1, viewport()->width());
        const double vh = std::max(1, viewport()->height());
        const double s = std::min(vw / target.width(), vh / target.height());
        set_scale_clamped(s, -s);
        _pin_scene_point_to_view(target.center(), QPointF(vw / 2.0, vh / 2.0));
    }
    _update_lod();
}

void CadViewport::zoom_step(QPoint pixel, bool zoom_in) {
    const double factor = zoom_in ? ZOOM_STEP : 1.0 / ZOOM_STEP;
    const QPointF anchor = mapToScene(pixel);
    const QTransform t = transform();
    set_scale_clamped(t.m11() * factor, t.m22() * factor);
    _pin_scene_point_to_view(anchor, QPointF(pixel));
    viewport()->update();
    _update_lod();
}

void CadViewport::wheelEvent(QWheelEvent* event) {
    zoom_step(event->position().toPoint(), event->angleDelta().y() > 0);
    event->accept();
}

void CadViewport::_pin_scene_point_to_view(QPointF scene_point, QPointF pixel) {
    const QPointF mapped = transform().map(scene_point);
    const double want_x = mapped.x() - pixel.x();
    const double want_y = mapped.y() - pixel.y();
    if (_scene) {
        const double w = std::max(1, viewport()->width()), h = std::max(1, viewport()->height());
        const QRectF shown = transform().inverted().mapRect(QRectF(want_x, want_y, w, h));
        if (!sceneRect().contains(shown)) {
            const double grow = std::max(shown.width(), shown.height());
            setSceneRect(sceneRect() | shown.adjusted(-grow, -grow, grow, grow));
        }
    }
    horizontalScrollBar()->setValue(static_cast<int>(std::lround(want_x)));
    verticalScrollBar()->setValue(static_cast<int>(std::lround(want_y)));
}

void CadViewport::pan_by(QPointF delta) {
    QScrollBar* hb = horizontalScrollBar();
    QScrollBar* vb = verticalScrollBar();
    const double want_x = hb->value() - delta.x();
    const double want_y = vb->value() - delta.y();
    if (want_x < hb->minimum() || want_x > hb->maximum() || want_y < vb->minimum() || want_y > vb->maximum()) {
        const double w = std::max(1, viewport()->width()), h = std::max(1, viewport()->height());
        const QRectF shown = transform().inverted().mapRect(QRectF(want_x, want_y, w, h));
        const double grow = std::max(shown.width(), shown.height());
        setSceneRect(sceneRect() | shown.adjusted(-grow, -grow, grow, grow));
    }
    hb->setValue(static_cast<int>(std::lround(want_x)));
    vb->setValue(static_cast<int>(std::lround(want_y)));
    viewport()->update();
}

void CadViewport::_update_lod() {
    const QPointF a = mapToScene(QPoint(0, 0));
    const QPointF b = mapToScene(QPoint(1, 0));
    const double wpp = std::abs(b.x() - a.x());
    if (!std::isfinite(wpp) || wpp <= 0) return;
    _world_per_pixel = wpp;
    const QString level = wpp > LOD_LOW ? QStringLiteral("low") : wpp > LOD_MEDIUM ? QStringLiteral("medium")
                                                                                      : QStringLiteral("high");
    if (level != _current_lod) {
        _current_lod = level;
        emit lod_changed(level);
    }
}

QRectF CadViewport::visible_scene_rect() const {
    return mapToScene(viewport()->rect()).boundingRect();
}

double CadViewport::world_radius(double pixels) const {
    return std::abs(mapToScene(QPoint(static_cast<int>(pixels), 0)).x() - mapToScene(QPoint(0, 0)).x());
}

Vec2 CadViewport::_scene_to_world(QPoint pixel, bool grid) const {
    if (_current_snap) return _current_snap->point;
    const Vec2 p = to_vec(mapToScene(pixel));
    if (grid && _grid_applies()) return grid_round(p, grid_snap_step());
    return p;
}

// OpenGL --------------------------------------------------------------------------

bool CadViewport::opengl_available() {
    static const bool available = [] {
        QOpenGLContext context;
        if (!context.create()) return false;
        QOffscreenSurface surface;
        surface.create();
        return surface.isValid() && context.makeCurrent(&surface);
    }();
    return available;
}

bool CadViewport::set_opengl_enabled(bool on) {
    try {
        if (on && !opengl_available()) {
            _opengl = false;
            return false;
        }
        if (on) {
            auto* gl = new QOpenGLWidget;
            QSurfaceFormat format;
            format.setSamples(4);
            format.setSwapInterval(1);
            gl->setFormat(format);
            setViewport(gl);
            setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
            setOptimizationFlag(QGraphicsView::DontAdjustForAntialiasing, false);
        } else {
            setViewport(new QWidget);
            setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
            setOptimizationFlag(QGraphicsView::DontAdjustForAntialiasing, true);
        }
        viewport()->setMouseTracking(true);
        viewport()->setCursor(Qt::CrossCursor);
        _rubber_band = nullptr;  // it lived on the old viewport widget
        _opengl = on;
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[set_opengl_enabled(%s) failed] %s\n", on ? "True" : "False", e.what());
        _opengl = false;
        return false;
    }
}

// Grid ----------------------------------------------------------------------------

double CadViewport::grid_snap_step() const {
    if (grid_snap_pitch > 0 && std::isfinite(grid_snap_pitch)) return grid_snap_pitch;
    return grid_pitch(_world_per_pixel).first;
}

bool CadViewport::_grid_applies() const { return grid_snap && call_hook(grid_snap_filter, false); }

// Drawing aids --------------------------------------------------------------------

void CadViewport::set_ortho_anchor(std::optional<Vec2> base) {
    _ortho_anchor = base;
    _drag_anchor_owned = false;
    if (!base) {
        _polar_locked = false;
        hide_readout();
        hide_tracking_lines();
    }
}

Vec2 CadViewport::_apply_ortho(Vec2 p) const {
    if (!ortho_mode || !_ortho_anchor) return p;
    return apply_ortho(p, *_ortho_anchor);
}

Vec2 CadViewport::_apply_polar(Vec2 p) {
    _polar_locked = false;
    if (!polar_mode || !_ortho_anchor) return p;
    const PolarResult r = apply_polar(p, *_ortho_anchor, polar_increment);
    _polar_locked = r.locked;
    return r.point;
}

Vec2 CadViewport::_apply_constraint(Vec2 p) {
    if (ortho_mode) {
        _polar_locked = false;
        return _apply_ortho(p);
    }
    Vec2 r = _apply_polar(p);
    if (_polar_locked && !_current_snap && _grid_applies()) r = step_polar_distance(r, *_ortho_anchor, grid_snap_step());
    return r;
}

Vec2 CadViewport::shift_locked(Vec2 p) {
    if (!_ortho_anchor) return p;
    _polar_locked = false;
    return apply_ortho(p, *_ortho_anchor);
}

TrackResult CadViewport::_apply_otrack(Vec2 p, double tolerance) {
    std::vector<Vec2> candidates = _tracking.points();
    if (_ortho_anchor) candidates.push_back(*_ortho_anchor);
    return apply_tracking(p, candidates, tolerance);
}

void CadViewport::_otrack_clear() {
    _tracking.clear();
    hide_tracking_lines();
}

void CadViewport::hide_tracking_lines() {
    for (QGraphicsLineItem* line : _track_lines) {
        if (line && line->scene() == _scene) line->setVisible(false);
    }
}

void CadViewport::update_tracking_lines(const TrackResult& track) {
    if (!_scene) return;
    for (QGraphicsLineItem*& line : _track_lines) {
        if (line && line->scene() == _scene) continue;
        line = new QGraphicsLineItem;
        QPen pen(QColor("#19C37D"), 1, Qt::DashLine);
        pen.setCosmetic(true);
        line->setPen(pen);
        line->setZValue(Z_TRACKING);
        line->setVisible(false);
        mark_canvas_item(line);
        _scene->addItem(line);
    }
    const QRectF vis = visible_scene_rect();
    if (track.guide_x) {
        _track_lines[0]->setLine(*track.guide_x, vis.top(), *track.guide_x, vis.bottom());
        _track_lines[0]->setVisible(true);
    } else {
        _track_lines[0]->setVisible(false);
    }
    if (track.guide_y) {
        _track_lines[1]->setLine(vis.left(), *track.guide_y, vis.right(), *track.guide_y);
        _track_lines[1]->setVisible(true);
    } else {
        _track_lines[1]->setVisible(false);
    }
}

void CadViewport::hide_readout() {
    if (_readout && _readout->isVisible()) {
        _readout->hide();
        viewport()->update();
    }
}

void CadViewport::_update_dyn_hud(Vec2 p, QPoint pixel) {
    if (!_ortho_anchor) {
        hide_readout();
        return;
    }
    if (!_readout || _readout->parentWidget() != viewport()) {
        delete _readout;
        _readout = new QLabel(viewport());
        _readout->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        _readout->setStyleSheet(QStringLiteral(
            "QLabel { background: rgba(26,28,32,225); color: #e6e6e9; border: 1px solid #3b82f6;"
            " border-radius: 5px; padding: 2px 7px; font-size: 9pt; font-family: Consolas, 'MS Gothic'; }"));
    }
    const double dist = p.distance(*_ortho_anchor);
    const double angle = angle_degrees_0_360(*_ortho_anchor, p);
    const std::string note = call_hook(hud_note_hook, std::string(), p.x, p.y);
    _readout->setText(QString::fromStdString(readout_text(dist, angle, _polar_locked, note)));
    _readout->adjustSize();
    const QRect old = _readout->isVisible() ? _readout->geometry() : QRect();
    int x = pixel.x() + 18, y = pixel.y() + 18;
    x = std::max(0, std::min(x, viewport()->width() - _readout->width()));
    y = std::max(0, std::min(y, viewport()->height() - _readout->height()));
    _readout->move(x, y);
    _readout->show();
    _readout->raise();
    if (old != _readout->geometry()) viewport()->update((old | _readout->geometry()).adjusted(-4, -4, 4, 4));
}

namespace {

/// The shown grips as the hit tests take them: the points, and for edge
/// grips the side they stand on.
struct GripSides {
    std::vector<GripPoint> points;
    std::vector<std::optional<std::pair<Vec2, Vec2>>> sides;
};

GripSides grip_sides(const std::vector<GripRecord>& records) {
    GripSides out;
    for (const GripRecord& r : records) {
        out.points.push_back(r.grip);
        out.sides.push_back(r.grip.type == GripType::Edge ? edge_segment(*r.entity, r.grip.ref) : std::nullopt);
    }
    return out;
}

} // namespace

std::optional<GripRecord> CadViewport::_edge_hit_test(double x, double y, double tolerance) const {
    if (!_grips) return std::nullopt;
    const auto& records = _grips->grips();
    const GripSides g = grip_sides(records);
    if (const auto i = nearest_edge_line(g.points, g.sides, {x, y}, tolerance)) return records[*i];
    return std::nullopt;
}

std::optional<GripRecord> CadViewport::_stretch_hit(double x, double y) const {
    if (!_grips) return std::nullopt;
    const auto& records = _grips->grips();
    const GripSides g = grip_sides(records);
    if (const auto i = stretch_hit(g.points, g.sides, {x, y}, _world_per_pixel)) return records[*i];
    return std::nullopt;
}

Vec2 CadViewport::_grip_target(const dxf::EntityPtr& entity, int index, GripType type, Vec2 raw) {
    Vec2 target = raw;
    if (_current_snap && _current_snap->entity != entity) {
        target = _current_snap->point;
    } else if (grid_snap) {
        target = grid_round(raw, grid_snap_step());
    }
    std::vector<Guide> guides;
    if (type == GripType::Edge && entity) {
        if (const auto side = edge_segment(*entity, index)) {
            const double tol = 8.0 * _world_per_pixel;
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
    _update_align_guides(guides);
    return target;
}

void CadViewport::_update_align_guides(const std::vector<Guide>& guides) {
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
            auto* line = horizontal ? new QGraphicsLineItem(vis.left() - vis.width(), value, vis.right() + vis.width(), value)
                                    : new QGraphicsLineItem(value, vis.top() - vis.height(), value, vis.bottom() + vis.height());
            line->setPen(pen);
            line->setZValue(Z_ALIGN_GUIDES);
            mark_canvas_item(line);
            _scene->addItem(line);
            _align_items.push_back(line);
        }
    }
    if (had || !_align_items.empty()) viewport()->update();
}

LayerFilter CadViewport::_snap_layers() const { return call_hook(snap_layer_filter, LayerFilter{}); }

std::optional<Vec2> CadViewport::_snap_from() const {
    if (snap_from_point) return call_hook(snap_from_point, std::optional<Vec2>{});
    if (_ortho_anchor && !_drag_anchor_owned) return _ortho_anchor;
    return std::nullopt;
}

// Snap marker -------------------------------------------------------------------

void CadViewport::place_snap_marker(std::optional<Vec2> at) {
    if (!_marker || _marker->scene() != _scene) return;
    const QRectF old = _marker->isVisible() ? _marker->sceneBoundingRect() : QRectF();
    if (at) {
        const double wpp = std::max(_world_per_pixel, 1e-9);
        const double r = 5.5 * wpp;
        _marker->setRect(QRectF(-r, -r, 2 * r, 2 * r));
        QPen pen = _marker->pen();
        pen.setWidthF(1.4 * wpp);
        _marker->setPen(pen);
        _marker->setPos(at->x, at->y);
        _marker->setVisible(true);
    } else {
        _marker->setVisible(false);
    }
    auto repaint = [this](const QRectF& r) {
        if (r.isNull()) return;
        viewport()->update(mapFromScene(r).boundingRect().adjusted(-4, -4, 4, 4));
    };
    repaint(old);
    if (_marker->isVisible()) repaint(_marker->sceneBoundingRect());
}

// Pointer input -------------------------------------------------------------------

void CadViewport::drop_grip_drag() {
    _grip_drag.reset();
    _grip_box_cache.reset();
    _press_pos.reset();
    _is_dragging = false;
    viewport()->setCursor(Qt::CrossCursor);
    _update_align_guides({});
    if (_preview) _preview->clear();
}

void CadViewport::mousePressEvent(QMouseEvent* event) {
    if (object_gesture) {
        try {
            if (object_gesture->press(event)) return;
        } catch (...) {
            log_caught("canvas", "the object gesture failed on a press");
        }
    }
    const QPoint pixel = event->position().toPoint();
    const QPointF raw = mapToScene(pixel);
    if (event->button() == Qt::MiddleButton) {
        _panning = true;
        _pan_last = event->position();
        viewport()->setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    if (event->button() == Qt::RightButton) {
        if (call_hook(text_context_pick, false, raw.x(), raw.y())) {
            _right_click_snapped = false;
            return;
        }
        if (erase_pick_mode) {
            _right_click_snapped = true;
            _click_modifiers = event->modifiers();
            emit erase_pick_requested(raw.x(), raw.y());
            return;
        }
        if (call_hook(right_pick_hook, false, raw.x(), raw.y())) {
            _right_click_snapped = true;
            _click_modifiers = event->modifiers();
            return;
        }
        _right_click_snapped = false;
        std::optional<SnapPoint> found;
        if (_snap_engine) {
            const double r = world_radius(2 * SNAP_RADIUS);
            const LayerFilter layers = _snap_layers();
            try {
                found = _snap_engine->find_nearest_endpoint(to_vec(raw), r * right_endpoint_boost, layers);
                if (!found && snap_enabled) found = _snap_engine->find_nearest(to_vec(raw), r, layers, _snap_from());
            } catch (...) {
                log_caught("canvas", "the snap search failed on a press");
                found.reset();
            }
        }
        if (found) {
            _right_click_snapped = true;
            _click_modifiers = event->modifiers();
            emit right_point_clicked(found->point.x, found->point.y);
            return;
        }
        QGraphicsView::mousePressEvent(event);
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QGraphicsView::mousePressEvent(event);
        return;
    }

    _grip_drag.reset();
    _grip_box_cache.reset();
    const Vec2 press_point = _current_snap ? _current_snap->point : to_vec(raw);
    bool grips_shown = _grips && !_grips->grips().empty();
    _grip_press_was_pick = !grips_shown;
    if (stretch_edge_grab && !grips_shown) {
        emit stretch_pick_requested(press_point.x, press_point.y);
        grips_shown = _grips && !_grips->grips().empty();
    }
    if (grips_shown) {
        const std::optional<GripRecord> hit = stretch_edge_grab
                                                  ? _stretch_hit(press_point.x, press_point.y)
                                                  : _grips->hit_test(press_point.x, press_point.y,
                                                                     GRIP_HIT_PX * _world_per_pixel);
        if (hit) {
            _grip_drag = hit;
            _press_pos = pixel;
            _is_dragging = false;
            viewport()->setCursor(Qt::SizeAllCursor);
            emit grip_drag_started(hit->entity, hit->grip.ref, QString::fromLatin1(grip_type_name(hit->grip.type)));
            return;
        }
    }
    _press_pos = pixel;
    _is_dragging = false;
    _click_modifiers = event->modifiers();
    _press_world = _scene_to_world(pixel, true);
    if (drag_move_active) {
        std::vector<bool> answer{false};
        const Vec2 at = _current_snap ? *_press_world : to_vec(raw);
        emit hit_test_selection(at.x, at.y, &answer);
    }
    if (_drag_anchor_owned) set_ortho_anchor(std::nullopt);
    if (drag_move_active && !_ortho_anchor) {
        _ortho_anchor = _press_world;
        _drag_anchor_owned = true;
    }
    event->accept();
}

void CadViewport::show_grip_preview(const Vec2& world) {
    if (!_grip_drag || !_preview) return;
    const GripRecord drag = *_grip_drag;
    const Vec2 target = _grip_target(drag.entity, drag.grip.ref, drag.grip.type, world);
    std::optional<GripGeometry> geo;
    try {
        if (grip_geometry_hook) geo = grip_geometry_hook(drag.entity, drag.grip.ref, drag.grip.type, target);
    } catch (...) {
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
        _preview->show_arc(geo->center.x, geo->center.y, geo->radius, geo->start_deg * std::numbers::pi / 180.0,
                           geo->end_deg * std::numbers::pi / 180.0);
        break;
    case GripGeometry::Kind::Move: {
        if (!_grip_box_cache) {
            _grip_box_cache = drag.entity ? call_hook(entity_bbox_hook, std::optional<WorldBox>{}, std::cref(*drag.entity))
                                          : std::optional<WorldBox>{};
        }
        if (const auto& box = *_grip_box_cache) {
            _preview->show_rect(box->x0 + geo->shift.x, box->y0 + geo->shift.y, box->x1 + geo->shift.x,
                                box->y1 + geo->shift.y);
        } else {
            const Vec2 from = drag.grip.point;
            _preview->show_line(from.x, from.y, from.x + geo->shift.x, from.y + geo->shift.y);
        }
        break;
    }
    case GripGeometry::Kind::Dim: _preview->show_polyline(geo->points); break;
    }
}

void CadViewport::mouseMoveEvent(QMouseEvent* event) {
    if (object_gesture) {
        try {
            if (object_gesture->move(event)) return;
        } catch (...) {
            log_caught("canvas", "the object gesture failed on a move");
        }
    }
    const QPoint pixel = event->position().toPoint();
    if (_panning) {
        const QPointF delta = event->position() - _pan_last;
        _pan_last = event->position();
        pan_by(delta);
        return;
    }
    const QPointF raw_q = mapToScene(pixel);
    const Vec2 raw = to_vec(raw_q);
    _last_mouse_scene = raw_q;

    _current_snap.reset();
    if (snap_enabled && _snap_engine) {
        try {
            _current_snap = _snap_engine->find_nearest(raw, world_radius(SNAP_RADIUS), _snap_layers(), _snap_from());
        } catch (...) {
            log_caught("canvas", "the snap search failed on a move");
            _current_snap.reset();
        }
    }
    _current_grid_point.reset();
    if (!_current_snap && _grid_applies()) _current_grid_point = grid_round(raw, grid_snap_step());
    try {
        place_snap_marker(_current_snap ? std::optional<Vec2>(_current_snap->point) : _current_grid_point);
    } catch (...) {
        log_caught("canvas", "the snap marker could not be placed");
    }
    emit snap_changed(_current_snap);

    const bool left_held = event->buttons() & Qt::LeftButton;
    if (_grip_drag && left_held) show_grip_preview(raw);

    if (_press_pos && left_held && !_grip_drag) {
        if (!_is_dragging && manhattan(pixel, *_press_pos) > DRAG_THRESHOLD) _is_dragging = true;
        if (_is_dragging && !drag_move_active && drag_select_active) {
            if (!_rubber_band || _rubber_band->parentWidget() != viewport())
                _rubber_band = new QRubberBand(QRubberBand::Rectangle, viewport());
            _rubber_band->setGeometry(QRect(*_press_pos, pixel).normalized());
            _rubber_band->show();
        }
    }

    Vec2 world = _scene_to_world(pixel, true);
    if (_current_snap) _otrack_acquire(_current_snap->point);
    bool tracked = false;
    if (otrack_mode && !_current_snap) {
        try {
            const TrackResult track = _apply_otrack(world, world_radius(SNAP_RADIUS));
            if (track.applied()) {
                world = track.point;
                tracked = true;
                update_tracking_lines(track);
            } else {
                hide_tracking_lines();
            }
        } catch (...) {
            log_caught("canvas", "object tracking failed");
        }
    } else {
        hide_tracking_lines();
    }
    _shift_lock = event->modifiers() & Qt::ShiftModifier;
    if (_shift_lock && _ortho_anchor) {
        world = shift_locked(world);
    } else if (!_shift_lock && !tracked) {
        world = _apply_constraint(world);
    }
    _last_cursor_world = world;
    _last_view_pos = pixel;
    _update_dyn_hud(world, pixel);
    emit mouse_world_moved(world.x, world.y);
    QGraphicsView::mouseMoveEvent(event);
}

void CadViewport::mouseReleaseEvent(QMouseEvent* event) {
    if (object_gesture) {
        try {
            if (object_gesture->release(event)) return;
        } catch (...) {
            log_caught("canvas", "the object gesture failed on a release");
        }
    }
    if (event->button() == Qt::MiddleButton) {
        _panning = false;
        viewport()->setCursor(Qt::CrossCursor);
        return;
    }
    if (event->button() != Qt::LeftButton || !_press_pos) {
        QGraphicsView::mouseReleaseEvent(event);
        return;
    }
    const QPoint pixel = event->position().toPoint();
    const Vec2 raw = to_vec(mapToScene(pixel));
    Vec2 end = _scene_to_world(pixel, true);
    _shift_lock = event->modifiers() & Qt::ShiftModifier;
    const bool owned = _drag_anchor_owned;
    if (owned && !_is_dragging) set_ortho_anchor(std::nullopt);
    if (_shift_lock && _ortho_anchor) {
        end = shift_locked(end);
    } else if (!_shift_lock) {
        end = _apply_constraint(end);
    }
    if (owned) {
        _ortho_anchor.reset();
        _drag_anchor_owned = false;
        _polar_locked = false;
        hide_readout();
    }

    if (_grip_drag) {
        const GripRecord drag = *_grip_drag;
        const bool moved = manhattan(pixel, *_press_pos) > DRAG_THRESHOLD;
        drop_grip_drag();
        _press_world.reset();
        if (!moved) {
            if (!_grip_press_was_pick)
                emit grip_clicked(drag.entity, drag.grip.ref, QString::fromLatin1(grip_type_name(drag.grip.type)));
            return;
        }
        const Vec2 target = _grip_target(drag.entity, drag.grip.ref, drag.grip.type, raw);
        _update_align_guides({});
        emit grip_edited(drag.entity, drag.grip.ref, QString::fromLatin1(grip_type_name(drag.grip.type)), target.x,
                         target.y);
        return;
    }

    const Vec2 start = _press_world ? *_press_world : raw;
    const bool dragged = _is_dragging;
    if (_rubber_band) _rubber_band->hide();
    _is_dragging = false;
    _press_pos.reset();
    _press_world.reset();
    if (dragged) {
        if (drag_move_active) {
            const Vec2 drop = _current_snap ? _current_snap->point : end;
            emit drag_move_finished(start.x, start.y, drop.x, drop.y);
        } else if (drag_select_active) {
            emit area_selected(start.x, start.y, end.x, end.y);
        } else if (erase_pick_mode) {
            emit erase_pick_requested(raw.x, raw.y);
        } else {
            emit point_clicked(end.x, end.y);
        }
    } else if (erase_pick_mode) {
        emit erase_pick_requested(raw.x, raw.y);
    } else {
        emit point_clicked(end.x, end.y);
    }
}

void CadViewport::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && dblclick_stretch_enabled) {
        const Vec2 p = _scene_to_world(event->position().toPoint(), true);
        emit point_double_clicked(p.x, p.y);
        return;
    }
    mousePressEvent(event);
}

void CadViewport::enterEvent(QEnterEvent* event) {
    QWidget* focused = QApplication::focusWidget();
    if (focused && focused != this && focused->window() == window()) {
        const auto* combo = qobject_cast<QComboBox*>(focused);
        if (qobject_cast<QAbstractItemView*>(focused) || (combo && !combo->isEditable())) {
            setFocus(Qt::MouseFocusReason);
        }
    }
    QGraphicsView::enterEvent(event);
}

void CadViewport::focusOutEvent(QFocusEvent* event) {
    if (object_gesture) {
        try {
            object_gesture->cancel();
        } catch (...) {
            log_caught("canvas", "the object gesture could not be cancelled");
        }
    }
    QGraphicsView::focusOutEvent(event);
}

} // namespace pelmio
