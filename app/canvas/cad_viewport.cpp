// The canvas itself: construction, showing a scene with its marker and
// overlays, the OpenGL switch, and the pointer events that become world
// points and signals. The view transform, the drawing aids and the grips
// live in the cad_viewport_*.cpp files beside this one.
#include "app/canvas/cad_viewport.h"

#include <QApplication>
#include <QComboBox>
#include <QAbstractItemView>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QRubberBand>
#include <QSurfaceFormat>
#include <exception>
#include <string>

#include "app/canvas/cad_viewport_support.h"
#include "app/canvas/raster.h"
#include "core/base/log.h"
#include "core/base/settings.h"

namespace pelmio {

using dxf::Vec2;
using canvas_detail::call_hook;
using canvas_detail::to_vec;

namespace {

// The sum of the horizontal and vertical distance in pixels: 3 across and 4 down make 7, not 5.
// The drag threshold is compared with this sum.
int manhattan(QPoint a, QPoint b) { return (a - b).manhattanLength(); }

} // namespace

CadViewport::CadViewport(QWidget* parent) : QGraphicsView(parent) {
    _init_raster();
    setRenderHint(QPainter::Antialiasing, true);
    setRenderHint(QPainter::SmoothPixmapTransform, true);
    setDragMode(QGraphicsView::NoDrag);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setResizeAnchor(QGraphicsView::AnchorUnderMouse);
    setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
    setOptimizationFlag(QGraphicsView::DontAdjustForAntialiasing, true);
    setOptimizationFlag(QGraphicsView::DontSavePainterState, true);

    try {
        // OpenGL is off unless the setting says otherwise. A failure here is only logged, so the
        // canvas still comes up.
        if (setting_bool(QStringLiteral("rendering/use_opengl"), false)) set_opengl_enabled(true);
    } catch (const std::exception& e) {
        log_line("canvas", std::string("OpenGL could not be switched on; the CPU draws: ") + e.what());
    }

    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setBackgroundBrush(QColor(BG_COLOR));
    // Set after the OpenGL switch, which may have replaced the viewport widget; a cursor given to
    // the earlier widget would be lost with it.
    viewport()->setCursor(Qt::CrossCursor);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
}

CadViewport::~CadViewport() {
    // The raster work is ended before the scene items are let go.
    raster_shutdown();
    forget_scene_items();
}

// Scene and view ----------------------------------------------------------------

void CadViewport::forget_scene_items() {
    // Items of the old scene go with it; a scene the window keeps for later
    // (one per level of detail) must not carry stale markers or highlights.
    _selection.reset();
    // The overlays and the items below belong to the scene in _scene, so this must run while
    // _scene still points at the old one; set_scene calls it before storing the new scene.
    _grips.reset();
    _click.reset();
    _preview.reset();
    remove_canvas_item(_scene, _marker);
    _marker = nullptr;
    for (QGraphicsLineItem*& line : _track_lines) {
        remove_canvas_item(_scene, line);
        // The pointers are cleared along with the items, so that nothing later reaches for an item
        // of the old scene.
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
        // The centre is a whole pixel, 400 for a width of 801. The scene point is read at that
        // same pixel and later pinned back to it, so repeated scene changes do not make the view
        // drift.
        kept_center_pixel = QPointF(viewport()->width() / 2, viewport()->height() / 2);
        kept_center_scene = mapToScene(kept_center_pixel.toPoint());
    }
    forget_scene_items();
    _raster_cancel();
    // A new scene is measured anew, even should a new renderer stand where an old one stood.
    _extent_memo.reset();
    _scene = scene;
    setScene(scene);
    if (!scene) {
        // Without a scene none of the overlays exist, which is why the pointer handlers test
        // _grips before they use it.
        _raster_setup(nullptr);
        return;
    }

    const bool heavy = scene->property("pelmio_heavy").toBool();
    // A heavy scene is not counted, as listing its items would itself take time; the flag alone
    // decides below.
    const qsizetype count = heavy ? 0 : scene->items(static_cast<Qt::SortOrder>(-1)).size();  // -1: unsorted
    // Antialiasing and smooth pixmaps are kept for scenes at or below the limit that are not
    // marked heavy.
    const bool light = !(count > ANTIALIAS_LIMIT || heavy);
    setRenderHint(QPainter::Antialiasing, light);
    setRenderHint(QPainter::SmoothPixmapTransform, light);
    // With OpenGL or many items the whole viewport is repainted, rather than working out the
    // smallest area that changed.
    setViewportUpdateMode((_opengl || count > FULL_UPDATE_LIMIT) ? QGraphicsView::FullViewportUpdate
                                                                  : QGraphicsView::MinimalViewportUpdate);
    // A large-drawing scene is rastered by _raster_setup below, which keeps it
    // without an index: building Qt's tree over all its items first would only
    // hold the window thread for a second at a million entities, to be thrown away.
    if (!heavy) scene->setItemIndexMethod(QGraphicsScene::BspTreeIndex);

    _setup_snap_marker();
    _selection = std::make_unique<SelectionOverlay>(scene);
    _grips = std::make_unique<GripOverlay>(scene, this);
    _click = std::make_unique<ClickIndicator>(scene, this);
    _preview = std::make_unique<ToolPreview>(scene);

    // Done before the old view is restored, because QGraphicsView can scroll only within its scene
    // rectangle and could otherwise not reach the kept centre.
    enlarge_scene_rect();
    if (kept_transform) {
        setTransform(*kept_transform);
        _pin_scene_point_to_view(kept_center_scene, kept_center_pixel);
        _update_lod();
    }
    // Comes last, when the overlays are in place and the view has its final transform.
    _raster_setup(scene);
}

// OpenGL --------------------------------------------------------------------------

bool CadViewport::opengl_available() {
    // The probe creates a context and an offscreen surface and makes the one current on the other.
    // Being a static, it runs once and its answer holds for the rest of the process.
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
        // When OpenGL is not available the viewport widget is left as it is and the caller is told
        // by false.
        if (on && !opengl_available()) {
            _opengl = false;
            return false;
        }
        if (on) {
            auto* gl = new QOpenGLWidget;
            QSurfaceFormat format;
            format.setSamples(4);
            format.setSwapInterval(1);
            // The format must be set before the widget is shown, since QOpenGLWidget creates its
            // context with the format it has at that time.
            gl->setFormat(format);
            // setViewport takes ownership of the new widget and deletes the old one, so what was
            // set on the old widget has to be set again below.
            setViewport(gl);
            setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
            setOptimizationFlag(QGraphicsView::DontAdjustForAntialiasing, false);
        } else {
            setViewport(new QWidget);
            setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
            setOptimizationFlag(QGraphicsView::DontAdjustForAntialiasing, true);
        }
        // A new widget starts without mouse tracking and with the default cursor. Without
        // tracking, moves would arrive only while a button is held, and the snap marker would
        // stand still.
        viewport()->setMouseTracking(true);
        viewport()->setCursor(Qt::CrossCursor);
        _rubber_band = nullptr;  // it lived on the old viewport widget
        _opengl = on;
        return true;
    } catch (const std::exception& e) {
        log_line("canvas", std::string(on ? "OpenGL could not be switched on: " : "OpenGL could not be switched off: ") +
                               e.what());
        _opengl = false;
        return false;
    }
}

