// The redraw's standard frame on sheets of real sizes and scales, and the
// suspected paper folds through the middle of a page.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "modules/pdf/raster_redraw/frame.h"

namespace pelmio::raster_redraw {
namespace {

RedrawResult page(double w_paper, double h_paper, std::optional<double> denom) {
    RedrawResult r;
    const double d = denom.value_or(1.0);
    r.page_size_mm = {w_paper * d, h_paper * d};
    r.scale_denom = denom;
    return r;
}

const RedrawResult::Text* text_of(const RedrawResult::Frame& f, const std::string& t) {
    const auto it = std::find_if(f.texts.begin(), f.texts.end(), [&](const RedrawResult::Text& x) { return x.text == t; });
    return it == f.texts.end() ? nullptr : &*it;
}

TEST(RedrawFrame, AnA3SheetAtOneToAHundred) {
    const RedrawResult::Frame f = build_frame_template(page(420, 297, 100.0));
    const double m = 1247.4;
    EXPECT_NEAR(f.rect.xmin, m, 1e-6);
    EXPECT_NEAR(f.rect.ymin, m, 1e-6);
    EXPECT_NEAR(f.rect.xmax, 42000 - m, 1e-6);
    EXPECT_NEAR(f.rect.ymax, 29700 - m, 1e-6);
    // Border (bottom, right, top, left), then the title band's top edge 2600 up.
    ASSERT_GE(f.lines.size(), 5u);
    EXPECT_EQ(f.lines[0].a, (dxf::Vec2{m, m}));
    EXPECT_EQ(f.lines[0].b, (dxf::Vec2{42000 - m, m}));
    EXPECT_EQ(f.lines[3].b, (dxf::Vec2{m, m}));
    EXPECT_NEAR(f.lines[4].a.y, m + 2600, 1e-6);
    // Five fields shrunk by 395.052 · 0.62 / 274 = 0.894: 244.9 paper mm;
    // the last field's divider stands there, the company field takes the rest.
    const RedrawResult::Text* company = text_of(f, "会社名・事務所名");
    const RedrawResult::Text* project = text_of(f, "工事名");
    ASSERT_TRUE(company && project);
    const double fields_left = project->insert.x - 150.0;  // the inset is 1.5 paper mm
    EXPECT_NEAR((42000 - m - fields_left) / 100.0, 244.9, 0.05);
    EXPECT_NEAR(company->insert.x, m + 150.0, 1e-6);
    EXPECT_NEAR(company->height, 220.0, 1e-9);
    const RedrawResult::Text* value = text_of(f, "1:100");
    ASSERT_TRUE(value);
    EXPECT_NEAR(value->height, 350.0, 1e-9);
    EXPECT_NEAR(value->insert.y, m + 0.22 * 2600, 1e-6);
    for (const char* label : {"図面番号", "SCALE", "年月日", "設計", "担当", "照査", "図面名", "Pelmio 清書"})
        EXPECT_TRUE(text_of(f, label)) << label;
    // 4 border + band + 5 dividers + 3 in the design field + 1 in the title field.
    EXPECT_EQ(f.lines.size(), 14u);
    EXPECT_EQ(f.texts.size(), 11u);
    const RedrawResult::Text* credit = text_of(f, "Pelmio 清書");
    EXPECT_NEAR(credit->insert.x, 42000 - m - 3400, 1e-6);
    EXPECT_NEAR(credit->insert.y, m - 340, 1e-6);
}

TEST(RedrawFrame, MarginsAreLimitedAndTheScaleIsWrittenShortest) {
    struct Case {
        double w, h;
        std::optional<double> denom;
        double margin_paper, shrink;
        std::string scale;
    };
    const Case cases[] = {
        {841, 1189, 1.0, 18.0, 1.0, "1:1"},          // A0: the margin's upper limit, no shrink
        {210, 297, std::nullopt, 8.82, 0.43527, "-"}, // A4 without a scale
        {100, 80, 1.0, 8.0, 0.19, "1:1"},             // tiny: never below 8
        {3000, 2000, 1.0, 18.0, 1.0, "1:1"},          // huge: never above 18
        {420, 297, 98.7, 12.474, 0.894, "1:98.7"},
    };
    for (const Case& c : cases) {
        const RedrawResult::Frame f = build_frame_template(page(c.w, c.h, c.denom));
        const double d = c.denom.value_or(1.0);
        EXPECT_NEAR(f.rect.xmin / d, c.margin_paper, 1e-9) << c.w;
        EXPECT_TRUE(text_of(f, c.scale)) << c.scale;
        // The drawing-number field is the first, 30 paper mm shrunk.
        const RedrawResult::Text* number = text_of(f, "図面番号");
        ASSERT_TRUE(number);
        EXPECT_NEAR((f.rect.xmax - (number->insert.x - 1.5 * d)) / d, 30 * c.shrink, 0.01) << c.w;
    }
    // The credit never drops below the sheet.
    const RedrawResult::Frame small = build_frame_template(page(100, 80, 1.0));
    EXPECT_DOUBLE_EQ(text_of(small, "Pelmio 清書")->insert.y, 8.0 - 3.4);
}

TEST(RedrawFrame, FoldsAreLongLinesThroughTheMiddle) {
    RedrawResult r;
    r.scale_mm_per_px = 2.0;
    const double w = 4000, h = 3000, s = 2.0, top = h * s;
    const auto vline = [&](double x_px, double len_px) {
        return RedrawResult::Line{{{x_px * s, top - 100 * s}, {x_px * s, top - (100 + len_px) * s}}};
    };
    const auto hline = [&](double y_px, double len_px) {
        return RedrawResult::Line{{{100 * s, top - y_px * s}, {(100 + len_px) * s, top - y_px * s}}};
    };
    r.lines_mm = {
        vline(2000 + 0.05 * w, 0.6 * h),   // 0: a fold
        vline(2000 + 0.06 * w, 0.6 * h),   // 1: too far from the middle
        vline(2000, 0.55 * h),             // 2: exactly 55 % long: no
        hline(1500 - 0.05 * h, 0.56 * w),  // 3: a horizontal fold
        hline(1500, 0.5 * w),              // 4: too short
        {{{3900, 100}, {4100, 5900}}},     // 5: a diagonal never
        vline(2000, 0.9 * h),              // 6: a fold
    };
    EXPECT_EQ(flag_fold_lines(r, w, h, 1.0), (std::vector<int>{0, 3, 6}));
    // Without a scale the millimetres are pixels.
    RedrawResult px;
    px.lines_mm = {{{{50, 10}, {50, 90}}}};
    EXPECT_EQ(flag_fold_lines(px, 100, 100), std::vector<int>{0});
    EXPECT_TRUE(flag_fold_lines(RedrawResult{}, 100, 100).empty());
}

} // namespace
} // namespace pelmio::raster_redraw
