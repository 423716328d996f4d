// What the radius, diameter and angular dimension tools and the leader check
// before writing: circles without a radius or out of the plan, parallel or
// identical lines, the values they write, and the locks they obey.
#include <gtest/gtest.h>

#include "app/annotate/leader_tool.h"
#include "app/documents/open_controller.h"
#include "dxf/dimensions/dim_override.h"
#include "dxf/dimensions/measurement.h"
#include "dxf/entities/factories.h"
#include "dim_window_support.h"
#include "tests/corpus_dir.h"

namespace {

using dim_test::DimWindow;
using dim_test::text_of;
using pelmio::ToolMode;
using pelmio::dxf::EntityPtr;
using pelmio::dxf::Vec2;
using pelmio::dxf::Vec3;
using tools_test::expect_at;
using tools_test::point;

// Each case writes one dimension from a selected circle of radius 500 and compares its text, its
// stored factor and the point on the circle.
TEST(RadiusDimensionTool, WritesTheValuesOfTheDrawnCircle) {
    struct Case {
        ToolMode mode;
        double factor;
        Vec3 stored;
        Vec3 extrusion;
        const char* text;
    };
    // The factor multiplies the measured value: a diameter of 1000 reads 1,000.0 at 1.0 and 500.0
    // at 0.5. The last case has its extrusion turned to -z, so its stored x is mirrored when
    // drawn.
    for (const Case& c : {Case{ToolMode::DIM_RADIUS, 1.0, {0, 0, 0}, {0, 0, 1}, "R500.0"},
                          Case{ToolMode::DIM_DIAMETER, 1.0, {0, 0, 0}, {0, 0, 1}, "⌀1,000.0"},
                          Case{ToolMode::DIM_DIAMETER, 0.5, {0, 0, 0}, {0, 0, 1}, "⌀500.0"},
                          Case{ToolMode::DIM_RADIUS, 1.0, {-1200, 300, 0}, {0, 0, -1}, "R500.0"}}) {
        SCOPED_TRACE(c.text);
        DimWindow t;
        // Set before the tool runs, because the factor is taken over into the dimension as dimlfac
        // when it is written.
        t->dimension_settings().dim_style_settings().scale_factor = c.factor;
        const EntityPtr circle =
            pelmio::dxf::add_circle(t.doc().modelspace(), c.stored, 500, {{"extrusion", c.extrusion}});
        // For the last case the stored x of -1200 is drawn at 1200, while y stays 300. Clicking by
        // the stored centre would point the dimension line the wrong way.
        const Vec2 centre{c.extrusion.z < 0 ? -c.stored.x : c.stored.x, c.stored.y};
        // The circle is handed over as the selection, so the one click that follows already places
        // the dimension.
        t->set_selection({circle}, QString());
        t->set_tool(c.mode);
        t.click(centre.x, centre.y + 800);
        const EntityPtr dim = t.only("DIMENSION");
        ASSERT_TRUE(dim);
        EXPECT_EQ(text_of(dim), c.text);
        EXPECT_DOUBLE_EQ(pelmio::dxf::DimStyleOverride(dim).get_double("dimlfac"), c.factor);
        // The dimension line points straight up from the circle as drawn.
        const Vec3 far = point(dim, "defpoint4");
        // The click is 800 above the centre, but the point must lie on the circle, 500 above it.
        // For the mirrored circle that is (1200, 800).
        expect_at(far, centre.x, centre.y + 500, "the point on the circle");
        t.undo_takes(dim);
    }
}

TEST(DimensionTools, ALockedDimensionLayerWritesNothing) {
    for (const ToolMode mode : {ToolMode::DIM_RADIUS, ToolMode::DIM_DIAMETER, ToolMode::DIM_ANGULAR}) {
        SCOPED_TRACE(pelmio::tool_name(mode).toStdString());
        DimWindow t;
        pelmio::dxf::BlockLayout& ms = t.doc().modelspace();
        // The circle is drawn around (0, 200) with radius 50, well clear of the two lines, so the
        // angular picks cannot hit it.
        const EntityPtr circle = pelmio::dxf::add_circle(ms, {0, 200, 0}, 50);
        pelmio::dxf::add_line(ms, {-100, 0, 0}, {100, 0, 0});
        pelmio::dxf::add_line(ms, {-100, -100, 0}, {100, 100, 0});
        tools_test::add_layer(t.doc(), "寸法", true);
        t.show_for_picks();
        // Counted after the drawing is set up, so any difference later comes from the tool alone.
        const std::size_t depth = t.undo_depth(), blocks = t.block_count();
        if (mode == ToolMode::DIM_ANGULAR) {
            t->set_tool(mode);
            // The first two clicks hit the horizontal and the diagonal line, which cross at the
            // origin at 45 degrees. The third lies between them and places the arc, which is the
            // step that would write.
            for (const Vec2 at : {Vec2{80, 0}, Vec2{60, 60}, Vec2{70, 20}}) t.click(at.x, at.y);
        } else {
            t->set_selection({circle}, QString());
            t->set_tool(mode);
            t.click(0, 400);
        }
        // Lets events queued by the click run before the message is read.
        QApplication::processEvents();
        EXPECT_TRUE(t.message().startsWith(QStringLiteral("レイヤ「寸法」はロックされています。")))
            << "the gate refused the step: " << t.message().toStdString();
        EXPECT_TRUE(t.all("DIMENSION").empty());
        EXPECT_EQ(t.undo_depth(), depth);
        EXPECT_EQ(t.block_count(), blocks) << "no picture block is left";
    }
}

TEST(RadiusDimensionTool, RefusesCirclesWithoutARadiusOrOutOfThePlanWithTheCause) {
    struct Case {
        double radius;
        Vec3 extrusion;
        const char* cause;
    };
    for (const Case& c : {Case{0, {0, 0, 1}, "半径が 0 以下か数値でない円・円弧なので、寸法を書けません。"},
                          Case{-1, {0, 0, 1}, "半径が 0 以下か数値でない円・円弧なので、寸法を書けません。"},
                          Case{50, {0, 1, 1}, "図面の平面から傾いた円・円弧なので、寸法を書けません。"}}) {
        DimWindow t;
        const EntityPtr circle =
            pelmio::dxf::add_circle(t.doc().modelspace(), {0, 0, 0}, 50, {{"extrusion", c.extrusion}});
        // The radius is set after the circle is made, so the bad value reaches the tool whatever
        // the factory does with its argument. The third case keeps a good radius of 50 and fails
        // on its tilted extrusion alone.
        circle->set("radius", c.radius);
        const std::size_t depth = t.undo_depth(), blocks = t.block_count();
        t->set_selection({circle}, QString());
        t->set_tool(ToolMode::DIM_DIAMETER);
        t.click(100, 100);
        // The cause is appended to the tool's own prefix; the radius tool gives the same cause
        // under its own name in the next test.
        EXPECT_EQ(t.message(), QStringLiteral("直径寸法エラー: ") + QString::fromUtf8(c.cause));
        EXPECT_TRUE(t.all("DIMENSION").empty());
        EXPECT_EQ(t.undo_depth(), depth);
        EXPECT_EQ(t.block_count(), blocks) << "no picture block is left";
    }
}

TEST(RadiusDimensionTool, TheCorpusCirclesWithoutARadiusAreRefused) {
    PELMIO_REQUIRE_CORPUS();
    DimWindow t;
    t->opening().open_path_sync(QString::fromStdString(pelmio::test::corpus_file("dxf/circle_radius_le_0.dxf").string()));
    const std::vector<EntityPtr> circles = t.all("CIRCLE");
    // With no circles the loop below would pass without checking anything.
    ASSERT_FALSE(circles.empty());
    const std::size_t blocks = t.block_count();
    for (const EntityPtr& circle : circles) {
        // The selection is set before the tool for each circle, as the tool works on what is
        // selected when it starts.
        t->set_selection({circle}, QString());
        t->set_tool(ToolMode::DIM_RADIUS);
        t.click(10, 10);
        EXPECT_EQ(t.message(), "半径寸法エラー: 半径が 0 以下か数値でない円・円弧なので、寸法を書けません。");
    }
    EXPECT_TRUE(t.all("DIMENSION").empty());
    EXPECT_EQ(t.block_count(), blocks);
}

TEST(AngularDimensionTool, AdjacentRectangleEdgesMeasureTheCornerAndParallelLinesAreRefused) {
    DimWindow t;
    pelmio::dxf::BlockLayout& ms = t.doc().modelspace();
    // The final true closes the outline, which gives the left edge from (0, 100) back to (0, 0)
    // that is picked further down.
    pelmio::dxf::add_lwpolyline(ms, {{0, 0}, {200, 0}, {200, 100}, {0, 100}}, "xy", true);
    pelmio::dxf::add_line(ms, {-300, -200, 0}, {300, -200, 0});
    t.show_for_picks();
    t->set_tool(ToolMode::DIM_ANGULAR);
    t.click(100, 0);
    // The parallel edge of the rectangle, another parallel line and the same edge again.
    for (const Vec2 at : {Vec2{100, 100}, Vec2{0, -200}, Vec2{120, 0}}) {
        t.click(at.x, at.y);
        EXPECT_EQ(t.message(), "角度寸法エラー: 1本目と平行な線 (または同じ線) なので、角度を測れません。"
                               "1本目と交わる線をクリックしてください (2/2 本目)");
    }
    // Taken after the refusals, so the one extra block at the end belongs to the accepted
    // dimension.
    const std::size_t blocks = t.block_count();
    EXPECT_TRUE(t.all("DIMENSION").empty());
    // The left edge meets the bottom edge at (0, 0) at a right angle. This pick works without
    // choosing the first line again.
    t.click(0, 50);
    EXPECT_EQ(t.message(), "[角度寸法] (3/3) 寸法(円弧)を置く位置をクリック") << "the first line was kept";
    // A point inside the corner, which selects the 90 degree angle between the two edges.
    t.click(30, 30);
    const EntityPtr dim = t.only("DIMENSION");
    ASSERT_TRUE(dim);
    EXPECT_NEAR(pelmio::dxf::get_measurement(*dim), 90.0, 1e-9);
    EXPECT_EQ(text_of(dim), "<>") << "the library writes its own measured angle";
    EXPECT_EQ(t.block_count(), blocks + 1);
}

TEST(LeaderTool, TheLandingAndTextFollowTheTextHeight) {
    struct Case {
        const char* text;
        Vec2 tip, at;
        Vec2 tail, insert;
    };
    // At text height 250 the landing runs 300 on from the second click, away from the tip, and the
    // text starts 75 beyond it and 100 lower. To the right: 1000 + 300 = 1300, then 1375. To the
    // left: 0 - 300 = -300, then -375 less 900 for the width of the four characters, giving -1275.
    for (const Case& c : {Case{"注記", {0, 0}, {1000, 500}, {1300, 500}, {1375, 400}},
                          Case{"四文字注", {1000, 0}, {0, 500}, {-300, 500}, {-1275, 400}}}) {
        DimWindow t;
        t->dimension_settings().dim_style_settings().text_height = 250;
        // The hook supplies the note in place of the input box, which would otherwise wait for a
        // user.
        tools_test::tool_as<pelmio::LeaderTool>(*t.w, ToolMode::LEADER).text_hook = [&c] {
            return std::optional<QString>(QString::fromUtf8(c.text));
        };
        t->set_tool(ToolMode::LEADER);
        t.click(c.tip.x, c.tip.y);
        t.click(c.at.x, c.at.y);
        const EntityPtr leader = t.only("LEADER"), text = t.only("TEXT");
        ASSERT_TRUE(leader && text);
        const std::vector<Vec3>& v = dynamic_cast<pelmio::dxf::Leader&>(*leader).vertices;
        // Three vertices are the tip, the second click and the end of the landing. The size is
        // asserted first because the checks below index into the list.
        ASSERT_EQ(v.size(), 3u);
        expect_at(v[0], c.tip.x, c.tip.y, "tip");
        expect_at(v[2], c.tail.x, c.tail.y, "end of the landing");
        expect_at(point(text, "insert"), c.insert.x, c.insert.y, c.text);
    }
}

// Two layers can stop the leader: the current draw layer, checked before the note is asked, and
// the dimension layer it writes on, which is found locked after the note has been given.
TEST(LeaderTool, ALockedDrawLayerRefusesItThoughItWritesOnTheDimensionLayer) {
    DimWindow t;
    int asked = 0;
    tools_test::tool_as<pelmio::LeaderTool>(*t.w, ToolMode::LEADER).text_hook = [&asked] {
        ++asked;
        return std::optional<QString>(QStringLiteral("注"));
    };
    tools_test::add_layer(t.doc(), "下書き", true);
    // With the draw layer locked the tool cannot even be chosen.
    t->context()->current_layer = "下書き";
    EXPECT_FALSE(t->set_tool(ToolMode::LEADER));
    EXPECT_TRUE(t.message().startsWith(QStringLiteral("レイヤ「下書き」はロックされています。"))) << t.message().toStdString();

    t->context()->current_layer = "0";
    ASSERT_TRUE(t->set_tool(ToolMode::LEADER));
    t.click(0, 0);
    // The draw layer is switched between the two clicks, so the lock has to be checked again at
    // the click and not just when the tool is chosen.
    t->context()->current_layer = "下書き";
    t.click(100, 50);
    EXPECT_EQ(asked, 0) << "the click is refused before the note is asked";
    EXPECT_TRUE(t.all("LEADER").empty() && t.all("TEXT").empty());

    // The dimension layer locked instead: the gate refuses the whole step.
    t->context()->current_layer = "0";
    tools_test::add_layer(t.doc(), "寸法", true);
    // One click is enough to reach the note, because the refused click before it did not lose the
    // first point. The count of 1 shows this.
    t.click(100, 50);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(t.all("LEADER").empty() && t.all("TEXT").empty());
}

} // namespace