// Pointer input -------------------------------------------------------------------

void CadViewport::mousePressEvent(QMouseEvent* event) {
    // A text under a right press is selected for the menu before any other
    // taker sees the press, on the pointer's own point.
    if (event->button() == Qt::RightButton) {
        const QPointF raw = mapToScene(event->position().toPoint());
        if (call_hook(text_context_pick, false, raw.x(), raw.y())) {
            // The hook has taken the press on the unsnapped point, so the flag from an earlier
            // right click must not linger.
            _right_click_snapped = false;
            return;
        }
    }
    if (object_gesture) {
        try {
            // The gesture sees the press before panning, grips and selection do. If it throws, the
            // press goes on as an ordinary one.
            if (object_gesture->press(event)) return;
        } catch (const std::exception&) {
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
        if (right_press(raw, event->modifiers())) return;
        QGraphicsView::mousePressEvent(event);
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QGraphicsView::mousePressEvent(event);
        return;
    }

    // A new left press ends whatever grip drag may have been left over, for instance one whose
    // release never arrived.
    _grip_drag.reset();
    _grip_box_cache.reset();
    // The snap found by the last move is used if there is one, so a grip is tested at the point
    // the marker shows and not at the bare pointer.
    const Vec2 press_point = _current_snap ? _current_snap->point : to_vec(raw);
    bool grips_shown = _grips && !_grips->grips().empty();
    // Noted before the stretch pick below can bring up grips. The release uses it to tell a click
    // on grips that were already there from one that only made them appear.
    _grip_press_was_pick = !grips_shown;
    if (stretch_edge_grab && !grips_shown) {
        emit stretch_pick_requested(press_point.x, press_point.y);
        // Read again because a receiver of the signal may have selected something and so filled
        // the grips.
        grips_shown = _grips && !_grips->grips().empty();
    }
    if (grips_shown) {
        const std::optional<GripRecord> hit = stretch_edge_grab
                                                  ? _stretch_hit(press_point.x, press_point.y)
                                                  : _grips->hit_test(press_point.x, press_point.y,
                                                                     GRIP_HIT_PX * _world_per_pixel);
        if (hit) {
            _grip_drag = hit;
            // The release handler ignores a left release without a press position, so a grip drag
            // needs it as well.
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
    // Only an anchor set by an earlier drag is dropped here; one set by a tool stays.
    if (_drag_anchor_owned) set_ortho_anchor(std::nullopt);
    // A move drag is constrained from its press point, unless a tool has already set an anchor.
    // The flag records that the drag owns the anchor, so the release removes it and not a tool's.
    if (drag_move_active && !_ortho_anchor) {
        _ortho_anchor = _press_world;
        _drag_anchor_owned = true;
    }
    event->accept();
}

bool CadViewport::right_press(QPointF raw, Qt::KeyboardModifiers modifiers) {
    // A right press is offered in a fixed order: erasing, the hook, the nearest end point, then
    // other snaps. The first that takes it ends the search.
    if (erase_pick_mode) {
        _right_click_snapped = true;
        _click_modifiers = modifiers;
        emit erase_pick_requested(raw.x(), raw.y());
        return true;
    }
    if (call_hook(right_pick_hook, false, raw.x(), raw.y())) {
        _right_click_snapped = true;
        _click_modifiers = modifiers;
        return true;
    }
    _right_click_snapped = false;
    std::optional<SnapPoint> found;
    if (_snap_engine) {
        const double r = world_radius(2 * SNAP_RADIUS);
        const LayerFilter layers = _snap_layers();
        try {
            // End points are looked for first, in a wider radius and even with object snap
            // switched off. Other snap points count only if none was found and snapping is on.
            found = _snap_engine->find_nearest_endpoint(to_vec(raw), r * right_endpoint_boost, layers);
            if (!found && snap_enabled) found = _snap_engine->find_nearest(to_vec(raw), r, layers, _snap_from());
        } catch (const std::exception&) {
            log_caught("canvas", "the snap search failed on a press");
            found.reset();
        }
    }
    // False hands the press back to the caller, which passes it to QGraphicsView.
    if (!found) return false;
    _right_click_snapped = true;
    _click_modifiers = modifiers;
    emit right_point_clicked(found->point.x, found->point.y);
    return true;
}

void CadViewport::mouseMoveEvent(QMouseEvent* event) {
    if (object_gesture) {
        try {
            if (object_gesture->move(event)) return;
        } catch (const std::exception&) {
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

    // Cleared before the search, so that a failed search or disabled snapping leaves no snap from
    // an earlier position.
    _current_snap.reset();
    if (snap_enabled && _snap_engine) {
        try {
            _current_snap = _snap_engine->find_nearest(raw, world_radius(SNAP_RADIUS), _snap_layers(), _snap_from());
        } catch (const std::exception&) {
            log_caught("canvas", "the snap search failed on a move");
            _current_snap.reset();
        }
    }
    _current_grid_point.reset();
    // The grid is only the second choice: a point snapped to an object is never rounded to the
    // grid.
    if (!_current_snap && _grid_applies()) _current_grid_point = grid_round(raw, grid_snap_step());
    try {
        place_snap_marker(_current_snap ? std::optional<Vec2>(_current_snap->point) : _current_grid_point);
    } catch (const std::exception&) {
        log_caught("canvas", "the snap marker could not be placed");
    }
    // Sent on every move that gets this far, also without a snap, so receivers learn when a snap
    // has gone.
    emit snap_changed(_current_snap);

    const bool left_held = event->buttons() & Qt::LeftButton;
    if (_grip_drag && left_held) show_grip_preview(raw);

    if (_press_pos && left_held && !_grip_drag) {
        // Once the pointer has gone past the threshold the press stays a drag, even if the pointer
        // comes back to where it began.
        if (!_is_dragging && manhattan(pixel, *_press_pos) > DRAG_THRESHOLD) _is_dragging = true;
        if (_is_dragging && !drag_move_active && drag_select_active) {
            // The band is a child of the viewport widget, so it is made anew when there is none or
            // when that widget has been replaced.
            if (!_rubber_band || _rubber_band->parentWidget() != viewport())
                _rubber_band = new QRubberBand(QRubberBand::Rectangle, viewport());
            // Dragging up or to the left gives a negative width or height; normalized turns it
            // into the same rectangle with positive sides.
            _rubber_band->setGeometry(QRect(*_press_pos, pixel).normalized());
            _rubber_band->show();
        }
    }

    Vec2 world = _scene_to_world(pixel, true);
    if (_current_snap) _otrack_acquire(_current_snap->point);
    bool tracked = false;
    // An object snap wins over tracking, so tracking lines are looked for only without one and are
    // hidden otherwise.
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
        } catch (const std::exception&) {
            log_caught("canvas", "object tracking failed");
        }
    } else {
        hide_tracking_lines();
    }
    _shift_lock = event->modifiers() & Qt::ShiftModifier;
    // Shift replaces the ortho and polar constraint with its own lock, which needs an anchor. With
    // Shift held and no anchor the point stays as it is.
    if (_shift_lock && _ortho_anchor) {
        world = shift_locked(world);
    } else if (!_shift_lock && !tracked) {
        // A tracked point is left out, because constraining it again could pull it off the guide
        // it has just been put on.
        world = _apply_constraint(world);
    }
    // Stored after snapping, tracking and constraints, so it is the same point the signal below
    // reports.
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
        } catch (const std::exception&) {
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
    // A press that never became a drag is a click, so the anchor at its own press point goes
    // first; otherwise ortho would bend the click towards the spot where it began.
    if (owned && !_is_dragging) set_ortho_anchor(std::nullopt);
    if (_shift_lock && _ortho_anchor) {
        end = shift_locked(end);
    } else if (!_shift_lock) {
        end = _apply_constraint(end);
    }
    if (owned) {
        // After a real drag the anchor was still needed to constrain the end point above, so it is
        // removed only now.
        _ortho_anchor.reset();
        _drag_anchor_owned = false;
        _polar_locked = false;
        hide_readout();
    }

    if (_grip_drag) {
        // The record is copied and the distance measured before drop_grip_drag ends the drag.
        const GripRecord drag = *_grip_drag;
        const bool moved = manhattan(pixel, *_press_pos) > DRAG_THRESHOLD;
        drop_grip_drag();
        _press_world.reset();
        if (!moved) {
            // A click on a grip is reported only if the grips were showing before the press. If
            // the press itself brought them up, the click has done its work by picking.
            if (!_grip_press_was_pick)
                emit grip_clicked(drag.entity, drag.grip.ref, QString::fromLatin1(grip_type_name(drag.grip.type)));
            return;
        }
        // Worked out from the bare pointer position rather than from the constrained end point
        // above.
        const Vec2 target = _grip_target(drag.entity, drag.grip.ref, drag.grip.type, raw);
        _update_align_guides({});
        emit grip_edited(drag.entity, drag.grip.ref, QString::fromLatin1(grip_type_name(drag.grip.type)), target.x,
                         target.y);
        return;
    }

    const Vec2 start = _press_world ? *_press_world : raw;
    const bool dragged = _is_dragging;
    const std::optional<QPoint> press_pos = _press_pos;
    if (_rubber_band) _rubber_band->hide();
    // The drag state is cleared before any signal goes out, so a receiver that opens a dialog or
    // handles further events does not find a drag still running.
    _is_dragging = false;
    _press_pos.reset();
    _press_world.reset();
    if (dragged) {
        if (drag_move_active) {
            // A snapped point is used as the drop in place of the constrained one, so the
            // selection lands exactly on it.
            const Vec2 drop = _current_snap ? _current_snap->point : end;
            emit drag_move_finished(start.x, start.y, drop.x, drop.y);
        } else if (drag_select_active) {
            emit area_selected(start.x, start.y, end.x, end.y);
        } else if (erase_pick_mode) {
            // The receiver may ask whether the pick ended a drag and where it began.
            _is_dragging = true;
            _press_pos = press_pos;
            _press_world = start;
            emit erase_pick_requested(raw.x, raw.y);
            // Cleared a second time once the receiver is done, or the next move would take the
            // finished press for a running drag.
            _is_dragging = false;
            _press_pos.reset();
            _press_world.reset();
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
    // Qt sends a double click in place of the second press, so without this the second of two
    // quick clicks would be lost.
    mousePressEvent(event);
}

void CadViewport::enterEvent(QEnterEvent* event) {
    QWidget* focused = QApplication::focusWidget();
    if (focused && focused != this && focused->window() == window()) {
        const auto* combo = qobject_cast<QComboBox*>(focused);
        // Focus is taken only from lists and from combo boxes that cannot be typed into, within
        // the same window. A text field the user is typing in keeps it when the pointer crosses
        // the canvas.
        if (qobject_cast<QAbstractItemView*>(focused) || (combo && !combo->isEditable())) {
            setFocus(Qt::MouseFocusReason);
        }
    }
    QGraphicsView::enterEvent(event);
}

void CadViewport::focusOutEvent(QFocusEvent* event) {
    if (object_gesture) {
        try {
            // Once the focus has gone, the gesture is not left waiting for keys or a release that
            // may go elsewhere.
            object_gesture->cancel();
        } catch (const std::exception&) {
            log_caught("canvas", "the object gesture could not be cancelled");
        }
    }
    QGraphicsView::focusOutEvent(event);
}

} // namespace pelmio

// Meta-object code, compiled in this file's batch (see app/CMakeLists.txt).
#include "moc_cad_viewport.cpp"
