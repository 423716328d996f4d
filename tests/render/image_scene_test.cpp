/*
 * Checks the way from a drawing to a picture: a document is rendered into a scene made for images,
 * and a rectangle of that scene is then painted into a QImage. The colour and layer tests look up
 * scene items by entity handle, while the paint tests search the finished pixels row by row. The
 * last test joins both steps and compares a render limited to a part with a full one.
 */
#include <gtest/gtest.h>

#include <QAbstractGraphicsShapeItem>
#include <QGraphicsScene>

#include <cstdlib>

#include "dxf/entities/factories.h"
#include "dxf/named/table_rows.h"
#include "render/image_scene.h"
#include "render/qt_backend.h"
#include "render/qt_font_engine.h"

using namespace pelmio;

namespace {

// Returns the first item with this handle that has a pen and a brush; items of other kinds fail
// the cast and are passed over. Null means that the entity was not drawn as a shape, which the
// layer test relies on.
QAbstractGraphicsShapeItem* shape_item_of(QGraphicsScene& scene, const std::string& handle) {
    for (QGraphicsItem* item : scene.items())
        if (item->data(ITEM_HANDLE_KEY).toString().toStdString() == handle)
            if (auto* shape = dynamic_cast<QAbstractGraphicsShapeItem*>(item)) return shape;
    return nullptr;
}

/// Rows of the image that hold a pixel mostly of the colour (antialiasing blends the edges).
std::vector<int> rows_with(const QImage& image, QColor color) {
    // Each channel may differ by up to 59: (200, 30, 30) passes for pure red, (190, 0, 0) does
    // not.
    const auto near = [](int a, int b) { return std::abs(a - b) < 60; };
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QColor c = image.pixelColor(x, y);
                near(c.red(), color.red()) && near(c.green(), color.green()) && near(c.blue(), color.blue())) {
                rows.push_back(y);
                // One hit is enough, so a row is listed once and the list ascends: front() is the
                // topmost row and back() the lowest.
                break;
            }
    return rows;
}

} // namespace

TEST(ImageScene, WhiteGroundDrawsAci7BlackAndKeepsTrueWhite) {
    auto doc = dxf::new_document(dxf::R2010);
    auto& msp = doc->modelspace();
    // Colour index 7 has no fixed shade: it comes out black on the white ground and white on the
    // dark one. The true colour of the white line is a value in itself and must not flip.
    const auto plain = dxf::add_line(msp, {0, 0}, {100, 0}, {{"color", std::int64_t{7}}});
    const auto white = dxf::add_line(msp, {0, 10}, {100, 10}, {{"true_color", std::int64_t{0xFFFFFF}}});
    const auto red = dxf::add_line(msp, {0, 20}, {100, 20}, {{"color", std::int64_t{1}}});

    auto on_white = render_to_image_scene(*doc, "#FFFFFF");
    EXPECT_EQ(shape_item_of(*on_white, plain->handle())->pen().color(), QColor(0, 0, 0));
    // Unlike paper, an image keeps a colour the drawing chose itself.
    EXPECT_EQ(shape_item_of(*on_white, white->handle())->pen().color(), QColor(255, 255, 255));
    EXPECT_EQ(shape_item_of(*on_white, red->handle())->data(PRINT_ITEM_ACI_ROLE).toInt(), 1);

    auto on_dark = render_to_image_scene(*doc, "#1e1e1e");
    EXPECT_EQ(shape_item_of(*on_dark, plain->handle())->pen().color(), QColor(255, 255, 255));
}

TEST(ImageScene, ShownLayersDecideWhatIsDrawnAndTheTableStays) {
    auto doc = dxf::new_document(dxf::R2010);
    auto& msp = doc->modelspace();
    doc->layers().add("壁");
    const dxf::RowPtr furniture = doc->layers().add("家具");
    const auto wall = dxf::add_line(msp, {0, 0}, {100, 0}, {{"layer", std::string("壁")}});
    const auto chair = dxf::add_line(msp, {0, 10}, {100, 10}, {{"layer", std::string("家具")}});
    auto scene = render_to_image_scene(*doc, "#FFFFFF", nullptr, std::vector<std::string>{"壁", "0"});
    EXPECT_NE(shape_item_of(*scene, wall->handle()), nullptr);
    EXPECT_EQ(shape_item_of(*scene, chair->handle()), nullptr);
    // Hiding takes place in the render alone; the layer's row in the document must still be on.
    EXPECT_TRUE(dxf::Layer(furniture).is_on());
}

