// The view transform of the canvas: the scene rectangle, zoom within the
// limits, fit, wheel steps about the cursor, panning, the level of detail,
// and the world point of a viewport pixel.
#include "app/canvas/cad_viewport.h"

#include <QGraphicsScene>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/canvas/cad_viewport_support.h"
#include "app/canvas/raster.h"

namespace pelmio {

using dxf::Vec2;
using canvas_detail::to_vec;

void CadViewport::enlarge_scene_rect() {
    if (_scene) _enlarge_scene_rect_to(_drawing_extent());
}

QRectF CadViewport::_drawing_extent() {
    if (!_scene) return {};
    // The items of a large-drawing scene come and change only through its
    // renderer (the canvas's own items are left out of the extent anyway).
    const HeavyScene* heavy = heavy_renderer_of(_scene);
    // The remembered extent holds only for the same renderer at the same revision. The alive flag
    // covers a renderer that was destroyed and replaced by another at the same address, where
    // comparing pointers would not tell them apart.
    if (heavy && _extent_memo && _extent_memo->renderer == heavy && _extent_memo->renderer_alive &&
        *_extent_memo->renderer_alive && _extent_memo->revision == heavy->revision())
        return _extent_memo->extent;
    const QRectF extent = drawing_extent(*_scene);
    // Scenes without a heavy renderer have no revision to compare here, so they are measured again
    // on every call.
    if (heavy) _extent_memo = ExtentMemo{heavy, heavy->alive_flag(), heavy->revision(), extent};
    else _extent_memo.reset();
    return extent;
}

void CadViewport::_enlarge_scene_rect_to(const QRectF& extent) {
    if (extent.isValid() && extent.width() > 0 && extent.height() > 0) {
        // The margin on each side is ten times the longer side, but at least 100000 units. A 300
        // by 200 drawing gets 100000, and a 50000 by 20000 one gets 500000.
        const double grow = std::max(10.0 * std::max(extent.width(), extent.height()), 100000.0);
        setSceneRect(extent.adjusted(-grow, -grow, grow, grow));
    } else {
        setSceneRect(QRectF(-100000.0, -100000.0, 200000.0, 200000.0));
    }
}

// Sets the scale with each factor's size held within the limits and its sign kept, so the Y flip
// survives. It reads the scene rectangle, which should therefore be set beforehand.
void CadViewport::set_scale_clamped(double sx, double sy) {
    const QRectF r = sceneRect();
    // The edge farthest from the origin decides the upper limit, as its distance times the scale
    // must stay within MAX_SCROLL_PIXELS. The 1.0 avoids dividing by zero.
    const double far = std::max({std::abs(r.left()), std::abs(r.right()), std::abs(r.top()), std::abs(r.bottom()), 1.0});
    const double lower = 1.0 / MAX_WORLD_PER_PIXEL;
    // Never below the lower limit, because std::clamp requires ordered bounds. For a very distant
    // scene the lower limit therefore wins over the scroll limit.
    const double upper = std::max(lower, std::min(1.0 / MIN_WORLD_PER_PIXEL, MAX_SCROLL_PIXELS / far));
    auto clamp = [&](double s) {
        const double sign = s < 0 ? -1.0 : 1.0;
        // An infinite or NaN factor becomes the largest allowed scale instead of reaching the
        // transform.
        const double mag = std::isfinite(s) ? std::abs(s) : upper;
        return sign * std::clamp(mag, lower, upper);
    };
    setTransform(QTransform::fromScale(clamp(sx), clamp(sy)));
}

void CadViewport::fit_all() {
    if (!_scene) return;
    // One pass over the items serves both the fit and the scene rect: on a
    // large drawing each pass holds the window thread for a noticeable while.
    const QRectF extent = _drawing_extent();
    QRectF target = extent;
    // A hint with a real area replaces what is fitted, but the scene rectangle still follows the
    // whole drawing.
    if (fit_hint && fit_hint->xmax > fit_hint->xmin && fit_hint->ymax > fit_hint->ymin)
        target = QRectF(QPointF(fit_hint->xmin, fit_hint->ymin), QPointF(fit_hint->xmax, fit_hint->ymax));
    // Comes before the fit, because set_scale_clamped derives its upper limit from the scene
    // rectangle.
    _enlarge_scene_rect_to(extent);
    if (target.isValid() && target.width() > 0 && target.height() > 0) {
        // Leaves 5 percent of the longer side free all round: a 1000 by 400 target gets 50 units
        // on each side.
        const double pad = 0.05 * std::max(target.width(), target.height());
        fit_rect(target.adjusted(-pad, -pad, pad, pad));
    }
    _update_lod();
}

void CadViewport::turn_y_up() {
    // A positive vertical scale means Y still points down. Once it is negative the call does
    // nothing, so repeating it cannot flip the view back.
    if (!(transform().m22() > 0)) return;
    const QPointF pixel(viewport()->width() / 2.0, viewport()->height() / 2.0);
    const QPointF centre = mapToScene(pixel.toPoint());
    set_scale_clamped(transform().m11(), -transform().m22());
    _pin_scene_point_to_view(centre, pixel);
}

// Fits an area centred in the viewport with Y up. The level of detail is not refreshed here;
// fit_all does that afterwards.
void CadViewport::fit_rect(const QRectF& area) {
    const QRectF target = area.normalized();
    // Written as negated comparisons so that NaN sizes are refused along with zero ones.
    if (!(target.width() > 0) || !(target.height() > 0) || !std::isfinite(target.width()) ||
        !std::isfinite(target.height()))
        return;
    const double vw = std::max(1, viewport()->width());
    const double vh = std::max(1, viewport()->height());
    // The smaller ratio keeps the whole area visible: 400 by 400 units in an 800 by 600 viewport
    // give min(2, 1.5) = 1.5.
    const double s = std::min(vw / target.width(), vh / target.height());
    set_scale_clamped(s, -s);
    _pin_scene_point_to_view(target.center(), QPointF(vw / 2.0, vh / 2.0));
}

void CadViewport::zoom_step(QPoint pixel, bool zoom_in) {
    const double factor = zoom_in ? ZOOM_STEP : 1.0 / ZOOM_STEP;
    // The scene point under the cursor must be read before the scale changes, then pinned back to
    // the same pixel. At a zoom limit the scale stays put and so does the view.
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

// Scrolls so that a scene point lands on a given viewport pixel. The transform excludes scrolling,
// so the scroll value is the mapped position minus the pixel: a point at x 100 under scale 2 maps
// to 200, and showing it at pixel 50 needs 150. The new scale must already be set.
void CadViewport::_pin_scene_point_to_view(QPointF scene_point, QPointF pixel) {
    const QPointF mapped = transform().map(scene_point);
    const double want_x = mapped.x() - pixel.x();
    const double want_y = mapped.y() - pixel.y();
    if (_scene) {
        const double w = std::max(1, viewport()->width()), h = std::max(1, viewport()->height());
        const QRectF shown = transform().inverted().mapRect(QRectF(want_x, want_y, w, h));
        // Scroll bars stop at the scene rectangle, so it is enlarged first when the wanted view
        // would leave it. Uniting with the old rectangle means it only grows here.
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
    // The content follows the delta, so the scroll value moves the other way: from 150, a delta of
    // 30 to the right gives 120.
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
    // World units per pixel, measured between two neighbouring pixels. An unusable result leaves
    // the previous scale and level in place.
    const double wpp = std::abs(b.x() - a.x());
    if (!std::isfinite(wpp) || wpp <= 0) return;
    // Every caller that changed the view comes here: a large drawing needs
    // a fresh image of it.
    _schedule_raster();
    _world_per_pixel = wpp;
    // A marker left where the pointer stopped keeps its size on the screen.
    if (_marker && _marker->isVisible()) _size_snap_marker();
    const QString level = wpp > LOD_LOW ? QStringLiteral("low") : wpp > LOD_MEDIUM ? QStringLiteral("medium")
                                                                                      : QStringLiteral("high");
    if (level != _current_lod) {
        // Stored before the signal, so a slot that reads the level sees the new one. The signal is
        // sent only when the level changes.
        _current_lod = level;
        emit lod_changed(level);
    }
}

QRectF CadViewport::visible_scene_rect() const {
    return mapToScene(viewport()->rect()).boundingRect();
}

double CadViewport::world_radius(double pixels) const {
    // The pixel count is cut to a whole number, so 7.9 measures as 7 and anything below 1 gives 0.
    return std::abs(mapToScene(QPoint(static_cast<int>(pixels), 0)).x() - mapToScene(QPoint(0, 0)).x());
}

Vec2 CadViewport::_scene_to_world(QPoint pixel, bool grid) const {
    // A current object snap wins over both the pixel and the grid, whatever the grid argument
    // says.
    if (_current_snap) return _current_snap->point;
    const Vec2 p = to_vec(mapToScene(pixel));
    if (grid && _grid_applies()) return grid_round(p, grid_snap_step());
    return p;
}

} // namespace pelmio
