// The ordinate and arc-length dimension tools in the window: the values and
// axes they write, the base point, the arcs they pick, their previews, one
// undo step each, the locked dimension layer, and their menu entries and aliases.
#include <QMenuBar>
#include <QTest>
#include <gtest/gtest.h>

#include "app/dimensions/ordinate_arc_tool.h"
#include "dxf/dimensions/dim_override.h"
#include "dxf/entities/factories.h"
#include "dim_window_support.h"
#include "input_support.h"

namespace {

using dim_test::DimWindow;
using dim_test::text_of;
using pelmio::ToolMode;
using pelmio::dxf::EntityPtr;
using pelmio::dxf::Vec2;
using pelmio::dxf::Vec3;
using tools_test::expect_at;
using tools_test::point;

// Casts the tool registered for the given mode to the one class that serves both DIM_ORDINATE and
// DIM_ARCLEN, so the tests can read its state (base, picking_base, held_arc) without going through
// messages.
pelmio::OrdinateArcTool& tool_of(const DimWindow& t, ToolMode mode) {
    return tools_test::tool_as<pelmio::OrdinateArcTool>(*t.w, mode);
}

// Measures the point (1200, 3400) from the origin in a fresh window per case. The larger part of
// the pull from that point to the leader end decides: 1000 up writes the X value 1,200.0, 1000 to
// the right writes the Y value 3,400.0.
TEST(OrdinateTool, ThePullChoosesTheAxisAndEachDimensionIsOneUndoStep) {
    struct Case {
        Vec2 leader_end;
        bool x_axis;
        const char* text;
    };
    // The third case, on the next line, pulls 500 both ways; such a tie goes to X.
    for (const Case& c : {Case{{1200, 4400}, true, "1,200.0"}, Case{{2200, 3400}, false, "3,400.0"},
                          Case{{1700, 3900}, true, "1,200.0"}}) {
        SCOPED_TRACE(c.text);
        DimWindow t;
        t->set_tool(ToolMode::DIM_ORDINATE);
        t.click(1200, 3400);
        EXPECT_EQ(t.points(), 1u);
        EXPECT_TRUE(t.message().startsWith(QStringLiteral("[座標寸法] 引出しの先をクリック")));
        // Read after the first click, so the step counted below belongs to the leader click alone.
        const std::size_t depth = t.undo_depth();
        t.click(c.leader_end.x, c.leader_end.y);
        const EntityPtr dim = t.only("DIMENSION");
        ASSERT_TRUE(dim);
        EXPECT_EQ(t.undo_depth(), depth + 1);
        EXPECT_EQ(text_of(dim), c.text);
        // The low four bits of a DXF dimtype are the kind, 6 for ordinate. The higher bits are
        // flags, and 64 marks an ordinate that measures X, so the two parts are masked and checked
        // separately.
        const std::int64_t type = std::get<std::int64_t>(dim->get_or_default("dimtype"));
        EXPECT_EQ(type & 0x0f, 6);
        EXPECT_EQ((type & 64) != 0, c.x_axis);
        expect_at(point(dim, "defpoint"), 0, 0, "origin");
        expect_at(point(dim, "defpoint2"), 1200, 3400, "feature");
        expect_at(point(dim, "defpoint3"), c.leader_end.x, c.leader_end.y, "leader end");
        EXPECT_EQ(dim->layer(), "寸法");
        // A linear factor of 1 leaves the measured distance unscaled, which the expected texts
        // depend on.
        EXPECT_DOUBLE_EQ(pelmio::dxf::DimStyleOverride(dim).get_double("dimlfac"), 1.0);
        EXPECT_EQ(t.message(), QStringLiteral("[座標寸法] %1 = %2 を書きました — 続けて次の点をクリック | Enter: "
                                              "基準点を選び直す | Esc: 終了")
                                   .arg(c.x_axis ? "X" : "Y", c.text));
        EXPECT_EQ(t.points(), 0u) << "waits for the next measured point";
        t.undo_takes(dim);
    }
}

// Enter while a measured point is waiting drops that point and turns the next click into the base.
// Later clicks are measured from there until a tool is entered again.
TEST(OrdinateTool, EnterPicksABaseThatHoldsUntilAnotherToolIsEntered) {
    DimWindow t;
    t->set_tool(ToolMode::DIM_ORDINATE);
    t.click(50, 50);
    QTest::keyClick(t.w.get(), Qt::Key_Return);
    EXPECT_TRUE(tool_of(t, ToolMode::DIM_ORDINATE).picking_base());
    EXPECT_EQ(t.points(), 0u) << "the measured point is dropped";
    EXPECT_EQ(t.message(), "[座標寸法] 基準点をクリック (X・Y の距離をここから測ります) | Esc: 終了");
    t.click(1000, 0);
    EXPECT_EQ(t.message(),
              "[座標寸法] 基準点 (1000.0, 0.0) — 測る点をクリック | Enter: 基準点を選び直す | Esc: 終了");
    // Two rounds show that writing a dimension does not reset the base. The value is |400 - 1000|
    // = 600, and the leader goes straight up, so X is measured. The second leader end is one unit
    // higher than the first.
    for (int i = 0; i < 2; ++i) {
        t.click(400, 0);
        t.click(400, 500 + i);
        // The newest dimension comes last in the list, so back() is the one this round wrote.
        const std::vector<EntityPtr> dims = t.all("DIMENSION");
        ASSERT_EQ(dims.size(), static_cast<std::size_t>(i + 1));
        EXPECT_EQ(text_of(dims.back()), "600.0") << "a distance, without a minus sign";
        expect_at(point(dims.back(), "defpoint"), 1000, 0, "the chosen base stays for the next one");
    }
    // Passing through LINE makes the next call a real entry into the ordinate tool, which puts the
    // base back to the origin.
    t->set_tool(ToolMode::LINE);
    t->set_tool(ToolMode::DIM_ORDINATE);
    EXPECT_EQ(tool_of(t, ToolMode::DIM_ORDINATE).base(), (Vec2{0, 0})) << "entering a tool resets the base";
}

// With no distance between the two clicks there is no pull to choose an axis from. The second
// click is refused, but the measured point stays held, so the user can go on with another leader
// end.
TEST(OrdinateTool, ALeaderEndOnTheMeasuredPointKeepsWaiting) {
    DimWindow t;
    t->set_tool(ToolMode::DIM_ORDINATE);
    t.click(5, 5);
    t.click(5, 5);
    EXPECT_EQ(t.message(),
              "[座標寸法] 引出しの先が測る点と同じ位置なので、書けません。引出しの先をクリックしてください");
    EXPECT_EQ(t.points(), 1u);
    EXPECT_TRUE(t.all("DIMENSION").empty());
}

TEST(OrdinateTool, ThePreviewFollowsTheCursorWithTheValueAClickWouldWrite) {
    DimWindow t;
    t->set_tool(ToolMode::DIM_ORDINATE);
    EXPECT_FALSE(tools_test::preview_at(*t.w, ToolMode::DIM_ORDINATE, {10, 10})) << "no measured point yet";
    t.click(1200, 3400);
    // The cursor is 500 across and 100 up from the measured point, so the sideways pull wins and
    // the message offers Y.
    ASSERT_TRUE(tools_test::preview_at(*t.w, ToolMode::DIM_ORDINATE, {1700, 3500}));
    EXPECT_EQ(t.message(), "[座標寸法] Y = 3,400.0 — クリックで書く (横に引く = Y・縦に引く = X) | Esc: 終了");
    const QGraphicsPathItem* item = t->canvas()->tool_preview()->item();
    ASSERT_NE(item, nullptr);
    const QPainterPath path = item->path();
    // Element 1 is the bend at the halfway x, (1200 + 1700) / 2 = 1450, still at the feature's
    // height of 3400. The last element is the cursor itself.
    ASSERT_EQ(path.elementCount(), 4) << "a jog halfway";
    EXPECT_EQ(QPointF(path.elementAt(1)), QPointF(1450, 3400));
    EXPECT_EQ(QPointF(path.elementAt(3)), QPointF(1700, 3500));
    // A pull straight down by 1400 gives X just as an upward one does: the size of the pull
    // counts, not its sign.
    ASSERT_TRUE(tools_test::preview_at(*t.w, ToolMode::DIM_ORDINATE, {1200, 2000}));
    EXPECT_TRUE(t.message().startsWith(QStringLiteral("[座標寸法] X = 1,200.0")));
}

// The quarter arc of radius 1000 is 1000 × π / 2 = 1,570.8 long. The first click holds the arc,
// the second places the dimension arc and writes it.
TEST(ArcLengthTool, AnArcThenTheLocationWritesItsLengthWithoutTheAutomaticSymbol) {
    DimWindow t;
    pelmio::dxf::add_arc(t.doc().modelspace(), {0, 0, 0}, 1000, 0, 90);
    // The constructor already did this once, but the arc was added after that.
    t.show_for_picks();
    t->set_tool(ToolMode::DIM_ARCLEN);
    // The middle of the arc at 45°, 1000 / √2 = 707.1 on both axes.
    t.click(707.1, 707.1);
    ASSERT_TRUE(tool_of(t, ToolMode::DIM_ARCLEN).held_arc());
    EXPECT_EQ(t.message(), "[弧長寸法] 弧の長さ 1,570.8 — 寸法線の位置をクリック | Esc: 終了");
    ASSERT_TRUE(tools_test::preview_at(*t.w, ToolMode::DIM_ARCLEN, {0, 1500}));
    const std::size_t depth = t.undo_depth();
    t.click(0, 1500);
    const EntityPtr dim = t.only("ARC_DIMENSION");
    ASSERT_TRUE(dim);
    EXPECT_EQ(t.undo_depth(), depth + 1);
    EXPECT_EQ(text_of(dim), "⌒1,570.8");
    const pelmio::dxf::DimStyleOverride ovr(dim);
    // The text already carries the ⌒ sign, and the value 2 turns the automatic symbol off; without
    // it the sign could appear twice.
    EXPECT_EQ(ovr.get_int("dimarcsym"), 2);
    // Looks at the dimension's own overrides, because get_int alone would not tell an override
    // from a value taken from the style.
    EXPECT_EQ(ovr.raw().count("dimarcsym"), 1u);
    EXPECT_FALSE(t.doc().dimstyles().find("NORVANG_DIM")->has("dimarcsym")) << "the style keeps its own symbol";
    expect_at(point(dim, "defpoint"), 0, 1500, "on the dimension arc");
    expect_at(point(dim, "defpoint2"), 1000, 0, "p1 is the start");
    expect_at(point(dim, "defpoint3"), 0, 1000, "p2 is the end");
    expect_at(point(dim, "defpoint4"), 0, 0, "centre");
    EXPECT_EQ(t.message(), "[弧長寸法] ⌒1,570.8 を書きました — 続けて次の円弧をクリック | Esc: 終了");
    EXPECT_FALSE(tool_of(t, ToolMode::DIM_ARCLEN).held_arc()) << "ready for the next arc";
    t.undo_takes(dim);
}

// Four shapes share one drawing, set apart so that each click can reach its own. The first two are
// measured as they are drawn; the others and an empty spot must leave the count at two.
TEST(ArcLengthTool, PicksMirroredArcsAndBulgedClosingEdgesAndRefusesWholeTurns) {
    DimWindow t;
    pelmio::dxf::BlockLayout& ms = t.doc().modelspace();
    // Stored mirrored: the arc is drawn about (300, 0), from 90° to 180° of the upright view.
    pelmio::dxf::add_arc(ms, {-300, 0, 0}, 100, 0, 90, true, {{"extrusion", Vec3{0, 0, -1}}});
    // A closed square whose closing edge bulges out to the left.
    pelmio::dxf::add_lwpolyline(ms, {{-400, -300, 0, 0, 0}, {-200, -300, 0, 0, 0}, {-200, -100, 0, 0, 0}, {-400, -100, 0, 0, 1}},
                                "xyseb", true);
    // Equal start and end angles describe a full circle, not an empty arc.
    pelmio::dxf::add_arc(ms, {0, -250, 0}, 50, 30, 30);
    // This extrusion leans halfway between x and z, so the arc's plane is not parallel to the
    // drawing plane.
    pelmio::dxf::add_arc(ms, {150, -250, 0}, 50, 0, 90, true, {{"extrusion", Vec3{1, 0, 1}}});
    t.show_for_picks();
    t->set_tool(ToolMode::DIM_ARCLEN);

    // The middle of the arc as drawn, at 135° around (300, 0): 100 / √2 = 70.7107 to the left and
    // up.
    t.click(300 - 70.7107, 70.7107);
    ASSERT_TRUE(tool_of(t, ToolMode::DIM_ARCLEN).held_arc());
    // The centre itself gives no direction or radius for the dimension arc, so the tool has to
    // fall back on its own.
    t.click(300, 0);
    const EntityPtr mirrored = t.only("ARC_DIMENSION");
    ASSERT_TRUE(mirrored);
    expect_at(point(mirrored, "defpoint4"), 300, 0, "the centre as drawn");
    EXPECT_EQ(text_of(mirrored), "⌒157.1");
    // A location on the centre puts the dimension arc at 1.2 times the radius through the middle.
    expect_at(point(mirrored, "defpoint"), 300 - 120 / std::sqrt(2.0), 120 / std::sqrt(2.0), "1.2 r");

    // A bulge of 1 is a half circle. The closing edge runs from (-400, -100) to (-400, -300), so
    // its centre is (-400, -200), its radius 100 and its leftmost point the one clicked here.
    t.click(-500, -200);
    ASSERT_TRUE(tool_of(t, ToolMode::DIM_ARCLEN).held_arc());
    EXPECT_NEAR(tool_of(t, ToolMode::DIM_ARCLEN).held_arc()->radius, 100, 1e-9) << "the closing edge's arc";
    t.click(-600, -200);
    EXPECT_EQ(t.all("ARC_DIMENSION").size(), 2u);

    // This point lies on the full circle, so the answer names the whole turn instead of saying
    // that no arc was found.
    t.click(50, -250);
    EXPECT_EQ(t.message(), "[弧長寸法] 一周した弧は測れません。円弧をクリックしてください");
    EXPECT_FALSE(tool_of(t, ToolMode::DIM_ARCLEN).held_arc());
    t.click(150 + 35.3553, -250 + 50);
    EXPECT_FALSE(tool_of(t, ToolMode::DIM_ARCLEN).held_arc()) << "an arc tilted out of the plan is never picked";
    t.click(100, 300);
    EXPECT_EQ(t.message(), "[弧長寸法] 円弧が見つかりません。円弧 (またはポリラインの円弧の辺) の上をクリックしてください | "
                           "Esc: 終了");
    EXPECT_EQ(t.all("ARC_DIMENSION").size(), 2u);
}

// Covers both moments of refusal, at the first click and at the writing click, for both tools.
// Neither may leave an entity, an undo step or a picture block behind.
TEST(OrdinateArcTools, ALockedDimensionLayerWritesNothing) {
    for (const ToolMode mode : {ToolMode::DIM_ORDINATE, ToolMode::DIM_ARCLEN}) {
        const QString label = mode == ToolMode::DIM_ORDINATE ? QStringLiteral("[座標寸法] ") : QStringLiteral("[弧長寸法] ");
        DimWindow t;
        pelmio::dxf::add_arc(t.doc().modelspace(), {0, 0, 0}, 100, 0, 90);
        tools_test::add_layer(t.doc(), "寸法", true);
        t.show_for_picks();
        const std::size_t depth = t.undo_depth(), blocks = t.block_count();
        t->set_tool(mode);
        // The middle of the arc works for both tools: the ordinate tool takes it as a measured
        // point, the arc tool as a pick on the arc.
        t.click(70.7107, 70.7107);
        EXPECT_EQ(t.message(), label + QStringLiteral("寸法のレイヤ「寸法」がロックされているので、寸法を置けません"
                                                      "（レイヤのロックを外してください）"));
        EXPECT_EQ(t.points(), 0u);
        EXPECT_FALSE(tool_of(t, mode).held_arc());

        // Locked between the two clicks: refused again when it comes to writing.
        t.doc().layers().find("寸法")->set("flags", std::int64_t{0});
        // With the layer unlocked the same click is accepted, so the tool now waits for its second
        // point.
        t.click(70.7107, 70.7107);
        // Bit 4 of a DXF layer's flags is the lock. Setting it here makes the lock appear after
        // the first click was accepted.
        t.doc().layers().find("寸法")->set("flags", std::int64_t{4});
        t.click(300, 20);
        EXPECT_TRUE(t.message().contains(QStringLiteral("ロックされているので"))) << t.message().toStdString();
        EXPECT_TRUE(t.all("DIMENSION").empty() && t.all("ARC_DIMENSION").empty());
        EXPECT_EQ(t.undo_depth(), depth);
        EXPECT_EQ(t.block_count(), blocks) << "no picture block is left";
    }
}

// Enters each tool twice, from the menu and by its alias, and expects the same mode both times.
TEST(OrdinateArcTools, MenuEntriesAndAliasesEnterTheTools) {
    struct Case {
        const char* menu;
        const char* alias;
        ToolMode mode;
    };
    for (const Case& c : {Case{"座標寸法", "dor", ToolMode::DIM_ORDINATE}, Case{"弧長寸法", "DIMARC", ToolMode::DIM_ARCLEN}}) {
        input_test::InputWindow win;
        QAction* entry = nullptr;
        // Looks one level deep, at the actions directly inside each top-level menu. A bar action
        // without a menu yields an empty list instead of a null access.
        for (QAction* menu : win->menuBar()->actions())
            for (QAction* action : menu->menu() ? menu->menu()->actions() : QList<QAction*>{})
                if (action->text() == QString::fromUtf8(c.menu)) entry = action;
        ASSERT_NE(entry, nullptr) << c.menu;
        EXPECT_TRUE(entry->isEnabled());
        entry->trigger();
        EXPECT_EQ(win->tool_mode(), c.mode) << c.menu;
        // Back to SELECT first; otherwise the mode left by the menu would satisfy the alias check.
        win->set_tool(ToolMode::SELECT);
        win.bar(QString::fromUtf8(c.alias));
        // The alias "dor" is typed in lower case and echoed as "✓ DOR", so case does not matter on
        // input.
        EXPECT_EQ(win.result(), QStringLiteral("✓ ") + QString::fromUtf8(c.alias).toUpper());
        EXPECT_EQ(win->tool_mode(), c.mode) << c.alias;
        EXPECT_EQ(win.message(), pelmio::tool_prompt(c.mode));
    }
}

} // namespace
