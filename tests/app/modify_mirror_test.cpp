// The mirror tool: mirroring about two points, the panel's flips in place,
// the ghost during the axis pick, the keep-source setting, and the copy
// tool's counter of copies still standing.
#include <QAction>
#include <QCheckBox>
#include <QPainterPath>
#include <QPushButton>
#include <gtest/gtest.h>

#include <cmath>

#include "app/modify/mirror_panel.h"
#include "app/modify/move_tool.h"
#include "app/modify/transform_controller.h"
#include "core/base/settings.h"
#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/dim_render.h"
#include "dxf/entities/factories.h"
#include "settings_support.h"
#include "tools_support.h"
#include "app/documents/undo_label.h"

namespace {

using pelmio::dxf::EntityPtr;
using pelmio::dxf::Vec2;
using pelmio::dxf::Vec3;
using tools_test::expect_at;
using tools_test::number;
using tools_test::point;
using tools_test::ToolWindow;

// The entities made here go straight into the model space, not through a command, so they leave no
// undo step of their own. `selection()` hands out the live list of the context, so a check made
// after a flip or click sees what the tool left there.
struct MirrorWindow : ToolWindow {
    void select(std::vector<EntityPtr> entities) { w->set_selection(entities, QString()); }
    std::vector<EntityPtr>& selection() const { return w->context()->selected_entities; }
    EntityPtr line(Vec3 a, Vec3 b) { return pelmio::dxf::add_line(doc().modelspace(), a, b); }
};

// A direction mirrored about an axis at angle a goes from r to 2a − r, and half a turn is added
// when the result would read backwards. With r = 30 and the vertical axis, 180 − 30 = 150 becomes
// 330. With r = 0 it gives 180, which becomes 0. About the diagonal, 90 − 0 = 90 stays. With r =
// 90 about the horizontal axis, −90 becomes 90.
TEST(MirrorAbout, TextsTurnToAReadableDirectionInsteadOfMirrorWriting) {
    struct Case {
        double rotation;
        Vec2 p1, p2;
        double expected;
    };
    for (const Case& c : {Case{30, {0, 0}, {0, 10}, 330}, Case{0, {0, 0}, {0, 10}, 0}, Case{0, {0, 0}, {10, 10}, 90},
                          Case{90, {0, 0}, {10, 0}, 90}}) {
        MirrorWindow t;
        EntityPtr text = pelmio::dxf::add_text(t.doc().modelspace(), "ABC",
                                               {{"insert", Vec3{20, 5, 0}}, {"height", 2.5}, {"rotation", c.rotation}});
        t.select({text});
        const QString result = t->transform().mirror_selection_about(c.p1, c.p2, false);
        EXPECT_EQ(result, "鏡像完了 (反転移動: 1件)") << c.rotation;
        // The stored rotation may differ from the expected one by whole turns. `fmod` keeps the
        // sign of its input, so −30 stays −30 here and needs the 360 added below to compare equal
        // to 330.
        double turned = std::fmod(number(text, "rotation"), 360.0);
        if (turned < 0) turned += 360.0;
        EXPECT_NEAR(turned, c.expected, 1e-6) << c.rotation << " about " << c.p2.x << "," << c.p2.y;
    }
}

// The text starts at x = 20 and runs to the right. Its reflection covers the stretch left of −20,
// and because the writing stays upright the insert must sit at the left end, at −20 minus the text
// width. The bounds on x are loose because that width depends on how the text is measured. The
// axis is vertical, so y stays exactly 5.
TEST(MirrorAbout, TheTextLandsAtTheReflectionOfItsCentre) {
    MirrorWindow t;
    EntityPtr text =
        pelmio::dxf::add_text(t.doc().modelspace(), "ABC", {{"insert", Vec3{20, 5, 0}}, {"height", 2.5}});
    t.select({text});
    t->transform().mirror_selection_about({0, 0}, {0, 10}, false);
    // Mirrored about x = 0 and kept upright, the text now lies on the left side.
    EXPECT_LT(point(text, "insert").x, -15.0);
    EXPECT_GT(point(text, "insert").x, -30.0);
    EXPECT_NEAR(point(text, "insert").y, 5.0, 1e-9);
}

// With keep set, three sources and three copies make six entities, and the whole copy is a single
// command, so one undo brings the count back to three.
TEST(MirrorAbout, KeepAddsCopiesThatOneUndoRemoves) {
    MirrorWindow t;
    EntityPtr a = t.line({1, 0, 0}, {5, 0, 0});
    EntityPtr b = t.line({1, 1, 0}, {5, 2, 0});
    EntityPtr c = pelmio::dxf::add_circle(t.doc().modelspace(), {3, 3, 0}, 1);
    t.select({a, b, c});
    const QString result = t->transform().mirror_selection_about({0, 0}, {0, 1}, true);
    EXPECT_EQ(result, "鏡像完了 (反転コピー: 3件・元の図形は残しました)");
    EXPECT_EQ(t.count(), 6u);
    expect_at(point(a, "start"), 1, 0, "the source stays");
    // The size is asserted because index 2 is read next. The copies come in the order of the
    // selection, so the third one belongs to the circle, whose centre goes from (3, 3) to (−3, 3).
    ASSERT_EQ(t->transform().last_mirror_copies().size(), 3u);
    expect_at(point(t->transform().last_mirror_copies()[2], "center"), -3, 3, "the circle's copy");
    EXPECT_EQ(pelmio::undo_label(t->context()->cmd_history.top()), "鏡像 (元を残す)");
    t->undo();
    EXPECT_EQ(t.count(), 3u);
}

// Mirroring about y = x swaps the two coordinates, so (1, 0) becomes (0, 1) and (5, 3) becomes (3,
// 5). A slanted axis also shows that the reflection is not limited to changing one sign.
TEST(MirrorAbout, MovingIsOneUndoStep) {
    MirrorWindow t;
    EntityPtr a = t.line({1, 0, 0}, {5, 3, 0});
    t.select({a});
    EXPECT_EQ(t->transform().mirror_selection_about({0, 0}, {1, 1}, false), "鏡像完了 (反転移動: 1件)");
    expect_at(point(a, "start"), 0, 1, "start about y = x");
    expect_at(point(a, "end"), 3, 5, "end about y = x");
    EXPECT_EQ(pelmio::undo_label(t->context()->cmd_history.top()), "鏡像");
    t->undo();
    expect_at(point(a, "end"), 5, 3, "after undo");
}

// Three refusals in turn: nothing selected, an axis without length, and a selection with nothing
// that may be moved. Each one must return its message before any entity is touched or any command
// is recorded.
TEST(MirrorAbout, RefusalsChangeNothing) {
    MirrorWindow t;
    EXPECT_EQ(t->transform().mirror_selection_about({0, 0}, {0, 1}), "鏡像: 図形が選択されていません");
    EntityPtr a = t.line({1, 0, 0}, {5, 3, 0});
    t.select({a});
    // The points differ by 1e-7, so this holds only if they are compared with a tolerance. An axis
    // that short gives no dependable direction.
    EXPECT_EQ(t->transform().mirror_selection_about({2, 2}, {2, 2 + 1e-7}), "鏡像: 軸の2点が同じ位置です (取り消し)");

    tools_test::add_layer(t.doc(), "LOCKED", true);
    EntityPtr locked = t.line({1, 0, 0}, {5, 3, 0});
    locked->set("layer", std::string("LOCKED"));
    t.select({locked});
    EXPECT_EQ(t->transform().mirror_selection_about({0, 0}, {0, 1}), "鏡像: 反転できる図形がありません");
    expect_at(point(locked, "end"), 5, 3, "the locked line");
    expect_at(point(a, "end"), 5, 3, "the other line");
    // An empty command on the stack would make the next Ctrl+Z appear to do nothing, so a refusal
    // must not push one. The lines above were added directly and do not count either.
    EXPECT_FALSE(t->context()->cmd_history.can_undo());
}

/// A linear dimension of p1–p2 reading `written`, drawn.
EntityPtr linear_dim(pelmio::dxf::Document& doc, Vec3 base, Vec3 p1, Vec3 p2, const std::string& written) {
    pelmio::dxf::DimOptions options;
    options.text = written;
    pelmio::dxf::DimStyleOverride dim = pelmio::dxf::add_linear_dim(doc.modelspace(), base, p1, p2, 0.0, options);
    pelmio::dxf::render(dim);
    return dim.dimension();
}

// The axis x = 50 sends x to 100 − x, so the measured points 0 and 40 land on 100 and 60. They are
// then exchanged: `defpoint2` holds 60 and `defpoint3` holds 100, which keeps their left-to-right
// order and the measured length of 40. The written text must not change.
TEST(MirrorAbout, ALinearDimensionKeepsItsValueAndOneUndoReturnsIt) {
    MirrorWindow t;
    EntityPtr dim = linear_dim(t.doc(), {0, 20, 0}, {0, 0, 0}, {40, 0, 0}, "40");
    EntityPtr line = t.line({0, 0, 0}, {10, 0, 0});
    t.select({dim, line});
    EXPECT_EQ(t->transform().mirror_selection_about({50, 0}, {50, 1}, false), "鏡像完了 (反転移動: 2件)");
    // The measured points change places, so the dimension reads as before.
    expect_at(point(dim, "defpoint2"), 60, 0, "defpoint2");
    expect_at(point(dim, "defpoint3"), 100, 0, "defpoint3");
    expect_at(point(line, "start"), 100, 0, "the line");
    EXPECT_EQ(std::get<std::string>(dim->get_or_default("text")), "40");
    // The dimension and the line were mirrored in one call, so a single undo has to restore both,
    // including the exchange of the measured points.
    t->undo();
    expect_at(point(dim, "defpoint3"), 40, 0, "defpoint3 after undo");
    expect_at(point(line, "start"), 0, 0, "the line after undo");
}

// A dimension whose extrusion is −Z is left out and counted in a note. Alone, it leads to the
// refusal with the note appended. Together with a line, the line is copied, the count says 1
// rather than 2, and the same note follows.
TEST(MirrorAbout, ADimensionTiltedOutOfThePlaneIsSkippedWithANote) {
    MirrorWindow t;
    EntityPtr dim = linear_dim(t.doc(), {0, 20, 0}, {0, 0, 0}, {40, 0, 0}, "40");
    dim->set("extrusion", Vec3{0, 0, -1});
    t.select({dim});
    const QString note = " | 寸法 1 個は反転しませんでした (図面の面から傾いた寸法)";
    EXPECT_EQ(t->transform().mirror_selection_about({50, 0}, {50, 1}, false), "鏡像: 反転できる図形がありません" + note);
    EntityPtr line = t.line({0, 0, 0}, {10, 0, 0});
    t.select({dim, line});
    EXPECT_EQ(t->transform().mirror_selection_about({50, 0}, {50, 1}, true),
              "鏡像完了 (反転コピー: 1件・元の図形は残しました)" + note);
}

// Without keep, the flip axis runs through the middle of the selection. For x from 0 to 10 it is x
// = 5, so 0 and 10 change places and a second flip restores them. The vertical flip uses y = 2.5,
// which takes the start from 0 to 5.
TEST(MirrorFlip, TwoFlipsWithoutKeepReturnTheSelection) {
    MirrorWindow t;
    EntityPtr a = t.line({0, 0, 0}, {10, 5, 0});
    t.select({a});
    t->transform().flip_selection("h");
    expect_at(point(a, "start"), 10, 0, "start after one flip");
    expect_at(point(a, "end"), 0, 5, "end after one flip");
    EXPECT_EQ(t.message(), "左右に反転しました — 鏡像完了 (反転移動: 1件) | もう一度押すと元の向きに戻ります | Ctrl+Z: 戻す");
    // The second flip works on whatever is selected, so the flip has to leave the same entity
    // selected for the round trip to hold.
    EXPECT_EQ(t.selection(), std::vector<EntityPtr>{a});
    t->transform().flip_selection("h");
    expect_at(point(a, "start"), 0, 0, "start after two flips");
    expect_at(point(a, "end"), 10, 5, "end after two flips");

    t->transform().flip_selection("v");
    expect_at(point(a, "start"), 0, 5, "start upside down");
    EXPECT_TRUE(t.message().startsWith("上下に反転しました"));
}

// With keep, the axis moves from the middle to the right edge of the selection, here x = 10. The
// start goes from 0 to 20 and the end stays at 10, so the copy touches its source instead of
// covering it.
TEST(MirrorFlip, KeepPutsTheCopyOnTheRightAndSelectsIt) {
    // Declared before the window, so it is destroyed after it, and the stored value is put back
    // once the window can no longer write to it.
    const settings_test::StoredSettings stored({{"edit/mirror_keep_source", false}});
    MirrorWindow t;
    t->transform().set_mirror_keep_source(true);
    EntityPtr a = t.line({0, 0, 0}, {10, 5, 0});
    t.select({a});
    t->transform().flip_selection("h");
    ASSERT_EQ(t.count(), 2u);
    ASSERT_EQ(t.selection().size(), 1u);
    EntityPtr copy = t.selection().front();
    EXPECT_NE(copy, a);
    expect_at(point(copy, "start"), 20, 0, "copy start");
    expect_at(point(copy, "end"), 10, 5, "copy end touches the source");
    EXPECT_EQ(t.message(), "左右に反転しました — 鏡像完了 (反転コピー: 1件・元の図形は残しました) | "
                           "反転した複製を元の図形の右隣に作りました (複製を選択中 — 位置は移動ツールで調整) | Ctrl+Z: 戻す");
}

// With nothing selected there is no extent to take an axis from, so the flip answers with a
// request to pick first.
TEST(MirrorFlip, NeedsASelection) {
    MirrorWindow t;
    t->transform().flip_selection("h");
    EXPECT_EQ(t.message(), "[鏡像] 先に反転したい図形を選択してください (図形をクリック)");
}

// The same click means three things depending on the state: with no selection it picks, then it
// gives the first axis point, then the second one, which performs the mirroring and clears all
// state for the next round.
TEST(MirrorTool, ClicksPickThenTakeTwoAxisPointsAndEmptyTheSelection) {
    MirrorWindow t;
    EntityPtr a = t.line({10, 0, 0}, {20, 0, 0});
    t.show_for_picks();
    t->set_tool(pelmio::ToolMode::MIRROR);
    t.click(15, 0);
    EXPECT_EQ(t.message(), "[鏡像 1/2] 図形を選択済み → 設定パネルの [左右に反転] [上下に反転]、または鏡 (軸) の 1 "
                           "点目をクリック (反転移動)");
    t.click(0, 100);
    EXPECT_EQ(t.points(), 1u);
    EXPECT_EQ(t.message(), "[鏡像 2/2] 鏡 (軸) の 1 点目(0.0,100.0) → 2 点目をクリック | 左右に反転 = 上下に 2 点 "
                           "(縦の軸)・上下に反転 = 左右に 2 点 (横の軸) | F8・Shift で軸をまっすぐに (反転移動)");
    // The anchor is what F8 and Shift straighten the axis from. It exists only between the two
    // axis points, and the check after the last click makes sure it is released.
    ASSERT_TRUE(t->canvas()->ortho_anchor());

    pelmio::Tool* mirror = t->tools().find(pelmio::ToolMode::MIRROR);
    ASSERT_NE(mirror, nullptr);
    // The cursor is moved by calling the tool directly. From (0, 100) to (0, 50) the direction
    // points straight down, yet the message reads 90.0°, because an axis has no front or back and
    // its angle is given within half a turn.
    EXPECT_TRUE(mirror->move({0, 50}));
    ASSERT_NE(t->canvas()->tool_preview(), nullptr);
    EXPECT_NE(t->canvas()->tool_preview()->item(), nullptr);
    EXPECT_EQ(t.message(), "[鏡像 2/2] 軸の角度 90.0° — 縦の軸 = 左右に反転 → 2 点目をクリック (反転移動) | Esc: 終了");
    // From (0, 100) this is 50 across and 50 up, hence 45.0°, which is neither a vertical nor a
    // horizontal axis and gets the wording for a slanted one.
    EXPECT_TRUE(mirror->move({50, 150}));
    EXPECT_TRUE(t.message().contains("軸の角度 45.0° — 斜めの軸"));

    // The second point makes the axis x = 0, so the start goes from 10 to −10. The selection
    // empties here, unlike after a flip from the panel.
    t.click(0, 50);
    expect_at(point(a, "start"), -10, 0, "start");
    EXPECT_TRUE(t.selection().empty());
    EXPECT_EQ(t.points(), 0u);
    EXPECT_FALSE(t->canvas()->ortho_anchor());
    EXPECT_EQ(t.message(), "鏡像完了 (反転移動: 1件)");
}

// Both sides of the limit are tried. With 300 lines the path has the axis and 300 outlines, 301
// parts in all. With 301 lines it has just the axis and one box, which keeps the drawing of the
// ghost cheap for large selections.
TEST(MirrorGhost, OutlinesUpToThreeHundredThenOneBox) {
    for (const int n : {300, 301}) {
        MirrorWindow t;
        std::vector<EntityPtr> lines;
        for (int i = 0; i < n; ++i) lines.push_back(t.line({double(i), 0, 0}, {double(i), 10, 0}));
        t.select(lines);
        const QPainterPath ghost = t->transform().mirror_ghost_path({-1, 0}, {-1, 1});
        const auto parts = ghost.toSubpathPolygons();
        // The axis, then one outline per line or a single box for all.
        ASSERT_EQ(parts.size(), n == 300 ? 301u : 2u) << n;
        if (n == 301) {
            // The axis is x = −1, which sends x to −2 − x. The lines stand at x = 0 to 300, so the
            // box reaches from −302 to −2.
            const QRectF box = parts[1].boundingRect();
            EXPECT_NEAR(box.left(), -302, 1e-9);
            EXPECT_NEAR(box.right(), -2, 1e-9);
        }
    }
    MirrorWindow t;
    t.select({t.line({0, 0, 0}, {1, 0, 0})});
    // Two equal points define no axis, so the path is empty and does not even contain the axis
    // line.
    EXPECT_TRUE(t->transform().mirror_ghost_path({3, 3}, {3, 3}).isEmpty());
}

// The setting can be changed from the controller or from the panel's box. Either way the panel,
// the menu entry and the stored value must agree, so the test goes through both routes.
TEST(MirrorKeepSetting, MenuPanelAndStoreStayInStep) {
    // Put back afterwards, so that later windows start with the default.
    const settings_test::StoredSettings stored({{"edit/mirror_keep_source", false}});
    MirrorWindow t;
    t->set_tool(pelmio::ToolMode::MIRROR);
    pelmio::MirrorPanel* panel = t->transform().mirror_panel_widget();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    t->transform().set_mirror_keep_source(true);
    EXPECT_TRUE(panel->keep());
    ASSERT_NE(t->menu_bar_entries().act_mirror_keep, nullptr);
    EXPECT_TRUE(t->menu_bar_entries().act_mirror_keep->isChecked());
    // The fallback is the opposite of the expected value, here and in the later check with `true`,
    // so a key that was never written would fail the test.
    EXPECT_TRUE(pelmio::setting_bool("edit/mirror_keep_source", false));
    EXPECT_EQ(t.message(), "鏡像: 元の図形を残す (反転コピー) = ON");

    panel->keep_box()->click();
    EXPECT_FALSE(t->transform().mirror_keep_source());
    EXPECT_FALSE(t->menu_bar_entries().act_mirror_keep->isChecked());
    EXPECT_FALSE(pelmio::setting_bool("edit/mirror_keep_source", true));

    t->set_tool(pelmio::ToolMode::SELECT);
    EXPECT_FALSE(panel->isVisible());
}

// The panel's button flips the current selection at once, without axis points: about y = 2.5 the
// start rises from 0 to 5.
TEST(MirrorPanel, ButtonsFlipAndClosingEndsTheTool) {
    MirrorWindow t;
    EntityPtr a = t.line({0, 0, 0}, {10, 5, 0});
    t.select({a});
    t->set_tool(pelmio::ToolMode::MIRROR);
    pelmio::MirrorPanel* panel = t->transform().mirror_panel_widget();
    ASSERT_NE(panel, nullptr);
    panel->flip_v_button()->click();
    expect_at(point(a, "start"), 0, 5, "flipped up-down");
    // A button that took the focus would also take the keys typed afterwards, so pressing it must
    // leave the keyboard focus where it was.
    EXPECT_EQ(panel->flip_h_button()->focusPolicy(), Qt::NoFocus);
    // Closing the panel has to end the tool too, otherwise the mirror mode would go on without its
    // panel.
    panel->close();
    EXPECT_EQ(t->tool_mode(), pelmio::ToolMode::SELECT);
}

// The first click gives the base point and each of the next three places one copy as its own undo
// step. Undoing one lowers the count from 3 to 2, so the counter follows the undo stack and not
// the number of clicks. Changing the tool resets it to 0.
TEST(CopyCounter, CountsOnlyCopiesStillOnTheUndoStack) {
    MirrorWindow t;
    EntityPtr a = t.line({0, 0, 0}, {1, 0, 0});
    t->set_selection({a}, QString());
    t->set_tool(pelmio::ToolMode::COPY);
    auto* copy = dynamic_cast<pelmio::CopyTool*>(t->tools().find(pelmio::ToolMode::COPY));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->done_count(), 0);
    t->on_point_clicked(0.0, 0.0);  // the base point
    for (int i = 1; i <= 3; ++i) t->on_point_clicked(10.0 * i, 0.0);
    EXPECT_EQ(copy->done_count(), 3);
    t->undo();
    EXPECT_EQ(copy->done_count(), 2);
    t->set_tool(pelmio::ToolMode::LINE);
    EXPECT_EQ(copy->done_count(), 0);
}

} // namespace
