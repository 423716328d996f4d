/*
 * Checks what the canvas draws on top of a drawing: the tool preview, the selection highlight, the
 * grips and the click cross. The overlays share one scene with the drawing and are told apart by
 * their z value, so most tests show something, then find and count the items at that z. The last
 * two tests look at the effect on the whole: overlays must not count towards the drawing's extent,
 * and their colours have to appear in a rendered image.
 */
#include <gtest/gtest.h>

#include <QGraphicsPathItem>
#include <QImage>
#include <QPainter>

#include "canvas_test_support.h"
#include "dxf/document/entity_types.h"
#include "dxf/model/registry.h"

using namespace pelmio;
using pelmio::test::CanvasFixture;

namespace {

// Counts the items of one overlay. The exact comparison of doubles works because the z values come
// from the same constants the tests pass in, and is_canvas_item() keeps out a drawing item that
// happens to have that z.
int canvas_items(const QGraphicsScene& scene, double z) {
    int n = 0;
    for (const QGraphicsItem* item : scene.items())
        if (is_canvas_item(item) && item->zValue() == z) ++n;
    return n;
}

// The distance is the sum of the three channel differences. For (0, 200, 255) a pixel of (10, 190,
// 240) is 10 + 10 + 15 = 35 away and passes the default of 40. One such pixel is enough.
bool has_colour_near(const QImage& img, QColor want, int tol = 40) {
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (std::abs(c.red() - want.red()) + std::abs(c.green() - want.green()) + std::abs(c.blue() - want.blue()) < tol)
                return true;
        }
    return false;
}

} // namespace

TEST(CanvasOverlays, PreviewKeepsOneItemAndClearsItsTag) {
    CanvasFixture f;
    ToolPreview* p = f.view.tool_preview();
    p->show_line(0, 0, 10, 10);
    p->show_circle(5, 5, 3);
    // The corners are given in reverse order, and the rectangle still replaces the circle as the
    // one preview item.
    p->show_rect(10, 10, 0, 0);
    EXPECT_EQ(canvas_items(f.scene, Z_PREVIEW), 1);
    p->show_area({{{0, 0}, {50, 0}}}, "area_progress");  // two points: an open line, nothing filled
    EXPECT_EQ(p->tag(), "area_progress");
    ASSERT_NE(p->item(), nullptr);
    EXPECT_EQ(p->item()->path().fillRule(), Qt::OddEvenFill);
    // One ring without points leaves nothing to draw, and the tag passed along must not stay
    // behind as if there were.
    p->show_area({{}}, "area_done");  // nothing shown: no tag
    EXPECT_EQ(p->tag(), "");
    p->show_polyline({});
    EXPECT_EQ(p->item(), nullptr);
    // An arc of radius 0 is treated like an empty polyline: no item at all.
    p->show_arc(0, 0, 0, 0, 1);
    EXPECT_EQ(p->item(), nullptr);
    // Equal start and end angles mean a full turn, not an arc of no length: radius 10 gives a
    // width of 20. The tolerance allows for curves that only approximate a circle.
    p->show_arc(0, 0, 10, 1, 1);
    ASSERT_NE(p->item(), nullptr);
    const QRectF full = p->item()->path().boundingRect();
    EXPECT_NEAR(full.width(), 20, 0.1);  // a whole circle
    p->clear();
    EXPECT_EQ(canvas_items(f.scene, Z_PREVIEW), 0);
}

