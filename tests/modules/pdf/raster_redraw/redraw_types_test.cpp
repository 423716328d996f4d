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

// Lines and metas are removed and reordered together, so index k of both
// always describes the same line; a short meta list is padded first.
TEST(RedrawTypes, LinesAndTheirMetasMoveTogether) {
    RedrawResult r;
    for (int k = 0; k < 4; ++k) {
        r.lines_mm.push_back({{{double(k), 0}, {double(k), 10}}, k == 2 ? "dashed" : "solid"});
    }
    RedrawResult::LineMeta m0;
    m0.axis = RedrawResult::LineMeta::Axis{"v", 0.0, 0.0, 10.0};
    RedrawResult::LineMeta m1;
    m1.diag_px = dxf::Segment{{1, 2}, {3, 4}};
    r.lines_meta = {m0, m1};  // the last two lines have no meta yet
    r.check_lines = {1, 3};

    select_lines(r, {3, 1, 0});
    ASSERT_EQ(r.lines_mm.size(), 3u);
    ASSERT_EQ(r.lines_meta.size(), 3u);
    EXPECT_EQ(r.lines_mm[0].line.a.x, 3.0);
    EXPECT_FALSE(r.lines_meta[0].axis || r.lines_meta[0].diag_px);
    EXPECT_EQ(r.lines_mm[1].line.a.x, 1.0);
    ASSERT_TRUE(r.lines_meta[1].diag_px);
    EXPECT_EQ(r.lines_meta[1].diag_px->b.y, 4.0);
    ASSERT_TRUE(r.lines_meta[2].axis);
    EXPECT_EQ(r.lines_meta[2].axis->axis, "v");
    EXPECT_EQ(r.check_lines, (std::vector<int>{1, 3}));  // not renumbered

    EXPECT_EQ(keep_lines(r, {false, true}), 1);  // entries past the list keep their lines
    ASSERT_EQ(r.lines_mm.size(), 2u);
    EXPECT_EQ(r.lines_mm[0].line.a.x, 1.0);
    EXPECT_TRUE(r.lines_meta[0].diag_px);
    EXPECT_TRUE(r.lines_meta[1].axis);

    r.lines_meta.pop_back();  // out of step: appending restores it
    append_line(r, {{{7, 0}, {9, 0}}, "dashed"});
    ASSERT_EQ(r.lines_meta.size(), 3u);
    EXPECT_EQ(r.lines_mm[2].style, "dashed");
    EXPECT_FALSE(r.lines_meta[1].axis || r.lines_meta[2].axis);

    EXPECT_THROW(select_lines(r, {0, 3}), std::out_of_range);
    EXPECT_THROW(select_lines(r, {-1}), std::out_of_range);
    EXPECT_EQ(r.lines_mm.size(), 3u);  // a refused selection changes nothing
}

} // namespace
} // namespace pelmio::raster_redraw
