/*
 * Checks how endless lines and rays get a finite piece to draw. clip_to_box cuts a line to a box,
 * and layout_extent supplies an extent from the other entities of the line's layout, or none when
 * there are no others.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dxf/document/document.h"
#include "dxf/entities/factories.h"
#include "render/infinite_lines.h"

using namespace pelmio;
using dxf::Vec2;
using dxf::Vec3;

namespace {
void expect_piece(const std::optional<std::pair<Vec2, Vec2>>& piece, Vec2 a, Vec2 b) {
    ASSERT_TRUE(piece);
    EXPECT_NEAR(piece->first.x, a.x, 1e-9);
    EXPECT_NEAR(piece->first.y, a.y, 1e-9);
    EXPECT_NEAR(piece->second.x, b.x, 1e-9);
    EXPECT_NEAR(piece->second.y, b.y, 1e-9);
}
} // namespace

TEST(ClipToBox, ClipsLinesAndRaysToTheBox) {
    const dxf::Box box{0, 0, 100, 50};
    // The last argument tells a ray from a line: false runs both ways from the point, true only
    // forward.
    expect_piece(clip_to_box({-500, 25}, {1, 0}, box, false), {0, 25}, {100, 25});
    expect_piece(clip_to_box({50, 25}, {1, 0}, box, true), {50, 25}, {100, 25});
    const double diag = std::hypot(100, 50);
    // A ray that misses the box gets a piece as long as the box's diagonal, about 111.8, from its
    // own point; a line gets that length centred on its point.
    expect_piece(clip_to_box({200, 25}, {1, 0}, box, true), {200, 25}, {200 + diag, 25});
    expect_piece(clip_to_box({10, 80}, {1, 0}, box, false), {10 - diag / 2, 80}, {10 + diag / 2, 80});
}

TEST(ClipToBox, NormalisesTheDirectionAndRefusesBadInput) {
    expect_piece(clip_to_box({0, 0}, {3, 4}, std::nullopt, true), {0, 0}, {600, 800});
    expect_piece(clip_to_box({5, 5}, {1, 0}, std::nullopt, false), {-995, 5}, {1005, 5});
    EXPECT_FALSE(clip_to_box({0, 0}, {0, 0}, std::nullopt, false));
    EXPECT_FALSE(clip_to_box({0, 0}, {std::numeric_limits<double>::infinity(), 0}, std::nullopt, false));
    EXPECT_FALSE(clip_to_box({std::nan(""), 0}, {1, 0}, dxf::Box{0, 0, 1, 1}, false));
}

TEST(LayoutExtent, UsesRepresentativePointsAndIgnoresInfiniteLines) {
    auto doc = dxf::new_document();
    auto& ms = doc->modelspace();
    dxf::add_arc(ms, {0, 0, 0}, 10, 0, 45);
    auto xl = dxf::add_xline(ms, {1000, 1000, 0}, {1, 0, 0});
    // The arc counts with its whole circle although it spans only 45°.
    EXPECT_EQ(layout_extent(*xl), (dxf::Box{-10, -10, 10, 10}));
    dxf::add_line(ms, {0, 0, 0}, {20, 5, 0}); // the count changed: the extent is renewed
    EXPECT_EQ(layout_extent(*xl), (dxf::Box{-10, -10, 20, 10}));
}

TEST(LayoutExtent, LayoutWithOnlyInfiniteLinesHasNone) {
    auto doc = dxf::new_document();
    auto xl = dxf::add_xline(doc->modelspace(), {0, 0, 0}, {0, 1, 0});
    dxf::add_ray(doc->modelspace(), {0, 0, 0}, {1, 0, 0});
    EXPECT_FALSE(layout_extent(*xl));
    forget_extents(doc.get());
    EXPECT_FALSE(layout_extent(*xl));
}