TEST(CanvasOverlays, SelectionHighlightShapesByType) {
    CanvasFixture f;
    auto arc = dxf::create_entity("ARC");
    arc->set("center", dxf::Vec3{0, 0, 0});
    arc->set("radius", 100.0);
    // From 350 to 10 degrees the arc passes 0, so its end angle is smaller than its start angle.
    arc->set("start_angle", 350.0);
    arc->set("end_angle", 10.0);
    auto point = dxf::create_entity("POINT");
    point->set("location", dxf::Vec3{500, 250, 0});
    auto unknown = dxf::create_entity("VIEWPORT");
    // The viewport is highlighted by the box given for it here. The map is keyed by address, so
    // the entity has to outlive the call.
    std::map<const dxf::Entity*, WorldBox> boxes{{unknown.get(), WorldBox{1, 2, 3, 4}}};
    // Four entries give three items, as the null one is skipped.
    f.view.selection_overlay()->show_for_entities({arc, point, unknown, nullptr}, 5.0, &boxes);
    EXPECT_EQ(f.view.selection_overlay()->item_count(), 3u);
    std::vector<QGraphicsPathItem*> items;
    for (QGraphicsItem* item : f.scene.items())
        if (item->zValue() == Z_SELECTION) items.push_back(static_cast<QGraphicsPathItem*>(item));
    ASSERT_EQ(items.size(), 3u);
    bool saw_arc = false, saw_point = false;
    for (auto* item : items) {
        // The point's mark keeps its size on screen at any zoom. Its path is therefore in pixels
        // around the origin, and pos() carries the location in the drawing.
        if (item->flags() & QGraphicsItem::ItemIgnoresTransformations) {
            saw_point = true;
            EXPECT_EQ(item->pos(), QPointF(500, 250));
            EXPECT_NEAR(item->path().boundingRect().width(), 2 * 1.6 * SelectionOverlay::POINT_MARK_PX, 1e-9);
        } else if (item->path().elementCount() == 9) {
            // Nine elements are a start and eight steps of 2.5 degrees over the arc's 20. Element
            // 4 is then at 350 + 4 * 2.5 = 360, which is x = 100. An arc taken the long way round
            // would have x = -100 there.
            saw_arc = true;
            EXPECT_NEAR(item->path().elementAt(4).x, 100, 1e-9);  // through 0 degrees
        }
    }
    EXPECT_TRUE(saw_arc);
    EXPECT_TRUE(saw_point);
    f.view.selection_overlay()->clear();
    EXPECT_EQ(canvas_items(f.scene, Z_SELECTION), 0);
}

TEST(CanvasOverlays, ALargeSelectionSharesHighlightItemsAndMissesNoOutline) {
    CanvasFixture f;
    // Lies above the count from which outlines share items, and the extra 100 keeps it clear of
    // the exact limit.
    const std::size_t n = SelectionOverlay::BATCH_FROM + 100;
    std::vector<dxf::EntityPtr> lines;
    for (std::size_t i = 0; i < n; ++i) {
        auto line = dxf::create_entity("LINE");
        line->set("start", dxf::Vec3{double(i), 0, 0});
        line->set("end", dxf::Vec3{double(i), 10, 0});
        lines.push_back(line);
    }
    auto point = dxf::create_entity("POINT");
    point->set("location", dxf::Vec3{-50, -50, 0});
    lines.push_back(point);
    SelectionOverlay& overlay = *f.view.selection_overlay();
    overlay.show_for_entities(lines);
    // Rounds up, so a last batch that is not full is counted too: 250 lines in batches of 100
    // would give 349 / 100 = 3.
    const std::size_t batches = (n + SelectionOverlay::BATCH_SIZE - 1) / SelectionOverlay::BATCH_SIZE;
    EXPECT_EQ(overlay.item_count(), batches + 1) << "the point keeps its own screen-sized mark";
    // Every line's outline is drawn by some item: two path elements per line.
    int elements = 0;
    QRectF covered;
    for (QGraphicsItem* item : f.scene.items()) {
        // The point's mark is left out, since its path is in pixels and would spoil both the
        // element count and the bounds.
        if (item->zValue() != Z_SELECTION || (item->flags() & QGraphicsItem::ItemIgnoresTransformations)) continue;
        const QPainterPath path = static_cast<QGraphicsPathItem*>(item)->path();
        elements += path.elementCount();
        covered |= path.boundingRect();
    }
    // A line is one move and one line element. The sum shows that none is lost or drawn twice, and
    // the bounds show that the first and the last are among them.
    EXPECT_EQ(elements, int(2 * n));
    EXPECT_EQ(covered, QRectF(0, 0, double(n - 1), 10));
    overlay.clear();
    EXPECT_EQ(canvas_items(f.scene, Z_SELECTION), 0);
}

