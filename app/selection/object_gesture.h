#pragma once
// Direct gestures on objects in the select tool: a left drag moves the
// object, a right drag copies it, a right click opens its details and a
// left click is an ordinary click. In the TEXT and MTEXT tools the same
// gestures act on an existing text, so that placing texts and adjusting them
// need no change of tool: a left click edits what it says. The
// gesture only follows the pointer from a press on a pickable object to its
// release; picking, the preview and every edit are the window's
// (window_object_gesture.cpp), so the canvas still changes no drawing.
#include <QCursor>
#include <QPoint>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/canvas/canvas_interfaces.h"
#include "app/tools/tool_mode.h"
#include "dxf/math/vec.h"
#include "dxf/model/entity.h"

namespace pelmio {

class CadViewport;
class DocumentAccess;
class DocumentContext;
class SelectionAccess;
class ToolSwitch;

/// One gesture from its press to its release.
struct ObjectGestureRecord {
    /// The object under the press.
    dxf::EntityPtr entity;
    /// What the gesture acts on: the whole selection when the object is
    /// selected, else the object with the other members of its groups.
    std::vector<dxf::EntityPtr> targets;
    /// The document active at the press; compared by identity only.
    const DocumentContext* context = nullptr;
    /// The tool active at the press.
    ToolMode mode = ToolMode::SELECT;
    Qt::MouseButton button = Qt::LeftButton;
    /// The press in viewport pixels.
    QPoint pixel;
    /// The press in world coordinates: the snap point when one is shown, never a grid point.
    dxf::Vec2 start;
    /// The pointer has moved the platform's start-drag distance.
    bool dragging = false;
    /// The canvas cursor before the gesture, put back at its end.
    QCursor cursor;
    /// The targets' joint box, measured at the first preview (`box_measured`);
    /// none when no target has one.
    std::optional<WorldBox> box;
    bool box_measured = false;
    /// The box has been shown as the preview rectangle.
    bool preview_ready = false;
};

/// The window's side of a gesture: picking, the preview and every edit.
struct ObjectGestureCalls {
    /// The object a press at (x, y) lands on, with its targets, the active
    /// document and the tool; none when the press is not a gesture's.
    std::function<std::optional<ObjectGestureRecord>(double x, double y)> pick;
    /// The targets' box follows the drag to (x, y).
    std::function<void(ObjectGestureRecord& record, double x, double y)> preview;
    /// A left click without drag at (x, y).
    std::function<void(const ObjectGestureRecord& record, double x, double y)> click;
    /// A right click without drag at the viewport pixel `pixel`.
    std::function<void(const ObjectGestureRecord& record, QPoint pixel, Qt::KeyboardModifiers modifiers,
                       const QPoint& global_pos)>
        right_click;
    /// The end of a drag at (x, y).
    std::function<void(const ObjectGestureRecord& record, double x, double y)> finish;
};

/// The window's object gesture, installed on its canvas.
class WindowObjectGesture : public ObjectGesture {
public:
    WindowObjectGesture(CadViewport& canvas, DocumentAccess& documents, SelectionAccess& selection, ToolSwitch& tools,
                        ObjectGestureCalls calls);
    ~WindowObjectGesture() override;

    bool press(QMouseEvent* event) override;
    bool move(QMouseEvent* event) override;
    bool release(QMouseEvent* event) override;
    bool cancel() override;

    /// A right-button gesture is in progress.
    bool copying() const { return _record && _record->button == Qt::RightButton; }
    const std::optional<ObjectGestureRecord>& record() const { return _record; }
    /// Whether the last right press or release was a gesture's, so that the
    /// context-menu event that follows it shows nothing; reading clears it.
    bool take_menu_consumed() { return std::exchange(_menu_consumed, false); }

private:
    /// The pointer's own world point. Snapping is not followed while a
    /// gesture holds the pointer, so the snap point of the press would
    /// otherwise stand for every later position.
    dxf::Vec2 pointer_point(QPoint pixel) const;

    DocumentAccess& documents_;
    SelectionAccess& selection_;
    ToolSwitch& tools_;
    ObjectGestureCalls calls_;
    QPointer<CadViewport> _canvas;
    std::optional<ObjectGestureRecord> _record;
    bool _menu_consumed = false;
};

} // namespace pelmio
