#pragma once
// The window's side of the direct gestures on objects: which object a press
// lands on, the preview of a drag, and the ends of a gesture.
#include <QPoint>

#include <optional>

#include "app/selection/object_gesture.h"

namespace pelmio {

class MainWindow;

/// The object a press at (x, y) lands on, with its targets, the active
/// document and the tool; none without a drawing, in paper space, outside
/// SELECT and the text tools, or with nothing strictly within the pick
/// threshold. In the text tools only a TEXT or MTEXT is picked, and it is
/// its own single target.
std::optional<ObjectGestureRecord> object_gesture_pick(MainWindow& w, double x, double y);
/// The targets' box follows the drag to (x, y): shown once, then only moved.
void object_gesture_preview(MainWindow& w, ObjectGestureRecord& record, double x, double y);
/// A left click without drag at (x, y): in SELECT the tool's click; in the
/// text tools the text becomes the selection and its content editor opens.
void object_gesture_click(MainWindow& w, const ObjectGestureRecord& record, double x, double y);
/// A right click without drag at the viewport pixel `pixel`: in SELECT the
/// details of the targets; in the text tools the tool's own right click (a
/// point taken from the nearest snap, else the canvas menu at `global_pos`).
void object_gesture_right_click(MainWindow& w, const ObjectGestureRecord& record, QPoint pixel,
                                Qt::KeyboardModifiers modifiers, const QPoint& global_pos);
/// The end of a drag at (x, y): a left drag moves, a right drag copies, each as one undo step.
void object_gesture_finish(MainWindow& w, const ObjectGestureRecord& record, double x, double y);
/// A right click on an object: the text appearance dialog for one selected
/// text, else the canvas's menu at the screen position.
void object_details(MainWindow& w, const QPoint& global_pos);
/// The menu entry "詳細設定（プロパティ）": refreshes the properties panel and brings its dock forward.
void show_object_properties(MainWindow& w);
/// The window's side of the gesture, as the selection ways install it.
ObjectGestureCalls object_gesture_calls(MainWindow& w);

} // namespace pelmio