TEST(CanvasOverlays, HighlightBoundsCoverTheOutlineAsThePenStrokesIt) {
    // The bounds decide what a repaint covers: never smaller than the stroked outline.
    const auto line = [](dxf::Vec3 a, dxf::Vec3 b) {
        auto e = dxf::create_entity("LINE");
        e->set("start", a);
        e->set("end", b);
        return e;
    };
    auto circle = dxf::create_entity("CIRCLE");
    circle->set("center", dxf::Vec3{-20, 5, 0});
    circle->set("radius", 7.5);
    auto arc = dxf::create_entity("ARC");
    arc->set("center", dxf::Vec3{0, 0, 0});
    arc->set("radius", 3.0);
    arc->set("start_angle", 30.0);
    arc->set("end_angle", 300.0);
    std::vector<dxf::EntityPtr> many;
    // The <= makes one more line than BATCH_FROM, so this case goes through the shared items.
    for (std::size_t i = 0; i <= SelectionOverlay::BATCH_FROM; ++i)
        many.push_back(line({double(i) * 0.5, 0, 0}, {double(i) * 0.5 + 0.25, 0.25, 0}));
    const std::vector<std::pair<const char*, std::vector<dxf::EntityPtr>>> cases{
        {"one short level line", {line({0, 0, 0}, {1, 0, 0})}},
        {"a diagonal line", {line({0, 0, 0}, {0.5, 0.5, 0})}},
        {"a line far shorter than the pen is wide", {line({3, 3, 0}, {3.001, 3.001, 0})}},
        {"a circle and an arc", {circle, arc}},
        {"a selection sharing items", many},
    };
    for (const auto& [name, entities] : cases) {
        // A new fixture per case keeps highlights of the case before out of the scene.
        CanvasFixture f;
        f.view.selection_overlay()->show_for_entities(entities);
        int seen = 0;
        for (QGraphicsItem* item : f.scene.items()) {
            if (item->zValue() != Z_SELECTION) continue;
            const auto* shown = static_cast<QGraphicsPathItem*>(item);
            // A plain Qt path item with the same path and pen serves as the measure: its bounding
            // rectangle includes the width of the pen. The highlight's own bounds may be larger
            // but not smaller, or a repaint would leave parts of the outline behind.
            QGraphicsPathItem stroked(shown->path());
            stroked.setPen(shown->pen());
            const QRectF need = stroked.boundingRect();
            const QRectF have = shown->boundingRect();
            EXPECT_TRUE(have.contains(need)) << name << ": " << have.x() << "," << have.y() << " " << have.width()
                                             << "x" << have.height() << " misses " << need.x() << "," << need.y()
                                             << " " << need.width() << "x" << need.height();
            ++seen;
        }
        // Without this count a case that draws no highlight at all would pass.
        EXPECT_GT(seen, 0) << name;
    }
}

TEST(CanvasOverlays, GripSquaresAreEightPixelsAndHitTestPrefersTheLast) {
    CanvasFixture f;
    auto a = dxf::create_entity("LINE");
    a->set("start", dxf::Vec3{0, 0, 0});
    a->set("end", dxf::Vec3{100, 0, 0});
    auto b = dxf::create_entity("LINE");
    b->set("start", dxf::Vec3{100, 0, 0});
    b->set("end", dxf::Vec3{100, 100, 0});
    f.view.grip_overlay()->show_for_entities({a, b});
    // Each line has three grips. The two at the shared corner (100, 0) are both kept, which the
    // hit test below relies on.
    EXPECT_EQ(f.view.grip_overlay()->grips().size(), 6u);
    EXPECT_EQ(canvas_items(f.scene, Z_GRIPS), 6);
    // The point is 1 away from the corner and within the reach of 2. The end of a and the start of
    // b are equally near, and the one added later wins: b with ref 0, its start.
    const auto hit = f.view.grip_overlay()->hit_test(100, 1, 2);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->entity, b);
    EXPECT_EQ(hit->grip.ref, 0);
    for (QGraphicsItem* item : f.scene.items()) {
        if (item->zValue() != Z_GRIPS) continue;
        // The squares are stored in scene units and mapped to the viewport to measure them.
        // Whole-pixel rounding accounts for the tolerance of 1.5.
        const QRect px = f.view.mapFromScene(static_cast<QGraphicsPathItem*>(item)->path().boundingRect()).boundingRect();
        EXPECT_NEAR(px.width(), 8, 1.5);
    }
}

