/*
 * Pins down how an attached photograph lands in a drawing. Photo records with a stored pixel size
 * and an orientation go through placement(), and the tests compare the insertion point and the two
 * per-pixel vectors with worked numbers. The sizing helpers behind it are tried with bad input,
 * then one image entity is added to a drawing and asked for its box, hits, distance to the frame
 * and layer lock. The last test separates the drawing versions that can hold images from those
 * that cannot.
 */
#include <gtest/gtest.h>

#include "dxf/named/table_rows.h"
#include "modules/state/image_attach/image_attach.h"

namespace pelmio {
namespace {

// Width and height describe the stored pixel grid, before the orientation is applied: 4000 by 3000
// with orientation 6 displays as 3000 by 4000.
ImageInfo photo(int w, int h, int orientation) {
    ImageInfo info;
    info.path = "/photos/p.jpg";
    info.width = w;
    info.height = h;
    info.format = "JPEG";
    info.orientation = orientation;
    return info;
}

TEST(Placement, ATurnedPhotographCoversTheChosenRectangle) {
    // The 100 is the width as displayed, so one pixel measures 100 / 3000 = 1/30 units and the
    // height is 4000 / 30 = 133.33.
    const Placement p = placement(photo(4000, 3000, 6), {0, 0}, 100);
    EXPECT_EQ(photo(4000, 3000, 6).display_size(), (std::pair{3000, 4000}));
    EXPECT_DOUBLE_EQ(p.width, 100);
    EXPECT_NEAR(p.height, 133.3333333333, 1e-9);
    // The insert is the top left corner here, because u runs down the 4000 stored columns from y
    // 133.33 to 0 and v runs right across the 3000 rows to x 100.
    EXPECT_DOUBLE_EQ(p.insert.x, 0);
    EXPECT_NEAR(p.insert.y, 133.3333333333, 1e-9);
    EXPECT_DOUBLE_EQ(p.u_pixel.x, 0);
    EXPECT_NEAR(p.u_pixel.y, -1.0 / 30, 1e-15);
    EXPECT_NEAR(p.v_pixel.x, 1.0 / 30, 1e-15);
    EXPECT_DOUBLE_EQ(p.v_pixel.y, 0);
}

TEST(Placement, EveryTurnCoversTheSameRectangleAndMirroredOnesStayUnturned) {
    for (int orientation : {1, 2, 3, 4, 5, 6, 7, 8}) {
        SCOPED_TRACE(orientation);
        const ImageInfo info = photo(200, 100, orientation);
        const Placement p = placement(info, {10, 20}, 50);
        // The four corners of the pixel grid as placed.
        const double W = info.width, H = info.height;
        double xs[4], ys[4];
        const double u[2] = {p.u_pixel.x * W, p.u_pixel.y * W}, v[2] = {p.v_pixel.x * H, p.v_pixel.y * H};
        // Corners go round in order: insert, insert + u, insert + u + v, insert + v.
        for (int k = 0; k < 4; ++k) {
            xs[k] = p.insert.x + (k == 1 || k == 2 ? u[0] : 0) + (k >= 2 ? v[0] : 0);
            ys[k] = p.insert.y + (k == 1 || k == 2 ? u[1] : 0) + (k >= 2 ? v[1] : 0);
        }
        // Comparing only the extremes keeps the check independent of which corner the insert falls
        // on for a given turn.
        EXPECT_NEAR(*std::min_element(xs, xs + 4), 10, 1e-9);
        EXPECT_NEAR(*std::max_element(xs, xs + 4), 10 + p.width, 1e-9);
        EXPECT_NEAR(*std::min_element(ys, ys + 4), 20, 1e-9);
        EXPECT_NEAR(*std::max_element(ys, ys + 4), 20 + p.height, 1e-9);
    }
    // Orientation 2 is placed like an upright picture: 50 / 200 = 0.25 units a pixel and no
    // negative vector.
    const Placement mirrored = placement(photo(200, 100, 2), {0, 0}, 50);
    EXPECT_EQ(mirrored.insert, (XY{0, 0}));
    EXPECT_EQ(mirrored.u_pixel, (XY{0.25, 0}));
    EXPECT_EQ(mirrored.v_pixel, (XY{0, 0.25}));
}

TEST(WidthFromPoints, TakesTheWidthOrTheHeightOfAVerticalPick) {
    // With no horizontal distance the pick counts as a height, so the width is 50 * 200 / 100 =
    // 100. Any sideways distance wins over the height, whatever its sign.
    EXPECT_EQ(width_from_points({0, 0}, {0, 50}, 200, 100), 100.0);
    EXPECT_EQ(width_from_points({0, 0}, {30, 50}, 200, 100), 30.0);
    EXPECT_EQ(width_from_points({0, 0}, {-30, 5}, 200, 100), 30.0);
    EXPECT_EQ(width_from_points({0, 0}, {0, 0}, 200, 100), std::nullopt);
    EXPECT_EQ(width_from_points({0, 0}, {0, 50}, 0, 100), std::nullopt);
}

TEST(SizeForWidth, KeepsTheAspectAndRefusesNonsense) {
    EXPECT_EQ(size_for_width(400, 300, 40), (std::pair{40.0, 30.0}));
    // Infinity and NaN need their own rows, as a plain test for zero or less lets both through.
    const std::vector<std::tuple<double, double, double, std::string>> bad = {
        {0, 300, 40, "画像の画素数が 0 です"},
        {400, -1, 40, "画像の画素数が 0 です"},
        {400, 300, 0, "幅は 0 より大きい数で指定してください"},
        {400, 300, std::numeric_limits<double>::infinity(), "幅は 0 より大きい数で指定してください"},
        {400, 300, std::nan(""), "幅は 0 より大きい数で指定してください"},
    };
    for (const auto& [pw, ph, w, message] : bad) {
        try {
            size_for_width(pw, ph, w);
            ADD_FAILURE() << w;
        } catch (const ImageAttachError& e) {
            EXPECT_EQ(e.what(), message);
        }
    }
}

TEST(ImageGeometry, PicksInsideTurnedImagesAndMeasuresToTheFrame) {
    auto doc = dxf::new_document(dxf::R2010);
    set_drawing_path(doc.get(), std::nullopt);
    // Two pixels by one, turned, display as one wide and two high, so a width of 1.0 gives the box
    // (0, 0) to (1, 2).
    ImageInfo info = photo(2, 1, 8); // a quarter turn counter-clockwise
    info.path = "/nowhere/unit.png";
    const PlacedImage placed = add_image(doc.get(), info.path, {0, 0}, 1.0, "0", std::nullopt, nullptr, info);
    const dxf::Entity& image = *placed.image;
    const std::array<double, 4> box = image_bbox(image);
    EXPECT_NEAR(box[0], 0, 1e-12);
    EXPECT_NEAR(box[1], 0, 1e-12);
    EXPECT_NEAR(box[2], 1, 1e-12);
    EXPECT_NEAR(box[3], 2, 1e-12);
    EXPECT_TRUE(point_in_image(image, 0, 0));  // on the frame
    EXPECT_TRUE(point_in_image(image, 1, 2));  // the opposite corner
    EXPECT_TRUE(point_in_image(image, 0.5, 1.5));
    EXPECT_FALSE(point_in_image(image, 1 + 1e-8, 1));
    EXPECT_FALSE(point_in_image(image, 0.5, -1e-8));
    // A point inside still measures to the nearest edge, not zero: the sides are 0.5 away, top and
    // bottom 1.
    EXPECT_NEAR(distance_to_frame(image, 0.5, 1.0), 0.5, 1e-12);
    EXPECT_NEAR(distance_to_frame(image, 3, 2), 2, 1e-12);
    EXPECT_FALSE(is_on_locked_layer(image));
    // Locking the layer row is enough to change the answer, without touching the image.
    dxf::Layer(doc->layers().get("0")).lock();
    EXPECT_TRUE(is_on_locked_layer(image));
}

TEST(Versions, R2000AndLaterHoldImages) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {"R2000", true}, {"R2018", true}, {"AC1015", true}, {"AC1032", true}, {" ac1024 ", true},
        {"R12", false},  {"r14", false},  {"AC1009", false}, {"AC1014", false}, {"R11", false},
    };
    for (const auto& [name, can] : cases) EXPECT_EQ(version_can_hold_images(name), can) << name;
    EXPECT_FALSE(can_hold_images(dxf::new_document(dxf::R12).get()));
    EXPECT_TRUE(can_hold_images(dxf::new_document(dxf::R2000).get()));
    EXPECT_FALSE(can_hold_images(nullptr));
}

} // namespace
} // namespace pelmio
