#include "app/selection/object_gesture.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPointer>

#include <algorithm>
#include <cmath>

#include "app/main_window.h"
#include "app/status_bar.h"
#include "core/entity_refs.h"

namespace pelmio {
namespace {

int manhattan(QPoint a, QPoint b) { return std::abs(a.x() - b.x()) + std::abs(a.y() - b.y()); }

class SelectObjectGesture : public ObjectGesture {
public:
    explicit SelectObjectGesture(MainWindow& w) : _w(w), _canvas(w.viewport) {}
    ~SelectObjectGesture() override {
        if (_canvas && _canvas->object_gesture == this) _canvas->object_gesture = nullptr;
    }

    bool press(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || event->modifiers().testFlag(Qt::ControlModifier)) return false;
        if (_w.tool_mode != ToolMode::SELECT || !_w._doc() || _w._in_paperspace()) return false;
        const QPoint pixel = event->position().toPoint();
        const dxf::Vec2 at = start_point(pixel);
        const PickCandidate found = _w._find_pick_candidate(at.x, at.y);
        if (!found.hit()) return false;
        cancel();
        DocumentContext* ctx = _w._ctx();
        const std::vector<EntityPtr>& selected = ctx->selected_entities;
        Record r;
        r.entity = found.entity;
        r.targets = std::find(selected.begin(), selected.end(), found.entity) != selected.end()
                        ? selected
                        : _w._group_expand({found.entity});
        r.context = ctx;
        r.mode = _w.tool_mode;
        r.pixel = pixel;
        r.start = at;
        r.cursor = _canvas->viewport()->cursor();
        _canvas->set_click_modifiers(event->modifiers());
        _record = std::move(r);
        return true;
    }

    bool move(QMouseEvent* event) override {
        if (!_record) return false;
        if (!event->buttons().testFlag(Qt::LeftButton)) {
            cancel();
            return false;
        }
        const QPoint pixel = event->position().toPoint();
        if (!_record->dragging) {
            if (manhattan(pixel, _record->pixel) < QApplication::startDragDistance()) return true;
            _record->dragging = true;
            _w._set_selection(_record->targets, QStringLiteral("左ドラッグ：移動"));
            _canvas->viewport()->setCursor(Qt::ClosedHandCursor);
        }
        _canvas->set_shift_lock(event->modifiers().testFlag(Qt::ShiftModifier));
        preview(_canvas->_scene_to_world(pixel, false));
        return true;
    }

    bool release(QMouseEvent* event) override {
        if (!_record || event->button() != Qt::LeftButton) return false;
        const QPoint pixel = event->position().toPoint();
        const dxf::Vec2 end = _canvas->_scene_to_world(pixel, false);
        const bool dragged = _record->dragging || manhattan(pixel, _record->pixel) >= QApplication::startDragDistance();
        _canvas->set_shift_lock(event->modifiers().testFlag(Qt::ShiftModifier));
        const Record r = *_record;
        cancel();
        if (_w._ctx() != r.context || _w.tool_mode != r.mode) return true;
        if (!dragged) {
            _w._on_point_clicked(end.x, end.y);
            return true;
        }
        for (const EntityPtr& e : r.targets)
            if (!e || !_in_drawing(e)) return true;
        _w._set_selection(r.targets, QString());
        _w._on_drag_move_finished(r.start.x, r.start.y, end.x, end.y);
        return true;
    }

    bool cancel() override {
        if (!_record) return false;
        if (_canvas) {
            _canvas->viewport()->setCursor(_record->cursor);
            if (ToolPreview* p = _canvas->tool_preview()) p->clear();
        }
        _record.reset();
        return true;
    }

private:
    struct Record {
        EntityPtr entity;
        std::vector<EntityPtr> targets;
        DocumentContext* context = nullptr;
        ToolMode mode = ToolMode::SELECT;
        QPoint pixel;
        dxf::Vec2 start;
        bool dragging = false;
        QCursor cursor;
        std::optional<WorldBox> box;
        bool box_read = false;
    };

    /// The snap point when one is shown, never a grid point.
    dxf::Vec2 start_point(QPoint pixel) const {
        if (const std::optional<SnapPoint>& snap = _canvas->current_snap()) return snap->point;
        return _canvas->_scene_to_world(pixel, false);
    }

    /// The targets' joint box follows the pointer; it is built once and then only moved.
    void preview(dxf::Vec2 at) {
        if (!_record->box_read) {
            _record->box_read = true;
            _record->box = _w._selection_true_bbox(_record->targets);
        }
        ToolPreview* p = _canvas->tool_preview();
        if (!_record->box || !p) return;
        const dxf::Vec2 v = _w._ortho_lock_vector(at.x - _record->start.x, at.y - _record->start.y);
        if (!p->item()) p->show_rect(_record->box->x0, _record->box->y0, _record->box->x1, _record->box->y1);
        if (p->item()) p->item()->setPos(v.x, v.y);
    }

    MainWindow& _w;
    QPointer<CadViewport> _canvas;
    std::optional<Record> _record;
};

} // namespace

std::unique_ptr<ObjectGesture> make_select_object_gesture(MainWindow& window) {
    return std::make_unique<SelectObjectGesture>(window);
}

} // namespace pelmio
