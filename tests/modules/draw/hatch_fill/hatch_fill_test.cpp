// The bulge path of a clicked closed shape, the estimate's reading of arc
// edges and overflow, and the light scale suggested for a heavy fill.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "dxf/document/blocks.h"
#include "dxf/document/document.h"
#include "dxf/entities/factories.h"
#include "modules/draw/hatch_fill/hatch_fill.h"
#include "modules/geom/measure_geom/measure_geom.h"

namespace pelmio {
namespace {

constexpr double PI = std::numbers::pi;

TEST(HatchBoundaryOf, ClosedShapesComeBackExactInWorld) {
    auto doc = dxf::new_document();
    auto& msp = doc->modelspace();
    // A circle is two half circles: the fill measures the circle's own area.
    const auto circle = hatch_boundary_of(dxf::add_circle(msp, {100, 50, 0}, 1000));
    ASSERT_EQ(circle.size(), 2u);
    EXPECT_NEAR(measure_geom::boundary_metrics(circle).area, PI * 1e6, 1e-6);
    EXPECT_EQ(measure_geom::format_area_result(measure_geom::boundary_metrics(circle).area,
                                               measure_geom::boundary_metrics(circle).perimeter),
              "面積 3.14 m²（3,141,593 mm²）／周長 6,283.2 mm");

    // A polyline keeps its arcs; a repeated closing vertex is dropped.
    const auto pl = hatch_boundary_of(
        dxf::add_lwpolyline(msp, {{0, 0, 0, 0, 1}, {10, 0, 0, 0, 0}, {10, 10, 0, 0, 0}, {0, 10, 0, 0, 0}, {0, 0, 0, 0, 0}},
                            "xyseb", true));
    ASSERT_EQ(pl.size(), 4u);
    EXPECT_NEAR(measure_geom::boundary_metrics(pl).area, 100 + 12.5 * PI, 1e-9);

    // Mirrored (−Z): at its visible place, with its arc still bulging outwards.
    const auto mirrored = hatch_boundary_of(
        dxf::add_lwpolyline(msp, {{0, 0, 0, 0, 1}, {10, 0, 0, 0, 0}, {10, 10, 0, 0, 0}, {0, 10, 0, 0, 0}}, "xyseb", true,
                            {{"extrusion", dxf::Vec3{0, 0, -1}}}));
    ASSERT_EQ(mirrored.size(), 4u);
    EXPECT_DOUBLE_EQ(mirrored[1].x, -10);
    EXPECT_DOUBLE_EQ(mirrored[0].z, -1);
    EXPECT_NEAR(measure_geom::boundary_metrics(mirrored).area, 100 + 12.5 * PI, 1e-9);

    EXPECT_TRUE(hatch_boundary_of(dxf::add_line(msp, {0, 0, 0}, {1, 1, 0})).empty());
    EXPECT_TRUE(hatch_boundary_of(nullptr).empty());
}

TEST(HatchEstimate, ArcEdgesCountTheirExtentAndOverflowIsHeavy) {
    auto doc = dxf::new_document();
    // A disc of two bulged edges spans its diameter, not the chord between its two vertices.
    const std::vector<dxf::Vec3> disc = {{-1000, 0, 1}, {1000, 0, 1}};
    const std::vector<dxf::Vec3> square = {{-1000, -1000, 0}, {1000, -1000, 0}, {1000, 1000, 0}, {-1000, 1000, 0}};
    const long long d = estimate_hatch_segments(*doc, "ANSI31", 50, 0, disc);
    const long long s = estimate_hatch_segments(*doc, "ANSI31", 50, 0, square);
    EXPECT_GT(d, 0);
    EXPECT_LE(d, s);
    EXPECT_GT(d, s / 2);
    // A boundary so large that the count does not fit a whole number is above any limit.
    const double huge = 1e300;
    const std::vector<dxf::Vec3> vast = {{-huge, -huge, 0}, {huge, -huge, 0}, {huge, huge, 0}, {-huge, huge, 0}};
    EXPECT_GT(estimate_hatch_segments(*doc, "ANSI37", 0.01, 0, vast), HATCH_MAX_SEGMENTS);
    const std::vector<dxf::Vec3> broken = {{0, 0, 0}, {std::numeric_limits<double>::infinity(), 0, 0}, {0, 1, 0}};
    EXPECT_GT(estimate_hatch_segments(*doc, "ANSI33", 1, 0, broken), HATCH_MAX_SEGMENTS);
    EXPECT_EQ(estimate_hatch_segments(*doc, "SOLID", 0.01, 0, vast), 0);
}

TEST(HatchEstimate, SuggestionIsTheFirstLightScaleOfTheSeries) {
    auto doc = dxf::new_document();
    // A large room: 20 m by 15 m.
    const std::vector<dxf::Vec3> room = {{0, 0, 0}, {20000, 0, 0}, {20000, 15000, 0}, {0, 15000, 0}};
    EXPECT_GT(estimate_hatch_segments(*doc, "ANSI31", 0.01, 0, room), HATCH_MAX_SEGMENTS);
    const double suggested = suggest_hatch_scale(*doc, "ANSI31", 0.01, 0, room);
    EXPECT_LE(estimate_hatch_segments(*doc, "ANSI31", suggested, 0, room), HATCH_LIGHT_SEGMENTS);
    // The step below it in the 1-2-5 series is still too heavy.
    const double mantissa = suggested / std::pow(10.0, std::floor(std::log10(suggested)));
    const double below = std::abs(mantissa - 5) < 1e-9 ? suggested * 0.4 : suggested / 2;
    EXPECT_TRUE(std::abs(mantissa - 1) < 1e-9 || std::abs(mantissa - 2) < 1e-9 || std::abs(mantissa - 5) < 1e-9)
        << suggested;
    EXPECT_GT(estimate_hatch_segments(*doc, "ANSI31", below, 0, room), HATCH_LIGHT_SEGMENTS);
    // Nothing fits: the scale itself comes back.
    const std::vector<dxf::Vec3> vast = {{-1e300, -1e300, 0}, {1e300, -1e300, 0}, {1e300, 1e300, 0}, {-1e300, 1e300, 0}};
    EXPECT_DOUBLE_EQ(suggest_hatch_scale(*doc, "ANSI31", 3, 0, vast), 3);
}

} // namespace
} // namespace pelmio
