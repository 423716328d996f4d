// The drawing aids of the canvas: grid rounding, ortho and polar
// constraints, the Shift lock, object tracking with its guide lines, and the
// distance and angle readout beside the cursor.
#include "app/canvas/cad_viewport.h"

#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QLabel>
#include <algorithm>
#include <cmath>

#include "app/canvas/cad_viewport_support.h"

namespace pelmio {

using dxf::Vec2;
using canvas_detail::call_hook;

// Grid ----------------------------------------------------------------------------

double CadViewport::grid_snap_step() const {
    // A fixed pitch counts only when it is positive and finite. With 0, a negative value, NaN or
    // infinity the step follows the zoom through the first value of grid_pitch.
    if (grid_snap_pitch > 0 && std::isfinite(grid_snap_pitch)) return grid_snap_pitch;
    return grid_pitch(_world_per_pixel).first;
}

// With no filter installed, or one that throws, call_hook answers false, so the grid_snap flag
// alone is not enough for this test to pass.
bool CadViewport::_grid_applies() const { return grid_snap && call_hook(grid_snap_filter, false); }

// Drawing aids --------------------------------------------------------------------

void CadViewport::set_ortho_anchor(std::optional<Vec2> base) {
    _ortho_anchor = base;
    // An anchor set through here does not belong to a grip drag, which lets _snap_from offer it as
    // the base of a snap search.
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
    // Cleared before the early return, so a lock from an earlier move cannot survive polar mode
    // being switched off or the anchor being dropped. The readout and _apply_constraint both read
    // this flag.
    _polar_locked = false;
    if (!polar_mode || !_ortho_anchor) return p;
    const PolarResult r = apply_polar(p, *_ortho_anchor, polar_increment);
    _polar_locked = r.locked;
    return r.point;
}

// Ortho wins over polar: while ortho_mode is on, the polar step is skipped and its lock is
// cleared, even when there is no anchor to constrain against.
Vec2 CadViewport::_apply_constraint(Vec2 p) {
    if (ortho_mode) {
        _polar_locked = false;
        return _apply_ortho(p);
    }
    Vec2 r = _apply_polar(p);
    // Distance is stepped only along a locked ray, and an object snap suppresses the stepping. The
    // anchor can be dereferenced here because _apply_polar sets the lock only when one exists.
    if (_polar_locked && !_current_snap && _grid_applies()) r = step_polar_distance(r, *_ortho_anchor, grid_snap_step());
    return r;
}

// Constrains to the anchor whatever ortho_mode says. The polar lock is cleared because the point
// no longer comes from a polar ray, and the readout would otherwise still show it as locked.
Vec2 CadViewport::shift_locked(Vec2 p) {
    if (!_ortho_anchor) return p;
    _polar_locked = false;
    return apply_ortho(p, *_ortho_anchor);
}

TrackResult CadViewport::_apply_otrack(Vec2 p, double tolerance) {
    // This is a copy, so the anchor joins the candidates for this call without becoming a stored
    // tracking point.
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
    // The loop takes each slot by reference, so a new line replaces an empty slot or one whose
    // line is in another scene. Lines already in this scene are reused.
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
    // Slot 0 holds the vertical guide and slot 1 the horizontal one. Both span only the part of
    // the scene visible now, so they must be set again after a pan or zoom to reach the edges.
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
        // The label sits close to the cursor, and without this it would take mouse events meant
        // for the viewport.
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
    // The label's size must be settled by adjustSize first. In an 800 pixel wide viewport, a 120
    // pixel label with the cursor at 750 would start at 768 and is held at 680. A label wider than
    // the viewport starts at 0.
    x = std::max(0, std::min(x, viewport()->width() - _readout->width()));
    y = std::max(0, std::min(y, viewport()->height() - _readout->height()));
    _readout->move(x, y);
    _readout->show();
    _readout->raise();
    // The old and new places are repainted together, with 4 pixels to spare, so a moving label
    // leaves no trace. A label that was hidden contributes an empty rectangle.
    if (old != _readout->geometry()) viewport()->update((old | _readout->geometry()).adjusted(-4, -4, 4, 4));
}

} // namespace pelmio
