// The clean redraw's shared records and page conventions.
#include <gtest/gtest.h>

#include "modules/pdf/raster_redraw/redraw_types.h"

namespace pelmio::raster_redraw {
namespace {

TEST(RedrawTypes, PagePixelsBecomeMillimetresWithYUp) {
    struct Case {
        double x, y, height, s;
        dxf::Vec2 mm;
    };
    const Case cases[] = {
        {0, 0, 3508, 0.5, {0, 1754}},        // the top left corner is the page top
        {100, 3508, 3508, 0.5, {50, 0}},     // the bottom edge is y = 0
        {10, 8, 20, 25.4 / 300 * 100, {84.666666666666657, 101.6}},  // 1:100 at 300 dpi
    };
    for (const Case& c : cases) {
        const dxf::Vec2 p = page_point_mm(c.x, c.y, c.height, c.s);
        EXPECT_NEAR(p.x, c.mm.x, 1e-9);
        EXPECT_NEAR(p.y, c.mm.y, 1e-9);
    }
    EXPECT_DOUBLE_EQ(resolution_factor(200), 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(resolution_factor(300), 1.0);
}

TEST(RedrawTypes, AResultStartsAsAFailureWithoutScaleAndCancellingSaysSo) {
    const RedrawResult r;
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.scale_source, "none");
    EXPECT_FALSE(r.scale_denom);
    EXPECT_TRUE(r.stats.is_object());
    EXPECT_EQ(AxisCluster().index, -1);
    EXPECT_STREQ(RedrawCancelled().what(), "キャンセルされました");
}

TEST(RedrawTypes, TheAnnotationLabelsInTheirOrder) {
    ASSERT_EQ(ANNOT_VOCAB.size(), 18U);
    EXPECT_EQ(ANNOT_VOCAB[0], "防火塀");
    EXPECT_EQ(ANNOT_VOCAB[12], "ジョボイ収納BOX");
    EXPECT_EQ(ANNOT_VOCAB[16], "9,500");
    EXPECT_EQ(ANNOT_VOCAB[17], "H:4000以上");
}

} // namespace
} // namespace pelmio::raster_redraw
