#pragma once
// A shown main window over a drawing the test builds, at one pixel per
// drawing unit, and clicks on its canvas as the window system sends them.
#include <QApplication>
#include <QMouseEvent>

#include <memory>

#include "app/window/main_window.h"
#include "app/window/picking_controller.h"
#include "app/window/scene_controller.h"
#include "app/support/status_bar.h"
#include "documents_support.h"
#include "dxf/document/document.h"
#include "dxf/entities/factories.h"

namespace picking_test {

struct PickWindow : docs_test::SquareWindow {
    /// The pick threshold at the fixed zoom, in drawing units.
    double thr = 0.0;

    explicit PickWindow(std::shared_ptr<pelmio::dxf::Document> doc = pelmio::dxf::new_document()) {
        w->resize(1000, 700);
        w->show();
        QApplication::processEvents();
        show_drawing(std::move(doc));
    }
    void show_drawing(std::shared_ptr<pelmio::dxf::Document> doc) {
        w->add_or_replace_document(std::make_unique<pelmio::DocumentContext>(std::move(doc)));
        w->scene().render_and_show(false);
        w->canvas()->setTransform(QTransform::fromScale(1, -1));
        w->canvas()->centerOn(0, 0);
        w->canvas()->_update_lod();
        thr = w->picking().world_pick_radius();
    }
    pelmio::dxf::Document& doc() const { return *w->document(); }
    pelmio::dxf::BlockLayout& ms() const { return doc().modelspace(); }
    const std::vector<pelmio::EntityPtr>& selection() const { return w->context()->selected_entities; }
    QString message() const { return w->status_line()->currentMessage(); }
    QWidget* vp() const { return w->canvas()->viewport(); }
    QPoint pixel(double x, double y) const { return w->canvas()->mapFromScene(QPointF(x, y)); }
    /// The world point the canvas reports for the pixel of (x, y).
    pelmio::dxf::Vec2 reported(double x, double y) const {
        const QPointF p = w->canvas()->mapToScene(pixel(x, y));
        return {p.x(), p.y()};
    }
    void send(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons held,
              Qt::KeyboardModifiers mods) const {
        QMouseEvent e(type, QPointF(p), vp()->mapToGlobal(QPointF(p)), button, held, mods);
        QApplication::sendEvent(vp(), &e);
    }
    void move(double x, double y) const {
        send(QEvent::MouseMove, pixel(x, y), Qt::NoButton, Qt::NoButton, {});
    }
    /// A single left click (never taken for a double click).
    void click(double x, double y, Qt::KeyboardModifiers mods = {}) const {
        const QPoint p = pixel(x, y);
        send(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton, mods);
        send(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton, mods);
    }
    void press(double x, double y, Qt::MouseButton b, Qt::KeyboardModifiers mods = {}) const {
        send(QEvent::MouseButtonPress, pixel(x, y), b, b, mods);
    }
    void drag_to(double x, double y, Qt::MouseButton b, Qt::KeyboardModifiers mods = {}) const {
        send(QEvent::MouseMove, pixel(x, y), Qt::NoButton, b, mods);
    }
    void release(double x, double y, Qt::MouseButton b, Qt::KeyboardModifiers mods = {}) const {
        send(QEvent::MouseButtonRelease, pixel(x, y), b, Qt::NoButton, mods);
    }
    /// Press at (x1, y1), two moves, release at (x2, y2).
    void drag(double x1, double y1, double x2, double y2, Qt::MouseButton b, Qt::KeyboardModifiers mods = {}) const {
        press(x1, y1, b, mods);
        drag_to((x1 + x2) / 2, (y1 + y2) / 2, b, mods);
        drag_to(x2, y2, b, mods);
        release(x2, y2, b, mods);
    }
    /// Redraws after the test changed the drawing behind the window's back.
    void redraw() {
        w->scene().render_and_show(false);
        w->canvas()->setTransform(QTransform::fromScale(1, -1));
        w->canvas()->centerOn(0, 0);
        w->canvas()->_update_lod();
    }
};

inline pelmio::dxf::EntityPtr line_on(pelmio::dxf::BlockLayout& ms, pelmio::dxf::Vec3 a, pelmio::dxf::Vec3 b,
                                      const std::string& layer = "0") {
    return pelmio::dxf::add_line(ms, a, b, {{"layer", layer}});
}

} // namespace picking_test
