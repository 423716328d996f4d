// References to large blocks place the block's pieces drawn once: the
// picture must be the one drawing every reference out gives.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <memory>

#include "dxf/document/document.h"
#include "render/heavy_scene/heavy_scene.h"
#include "render/qt_backend.h"

using namespace pelmio;
using dxf::Vec3;

namespace {

dxf::EntityPtr add_to(dxf::BlockLayout& space, const char* type) {
    dxf::EntityPtr e = space.doc()->new_entity(type);
    e->set_layer("0");
    space.add_entity(e);
    return e;
}

void add_segment(dxf::BlockLayout& space, Vec3 a, Vec3 b) {
    dxf::EntityPtr e = add_to(space, "LINE");
    e->set("start", a);
    e->set("end", b);
}

struct Ref {
    Vec3 at;
    double rotation = 0, xscale = 1, yscale = 1;
};

dxf::EntityPtr add_ref(dxf::BlockLayout& space, const std::string& block, const Ref& r) {
    dxf::EntityPtr e = add_to(space, "INSERT");
    e->set("name", block);
    e->set("insert", r.at);
    e->set("rotation", r.rotation);
    e->set("xscale", r.xscale);
    e->set("yscale", r.yscale);
    return e;
}

/// A block of lines, a circle, an arc and a point; with `filled`, also a
/// solid, which the front end draws.
void make_block(dxf::Document& doc, const std::string& name, bool filled) {
    auto block = doc.blocks().new_block(name);
    for (int i = 0; i < 6; ++i) add_segment(*block, {i * 3.0, 0, 0}, {i * 3.0 + 2, 7, 0});
    dxf::EntityPtr circle = add_to(*block, "CIRCLE");
    circle->set("center", Vec3{8, 4, 0});
    circle->set("radius", 3.0);
    dxf::EntityPtr arc = add_to(*block, "ARC");
    arc->set("center", Vec3{4, 9, 0});
    arc->set("radius", 2.0);
    arc->set("start_angle", 30.0);
    arc->set("end_angle", 200.0);
    add_to(*block, "POINT")->set("location", Vec3{1, 9, 0});
    if (!filled) return;
    dxf::EntityPtr solid = add_to(*block, "SOLID");
    solid->set("vtx0", Vec3{12, 8, 0});
    solid->set("vtx1", Vec3{16, 8, 0});
    solid->set("vtx2", Vec3{12, 11, 0});
    solid->set("vtx3", Vec3{16, 11, 0});
}

/// Emits and assembles the drawing, sharing blocks of `shared_min` entities or more (0: none).
std::unique_ptr<HeavyScene> build(const dxf::Document& doc, std::size_t shared_min) {
    auto heavy = std::make_unique<HeavyScene>(doc, render_config(), SceneExtent{-60, -60, 60, 60});
    heavy->shared_block_min = shared_min;
    heavy->emit_all();
    heavy->assemble();
    return heavy;
}

/// The scene painted by Qt over -60..60 at 4 px a unit.
QImage picture(const HeavyScene& heavy) {
    QImage image(480, 480, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    heavy.scene().render(&painter, QRectF(0, 0, 480, 480), QRectF(-60, -60, 120, 120));
    return image;
}

/// The same through the canvas's work units, every bundle cut into culled chunks.
QImage picture_in_units(const HeavyScene& heavy) {
    QImage image(480, 480, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setTransform(QTransform::fromTranslate(60, 60) * QTransform::fromScale(4, 4));
    std::vector<QGraphicsItem*> items;
    for (QGraphicsItem* item : heavy.scene().items(Qt::AscendingOrder)) items.push_back(item);
    // A view scale far above the limit: every bundle is painted fragment by fragment.
    RasterUnits units = raster_units(&heavy, items, QRectF(-60, -60, 120, 120), 1e6);
    while (auto unit = units.next()) (*unit)(painter);
    return image;
}

/// Every point of the points bundles, in order.
std::vector<std::pair<double, double>> points_of(const HeavyScene& heavy) {
    std::vector<std::pair<double, double>> out;
    for (const auto& b : heavy.bundles())
        if (b->kind == BundleKind::POINTS)
            for (const QPointF& p : b->points()) out.emplace_back(p.x(), p.y());
    std::sort(out.begin(), out.end());
    return out;
}

bool holds_placement(const HeavyScene& heavy) {
    bool found = false;
    for (const auto& b : heavy.bundles())
        b->for_each_fragment([&found](const Fragment& f) { found = found || std::holds_alternative<Placed>(f); });
    return found;
}

} // namespace

TEST(HeavySharedBlock, PlacedPiecesPaintWhatDrawingOutPaints) {
    struct Case {
        const char* name;
        bool filled;
        Ref ref;
        bool placed; // whether the reference places shared pieces
    };
    const Case cases[] = {
        {"moved", false, {{-40, 5, 0}}, true},
        {"turned", false, {{10, -30, 0}, 37.0}, true},
        {"scaled unevenly", false, {{-50, -50, 0}, 15.0, 2.5, 0.5}, true},
        {"mirrored", false, {{30, 30, 0}, 0.0, -1.5, 1.5}, true},
        // The front end's pieces are laid in world units: only turned and moved ones are placed.
        {"filled, turned", true, {{-20, 20, 0}, 120.0}, true},
        {"filled, scaled", true, {{-20, 20, 0}, 0.0, 2.0, 2.0}, false},
        {"filled, mirrored", true, {{-20, 20, 0}, 0.0, -1.0, 1.0}, false},
    };
    for (const Case& c : cases) {
        auto doc = dxf::new_document();
        make_block(*doc, "B", c.filled);
        add_ref(doc->modelspace(), "B", c.ref);
        // A second reference of the same properties shares the first one's pieces.
        add_ref(doc->modelspace(), "B", {{c.ref.at.x + 3, c.ref.at.y - 4, 0}, c.ref.rotation, c.ref.xscale, c.ref.yscale});
        const auto shared = build(*doc, 2);
        const auto drawn_out = build(*doc, 0);
        EXPECT_EQ(holds_placement(*shared), c.placed) << c.name;
        EXPECT_FALSE(holds_placement(*drawn_out)) << c.name;
        const QImage expected = picture(*drawn_out);
        QImage blank(expected.size(), expected.format());
        blank.fill(Qt::black);
        ASSERT_NE(expected, blank) << c.name;
        EXPECT_EQ(picture(*shared), expected) << c.name;
        EXPECT_EQ(picture_in_units(*shared), picture_in_units(*drawn_out)) << c.name;
        EXPECT_EQ(points_of(*shared), points_of(*drawn_out)) << c.name;
    }
}