TEST(CanvasOverlays, ClickCrossGoesAwayByItself) {
    CanvasFixture f;
    f.view.click_indicator()->show_at(10, 10);
    // A second click while the first cross is still up moves the mark and does not add another.
    f.view.click_indicator()->show_at(20, 10);
    EXPECT_EQ(canvas_items(f.scene, Z_CLICK_CROSS), 1);
    // qWait() runs the event loop, without which no timer could remove the cross. The extra 200 ms
    // allow for a slow machine.
    QTest::qWait(ClickIndicator::LIFETIME_MS + 200);
    EXPECT_FALSE(f.view.click_indicator()->is_shown());
    EXPECT_EQ(canvas_items(f.scene, Z_CLICK_CROSS), 0);
}

TEST(CanvasOverlays, OverlaysNeverEnterTheDrawingExtent) {
    CanvasFixture f;
    const QRectF before = drawing_extent(f.scene);
    // This overlay and the ones below reach far beyond the drawing, so counting any of them would
    // change the extent clearly.
    f.view.tool_preview()->show_rect(-90000, -90000, 90000, 90000);
    auto line = dxf::create_entity("LINE");
    line->set("end", dxf::Vec3{-70000, 0, 0});
    f.view.grip_overlay()->show_for_entities({line});
    f.view.selection_overlay()->show_for_entities({line});
    f.view.click_indicator()->show_at(50000, 50000);
    EXPECT_EQ(drawing_extent(f.scene), before);
    const QTransform t = f.view.transform();
    // The fit has to give the same transform as before, although the overlays now spread over a
    // much larger area.
    f.view.fit_all();
    EXPECT_EQ(f.view.transform(), t);
}

TEST(CanvasOverlays, GripsAndPreviewArePaintedOverTheDrawing) {
    CanvasFixture f;
    // None of the four colours looked for is close to this dark grey, so the background cannot
    // satisfy a check.
    f.view.setBackgroundBrush(QColor("#1e1e1e"));
    auto line = dxf::create_entity("LWPOLYLINE");
    auto* lw = dynamic_cast<dxf::LWPolyline*>(line.get());
    std::vector<dxf::LwVertex> v(3);
    v[1].x = 1000;
    v[2].x = 1000;
    v[2].y = 500;
    lw->set_vertices(v);
    f.view.grip_overlay()->show_for_entities({line});
    f.view.tool_preview()->show_circle(500, 250, 150);
    f.view.selection_overlay()->show_for_entities({line});
    QImage img(f.vp()->size(), QImage::Format_RGB32);
    QPainter painter(&img);
    f.view.render(&painter, QRectF(img.rect()), f.vp()->rect());
    // The painter has to be finished before the pixels are read.
    painter.end();
    EXPECT_TRUE(has_colour_near(img, QColor(255, 255, 0)));  // highlight
    EXPECT_TRUE(has_colour_near(img, QColor(0, 200, 255), 60));  // preview
    EXPECT_TRUE(has_colour_near(img, QColor(34, 197, 94), 60));  // edge grip
    EXPECT_TRUE(has_colour_near(img, QColor(0, 120, 255), 60));  // vertex grip
    // Saves a picture of the canvas when the environment variable names a file. It has no part in
    // the test's result.
    if (const QByteArray out = qgetenv("PELMIO_CANVAS_SHOT"); !out.isEmpty()) f.vp()->grab().save(QString::fromUtf8(out));
}
