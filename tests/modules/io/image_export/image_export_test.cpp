/*
 * Checks the arithmetic that turns an optional drawing rectangle and a wanted long side into an
 * export plan. The rectangle is validated, given its margin and widened to the pixel aspect, while
 * the long side is clamped by shape and by a limit drawn from the free memory. Format names,
 * output paths and print resolution are tested apart from the plan. The memory probe is shared
 * state, so the test that replaces it also puts it back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/base/user_error.h"
#include "core/base/value_error.h"
#include "modules/io/image_export/image_export.h"
#include "platform/available_memory.h"

using namespace pelmio;
using namespace pelmio::image_export;
using dxf::Box;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr std::uint64_t MiB = 1048576;

// Gives the message of the UserError from make_plan, or an empty string when the range is
// accepted. Another exception type passes through and fails the calling test.
std::string refusal(const std::optional<Box>& range) {
    try {
        make_plan(range, 3000);
    } catch (const UserError& e) {
        return e.what();
    }
    return {};
}

} // namespace

TEST(ImageRange, ValidityOfRanges) {
    struct Case { std::optional<Box> range; bool valid; };
    // One side may be zero, since a straight line still has an extent to export; with both at zero
    // only a point is left.
    for (const Case& c : {Case{Box{0, 0, 1000, 0}, true}, Case{Box{0, 0, 0, 5}, true}, Case{Box{1, 1, 1, 1}, false},
                          Case{Box{0, 0, -1, 5}, false}, Case{Box{0, 0, Inf, 5}, false}, Case{Box{NaN, 0, 1, 5}, false},
                          Case{std::nullopt, false}}) {
        EXPECT_EQ(valid_rect(c.range).has_value(), c.valid);
    }
    EXPECT_EQ(rect_from_corners(10, 5, -2, 7), (Box{-2, 5, 10, 7}));
    EXPECT_FALSE(rect_from_corners(0, 0, NaN, 1));
}

TEST(ImagePlan, WholeDrawingGetsItsBorderAndTheExactAspect) {
    // The margin adds 20 units per side, giving 1040 × 540. 3000 · 540 / 1040 is 1557.69, so the
    // height rounds to 1558 and the source grows in y to about 540.1 around its centre.
    const ExportPlan plan = make_plan(Box{0, 0, 1000, 500}, 3000, margin_for(RANGE_WHOLE));
    EXPECT_EQ(plan.width_px, 3000);
    EXPECT_EQ(plan.height_px, 1558);
    EXPECT_NEAR(plan.source.xmin, -20, 1e-9);
    EXPECT_NEAR(plan.source.width(), 1040, 1e-9);
    // The source was widened so that one pixel is one size both ways.
    EXPECT_NEAR(plan.source.width() / plan.source.height(), 3000.0 / 1558.0, 1e-12);
    EXPECT_NEAR(plan.source.center().y, 250, 1e-9);
    EXPECT_DOUBLE_EQ(plan.px_per_unit, 3000 / plan.source.width());
    EXPECT_DOUBLE_EQ(plan.line_factor, 2.0);
    EXPECT_EQ(plan.bytes_needed, 3000u * 1558u * 4u);
}

TEST(ImagePlan, ALineIsWidenedAndAPointRefused) {
    // The flat side is opened to 2% of the long one: 20 units for 1000, which is 60 px of 3000.
    // The upright line below gets 2 units for 100, hence 20 px of 1000.
    const ExportPlan line = make_plan(Box{0, 0, 1000, 0}, 3000, margin_for(RANGE_VIEW));
    EXPECT_EQ(line.width_px, 3000);
    EXPECT_EQ(line.height_px, 60);
    EXPECT_NEAR(line.source.ymin, -10, 1e-9);
    EXPECT_NEAR(line.source.ymax, 10, 1e-9);
    const ExportPlan tall = make_plan(Box{0, 0, 0, 100}, 1000);
    EXPECT_EQ(tall.width_px, 20);
    EXPECT_EQ(tall.height_px, 1000);
    EXPECT_EQ(refusal(Box{5, 5, 5, 5}), "書き出す範囲がありません");
    EXPECT_EQ(refusal(std::nullopt), "書き出す範囲がありません");
}

TEST(ImagePlan, LongSideIsClampedToTheShapeAndMemory) {
    struct Case { double wanted; double w, h; std::uint64_t limit; int side; };
    // Memory holds the squares back: 150 MiB at 4 bytes a pixel is 39321600 pixels, whose root is
    // 6270.7, so the side is 6270. The 2:1 shape needs less and reaches 12000.
    for (const Case& c : {Case{150, 100, 100, HARD_MEMORY_LIMIT, 200}, Case{20000, 200, 100, HARD_MEMORY_LIMIT, 12000},
                          Case{20000, 100, 100, HARD_MEMORY_LIMIT, 10240}, Case{NaN, 100, 100, HARD_MEMORY_LIMIT, 3000},
                          Case{2999.6, 100, 100, HARD_MEMORY_LIMIT, 3000},
                          Case{20000, 100, 100, memory_limit(300.0 * MiB), 6270},
                          Case{5000, 100, 100, memory_limit(100e3), 200}}) {
        EXPECT_EQ(clamp_long_side(c.wanted, c.w, c.h, c.limit), c.side) << c.wanted << " " << c.w << "×" << c.h;
    }
    // The maximum keeps the image within the limit, one more pixel would not.
    const std::uint64_t limit = memory_limit(300.0 * MiB);
    // This is 8330 here, with a short side of 4720 and 157270400 bytes under the limit of
    // 157286400. At 8331 the short side rounds to 4721 and the image is too big.
    const int top = max_long_side(300, 170, limit);
    const auto [w, h] = pixel_size(300, 170, top);
    const auto [w1, h1] = pixel_size(300, 170, top + 1);
    EXPECT_LE(image_bytes(w, h), limit);
    EXPECT_GT(image_bytes(w1, h1), limit);
    EXPECT_EQ(max_long_side(0, 10), MIN_LONG_SIDE);
}

TEST(ImagePlan, MemoryLimitTakesHalfTheFreeMemoryWithinItsBounds) {
    // No reading, or NaN, gives the hard limit, while a negative one gives the floor.
    EXPECT_EQ(memory_limit(std::nullopt), HARD_MEMORY_LIMIT);
    EXPECT_EQ(memory_limit(NaN), HARD_MEMORY_LIMIT);
    EXPECT_EQ(memory_limit(300.0 * MiB), 150 * MiB);
    EXPECT_EQ(memory_limit(4096.0 * MiB), HARD_MEMORY_LIMIT);
    EXPECT_EQ(memory_limit(100e3), FLOOR_MEMORY_LIMIT);
    EXPECT_EQ(memory_limit(-5), FLOOR_MEMORY_LIMIT);
    // The module asks the platform's probe, so a test can make memory scarce.
    platform::set_memory_probe([] { return std::optional<std::uint64_t>(300 * MiB); });
    EXPECT_EQ(available_memory_bytes(), std::optional<std::uint64_t>(300 * MiB));
    // The fake probe would otherwise stay in place for tests that run later in the same process.
    platform::set_memory_probe({});
}

TEST(ImagePlan, PixelSizeRoundsHalvesToEven) {
    EXPECT_EQ(pixel_size(100, 100, 500), std::make_pair(500, 500));
    EXPECT_EQ(pixel_size(8, 1, 4), std::make_pair(4, 1)); // 0.5 → 0, then at least 1
    EXPECT_EQ(pixel_size(400, 10, 100), std::make_pair(100, 2)); // 2.5 → 2
    EXPECT_EQ(pixel_size(400, 14, 100), std::make_pair(100, 4)); // 3.5 → 4
    EXPECT_EQ(pixel_size(1, 3, 0), std::make_pair(1, 1));
    EXPECT_THROW(pixel_size(0, 3, 100), ValueError);
    EXPECT_THROW(pixel_size(NaN, 3, 100), ValueError);
    EXPECT_DOUBLE_EQ(line_width_factor(1000), 1.0);
    // The tested factors fit the long side divided by 1500 with a floor of 1: 12000 gives 8, and
    // 1000 is raised to 1.
    EXPECT_DOUBLE_EQ(line_width_factor(12000), 8.0);
}

TEST(ImageFormat, NamesAndExtensions) {
    struct Case { const char* name; const char* format; };
    for (const Case& c : {Case{"png", "PNG"}, Case{".jpeg", "JPEG"}, Case{" JPG ", "JPEG"}, Case{"..Png", "PNG"}})
        EXPECT_EQ(normalize_format(c.name), c.format) << c.name;
    try {
        normalize_format("gif");
        ADD_FAILURE() << "gif was taken";
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "対応していない画像の形式: gif");
    }
    EXPECT_EQ(format_of_path("/a/plan.JPEG"), std::optional<std::string>("JPEG"));
    // The last dot belongs to the folder, so the backslash has to count as a separator.
    EXPECT_EQ(format_of_path("C:\\a.b\\plan"), std::nullopt);
    struct Ext { const char* path; std::string_view format; const char* out; };
    // A known image extension is replaced; an unknown one such as .bmp is kept and the new one
    // appended. A .jpeg path already fits JPEG and stays as it is.
    for (const Ext& e : {Ext{"plan.jpeg", FORMAT_JPEG, "plan.jpeg"}, Ext{"plan.jpg", FORMAT_PNG, "plan.png"},
                         Ext{"plan", FORMAT_JPEG, "plan.jpg"}, Ext{"plan.bmp", FORMAT_PNG, "plan.bmp.png"},
                         Ext{"/d/PLAN.PNG", FORMAT_JPEG, "/d/PLAN.jpg"}, Ext{"dir.png/plan", FORMAT_PNG, "dir.png/plan.png"}})
        EXPECT_EQ(path_with_extension(e.path, e.format), e.out) << e.path;
}

TEST(ImageFormat, ResolutionPrintsTheImageAtItsPaperWidth) {
    // 4200 px over 420 mm is 4200 / 0.42 m = 10000.
    EXPECT_EQ(dots_per_meter(4200, 420), 10000);
    EXPECT_EQ(dots_per_meter(1, 1e9), 1);
    EXPECT_EQ(dots_per_meter(0, 420), std::nullopt);
    EXPECT_EQ(dots_per_meter(100, 0), std::nullopt);
    EXPECT_EQ(dots_per_meter(100, Inf), std::nullopt);
    EXPECT_DOUBLE_EQ(megabytes(3 * MiB), 3.0);
}