TEST(ImagePaint, SourceFillsTheImageUprightOnTheBackground) {
    QGraphicsScene scene;
    QPen red(QColor(255, 0, 0), 2);
    // A cosmetic pen stays 2 pixels wide whatever the scale, so the tolerance of 2 rows below
    // holds.
    red.setCosmetic(true);
    QPen blue(QColor(0, 0, 255), 2);
    blue.setCosmetic(true);
    // Drawing Y is up: the red line is low in the drawing, so low in the image.
    scene.addLine(0, 10, 200, 10, red);
    scene.addLine(0, 90, 200, 90, blue);
    const QImage image = paint_scene_to_image(scene, QRectF(0, 0, 200, 100), 400, 200, QColor("#102030"));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(400, 200));
    // Row 100 is drawing height 50, halfway between the two lines, so only the background shows
    // there.
    EXPECT_EQ(image.pixelColor(5, 100), QColor("#102030"));
    const std::vector<int> red_rows = rows_with(image, QColor(255, 0, 0));
    const std::vector<int> blue_rows = rows_with(image, QColor(0, 0, 255));
    ASSERT_FALSE(red_rows.empty());
    ASSERT_FALSE(blue_rows.empty());
    // 200 rows for 100 units make 2 rows a unit, counted from the top: height 10 falls on (100 -
    // 10) × 2 = 180 and height 90 on 20.
    EXPECT_NEAR(red_rows.front(), 180, 2);
    EXPECT_NEAR(red_rows.back(), 180, 2);
    EXPECT_NEAR(blue_rows.front(), 20, 2);
}

TEST(ImagePaint, NoImageWithoutASize) {
    QGraphicsScene scene;
    EXPECT_TRUE(paint_scene_to_image(scene, QRectF(0, 0, 1, 1), 0, 10, Qt::white).isNull());
    EXPECT_TRUE(paint_scene_to_image(scene, QRectF(0, 0, 1, 1), 10, -1, Qt::white).isNull());
}

TEST(ImageScene, APartOfALargeDrawingLeavesOutOnlyWhatCannotReachIt) {
    install_render_fonts();
    // Lines enough for the bundled scene, below the part and into it; a text
    // and a circle across the part's edge; red lines far away.
    auto doc = dxf::new_document(dxf::R2010);
    auto& msp = doc->modelspace();
    for (int i = 0; i < 6000; ++i) {
        // Thirty columns of 200 lines, reaching from 0 to 9957 across and from 0 to 2985 up. The
        // part starts at height 2500, so these lines fill only its lower portion.
        const double x = (i / 200) * 333.0, y = (i % 200) * 15.0;
        dxf::add_line(msp, {x, y}, {x + 300, y}, {{"color", std::int64_t{3}}});
    }
    dxf::add_text(msp, "境界をまたぐ文字", {{"insert", dxf::Vec3{3900, 3600, 0}}, {"height", 40.0}, {"color", std::int64_t{3}}});
    // The centre lies 200 units left of the part's edge at 4000 and the radius is 300, so the
    // circle reaches 100 units in. Judging it by its centre would lose it.
    dxf::add_circle(msp, {3800, 3300}, 300, {{"color", std::int64_t{3}}});
    for (int i = 0; i < 100; ++i)
        dxf::add_line(msp, {50000.0 + i * 10, 0}, {50000.0 + i * 10, 900}, {{"color", std::int64_t{1}}});
    const QRectF part(4000, 2500, 2000, 1200);
    auto whole = render_to_image_scene(*doc, "#FFFFFF");
    auto only = render_to_image_scene(*doc, "#FFFFFF", nullptr, {}, false, part);
    const auto red_bundles = [](QGraphicsScene& scene) {
        int red = 0;
        for (const PrintItem& tags : dynamic_cast<PrintScene&>(scene).tagged) red += tags.aci == 1;
        return red;
    };
    // Asserted first because the counts below read the bundles of the scene.
    ASSERT_TRUE(dynamic_cast<PrintScene&>(*only).bundled);
    EXPECT_GT(red_bundles(*whole), 0);
    EXPECT_EQ(red_bundles(*only), 0);
    const QImage a = paint_scene_to_image(*whole, part, 1000, 600, Qt::white);
    const QImage b = paint_scene_to_image(*only, part, 1000, 600, Qt::white);
    EXPECT_EQ(a, b);
    // the text and the circle reach into the picture
    EXPECT_FALSE(rows_with(b, QColor(0, 255, 0)).empty());
    // At half a pixel a unit the highest of the many lines falls on row (3700 - 2985) / 2 ≈ 357,
    // so green above row 100 can come only from the text or the circle.
    EXPECT_LT(rows_with(b, QColor(0, 255, 0)).front(), 100);
}
