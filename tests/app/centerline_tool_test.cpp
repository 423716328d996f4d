// The centre-line tool driven through a small host: the lines a click draws,
// their layer, linetype and scale, the mid line of two lines, the selection
// handled on entry, and the centre point of kinds without a centre rule.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "app/tools/centerline_tool.h"
#include "app/tools/draw_tools.h"
#include "core/history/document_context.h"
#include "dxf/document/document.h"
#include "dxf/entities/factories.h"
#include "dxf/named/table_rows.h"
#include "tools_fake_host.h"

namespace {

using pelmio::ToolMode;
using pelmio::dxf::EntityPtr;
using pelmio::dxf::Vec2;
using pelmio::dxf::Vec3;

// Ties a fake host to a new document and a tool registry, so that a test can set host.picked,
// press, and read the drawn lines, commands and status text. The host keeps plain pointers to the
// two members beside it, so a copied fixture would still point into the original. Members are
// destroyed in reverse order, so the tools go before the host they were built with.
struct CenterlineHost {
    tools_test::FakeHost host;
    pelmio::DocumentContext context{pelmio::dxf::new_document()};
    pelmio::ToolRegistry tools;
    pelmio::CenterlineTool* tool = nullptr;
    CenterlineHost() {
        host.context = &context;
        host.registry = &tools;
        auto made = std::make_unique<pelmio::CenterlineTool>(host);
        // Taken before the move, which leaves made empty; the registry owns the tool and this
        // pointer only borrows it.
        tool = made.get();
        tools.add(ToolMode::CENTERLINE, std::move(made));
        // Adds the drawing tools too, among them the CENTER_POINT tool that the last test looks
        // up.
        pelmio::add_draw_tools(tools, host);
    }
    pelmio::dxf::Document& doc() { return *context.doc(); }
    pelmio::dxf::BlockLayout& msp() { return context.doc()->modelspace(); }
    /// The entities on the centre-line layer.
    std::vector<EntityPtr> centre_lines() {
        std::vector<EntityPtr> out;
        // Lines come out in modelspace order, which lets a test tell the first one drawn from the
        // second. An entity without a layer of its own is judged by the attribute's default.
        for (const EntityPtr& e : msp())
            if (e->dxftype() == "LINE" && std::get<std::string>(e->get_or_default("layer")) == "中心線") out.push_back(e);
        return out;
    }
};

// Measured in the XY plane only; a difference in Z does not count.
double length_of(const EntityPtr& line) {
    const Vec3 a = std::get<Vec3>(line->get_or_default("start"));
    const Vec3 b = std::get<Vec3>(line->get_or_default("end"));
    return std::hypot(b.x - a.x, b.y - a.y);
}

// The circle is 1000 across. With a denominator of 100 each end runs 250 past it, 2.5 times the
// denominator, giving 1500. Without a denominator each end runs 100 past, a tenth of the diameter,
// giving 1200, and the linetype scale stays at 1.
TEST(CenterlineTool, ACircleGetsItsCrossAtTheDrawingScaleAsOneStep) {
    struct Case { std::optional<double> denominator; double length; double ltscale; };
    const Case cases[] = {{100.0, 1500.0, 100.0}, {std::nullopt, 1200.0, 1.0}};
    for (const Case& c : cases) {
        CenterlineHost h;
        h.host.denominator = c.denominator;
        // In DXF this global scale multiplies each entity's own ltscale, so it is pinned at 1 to
        // keep the expected values independent of the new document's default.
        h.doc().header().set("$LTSCALE", 1.0);
        h.host.picked = pelmio::dxf::add_circle(h.msp(), {0, 0, 0}, 500);
        h.tool->press({500, 0});
        const auto lines = h.centre_lines();
        ASSERT_EQ(lines.size(), 2u);
        for (const EntityPtr& line : lines) {
            EXPECT_NEAR(length_of(line), c.length, 1e-9);
            EXPECT_EQ(std::get<std::string>(line->get_or_default("linetype")), "CENTER");
            EXPECT_DOUBLE_EQ(std::get<double>(line->get_or_default("ltscale")), c.ltscale);
        }
        ASSERT_EQ(h.host.commands.size(), 1u);
        EXPECT_EQ(h.host.commands[0]->description(), "中心線 (2)");
        EXPECT_TRUE(h.host.status.startsWith(QStringLiteral("中心線を追加: 円 の中心線 (2 本・レイヤ「中心線」一点鎖線)")))
            << h.host.status.toStdString();
        // Both lines came from one command, so a single undo must remove the whole cross.
        h.context.cmd_history.undo();
        EXPECT_TRUE(h.centre_lines().empty());
        EXPECT_TRUE(h.doc().layers().has("中心線")) << "undo keeps the layer";
        EXPECT_TRUE(h.doc().linetypes().has("CENTER")) << "undo keeps the linetype";
        EXPECT_EQ(pelmio::dxf::Layer(h.doc().layers().get("中心線")).color(), 1);
    }
}

// The major half-axis is 500 long, turned by 30 degrees, and the ratio 0.5 makes the minor one
// 250. At a denominator of 50 each end runs 2.5 x 50 = 125 past the ellipse, so the lines measure
// 1000 + 250 and 500 + 250. The turn shows that the lines follow the ellipse's axes rather than X
// and Y.
TEST(CenterlineTool, AnEllipseGetsItsAxesPastItsEnds) {
    CenterlineHost h;
    h.host.denominator = 50.0;
    const double a = 30.0 * std::numbers::pi / 180.0;
    h.host.picked = pelmio::dxf::add_ellipse(h.msp(), {0, 0, 0}, {500 * std::cos(a), 500 * std::sin(a), 0}, 0.5);
    h.tool->press({0, 0});
    const auto lines = h.centre_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NEAR(length_of(lines[0]), 1250, 1e-6);
    EXPECT_NEAR(length_of(lines[1]), 750, 1e-6);
}

TEST(CenterlineTool, TwoLinesGiveTheirMidLineAndOtherKindsAreRefused) {
    CenterlineHost h;
    const EntityPtr a = pelmio::dxf::add_line(h.msp(), {0, 0, 0}, {1000, 0, 0});
    // Drawn from right to left, against the first line. Averaging start with start and end with
    // end would put both results at (500, 100), a line without length, so the tool has to match
    // the ends by direction.
    const EntityPtr b = pelmio::dxf::add_line(h.msp(), {1000, 200, 0}, {0, 200, 0});
    h.host.picked = a;
    h.tool->press({10, 0});
    EXPECT_EQ(h.tool->first(), a);
    h.tool->press({10, 0});
    EXPECT_EQ(h.tool->first(), a) << "the same line twice stays the first";
    EXPECT_TRUE(h.centre_lines().empty());
    h.host.picked = b;
    h.tool->press({10, 200});
    EXPECT_FALSE(h.tool->first());
    const auto lines = h.centre_lines();
    ASSERT_EQ(lines.size(), 1u);
    // The mid line runs from (0, 100) to (1000, 100) and gains a tenth of its length, 100, at each
    // end.
    EXPECT_EQ(std::get<Vec3>(lines[0]->get_or_default("start")), (Vec3{-100, 100, 0}));
    EXPECT_EQ(std::get<Vec3>(lines[0]->get_or_default("end")), (Vec3{1100, 100, 0}));
    // A lone mid line is recorded as a plain add_line, unlike the circle's cross, whose command
    // carries a count.
    EXPECT_EQ(h.host.commands.back()->description(), "add_line");

    h.host.picked = pelmio::dxf::add_lwpolyline(h.msp(), {{0, 0}, {100, 0}, {100, 100}}, "xy");
    const std::size_t before = h.host.commands.size();
    h.tool->press({0, 0});
    EXPECT_EQ(h.host.commands.size(), before);
    EXPECT_TRUE(h.host.status.startsWith(QStringLiteral("[中心線] ポリライン は対象外"))) << h.host.status.toStdString();

    h.host.picked = nullptr;
    h.tool->press({5000, 5000});
    EXPECT_TRUE(h.host.status.startsWith(QStringLiteral("[中心線] 円・円弧・楕円・矩形")));
}

TEST(CenterlineTool, AFirstLineUndoneMeanwhileCountsAsNone) {
    CenterlineHost h;
    h.host.picked = pelmio::dxf::add_line(h.msp(), {0, 0, 0}, {100, 0, 0});
    h.tool->press({0, 0});
    // Deleted straight from the modelspace, without telling the tool, which still holds the entity
    // as its first line. If the next press paired with it, a mid line at y = 25 would appear
    // between a visible line and one no longer in the drawing.
    h.msp().delete_entity(h.host.picked);
    h.host.picked = pelmio::dxf::add_line(h.msp(), {0, 50, 0}, {100, 50, 0});
    h.tool->press({0, 50});
    EXPECT_EQ(h.tool->first(), h.host.picked);
    EXPECT_TRUE(h.centre_lines().empty());
}

// Three circles give a command of two lines each, and the two remaining lines give one command
// with a single mid line: 4 commands and 7 lines in all. The selection is emptied once it has been
// used.
TEST(CenterlineTool, TheSelectionIsDrawnOnEntryEachShapeItsOwnStep) {
    CenterlineHost h;
    for (double x : {0.0, 1000.0, 2000.0})
        h.context.selected_entities.push_back(pelmio::dxf::add_circle(h.msp(), {x, 0, 0}, 100));
    h.context.selected_entities.push_back(pelmio::dxf::add_line(h.msp(), {0, 500, 0}, {1000, 500, 0}));
    h.context.selected_entities.push_back(pelmio::dxf::add_line(h.msp(), {0, 700, 0}, {1000, 700, 0}));
    pelmio::start_centerline_tool(h.host, h.host, *h.tool);
    EXPECT_EQ(h.host.tools_set, std::vector<ToolMode>{ToolMode::CENTERLINE});
    EXPECT_EQ(h.host.commands.size(), 4u);
    EXPECT_EQ(h.centre_lines().size(), 7u);
    EXPECT_TRUE(h.context.selected_entities.empty());
    EXPECT_TRUE(h.host.status.startsWith(QStringLiteral("選択から中心線 7 本を作成 (レイヤ「中心線」一点鎖線)")));

    CenterlineHost refused;
    refused.host.registry = nullptr; // the window refuses to enter the tool
    refused.context.selected_entities.push_back(pelmio::dxf::add_circle(refused.msp(), {0, 0, 0}, 100));
    pelmio::start_centerline_tool(refused.host, refused.host, *refused.tool);
    EXPECT_TRUE(refused.host.commands.empty());
    // When the tool cannot be entered, nothing is drawn and the selection is kept for the user.
    EXPECT_EQ(refused.context.selected_entities.size(), 1u);

    CenterlineHost three;
    for (double y : {0.0, 100.0, 200.0})
        three.context.selected_entities.push_back(pelmio::dxf::add_line(three.msp(), {0, y, 0}, {100, y, 0}));
    // Three lines do not say which two belong together, so none is drawn and none is kept as the
    // first.
    pelmio::start_centerline_tool(three.host, three.host, *three.tool);
    EXPECT_TRUE(three.host.commands.empty());
    EXPECT_FALSE(three.tool->first());

    CenterlineHost one;
    const EntityPtr line = pelmio::dxf::add_line(one.msp(), {0, 0, 0}, {100, 0, 0});
    one.context.selected_entities.push_back(line);
    pelmio::start_centerline_tool(one.host, one.host, *one.tool);
    // A single selected line has no partner yet, so it becomes the first line and the next click
    // can supply the second.
    EXPECT_EQ(one.tool->first(), line);
    EXPECT_TRUE(one.host.status.startsWith(QStringLiteral("[中心線] 選択した線を 1 本目に")));
}

TEST(CenterlineTool, AHiddenOrFrozenLayerIsNamedButLeftAsItIs) {
    CenterlineHost h;
    h.host.unchecked_layers = {"中心線"};
    h.host.picked = pelmio::dxf::add_circle(h.msp(), {0, 0, 0}, 100);
    h.tool->press({0, 0});
    EXPECT_TRUE(h.host.status.contains(QStringLiteral("※レイヤ「中心線」が非表示です"))) << h.host.status.toStdString();
    // Comes after the first press, which has put a line on this layer. The row is reached through
    // a temporary Layer, yet the change lasts, as the fresh Layer at the end of the test shows.
    pelmio::dxf::Layer(h.doc().layers().get("中心線")).freeze();
    h.tool->press({0, 0});
    EXPECT_TRUE(h.host.status.contains(QStringLiteral("※レイヤ「中心線」は凍結中です")));
    EXPECT_TRUE(pelmio::dxf::Layer(h.doc().layers().get("中心線")).is_frozen());
}

TEST(CenterlineTool, TheCentrePointOfAKindWithoutARuleIsItsBoxCentre) {
    CenterlineHost h;
    // A cast to a reference throws std::bad_cast if another kind of tool is registered under this
    // mode, so the test cannot go on with the wrong one.
    auto& center = dynamic_cast<pelmio::CenterPointTool&>(*h.tools.find(ToolMode::CENTER_POINT));
    h.host.picked = pelmio::dxf::add_lwpolyline(h.msp(), {{0, 0}, {100, 0}, {100, 100}, {0, 100}}, "xy", true);
    center.press({0, 0});
    EXPECT_TRUE(h.host.status.contains(QStringLiteral("(50.0, 50.0) (ポリライン の中心)"))) << h.host.status.toStdString();
    // The corners span 0 to 40 in X and 0 to 20 in Y, so the box centre is (20, 10), whatever
    // order the corners come in.
    h.host.picked = pelmio::dxf::add_solid(h.msp(), {{0, 0, 0}, {40, 0, 0}, {0, 20, 0}, {40, 20, 0}});
    center.press({0, 0});
    EXPECT_TRUE(h.host.status.contains(QStringLiteral("(20.0, 10.0)"))) << "not the drawing origin: "
                                                                          << h.host.status.toStdString();
}

} // namespace
