/*
 * Gives canvas tests a CadViewport already fitted to a drawing 1000 by 500 units in extent, so
 * that each starts from a known view. The fixture's press, move and release send events to the
 * viewport, and world turns a pixel into scene coordinates to compare with the outcome. FixedSnap
 * answers snap queries from one stored point, whatever the layer filter or the active modes.
 */
#pragma once
// Shared set-up of the canvas tests: a shown canvas over a small scene and
// synthetic mouse input on its viewport.
#include <QApplication>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QTest>
#include <memory>

#include "app/canvas/cad_viewport.h"

namespace pelmio::test {

/// A snap engine that offers one fixed point to any query within its radius.
class FixedSnap : public SnapSource {
public:
    explicit FixedSnap(dxf::Vec2 p, dxf::EntityPtr owner = nullptr) : point(p), entity(std::move(owner)) {}
    std::optional<SnapPoint> find_nearest(dxf::Vec2 p, double radius, const LayerFilter&,
                                          std::optional<dxf::Vec2>) override {
        // A distance equal to the radius still counts as a hit.
        if (p.distance(point) > radius) return std::nullopt;
        return SnapPoint{point, 1, "端点", entity};
    }
    std::optional<SnapPoint> find_nearest_endpoint(dxf::Vec2 p, double radius, const LayerFilter&) override {
        // Recorded before the distance test, so a query that misses still leaves its radius here.
        last_endpoint_radius = radius;
        if (p.distance(point) > radius) return std::nullopt;
        return SnapPoint{point, 1, "端点", entity};
    }
    SnapModes active_modes() const override { return modes; }
    void set_modes(SnapModes m) override { modes = m; }
    dxf::Vec2 point;
    dxf::EntityPtr entity;
    double last_endpoint_radius = 0;
    SnapModes modes = DEFAULT_SNAP_MODES;
};

struct CanvasFixture {
    // Declared before the view, so that the view, which points at it, is destroyed first.
    QGraphicsScene scene;
    CadViewport view;

    CanvasFixture() {
        // Width 0 makes the pen cosmetic: the lines' bounds gain no margin from it.
        const QPen pen(QColor("#d0d0d0"), 0);
        scene.addLine(0, 0, 1000, 0, pen);
        scene.addLine(1000, 0, 1000, 500, pen);
        scene.addLine(1000, 500, 0, 500, pen);
        scene.addLine(300, 100, 700, 400, pen);
        view.resize(400, 300);
        view.show();
        QApplication::processEvents();
        view.set_scene(&scene, false);
        view.fit_all();
    }
    QWidget* vp() { return view.viewport(); }
    dxf::Vec2 world(QPoint pixel) {
        const QPointF p = view.mapToScene(pixel);
        return {p.x(), p.y()};
    }
    void press(QPoint p, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = {}) {
        QTest::mousePress(vp(), b, m, p);
    }
    void move(QPoint p, Qt::MouseButtons held = Qt::NoButton, Qt::KeyboardModifiers m = {}) {
        // Built by hand because QTest::mouseMove takes no held buttons or modifiers.
        QMouseEvent e(QEvent::MouseMove, QPointF(p), vp()->mapToGlobal(QPointF(p)), Qt::NoButton, held, m);
        QApplication::sendEvent(vp(), &e);
    }
    void release(QPoint p, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = {}) {
        QTest::mouseRelease(vp(), b, m, p);
    }
};

} // namespace pelmio::test
