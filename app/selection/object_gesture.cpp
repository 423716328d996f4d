/*
 * Follows a left or right press on a pickable object until its release and decides between a drag
 * and a plain click. A press stores one record, moves turn it into a drag once the pointer has
 * gone far enough, and the release copies the record, clears it through cancel and passes the copy
 * to the window's callbacks. The stored record is what marks a gesture as running; a separate flag
 * outlives it for the context-menu event that follows a right button.
 */
#include "app/selection/object_gesture.h"

#include <QApplication>
#include <QMouseEvent>

#include <cmath>

#include "app/canvas/cad_viewport.h"
#include "app/host/document_access.h"
#include "app/host/selection_access.h"
#include "app/host/tool_switch.h"

namespace pelmio {
namespace {

bool gesture_button(Qt::MouseButton b) { return b == Qt::LeftButton || b == Qt::RightButton; }

} // namespace

WindowObjectGesture::WindowObjectGesture(CadViewport& canvas, DocumentAccess& documents, SelectionAccess& selection,
                                         ToolSwitch& tools, ObjectGestureCalls calls)
    : documents_(documents), selection_(selection), tools_(tools), calls_(std::move(calls)), _canvas(&canvas) {}

WindowObjectGesture::~WindowObjectGesture() {
    // The canvas may be gone or hold another gesture by now, so its pointer is cleared only while
    // it still names this one.
    if (_canvas && _canvas->object_gesture == this) _canvas->object_gesture = nullptr;
}

dxf::Vec2 WindowObjectGesture::pointer_point(QPoint pixel) const {
    const QPointF p = _canvas->mapToScene(pixel);
    return {p.x(), p.y()};
}

bool WindowObjectGesture::press(QMouseEvent* event) {
    if (!_canvas) return false;
    const Qt::MouseButton button = event->button();
    if (button == Qt::RightButton) _menu_consumed = false;
    if (!gesture_button(button)) return false;
    // Ctrl-click adds to or takes from the selection through the ordinary click.
    if (button == Qt::LeftButton && event->modifiers().testFlag(Qt::ControlModifier)) return false;
    const QPoint pixel = event->position().toPoint();
    const dxf::Vec2 at = _canvas->_scene_to_world(pixel, false);
    std::optional<ObjectGestureRecord> picked = calls_.pick(at.x, at.y);
    if (!picked) return false;
    // Ends a gesture still open from another button before the cursor is read below; otherwise its
    // drag cursor would be saved as the one to put back.
    cancel();
    _canvas->clear_right_click_snapped();
    // The press is this gesture's: a context-menu event that the platform
    // sends on the press itself must show nothing; the release decides.
    _menu_consumed = button == Qt::RightButton;
    _canvas->set_click_modifiers(event->modifiers());
    picked->button = button;
    picked->pixel = pixel;
    picked->start = at;
    picked->cursor = _canvas->viewport()->cursor();
    _record = std::move(picked);
    return true;
}

bool WindowObjectGesture::move(QMouseEvent* event) {
    if (!_record || !_canvas) return false;
    // The button is up although no release ended the gesture, so it is dropped without an edit.
    if (!event->buttons().testFlag(_record->button)) {
        cancel();
        return false;
    }
    const QPoint pixel = event->position().toPoint();
    if (!_record->dragging) {
        // Horizontal and vertical travel are added: with a start distance of 10, a move of 4
        // across and 5 down gives 9 and is still a click.
        if ((pixel - _record->pixel).manhattanLength() < QApplication::startDragDistance()) return true;
        _record->dragging = true;
        const bool copy = copying();
        selection_.set_selection(_record->targets, copy ? QStringLiteral("右ドラッグ：複製") : QStringLiteral("左ドラッグ：移動"));
        // Showing the selection may move the focus, which drops the gesture.
        if (!_record) return true;
        _canvas->viewport()->setCursor(copy ? Qt::DragCopyCursor : Qt::ClosedHandCursor);
    }
    _canvas->set_shift_lock(event->modifiers().testFlag(Qt::ShiftModifier));
    const dxf::Vec2 at = pointer_point(pixel);
    calls_.preview(*_record, at.x, at.y);
    return true;
}

bool WindowObjectGesture::release(QMouseEvent* event) {
    if (!_record || !_canvas || event->button() != _record->button) return false;
    const QPoint pixel = event->position().toPoint();
    const dxf::Vec2 end = pointer_point(pixel);
    // The distance is measured again because the release can lie far from the press without a move
    // event in between.
    const bool dragged =
        _record->dragging || (pixel - _record->pixel).manhattanLength() >= QApplication::startDragDistance();
    _canvas->set_shift_lock(event->modifiers().testFlag(Qt::ShiftModifier));
    // A copy, because cancel empties the record; cursor and preview are thus restored before any
    // callback edits.
    const ObjectGestureRecord r = *_record;
    cancel();
    const bool right = r.button == Qt::RightButton;
    // If the document or the tool changed since the press, nothing is edited, yet the release
    // still counts as handled.
    if (documents_.context() == r.context && tools_.tool_mode() == r.mode) {
        if (dragged) {
            calls_.finish(r, end.x, end.y);
        } else if (right) {
            calls_.right_click(r, pixel, event->modifiers(), event->globalPosition().toPoint());
        } else {
            calls_.click(r, end.x, end.y);
        }
    }
    // The platform's own context-menu event that follows a right release shows nothing.
    if (right) _menu_consumed = true;
    return true;
}

bool WindowObjectGesture::cancel() {
    if (!_record) return false;
    // The record is emptied before the canvas is touched, so a nested cancel finds nothing and
    // returns false.
    const ObjectGestureRecord r = std::move(*_record);
    _record.reset();
    if (r.button == Qt::RightButton) _menu_consumed = true;
    if (_canvas) {
        _canvas->viewport()->setCursor(r.cursor);
        if (ToolPreview* p = _canvas->tool_preview()) p->clear();
    }
    return true;
}

} // namespace pelmio
