// The offset tool on a window, driven as a user drives it: picks and side
// clicks on the canvas, the distance dialog answered, right clicks that
// repeat the distance, both sides, and what it reports.
#include <QCheckBox>
#include <QDialog>
#include <gtest/gtest.h>

#include <cmath>

#include "app/documents/open_controller.h"
#include "app/canvas/cad_viewport.h"
#include "app/command_table/command_table.h"
#include "app/modify/modify_clicks.h"
#include "app/modify/offset_tool.h"
#include "app/modify/offset_dialog.h"
#include "app/support/number_fields.h"
#include "core/base/settings.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/factories.h"
#include "dxf/entities/types.h"
#include "tests/corpus_dir.h"
#include "tools_support.h"
#include "tests/support/fake_dialog_host.h"

namespace {

using pelmio::ToolMode;
using pelmio::dxf::EntityPtr;
using pelmio::dxf::Vec2;
using pelmio::dxf::Vec3;
using tools_test::number;
using tools_test::point;

/// Answers the distance dialog with the given numbers in turn (and the
/// both-sides check); an empty list cancels.
struct OffsetWindow : tools_test::ToolWindow {
    // Used up from the front, one number for each dialog, so a test must refill it before the next
    // dialog it wants accepted.
    std::vector<double> answers;
    bool both_sides = false;
    // Counts cancelled dialogs as well as accepted ones, which lets a test prove that a repeat
    // opened none.
    int asked = 0;
    OffsetWindow() {
        // The handler captures this fixture and reads its fields each time a dialog opens, so
        // answers and both_sides can be changed between clicks.
        pelmio::fake_dialogs(*w).dialog = [this](QDialog& dialog) {
            ++asked;
            if (answers.empty()) return static_cast<int>(QDialog::Rejected);
            dialog.findChild<pelmio::ExprDoubleSpinBox*>()->setValue(answers.front());
            answers.erase(answers.begin());
            // The check box is looked up because a dialog may come without it; then the distance
            // alone is answered.
            if (auto* check = dialog.findChild<QCheckBox*>()) check->setChecked(both_sides);
            return static_cast<int>(QDialog::Accepted);
        };
        // The both-sides switch is a stored setting, so it is turned off here to keep one test
        // from starting with what another left behind.
        w->commands().check_effect(pelmio::CommandId::set_offset_both)(false);
    }
    pelmio::dxf::BlockLayout& msp() const { return doc().modelspace(); }
    void select(const std::vector<EntityPtr>& entities) { w->set_selection(entities, QString()); }
    std::vector<EntityPtr>& selection() const { return w->context()->selected_entities; }
    // Returns whether the tool took the click; false leaves it to the canvas's own right click.
    bool right_click(double x, double y) const { return w->canvas()->right_pick_hook(x, y); }
    /// Selects, asks the distance on entering the tool, and clicks the side.
    void offset(const std::vector<EntityPtr>& entities, double d, Vec2 side) {
        select(entities);
        // The answer must be in place before set_tool, since entering the tool with a selection
        // opens the dialog at once. Any answers left over are replaced.
        answers = {d};
        w->set_tool(ToolMode::OFFSET);
        click(side.x, side.y);
    }
};

TEST(OffsetTool, ALeftClickPicksAsksAndTheNextClickChoosesTheSide) {
    OffsetWindow t;
    const EntityPtr line = pelmio::dxf::add_line(t.msp(), {0, 0, 0}, {100, 0, 0});
    t.show_for_picks();
    t->set_tool(ToolMode::OFFSET);
    // A click far from the line picks nothing, so no dialog opens and the prompt asks for an
    // entity.
    t.click(50, 200);
    EXPECT_EQ(t.message(), "[オフセット] エンティティをクリックして選択してください");
    // This click hits the line, but the answer list is still empty, so the fixture cancels the
    // dialog.
    t.click(50, 0);
    EXPECT_EQ(t.asked, 1);
    EXPECT_TRUE(t.selection().empty()) << "a cancelled dialog drops the pick";
    EXPECT_EQ(t.message(), "[オフセット] キャンセル — 距離を入力すると方向クリックに進みます");
    // With a distance available the same pick is accepted, and the tool now waits for the side
    // click.
    t.answers = {5};
    t.click(50, 0);
    EXPECT_TRUE(tools_test::tool_as<pelmio::OffsetTool>(*t.w, ToolMode::OFFSET).ready());
    EXPECT_EQ(t.message(), "[オフセット] 距離=5 (1件) → オフセットしたい側をクリック (直線=どちら側か・円/弧=内側/外側)");
    // Exactly on the line: the left of start → end.
    t.click(70, 0);
    ASSERT_EQ(t.all("LINE").size(), 2u);
    // The copy follows its source in the list, so index 1 is the new line. The source runs along
    // +x, its left is +y, and the copy lies at y = 5.
    EXPECT_NEAR(point(t.all("LINE")[1], "start").y, 5, 1e-12);
    EXPECT_EQ(t.message(), "オフセット完了: 1件 (距離 5) | 次の図形は右クリックで同じ距離");
    EXPECT_TRUE(t.selection().empty());
    EXPECT_EQ(t.points(), 0u);
    EXPECT_EQ(point(line, "start").y, 0) << "the source stays";
}

TEST(OffsetTool, CirclesGrowOnTheCircumferenceAndRefuseAnInwardOffsetTooLarge) {
    OffsetWindow t;
    const EntityPtr circle = pelmio::dxf::add_circle(t.msp(), {0, 0, 0}, 50);
    // The side click lies exactly on the circumference, which counts as outside: 50 + 10 = 60.
    t.offset({circle}, 10, {50, 0});
    ASSERT_EQ(t.all("CIRCLE").size(), 2u);
    EXPECT_EQ(number(t.all("CIRCLE")[1], "radius"), 60);

    // The click at distance 10 from the centre is inside, and 50 - 50 leaves no radius. The count
    // stays at the two circles from the step above, and the message gives the reason.
    t.offset({circle}, 50, {10, 0});
    EXPECT_EQ(t.all("CIRCLE").size(), 2u) << "no copy";
    EXPECT_EQ(t.message(), "オフセット完了: 0件 (距離 50) ※半径 50 から内側へ 50 は取れません | 次の図形は右クリックで同じ距離");
}

TEST(OffsetTool, BothSidesMakeTwoCopiesOrSayWhyNot) {
    OffsetWindow t;
    const EntityPtr line = pelmio::dxf::add_line(t.msp(), {0, 0, 0}, {100, 0, 0});
    const EntityPtr circle = pelmio::dxf::add_circle(t.msp(), {0, 300, 0}, 30);
    const EntityPtr spline = pelmio::dxf::add_spline(t.msp(), {{0, -300, 0}, {10, -290, 0}, {20, -300, 0}});
    t.select({line});
    // The distance of 50 suits the line but is larger than the circle's radius of 30, which the
    // second half of the test relies on.
    t.answers = {50};
    t.both_sides = true;
    // Entering the tool with a selection and both sides ticked offsets at once.
    t->set_tool(ToolMode::OFFSET);
    EXPECT_TRUE(tools_test::tool_as<pelmio::OffsetTool>(*t.w, ToolMode::OFFSET).both_sides());
    const std::vector<EntityPtr> lines = t.all("LINE");
    ASSERT_EQ(lines.size(), 3u);
    // The copy on the left of start → end comes first, at +50, and the one on the right second, at
    // -50.
    EXPECT_NEAR(point(lines[1], "start").y, 50, 1e-9);
    EXPECT_NEAR(point(lines[2], "start").y, -50, 1e-9);
    EXPECT_EQ(t.message(), "オフセット完了: 2件 (距離 50 両側) | 次の図形は右クリックで同じ距離");
    // Both copies belong to one undo step, so a single undo leaves just the source line.
    t->undo();
    EXPECT_EQ(t.all("LINE").size(), 1u) << "one undo takes both";

    // both_sides is still on. The circle can only grow, to 30 + 50 = 80, because 30 - 50 is
    // negative, and the spline gets no copy at all. The message has to report one copy made and
    // both reasons.
    t.select({circle, spline});
    t.answers = {50};
    t->set_tool(ToolMode::OFFSET);
    const std::vector<EntityPtr> circles = t.all("CIRCLE");
    ASSERT_EQ(circles.size(), 2u);
    EXPECT_EQ(number(circles[1], "radius"), 80);
    EXPECT_EQ(t.all("SPLINE").size(), 1u);
    EXPECT_EQ(t.message(), "オフセット完了: 1件 (距離 50 両側) ※1件は両側にできない図形のため作っていません ※半径 30 "
                           "から内側へ 50 は取れません | 次の図形は右クリックで同じ距離");
}

TEST(OffsetTool, KindsWithoutARuleAreCopiedAwayFromTheirOwnMiddle) {
    OffsetWindow t;
    // Far from the origin: the copy must not move along origin → click.
    const EntityPtr spline =
        pelmio::dxf::add_spline(t.msp(), {{1000, 1000, 0}, {1010, 1010, 0}, {1020, 1000, 0}, {1030, 1010, 0}});
    // The spline's middle is about (1015, 1005), so the click lies straight to its right and the
    // copy moves by (10, 0). Measured from the origin, the same click would give roughly (7.7,
    // 6.4).
    t.offset({spline}, 10, {1200, 1005});
    const std::vector<EntityPtr> splines = t.all("SPLINE");
    ASSERT_EQ(splines.size(), 2u);
    // The cast to a reference throws if the entity is of another kind, so a wrong type ends the
    // test instead of being read as a spline.
    const auto& from = dynamic_cast<pelmio::dxf::Spline&>(*splines[0]);
    const auto& to = dynamic_cast<pelmio::dxf::Spline&>(*splines[1]);
    // Checked first because the shift is measured between the first fit points of source and copy.
    ASSERT_FALSE(from.fit_points.empty());
    ASSERT_EQ(to.fit_points.size(), from.fit_points.size());
    const Vec3 shift = to.fit_points[0] - from.fit_points[0];
    EXPECT_NEAR(shift.x, 10, 1e-9);
    EXPECT_NEAR(shift.y, 0, 0.5) << "sideways towards the click, not up along the origin's line";
    EXPECT_EQ(t.message(), "オフセット完了: 1件 (距離 10) ※1件は対応外の図形のため平行移動コピー | 次の図形は右クリックで同じ距離");
}

TEST(OffsetTool, ALineAtAnElevationKeepsIt) {
    OffsetWindow t;
    const EntityPtr line = pelmio::dxf::add_line(t.msp(), {0, 0, 5}, {100, 0, 5});
    // The side point has no height. The copy moves 20 in the plane towards it and must keep z = 5
    // at both ends.
    t.offset({line}, 20, {50, 30});
    ASSERT_EQ(t.all("LINE").size(), 2u);
    EXPECT_EQ(point(t.all("LINE")[1], "start"), (Vec3{0, 20, 5}));
    EXPECT_EQ(point(t.all("LINE")[1], "end"), (Vec3{100, 20, 5}));
}

TEST(OffsetTool, ARightClickRepeatsTheLastDistanceOnAnotherEntity) {
    OffsetWindow t;
    const EntityPtr a = pelmio::dxf::add_line(t.msp(), {0, 0, 0}, {100, 0, 0});
    const EntityPtr b = pelmio::dxf::add_line(t.msp(), {0, 100, 0}, {100, 100, 0});
    t.show_for_picks();
    t->set_tool(ToolMode::OFFSET);
    EXPECT_FALSE(t.right_click(50, 100)) << "no distance yet";
    // The side click below line a puts its copy at y = -7 and leaves 7 as the distance to repeat.
    // With a and b that makes three lines.
    t.offset({a}, 7, {50, -10});
    ASSERT_EQ(t.all("LINE").size(), 3u);
    EXPECT_FALSE(t.right_click(300, 300)) << "nothing there: the canvas's own right click follows";
    // The right click selects b and reuses the 7 without a dialog, so the tool is ready for the
    // side click straight away.
    EXPECT_TRUE(t.right_click(50, 100));
    EXPECT_EQ(t.selection(), std::vector<EntityPtr>{b});
    EXPECT_TRUE(tools_test::tool_as<pelmio::OffsetTool>(*t.w, ToolMode::OFFSET).ready());
    EXPECT_EQ(t.message(), "[オフセット] 前回の距離 7 で選択 → オフセットしたい側をクリック | 距離を変える: 左クリックで選び直す");
    EXPECT_FALSE(t.right_click(50, 0)) << "a side click is awaited";
    // The click above b sends the copy to 100 + 7 = 107.
    t.click(50, 150);
    // The one dialog counted is from the first offset.
    EXPECT_EQ(t.asked, 1) << "no dialog for the repeat";
    ASSERT_EQ(t.all("LINE").size(), 4u);
    EXPECT_NEAR(point(t.all("LINE")[3], "start").y, 107, 1e-9);

    // With both sides one right click is enough.
    t.w->commands().check_effect(pelmio::CommandId::set_offset_both)(true);
    EXPECT_TRUE(t.right_click(50, 0));
    // One line gains two copies, so the count goes from 4 to 6 with no side click, and the
    // selection is cleared afterwards.
    EXPECT_EQ(t.all("LINE").size(), 6u);
    EXPECT_TRUE(t.selection().empty());
}

TEST(OffsetTool, EntitiesOnLockedLayersGetNoCopy) {
    OffsetWindow t;
    // The layer is created as locked before a line is put on it.
    tools_test::add_layer(t.doc(), "LOCKED", true);
    const EntityPtr locked = pelmio::dxf::add_line(t.msp(), {0, 0, 0}, {100, 0, 0}, {{"layer", std::string("LOCKED")}});
    const EntityPtr open = pelmio::dxf::add_line(t.msp(), {0, 50, 0}, {100, 50, 0});
    // A mixed selection is not refused as a whole: the locked line is skipped and the open one
    // copied, giving 2 + 1 = 3 lines.
    t.offset({locked, open}, 10, {50, 200});
    EXPECT_EQ(t.all("LINE").size(), 3u);
    EXPECT_TRUE(t.message().startsWith("オフセット完了: 1件 (距離 10)")) << t.message().toStdString();
    // With only the locked line selected the operation still finishes, but reports 0 copies and
    // adds nothing.
    t.offset({locked}, 10, {50, 200});
    EXPECT_EQ(t.all("LINE").size(), 3u);
    EXPECT_TRUE(t.message().startsWith("オフセット完了: 0件 (距離 10)")) << t.message().toStdString();
}

TEST(OffsetTool, TheBothSidesSwitchIsStoredAndFollowedByTheMenu) {
    OffsetWindow t;
    t.w->commands().check_effect(pelmio::CommandId::set_offset_both)(true);
    EXPECT_TRUE(tools_test::tool_as<pelmio::OffsetTool>(*t.w, ToolMode::OFFSET).both_sides());
    // The fallback passed here is the opposite of the expected value, so a setting that was never
    // stored fails the check.
    EXPECT_TRUE(pelmio::setting_bool(QStringLiteral("edit/offset_both_sides"), false));
    // The menu action may be absent, so this part runs only when it exists.
    if (t->menu_bar_entries().act_offset_both) {
        EXPECT_TRUE(t->menu_bar_entries().act_offset_both->isChecked());
        t->menu_bar_entries().act_offset_both->trigger();
        EXPECT_FALSE(tools_test::tool_as<pelmio::OffsetTool>(*t.w, ToolMode::OFFSET).both_sides()) << "the menu toggles it back";
    }
    // Turns the switch off explicitly, so the checks below hold whether or not the menu part ran.
    t.w->commands().check_effect(pelmio::CommandId::set_offset_both)(false);
    EXPECT_EQ(t.message(), "オフセット: 両側に作る = OFF (片側・方向をクリック)");
    // Again the fallback is the opposite value: false can only come from the stored setting.
    EXPECT_FALSE(pelmio::setting_bool(QStringLiteral("edit/offset_both_sides"), true));
}

TEST(OffsetTool, TheDialogStartsFromTheLastDistanceAndRefusesAnUnreadExpressionOnce) {
    tools_test::ToolWindow t;
    // A last distance of 0 means there is none to repeat, and the field starts at 100 instead.
    pelmio::OffsetDialog fresh(t.w.get(), 0.0, false, false);
    EXPECT_EQ(fresh.distance(), 100.0);
    // both_sides() is empty for a dialog made without that choice, which differs from a choice
    // that is offered and off.
    EXPECT_FALSE(fresh.both_sides());
    EXPECT_EQ(fresh.windowTitle(), "オフセット距離");
    // The same dialog serves other distances under another title.
    pelmio::OffsetDialog chamfer(t.w.get(), 12.5, false, false, QStringLiteral("面取り距離"));
    EXPECT_EQ(chamfer.distance(), 12.5);
    EXPECT_EQ(chamfer.windowTitle(), "面取り距離");
    pelmio::OffsetDialog offset(t.w.get(), 30.0, true, true);
    // The first check asks whether the choice is offered, the next one whether it is ticked.
    ASSERT_TRUE(offset.both_sides());
    EXPECT_TRUE(*offset.both_sides());
    // Setting the error directly stands for an expression the field could not read. The first
    // accept() must leave the dialog unaccepted, and the second goes through although the field
    // was not edited in between.
    offset.field()->last_expr_error = QStringLiteral("式を読めません");
    offset.accept();
    EXPECT_NE(offset.result(), QDialog::Accepted) << "the first OK is refused";
    offset.accept();
    EXPECT_EQ(offset.result(), QDialog::Accepted);
}

TEST(OffsetTool, ALeavingDocumentDropsTheWaitingSideClick) {
    OffsetWindow t;
    const EntityPtr line = pelmio::dxf::add_line(t.msp(), {0, 0, 0}, {100, 0, 0});
    t.select({line});
    t.answers = {5};
    t->set_tool(ToolMode::OFFSET);
    ASSERT_TRUE(tools_test::tool_as<pelmio::OffsetTool>(*t.w, ToolMode::OFFSET).ready());
    // Dropping the progress discards the distance waiting for its side click and also returns the
    // window to SELECT.
    t->drop_tool_progress();
    EXPECT_FALSE(tools_test::tool_as<pelmio::OffsetTool>(*t.w, ToolMode::OFFSET).ready());
    EXPECT_EQ(t->tool_mode(), ToolMode::SELECT) << "the offset tool is not entered again";
}

TEST(OffsetTool, ClosedPolylinesOfARealDrawingStayClosedWithTheirArcs) {
    PELMIO_REQUIRE_CORPUS();
    OffsetWindow t;
    t->opening().open_path_sync(QString::fromStdString(pelmio::test::corpus_file("dxf/hatches_1.dxf").string()));
    ASSERT_TRUE(t->document());
    int tried = 0;
    for (const EntityPtr& e : t.all("LWPOLYLINE")) {
        const auto& source = dynamic_cast<pelmio::dxf::LWPolyline&>(*e);
        int arcs = 0;
        // A bulge of 0 is a straight segment and any other value an arc. The comparison adds 1 for
        // each arc, and the small limit keeps rounding noise from being counted.
        for (const pelmio::dxf::LwVertex& v : source.vertices()) arcs += std::abs(v.bulge) > 1e-12;
        // The lowest bit of the flags marks a closed polyline.
        const bool closed = static_cast<int>(number(e, "flags")) & 1;
        // The drawing's bulged outlines live in its hatches; its closed polylines
        // are straight, and every one must come out closed with as many arcs.
        if (!closed) continue;
        ++tried;
        // Outward: a side point well outside the polyline's box.
        double xmax = -1e300, ymid = 0;
        for (const pelmio::dxf::LwVertex& v : source.vertices()) {
            if (v.x > xmax) {
                xmax = v.x;
                ymid = v.y;
            }
        }
        const std::size_t before = t.all("LWPOLYLINE").size();
        // The side point is 1000 to the right of the rightmost vertex at the same height, so the
        // offset goes outward.
        t.offset({e}, 1.0, {xmax + 1000.0, ymid});
        const std::vector<EntityPtr> after = t.all("LWPOLYLINE");
        ASSERT_EQ(after.size(), before + 1) << t.message().toStdString();
        const auto& copy = dynamic_cast<pelmio::dxf::LWPolyline&>(*after.back());
        int copy_arcs = 0;
        for (const pelmio::dxf::LwVertex& v : copy.vertices()) {
            copy_arcs += std::abs(v.bulge) > 1e-12;
            EXPECT_EQ(v.start_width, 0);
        }
        EXPECT_EQ(copy_arcs, arcs) << "outward, every arc stays";
        EXPECT_TRUE(static_cast<int>(number(after.back(), "flags")) & 1) << "still closed";
    }
    // Keeps the test from passing without having checked anything, should no polyline be closed.
    EXPECT_GT(tried, 0) << "the drawing has closed polylines";
}

TEST(OffsetTool, LinesAndArcsOfAClosedLoopOffsetOutward) {
    PELMIO_REQUIRE_CORPUS();
    OffsetWindow t;
    t->opening().open_path_sync(QString::fromStdString(
        pelmio::test::corpus_file("dxf/examples__edgeminer__6_closed_loop_with_arcs.dxf").string()));
    ASSERT_TRUE(t->document());
    // A copy of the list from before any offset, so the loop does not visit the arcs it adds.
    const std::vector<EntityPtr> arcs = t.all("ARC");
    ASSERT_FALSE(arcs.empty());
    for (const EntityPtr& arc : arcs) {
        const Vec3 c = point(arc, "center");
        const double r = number(arc, "radius");
        // The distance field keeps two decimals.
        const double d = std::round(r / 4 * 100) / 100;
        // The side point is two radii from the centre, hence outside the arc, so the radius grows
        // by d while the centre stays.
        t.offset({arc}, d, {c.x + 2 * r, c.y});
        const std::vector<EntityPtr> now = t.all("ARC");
        EXPECT_NEAR(number(now.back(), "radius"), r + d, 1e-9);
        EXPECT_EQ(point(now.back(), "center"), c);
    }
    const std::size_t lines = t.all("LINE").size();
    t.select(t.all("LINE"));
    t.answers = {2};
    t.both_sides = true;
    // The tool is still active from the last arc, so it is this click that opens the dialog. With
    // both sides ticked its position chooses nothing.
    t.click(0, 0);
    // Each line stays and gains two copies: n + 2n = 3n.
    EXPECT_EQ(t.all("LINE").size(), 3 * lines);
}

} // namespace
