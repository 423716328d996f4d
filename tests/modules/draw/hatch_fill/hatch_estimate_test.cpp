// The size estimate of a pattern fill that keeps a fine pattern from stalling a sample.
#include <gtest/gtest.h>

#include "dxf/document/document.h"
#include "modules/draw/hatch_fill/hatch_fill.h"

namespace pelmio {
namespace {

const std::vector<dxf::Vec3> BOX = {{0, 0, 0}, {1000, 0, 0}, {1000, 600, 0}, {0, 600, 0}};

TEST(HatchEstimate, SolidAndShortBoundariesDrawNoLines) {
    auto doc = dxf::new_document();
    EXPECT_EQ(estimate_hatch_segments(*doc, "SOLID", 1.0, 0.0, BOX), 0);
    EXPECT_EQ(estimate_hatch_segments(*doc, "solid", 0.001, 0.0, BOX), 0);
    EXPECT_EQ(estimate_hatch_segments(*doc, "ANSI31", 1.0, 0.0, {{0, 0, 0}, {10, 0, 0}}), 0);
}

TEST(HatchEstimate, GrowsAsThePatternGetsFinerAndCountsUnknownNamesAsAnsi31) {
    auto doc = dxf::new_document();
    const long long coarse = estimate_hatch_segments(*doc, "ANSI31", 50.0, 0.0, BOX);
    const long long fine = estimate_hatch_segments(*doc, "ANSI31", 0.1, 0.0, BOX);
    EXPECT_GT(coarse, 0);
    EXPECT_LE(coarse, 3000);
    EXPECT_GT(fine, 3000);
    EXPECT_GT(fine, coarse * 10);
    EXPECT_EQ(estimate_hatch_segments(*doc, "NO_SUCH_PATTERN", 50.0, 0.0, BOX), coarse);
    // A dashed pattern counts its pieces along the lines too.
    EXPECT_GT(estimate_hatch_segments(*doc, "ANSI33", 50.0, 0.0, BOX),
              estimate_hatch_segments(*doc, "ANSI31", 50.0, 0.0, BOX));
    // Scales below 0.01 count as 0.01: the finest the fill is ever drawn at.
    const long long finest = estimate_hatch_segments(*doc, "ANSI31", 0.01, 0.0, BOX);
    EXPECT_GT(finest, fine * 5);
    EXPECT_EQ(estimate_hatch_segments(*doc, "ANSI31", 1e-9, 0.0, BOX), finest);
}

TEST(HatchEstimate, ImperialDrawingTakesTheImperialTable) {
    auto metric = dxf::new_document();
    auto imperial = dxf::new_document();
    imperial->header().set("$MEASUREMENT", std::int64_t{0});
    metric->header().set("$MEASUREMENT", std::int64_t{1});
    // The imperial ANSI31 is spaced in inches: far fewer lines at the same scale in millimetre terms.
    EXPECT_NE(estimate_hatch_segments(*metric, "ANSI31", 1.0, 0.0, BOX),
              estimate_hatch_segments(*imperial, "ANSI31", 1.0, 0.0, BOX));
}

} // namespace
} // namespace pelmio
