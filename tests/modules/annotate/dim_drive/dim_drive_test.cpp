/*
 * Checks the planner and its helpers on small drawings with round numbers. Most tests build a plan
 * with the fixtures, call plan_dimension_edit with a dimension and a new value, and read line
 * positions, texts and the absorber from the returned EditPlan; the plan is not applied, so the
 * drawing keeps its old geometry. The later tests call the helpers directly: reading and writing
 * dimension texts, pairing wall faces into axis models, finding totals over chains, and estimating
 * the drawing scale from which tolerances follow.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <regex>

#include "core/base/user_error.h"
#include "dim_drive_fixtures.h"
#include "dxf/dimensions/dimstyle_schema.h"
#include "dxf/document/writer.h"
#include "modules/annotate/dim_drive/dim_drive.h"

namespace pelmio::dim_drive {
namespace {

using test::AxisPlan;
using test::hdim;
using test::label;
using test::planned_start;
using test::planned_text;
using test::vline;

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Shared by the five cases whose dimension cannot be tied to model-space lines, including the null
// dimension.
const std::string NOT_ON_LINES =
    "この寸法は図面の線 (軸) に対応付けられません — 測点が線上に無いか、水平/垂直寸法ではありません";

/// The refusal's message; empty when the plan was made.
std::string refusal(const std::function<EditPlan()>& plan) {
    // Only UserError is turned into a message; another exception type passes through and fails the
    // test. An empty result therefore means that a plan was made.
    try {
        plan();
    } catch (const UserError& e) {
        return e.what();
    }
    return {};
}

TEST(PlanDimensionEdit, RefusesWhatItCannotDoAndLeavesTheDrawing) {
    AxisPlan p;
    dxf::Document& doc = *p.doc;
    const dxf::EntityPtr slanted = hdim(doc.modelspace(), 0, 3000, "<>", -3000, 45.0);
    // Its measured points at 1000 and 2000 lie 1000 mm from the nearest grid line, far beyond a
    // drawing inaccuracy.
    const dxf::EntityPtr off_lines = hdim(doc.modelspace(), 1000, 2000, "<>", -4000);
    dxf::LayoutPtr paper = doc.layouts().find("Layout1");
    if (!paper) paper = doc.layouts().new_layout("Layout1");
    // It measures 0 to 3000 just like the first bay, so what sets it apart is the space it lies
    // in.
    const dxf::EntityPtr in_paper = hdim(paper->space(), 0, 3000);
    const dxf::EntityPtr radius = dxf::add_radius_dim(doc.modelspace(), {3000, 3000, 0}, 500, 30).dimension();
    // Taken after the extra dimensions were added, so a later difference can only come from
    // planning.
    const std::string before = dxf::write_string(doc);
    const std::string not_a_number = "寸法値が数値ではありません (";
    const std::string not_finite = ") — 0 より大きい数を入力してください";
    const std::string not_positive = ") — 0 や負の値では壁が重なったり反転したりします";
    // Each case holds a closure, so planning runs inside the loop, where the drawing can be
    // compared straight after each refusal.
    struct Case {
        const char* name;
        std::function<EditPlan()> plan;
        std::string message;
    };
    // Text that does not parse is quoted in the message, while a parsed value is printed as a
    // number: " inf " is trimmed, read as infinity and gives the same message as INF. Whole values
    // print without decimals, so -5.0 appears as -5.
    const Case cases[] = {
        {"typed text", [&] { return plan_dimension_edit(doc, p.total, "9300mm"); }, not_a_number + "'9300mm')"},
        {"typed nothing", [&] { return plan_dimension_edit(doc, p.total, ""); }, not_a_number + "'')"},
        {"infinite", [&] { return plan_dimension_edit(doc, p.total, INF); }, not_a_number + "inf" + not_finite},
        {"minus infinite", [&] { return plan_dimension_edit(doc, p.total, -INF); }, not_a_number + "-inf" + not_finite},
        {"not a number", [&] { return plan_dimension_edit(doc, p.total, NaN); }, not_a_number + "nan" + not_finite},
        {"typed inf", [&] { return plan_dimension_edit(doc, p.total, " inf "); }, not_a_number + "inf" + not_finite},
        {"zero", [&] { return plan_dimension_edit(doc, p.total, 0.0); },
         "寸法値は 0 より大きい数にしてください (入力: 0" + not_positive},
        {"negative", [&] { return plan_dimension_edit(doc, p.total, -5.0); },
         "寸法値は 0 より大きい数にしてください (入力: -5" + not_positive},
        {"typed negative", [&] { return plan_dimension_edit(doc, p.total, "-2.5"); },
         "寸法値は 0 より大きい数にしてください (入力: -2.5" + not_positive},
        {"at 45 degrees", [&] { return plan_dimension_edit(doc, slanted, 3100.0); }, NOT_ON_LINES},
        {"off the lines", [&] { return plan_dimension_edit(doc, off_lines, 1100.0); }, NOT_ON_LINES},
        {"in paper space", [&] { return plan_dimension_edit(doc, in_paper, 3100.0); }, NOT_ON_LINES},
        {"a radius", [&] { return plan_dimension_edit(doc, radius, 600.0); }, NOT_ON_LINES},
        {"no dimension", [&] { return plan_dimension_edit(doc, nullptr, 600.0); }, NOT_ON_LINES},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refusal(c.plan), c.message) << c.name;
        EXPECT_EQ(dxf::write_string(doc), before) << c.name;
    }
    // A shift over 5000 mm names the shift, to the millimetre.
    const std::string too_far = refusal([&] { return plan_dimension_edit(doc, p.total, 20000.0); });
    // The match keeps iterators into too_far, so that string has to be a named variable that
    // outlives it.
    std::smatch m;
    ASSERT_TRUE(std::regex_match(too_far, m, std::regex("変位が大きすぎます \\((\\d+)mm\\) — 入力値を確認してください")))
        << too_far;
    // Growing the total from 9000 to 20000 needs a shift of 11000 mm, which is over the limit.
    EXPECT_NEAR(std::stod(m[1].str()), 11000.0, 5.0);
    EXPECT_EQ(dxf::write_string(doc), before);
    // Typed forms a drafter uses are numbers.
    EXPECT_EQ(refusal([&] { return plan_dimension_edit(doc, p.total, " ９３００ "); }), "");
    // A leading plus and an exponent are accepted: this is 9300 again, so planning succeeds.
    EXPECT_EQ(refusal([&] { return plan_dimension_edit(doc, p.total, "+9.3e3"); }), "");
}

TEST(PlanDimensionEdit, ALongerTotalGoesIntoTheLastBay) {
    AxisPlan p;
    const EditPlan plan = plan_dimension_edit(*p.doc, p.total, 9300.0);
    // No label or bay text points to another bay, so the last one takes the change and is named by
    // its number, counted from 1.
    EXPECT_EQ(plan.absorber, "区画3");
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(planned_start(plan, p.lines[k]).x, 3000.0 * k, 0.01) << k;
    EXPECT_NEAR(planned_start(plan, p.lines[3]).x, 9300.0, 0.1);
    EXPECT_EQ(planned_start(plan, p.lines[3]).y, 0.0);
    // Just the line at 9000 moves; the other three keep their places and are not counted.
    EXPECT_EQ(plan.n_axes_moved, 1);
    EXPECT_NEAR(plan.max_shift, 300.0, 0.1);
    EXPECT_TRUE(plan.inconsistent.empty());
    EXPECT_EQ(planned_text(plan, p.total), "9,300");
    // The bays carry "<>", so their texts stay as they are.
    EXPECT_EQ(planned_text(plan, p.bays[2]), "");
    // planned_text is also empty for a dimension without an update, so this proves that the bay is
    // updated: its right end moves to 9300 even though its text stays.
    ASSERT_TRUE(test::planned_update(plan, p.bays[2]));
}

TEST(PlanDimensionEdit, ALongerBayLetsTheTotalFollow) {
    AxisPlan p;
    const EditPlan plan = plan_dimension_edit(*p.doc, p.bays[1], 3200.0);
    EXPECT_NEAR(planned_start(plan, p.lines[0]).x, 0.0, 0.2);
    EXPECT_NEAR(planned_start(plan, p.lines[1]).x, 3000.0, 0.2);
    // The edited bay grows by 200, and the last bay shifts as a whole from 6000–9000 to 6200–9200,
    // keeping its 3000.
    EXPECT_NEAR(planned_start(plan, p.lines[2]).x, 6200.0, 0.2);
    EXPECT_NEAR(planned_start(plan, p.lines[3]).x, 9200.0, 0.2);
    EXPECT_TRUE(plan.inconsistent.empty());
    // Editing a bay that is not a total needs no other bay to make up the difference, so no
    // absorber is named.
    EXPECT_EQ(plan.absorber, "");
    EXPECT_EQ(planned_text(plan, p.total), "9,200");
    const DimUpdate* total = test::planned_update(plan, p.total);
    ASSERT_TRUE(total);
    // The update carries the replaced text beside the new one.
    EXPECT_EQ(std::get<std::string>(total->old_values.at("text")), "9,000");
    // The edited dimension gets its value written out even though it carried "<>"; bays that
    // merely follow keep that mark.
    EXPECT_EQ(planned_text(plan, p.bays[1]), "3,200");
}

TEST(PlanDimensionEdit, ACorridorBayAbsorbsTheTotal) {
    AxisPlan p;
    // The label at 4500 lies between the lines at 3000 and 6000, which makes the second bay the
    // absorber instead of the last.
    label(*p.doc, "廊下", 4500.0);
    const EditPlan plan = plan_dimension_edit(*p.doc, p.total, 9300.0);
    EXPECT_EQ(plan.absorber, "区画2");
    EXPECT_NEAR(planned_start(plan, p.lines[0]).x, 0.0, 0.01);
    EXPECT_NEAR(planned_start(plan, p.lines[1]).x, 3000.0, 0.01);
    // The middle bay becomes 3300 and the last keeps 3000 while shifting by 300: 3000 + 3300 +
    // 3000 = 9300.
    EXPECT_NEAR(planned_start(plan, p.lines[2]).x, 6300.0, 1.0);
    EXPECT_NEAR(planned_start(plan, p.lines[3]).x, 9300.0, 1.0);
}

/// A plan dimensions one span twice, above and below (a redrawn scan keeps
/// both): the value the user types is the one the span gets, and the other
/// copies follow it instead of pulling the span half-way back.
TEST(PlanDimensionEdit, TheTypedValueHoldsAgainstCopiesOfTheSameSpan) {
    struct Case {
        const char* name;
        bool copy_of_total;
        bool copy_of_chain;
    };
    // Copying the total, the chain or both varies how many old values speak against the typed one.
    for (const Case& c : {Case{"total twice", true, false}, Case{"chain twice", false, true},
                          Case{"both twice", true, true}}) {
        auto doc = test::empty_plan();
        std::vector<dxf::EntityPtr> lines;
        for (double x : {0.0, 1820.0, 5915.0}) lines.push_back(vline(*doc, x));
        // The chain adds up to the total, 1820 + 4095 = 5915, so the drawing is consistent before
        // the edit.
        hdim(doc->modelspace(), 0.0, 1820.0, "1,820", -1000.0);
        hdim(doc->modelspace(), 1820.0, 5915.0, "4,095", -1000.0);
        const dxf::EntityPtr total = hdim(doc->modelspace(), 0.0, 5915.0, "5,915", -2000.0);
        dxf::EntityPtr copy;
        if (c.copy_of_chain) {
            hdim(doc->modelspace(), 0.0, 1820.0, "1,820", 7000.0);
            hdim(doc->modelspace(), 1820.0, 5915.0, "4,095", 7000.0);
        }
        if (c.copy_of_total) copy = hdim(doc->modelspace(), 0.0, 5915.0, "5,915", 8000.0);
        const EditPlan plan = plan_dimension_edit(*doc, total, 6000.0);
        EXPECT_NEAR(planned_start(plan, lines[0]).x, 0.0, 0.5) << c.name;
        EXPECT_NEAR(planned_start(plan, lines[1]).x, 1820.0, 0.5) << c.name;
        // The total grows by 85 and the last span takes it, 4095 + 85 = 4180. An even compromise
        // with an unchanged copy of 5915 would end near 5957.5 instead.
        EXPECT_NEAR(planned_start(plan, lines[2]).x, 6000.0, 0.5) << c.name;
        EXPECT_EQ(planned_text(plan, total), "6,000") << c.name;
        // Null in the "chain twice" case, which has no second total.
        if (copy) {
            EXPECT_EQ(planned_text(plan, copy), "6,000") << c.name;
        }
    }
}

TEST(PlanDimensionEdit, ABayWithTextNamesTheAbsorber) {
    AxisPlan p;
    // With words in its text the bay is reported by that text instead of by its number.
    p.bays[2]->set("text", std::string("ホール 3,000"));
    const EditPlan plan = plan_dimension_edit(*p.doc, p.total, 8900.0);
    EXPECT_EQ(plan.absorber, "ホール 3,000");
    // The total shrinks here: the last bay goes from 3000 to 2900, so absorbing works in both
    // directions.
    EXPECT_NEAR(planned_start(plan, p.lines[3]).x, 8900.0, 0.1);
}

/// Two walls, faces at 0/150 and 3000/3150, with the room between them.
struct TwoWalls {
    std::unique_ptr<dxf::Document> doc = test::empty_plan();
    // Left to right: outer and inner face of the left wall, then inner and outer face of the right
    // wall. The tests rely on this order.
    std::vector<dxf::EntityPtr> faces;
    TwoWalls() {
        for (double x : {0.0, 150.0, 3000.0, 3150.0}) faces.push_back(vline(*doc, x));
    }
};

TEST(PlanDimensionEdit, ARoomChangeGoesIntoBothWallsEvenly) {
    TwoWalls w;
    const dxf::EntityPtr room = hdim(w.doc->modelspace(), 150, 3000, "2,850");
    const EditPlan plan = plan_dimension_edit(*w.doc, room, 2800.0);
    const double inner_left = planned_start(plan, w.faces[1]).x, inner_right = planned_start(plan, w.faces[2]).x;
    EXPECT_NEAR(inner_right - inner_left, 2800.0, 0.2);
    // The room loses 50 mm, 25 at each side: the inner faces go from 150 to 175 and from 3000 to
    // 2975.
    EXPECT_NEAR(inner_left - 150.0, 25.0, 0.5);
    EXPECT_NEAR(3000.0 - inner_right, 25.0, 0.5);
    // The faces nobody dimensioned follow their walls' dimensioned faces, so
    // each wall keeps its thickness.
    EXPECT_NEAR(inner_left - planned_start(plan, w.faces[0]).x, 150.0, 1e-9);
    // The outer faces move by the same 25 mm, from 0 to 25 and from 3150 to 3125. The tolerance is
    // tight because the thickness is carried over, not solved again.
    EXPECT_NEAR(planned_start(plan, w.faces[3]).x - inner_right, 150.0, 1e-9);
    EXPECT_EQ(planned_text(plan, room), "2,800");
    EXPECT_EQ(plan.n_axes_moved, 4);  // the solve holds the centres: all four faces move
}

TEST(PlanDimensionEdit, AWallCannotBecomeThinnerThanItsFinish) {
    TwoWalls w;
    const dxf::EntityPtr across = hdim(w.doc->modelspace(), 0, 150, "150");
    const EditPlan plan = plan_dimension_edit(*w.doc, across, 5.0);
    // The wall shrinks about its centre at 75 and stops at 10 mm, so the faces end at 70 and 80
    // instead of 72.5 and 77.5.
    EXPECT_NEAR(planned_start(plan, w.faces[0]).x, 70.0, 0.01);
    EXPECT_NEAR(planned_start(plan, w.faces[1]).x, 80.0, 0.01);
    // The residual is what the geometry gives minus what was asked, 10 − 5 = +5, and the entry is
    // labelled with the dimension's old text.
    EXPECT_EQ(plan.inconsistent, std::vector<std::string>({"150: 残差 +5mm"}));
    // The text takes the typed value although the wall stays thicker; the entry above reports the
    // difference.
    EXPECT_EQ(planned_text(plan, across), "5");
}

/// A redrawn scan pairs thin double lines (a 56 mm finish) as walls: half of
/// an 85 mm change is more than such a wall can give. What it cannot give
/// moves the walls, so the span still measures the typed value.
TEST(PlanDimensionEdit, ThinWallsPassOnWhatTheyCannotTake) {
    auto doc = test::empty_plan();
    std::vector<dxf::EntityPtr> faces;
    for (double x : {-56.4, 0.0, 5915.0, 5971.3}) faces.push_back(vline(*doc, x));
    // measured points a little off the faces, as a traced dimension's are
    const dxf::EntityPtr span = hdim(doc->modelspace(), 0.3, 5914.8, "5,915");
    // The span has to grow by 85 mm, from 5915 to 6000 between the inner faces.
    const EditPlan plan = plan_dimension_edit(*doc, span, 6000.0);
    const double left_out = planned_start(plan, faces[0]).x, left_in = planned_start(plan, faces[1]).x;
    const double right_in = planned_start(plan, faces[2]).x, right_out = planned_start(plan, faces[3]).x;
    EXPECT_NEAR(right_in - left_in, 6000.0, 0.5);
    // The allowance of 0.01 covers rounding in a wall that ends right at the minimum.
    EXPECT_GE(left_in - left_out, THICKNESS_MIN_MM - 0.01);
    EXPECT_GE(right_out - right_in, THICKNESS_MIN_MM - 0.01);
    // the edited dimension itself measures the typed value exactly
    const DimUpdate* u = test::planned_update(plan, span);
    ASSERT_TRUE(u);
    const dxf::Vec3 p2 = std::get<dxf::Vec3>(u->new_values.at("defpoint2"));
    const dxf::Vec3 p3 = std::get<dxf::Vec3>(u->new_values.at("defpoint3"));
    // The points started 5914.5 apart, slightly less than the faces. Shifting each by its wall's
    // move would keep that error, so the distance itself must come out as 6000, far more tightly
    // than the 0.5 allowed for the faces.
    EXPECT_NEAR(p3.x - p2.x, 6000.0, 1e-6);
    // The first point keeps its 0.3 offset from the left inner face, which leaves the second one
    // to make up the exact distance.
    EXPECT_NEAR(p2.x, left_in + 0.3, 0.5);
    EXPECT_TRUE(plan.inconsistent.empty());
}

TEST(PlanDimensionEdit, WritesTheNewValueInTheDrawingsOwnStyle) {
    auto doc = test::empty_plan();
    for (double x : {0.0, 1820.0, 3640.0, 5460.0}) vline(*doc, x);
    const dxf::EntityPtr dotted = hdim(doc->modelspace(), 0, 1820, "1.820");
    const dxf::EntityPtr measured = hdim(doc->modelspace(), 1820, 3640, "<>", -2000);
    const dxf::EntityPtr following = hdim(doc->modelspace(), 3640, 5460, "<>", -2000);
    // A dot before three digits groups thousands, so "1.820" is 1820 mm and not 1.82.
    EXPECT_EQ(dim_value(*dotted), 1820.0);
    EXPECT_EQ(planned_text(plan_dimension_edit(*doc, dotted, 1900.0), dotted), "1.900");
    // The plan for the dotted dimension was never applied, so this one starts from the same
    // unchanged drawing.
    const EditPlan plan = plan_dimension_edit(*doc, measured, 1900.0);
    EXPECT_EQ(planned_text(plan, measured), "1,900");
    const DimUpdate* next = test::planned_update(plan, following);
    ASSERT_TRUE(next);  // it moves along
    EXPECT_FALSE(next->new_values.contains("text"));
}

TEST(DimValue, ReadsWrittenNumbersElseTheMeasurement) {
    auto doc = test::empty_plan();
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    // The dimension below spans 1000, so an expected 1000 means that the text was not used. A
    // separator before exactly three digits groups thousands, which makes "2.350" 2350 but "2.35"
    // a decimal. Full-width digits and spaces are accepted, and letters lead back to the
    // measurement. "1.2.3" gives no value at all, without falling back to the measurement.
    const Case cases[] = {
        {"2.350", 2350.0},  {"2,350", 2350.0}, {" 1 820 ", 1820.0},   {"１８２０", 1820.0}, {"１.８２０", 1820.0},
        {"12.5", 12.5},     {"1,234,567", 1234567.0}, {"1.2.3", std::nullopt}, {"<>", 1000.0}, {"", 1000.0},
        {"W900", 1000.0},   {"1820 mm", 1000.0}, {"2.35", 2.35},
    };
    for (const Case& c : cases) {
        const dxf::EntityPtr d = hdim(doc->modelspace(), 0, 1000, c.text);
        EXPECT_EQ(dim_value(*d), c.value) << c.text;
    }
}

TEST(FormatLike, FollowsTheExistingText) {
    struct Case {
        double value;
        const char* existing;
        const char* expected;
    };
    // The old text decides the separator: dot, comma or none, with a comma when it holds no plain
    // number. One separator is placed before the last three digits, so 1234567 becomes "1234,567",
    // and 950 gets none. Halves round to the even neighbour, 2.5 to 2 and 3.5 to 4. The digits
    // after the separator keep their zeros, so 1005 becomes "1.005".
    const Case cases[] = {
        {1900, "1.820", "1.900"},  {1900, "1,820", "1,900"},   {1234567, "1,820", "1234,567"}, {950, "1.820", "950"},
        {1900, "1820", "1900"},    {1900, "<>", "1,900"},      {1900, "", "1,900"},            {1900, "W1820", "1,900"},
        {2.5, "2", "2"},           {3.5, "", "4"},             {1900.4, " 1 820 ", "1900"},     {1005, "１.８２０", "1.005"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_like(c.value, c.existing), c.expected) << c.value << " " << c.existing;
}

TEST(AxisModels, PairWallFacesPastShortLinesBetweenThem) {
    using L = std::pair<dxf::Vec2, dxf::Vec2>;
    const std::vector<L> lines = {
        {{0, 0}, {0, 3000}},     {{75, 4000}, {75, 4100}},   // a face and a short frame line between the faces, off their extent
        {{150, 0}, {150, 3000}}, {{600, 0}, {600, 3000}},    // the other face; an axis 450 away from it
        {{2000, 0}, {2000, 500}}, {{2100, 2000}, {2100, 3000}},  // 100 apart but not overlapping
        {{5000, 10}, {5000.5, 10.8}},                         // too short for the tolerance
        {{0, 7000}, {3000, 7000}}, {{NaN, 0}, {NaN, 100}},
    };
    const auto [mx, my] = build_axis_models(lines);
    // The line of about 0.94 mm near x = 5000 and the NaN line yield no axis; the horizontal line
    // goes into the other model.
    EXPECT_EQ(mx.pos, std::vector<double>({0, 75, 150, 600, 2000, 2100}));
    // Pairs hold indices into pos: 0 and 2 are the faces at 0 and 150. The line at 75 lies between
    // them but covers y 4000 to 4100, outside their extent, so it neither joins nor blocks the
    // pair.
    EXPECT_EQ(mx.pairs, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}}));
    EXPECT_EQ(mx.center_of.at(0), 0u);
    EXPECT_EQ(mx.center_of.at(2), 0u);
    // An unpaired axis has no entry, so look it up with contains before using at.
    EXPECT_FALSE(mx.center_of.contains(1));
    // For a vertical line lo and hi are the ends of its extent in y, kept under the same index as
    // pos.
    EXPECT_EQ(mx.lo[1], 4000.0);
    EXPECT_EQ(mx.hi[1], 4100.0);
    EXPECT_EQ(my.pos, std::vector<double>({7000}));
}

TEST(FindTotals, NeedsAChainOfTwoOrMoreThatSpansTheTotal) {
    // Every constraint gets the same value, so a total is recognised by the axes it joins and not
    // by its length.
    const auto con = [](std::size_t i, std::size_t j) {
        DimCon c;
        c.i = i;
        c.j = j;
        c.value = 1.0;
        return c;
    };
    struct Case {
        const char* name;
        std::vector<DimCon> cons;
        std::map<std::size_t, std::vector<std::size_t>> totals;
    };
    // The key is the index of the total in cons, the list holds the indices of its chain. In the
    // nested case the total from 0 to 3 is made of the three bays {0, 1, 3}, not of the smaller
    // total at index 2 plus the last bay.
    const Case cases[] = {
        {"three bays and their total", {con(0, 1), con(1, 2), con(2, 3), con(0, 3)}, {{3, {0, 1, 2}}}},
        {"a gap in the chain", {con(0, 1), con(2, 3), con(0, 3)}, {}},
        {"one link is no chain", {con(0, 1), con(0, 1)}, {}},
        {"nested totals", {con(0, 1), con(1, 2), con(0, 2), con(2, 3), con(0, 3)},
         {{2, {0, 1}}, {4, {0, 1, 3}}}},
    };
    for (const Case& c : cases) EXPECT_EQ(find_totals(c.cons), c.totals) << c.name;
}

TEST(ScaleDenominator, ComesFromTheRedrawStyleElseTextHeights) {
    auto doc = test::empty_plan();
    // A drawing without texts or the redraw style gets the default of 100.
    EXPECT_EQ(estimate_scale_denom(*doc), 100.0);
    // The extreme heights 1 and 500 must not pull the estimate: the mean of all four, 275.25,
    // would give about 110 instead of 120.
    for (double h : {250.0, 350.0, 1.0, 500.0}) dxf::add_text(doc->modelspace(), "A", {{"height", h}});
    EXPECT_EQ(estimate_scale_denom(*doc), 120.0);  // (250 + 350) / 2 / 2.5
    dxf::DimStyle style = dxf::new_dimstyle(*doc, "PELMIO_REDRAW");
    style.set("dimtxt", 125.0);
    // The style's text height wins over the drawn texts: 125 / 2.5 = 50.
    EXPECT_EQ(estimate_scale_denom(*doc), 50.0);
    style.set("dimtxt", 10000.0);  // 1:4000 is out of range: the texts answer
    EXPECT_EQ(estimate_scale_denom(*doc), 120.0);
    // Both tolerances follow the estimated scale, here the 120 taken from the text heights.
    EXPECT_EQ(scale_tolerances(*doc), std::make_pair(18.0, 36.0));
    auto small = test::empty_plan();
    dxf::add_text(small->modelspace(), "A", {{"height", 2.5}});
    // A height of 2.5 would mean 1:1, which is not accepted, so the default applies again.
    EXPECT_EQ(estimate_scale_denom(*small), 100.0);
    // At a scale of 1 the tolerances are the fixed constants; shrinking them in proportion from
    // the 18 and 36 at 120 would give just 0.15 and 0.3 mm.
    EXPECT_EQ(scale_tolerances_for(1.0), std::make_pair(AXIS_TOL_MM, DIM_TO_AXIS_TOL_MM));
}

} // namespace
} // namespace pelmio::dim_drive
