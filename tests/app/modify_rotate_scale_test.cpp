// The rotate and scale tools, the quick rotate and their dialogs, driven as a
// user drives them: clicks on the canvas and numbers typed into the dialogs.
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

#include "modules/geom/select_filter/select_filter.h"
#include "app/modify/modify_clicks.h"
#include "app/modify/transform_dialogs.h"
#include "app/modify/transform_controller.h"
#include "app/tools/tool_clicks.h"
#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/dim_render.h"
#include "dxf/entities/factories.h"
#include "dxf/entities/hatch.h"
#include "tools_support.h"
#include "typing_support.h"

namespace {

using pelmio::ExprDoubleSpinBox;
using pelmio::dxf::EntityPtr;
using pelmio::dxf::Vec3;
using tools_test::expect_at;
using tools_test::number;
using tools_test::point;
using tools_test::ToolWindow;

/// Answers the rotate and scale dialogs: types `text` into the field and
/// presses Enter, or cancels when `text` is empty. Counts the dialogs.
struct DialogAnswer {
    QString text;
    int asked = 0;
    QString title;
    // The returned function keeps a pointer to this object and reads `text` when a dialog appears.
    // A test can therefore set the answer after the window is built, but the object must stay in
    // place while the hook is in use.
    std::function<int(QDialog&)> hook() {
        return [this](QDialog& dialog) {
            ++asked;
            title = dialog.windowTitle();
            // A cancelled dialog is still counted in `asked` and its title kept, so tests can tell
            // a cancelled question from one that was never put.
            if (text.isEmpty()) return static_cast<int>(QDialog::Rejected);
            dialog.show();
            dialog.activateWindow();
            // Focus and key events depend on the window being active, so the hook shows the dialog
            // itself and waits before typing.
            EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
            auto* field = dialog.findChild<ExprDoubleSpinBox*>();
            field->setFocus();
            // The field opens with a default value. Selecting it makes the typed text replace it,
            // where otherwise the two would be joined.
            field->selectAll();
            typing_test::type_text(field, text);
            QTest::keyClick(field, Qt::Key_Return);
            // The result is read from the dialog and not assumed. If Enter did not accept the
            // input, the caller gets a result other than Accepted and treats it as a cancel.
            return dialog.result();
        };
    }
};

struct RotateScaleWindow : ToolWindow {
    DialogAnswer answer;
    // Dialogs go to `answer` from the start. Its text begins empty, so a test that sets none has
    // its dialogs cancelled.
    RotateScaleWindow() { pelmio::fake_dialogs(*w).dialog = answer.hook(); }
    void select(std::vector<EntityPtr> entities) { w->set_selection(entities, QString()); }
    std::vector<EntityPtr>& selection() const { return w->context()->selected_entities; }
};

// The base is the midpoint (50, 0). The start lies 50 to the left of it, and a quarter turn
// counter-clockwise puts it 50 below, at (50, −50). This is a one-time action, so the mode stays
// SELECT and the selection is kept.
TEST(QuickRotate, TurnsALineAboutItsMidpoint) {
    RotateScaleWindow t;
    EntityPtr line = pelmio::dxf::add_line(t.doc().modelspace(), {0, 0, 0}, {100, 0, 0});
    t.select({line});
    t.answer.text = "90";
    t->transform().quick_rotate_selection();
    EXPECT_EQ(t.answer.title, "回転角度");
    expect_at(point(line, "start"), 50, -50, "start");
    expect_at(point(line, "end"), 50, 50, "end");
    EXPECT_EQ(t.message(), "回転完了: 90.0° (基点 中心 50.0,0.0) — 選択は維持");
    EXPECT_EQ(t.selection(), std::vector<EntityPtr>{line});
    EXPECT_EQ(t->tool_mode(), pelmio::ToolMode::SELECT);
    t->undo();
    expect_at(point(line, "start"), 0, 0, "start after undo");
}

// The hatch lies around (500, 500) to show that it has no part in the base: had it counted, the
// base would have been pulled far from (50, 0). Half a turn about the line's own midpoint
// exchanges its two ends.
TEST(QuickRotate, TakesTheBaseOnlyFromEntitiesWithACentre) {
    RotateScaleWindow t;
    EntityPtr line = pelmio::dxf::add_line(t.doc().modelspace(), {0, 0, 0}, {100, 0, 0});
    auto hatch = pelmio::dxf::add_hatch(t.doc().modelspace());
    hatch->add_polyline_path({{500, 500, 0}, {600, 500, 0}, {600, 600, 0}});
    t.select({line, hatch});
    t.answer.text = "180";
    t->transform().quick_rotate_selection();
    // The hatch has no centre, so the line turns about its own midpoint.
    EXPECT_EQ(t.message(), "回転完了: 180.0° (基点 中心 50.0,0.0) — 選択は維持");
    expect_at(point(line, "start"), 100, 0, "start");
    expect_at(point(line, "end"), 0, 0, "end");
}

// Both refusals must come before the angle is asked for. The answer is set to a valid 90, so a
// dialog would have gone through, and the count of 0 proves that none appeared.
TEST(QuickRotate, RefusesWithoutSelectionOrCentre) {
    RotateScaleWindow t;
    t.answer.text = "90";
    t->transform().quick_rotate_selection();
    EXPECT_EQ(t.message(), "先にエンティティを選択してください");

    auto dim = pelmio::dxf::add_linear_dim(t.doc().modelspace(), {0, 10, 0}, {0, 0, 0}, {100, 0, 0});
    t.select({dim.dimension()});
    t->transform().quick_rotate_selection();
    EXPECT_EQ(t.message(), "回転基点を計算できません");
    EXPECT_EQ(t.answer.asked, 0);
}

// Turning by 0 leaves the entity where it is but still reports the base point, so the message is
// used to read the centre of each kind. The rectangle of 10 by 4 gives (5, 2), a text gives its
// insert, and an arc gives its centre in world coordinates, so a stored x of 5 under −Z becomes
// −5.
TEST(QuickRotate, CentresOfTheKindsThatHaveOne) {
    struct Case {
        const char* what;
        std::function<EntityPtr(pelmio::dxf::BlockLayout&)> make;
        double x, y;
    };
    const std::vector<Case> cases = {
        {"circle", [](auto& ms) { return pelmio::dxf::add_circle(ms, {7, 8, 0}, 3); }, 7, 8},
        {"arc", [](auto& ms) { return pelmio::dxf::add_arc(ms, {-4, 2, 0}, 3, 0, 90); }, -4, 2},
        {"polyline", [](auto& ms) { return pelmio::dxf::add_lwpolyline(ms, {{0, 0}, {10, 0}, {10, 4}, {0, 4}}, "xy"); },
         5, 2},
        {"text", [](auto& ms) { return pelmio::dxf::add_text(ms, "A", {{"insert", Vec3{3, 9, 0}}}); }, 3, 9},
        // An arc stored under a −Z extrusion has its world centre at −x.
        {"arc -Z",
         [](auto& ms) {
             return pelmio::dxf::add_arc(ms, {5, 1, 0}, 2, 0, 90, true, {{"extrusion", Vec3{0, 0, -1}}});
         },
         -5, 1},
    };
    for (const Case& c : cases) {
        RotateScaleWindow t;
        t.select({c.make(t.doc().modelspace())});
        t.answer.text = "0";
        t->transform().quick_rotate_selection();
        EXPECT_EQ(t.message(), QStringLiteral("回転完了: 0.0° (基点 中心 %1,%2) — 選択は維持")
                                   .arg(pelmio::number_text(c.x), pelmio::number_text(c.y)))
            << c.what;
    }
}

// While nothing is selected a click tries to pick, and a miss just repeats the request. Once a
// line is selected, each click is a base point and opens the dialog, and because the selection
// stays, turns can follow one another without picking again.
TEST(RotateTool, PicksFirstThenRotatesAboutEachClickAndKeepsTheSelection) {
    RotateScaleWindow t;
    EntityPtr line = pelmio::dxf::add_line(t.doc().modelspace(), {0, 0, 0}, {100, 0, 0});
    t.show_for_picks();
    t->set_tool(pelmio::ToolMode::ROTATE);
    t.click(500, 500);
    EXPECT_EQ(t.message(), "[回転] エンティティをクリックして選択してください");
    t.click(50, 0);
    EXPECT_EQ(t.message(), "[回転] エンティティ選択済み → 回転の基点をクリック");
    EXPECT_EQ(t.answer.asked, 0);

    // The field evaluates the expression, so this turns by 90 and takes the end from (100, 0) to
    // (0, 100).
    t.answer.text = "45+45";
    t.click(0, 0);
    expect_at(point(line, "end"), 0, 100, "end after the first turn");
    EXPECT_EQ(t.message(), "回転完了: 90.0° (基点 0.0,0.0) — 選択は維持");
    EXPECT_EQ(t.selection(), std::vector<EntityPtr>{line});
    EXPECT_EQ(t.points(), 0u);

    // The next click is again a base point.
    t.click(0, 100);
    expect_at(point(line, "start"), 100, 100, "start after the second turn");
    EXPECT_EQ(t.doc().modelspace().size(), 1u);
    t->undo();
    expect_at(point(line, "end"), 0, 100, "one undo takes back one turn");
}

// The answer is left empty, so the dialog is cancelled. The selection survives, which lets the
// user click another base point at once.
TEST(RotateTool, CancelChangesNothing) {
    RotateScaleWindow t;
    EntityPtr line = pelmio::dxf::add_line(t.doc().modelspace(), {0, 0, 0}, {100, 0, 0});
    t.select({line});
    t->set_tool(pelmio::ToolMode::ROTATE);
    t.click(0, 0);
    EXPECT_EQ(t.answer.asked, 1);
    expect_at(point(line, "end"), 100, 0, "end");
    EXPECT_FALSE(t->context()->cmd_history.can_undo());
    EXPECT_EQ(t.selection().size(), 1u);
}

// Scaling about the origin multiplies the distance of the centre as well as the radius: (40, 30)
// becomes (20, 15) and 10 becomes 5. Unlike the rotate tool, this one empties the selection when
// done.
TEST(ScaleTool, HalvesRadiusAndCentreDistanceAndEmptiesTheSelection) {
    RotateScaleWindow t;
    EntityPtr circle = pelmio::dxf::add_circle(t.doc().modelspace(), {40, 30, 0}, 10);
    t.select({circle});
    t->set_tool(pelmio::ToolMode::SCALE);
    t.answer.text = "0.5";
    t.click(0, 0);
    EXPECT_EQ(t.answer.title, "尺度変更");
    expect_at(point(circle, "center"), 20, 15, "centre");
    EXPECT_NEAR(number(circle, "radius"), 5, 1e-9);
    EXPECT_EQ(t.message(), "尺度変更完了: x0.5");
    EXPECT_TRUE(t.selection().empty());
    t->undo();
    expect_at(point(circle, "center"), 40, 30, "centre after undo");
    EXPECT_NEAR(number(circle, "radius"), 10, 1e-9);
}

// The written "1,000" equals the measured 1000 once the separator is disregarded, so it is taken
// as the measurement and rewritten as "500" at half size. Left alone, it would state a length the
// drawing no longer has.
TEST(ScaleTool, AWrittenValueThatMatchedTheMeasurementFollows) {
    RotateScaleWindow t;
    pelmio::dxf::DimOptions options;
    options.text = "1,000";
    pelmio::dxf::DimStyleOverride made =
        pelmio::dxf::add_linear_dim(t.doc().modelspace(), {0, 100, 0}, {0, 0, 0}, {1000, 0, 0}, 0.0, options);
    pelmio::dxf::render(made);
    EntityPtr dim = made.dimension();
    t.select({dim});
    t->set_tool(pelmio::ToolMode::SCALE);
    t.answer.text = "0.5";
    t.click(0, 0);
    EXPECT_EQ(std::get<std::string>(dim->get_or_default("text")), "500");
    expect_at(point(dim, "defpoint3"), 500, 0, "defpoint3");
}

// 1820 / 2 gives a factor of 910, so the end goes from x = 2 to 1820. The message shows the
// computed factor and not the expression.
TEST(ScaleTool, TakesAnExpressionAsTheFactor) {
    RotateScaleWindow t;
    EntityPtr line = pelmio::dxf::add_line(t.doc().modelspace(), {1, 0, 0}, {2, 0, 0});
    t.select({line});
    t->set_tool(pelmio::ToolMode::SCALE);
    t.answer.text = "1820/2";
    t.click(0, 0);
    expect_at(point(line, "end"), 1820, 0, "end");
    EXPECT_EQ(t.message(), "尺度変更完了: x910.0");
}

// The scale tool drops the selection even when cancelled, where the rotate tool keeps it.
TEST(ScaleTool, CancelClearsTheSelectionAllTheSame) {
    RotateScaleWindow t;
    EntityPtr circle = pelmio::dxf::add_circle(t.doc().modelspace(), {40, 30, 0}, 10);
    t.select({circle});
    t->set_tool(pelmio::ToolMode::SCALE);
    t.click(0, 0);
    EXPECT_EQ(t.answer.asked, 1);
    EXPECT_NEAR(number(circle, "radius"), 10, 1e-9);
    EXPECT_TRUE(t.selection().empty());
    // With nothing selected the next click picks.
    t.show_for_picks();
    // The point (50, 30) lies on the circle, 10 to the right of its centre. Had the selection
    // remained, this click would have been a base point and the count of dialogs would have risen
    // to 2.
    t.click(50, 30);
    EXPECT_EQ(t.message(), "[尺度] エンティティ選択済み → 尺度変更の基点をクリック");
    EXPECT_EQ(t.answer.asked, 1);
}

// A locked entity in the selection does not stop the others: the free circle doubles its radius
// from 10 to 20 while the locked one keeps its own.
TEST(ScaleTool, LockedEntitiesStayAsTheyAre) {
    RotateScaleWindow t;
    tools_test::add_layer(t.doc(), "LOCKED", true);
    EntityPtr locked = pelmio::dxf::add_circle(t.doc().modelspace(), {40, 0, 0}, 10, {{"layer", std::string("LOCKED")}});
    EntityPtr free = pelmio::dxf::add_circle(t.doc().modelspace(), {-40, 0, 0}, 10);
    t.select({locked, free});
    t->set_tool(pelmio::ToolMode::SCALE);
    t.answer.text = "2";
    t.click(0, 0);
    EXPECT_NEAR(number(locked, "radius"), 10, 1e-9);
    EXPECT_NEAR(number(free, "radius"), 20, 1e-9);
}

// A division by zero has no value to take over. The first OK leaves the dialog open so that the
// user notices, and a second OK accepts the default factor 2.0, so the user is not held in the
// dialog.
TEST(ScaleDialog, AnUnreadableExpressionKeepsTheDialogOpenOnce) {
    QWidget host;
    pelmio::ScaleDialog dialog(&host);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    auto* field = dialog.findChild<ExprDoubleSpinBox*>();
    field->setFocus();
    field->selectAll();
    typing_test::type_text(field, "1820/0");
    QPushButton* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    // Moving the focus to the button first ends the editing of the field, as happens with a real
    // mouse click, so the expression is evaluated before the click is handled.
    ok->setFocus();
    ok->click();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.isVisible());
    ok->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_DOUBLE_EQ(dialog.factor(), 2.0);
}

// The lowest factor is above zero, so the dialog cannot yield a factor that collapses the drawing
// to a point or turns it over. The scale field needs at least three decimals to show its minimum
// of 0.001.
TEST(ModifyDialogs, RangesAndDefaults) {
    QWidget host;
    pelmio::RotateDialog rotate(&host);
    EXPECT_DOUBLE_EQ(rotate.angle(), 90.0);
    EXPECT_DOUBLE_EQ(rotate.field()->minimum(), -360.0);
    EXPECT_DOUBLE_EQ(rotate.field()->maximum(), 360.0);
    EXPECT_EQ(rotate.field()->decimals(), 2);
    pelmio::ScaleDialog scale(&host);
    EXPECT_DOUBLE_EQ(scale.factor(), 2.0);
    EXPECT_DOUBLE_EQ(scale.field()->minimum(), 0.001);
    EXPECT_DOUBLE_EQ(scale.field()->maximum(), 10000.0);
    EXPECT_EQ(scale.field()->decimals(), 4);
}

TEST(EntityKindName, NamesFromTheTableAndAFallback) {
    auto doc = pelmio::dxf::new_document();
    auto& ms = doc->modelspace();
    EXPECT_EQ(pelmio::entity_kind_name(pelmio::dxf::add_ellipse(ms, {0, 0, 0}, {2, 0, 0}, 0.5)), "楕円");
    EXPECT_EQ(pelmio::entity_kind_name(pelmio::dxf::add_3dface(ms, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}})), "3D 面");
    // A null entity is accepted and gets the general wording, so a message can be built without
    // checking the pointer first.
    EXPECT_EQ(pelmio::entity_kind_name(nullptr), "この種類の図形");
}

// A whole number gets one zero after the point, while decimals that are there are kept and not cut
// to one: 90 gives "90.0" and −45.25 stays as it is.
TEST(ShortDecimal, AtLeastOneDecimal) {
    EXPECT_EQ(pelmio::short_decimal(90), "90.0");
    EXPECT_EQ(pelmio::short_decimal(2.5), "2.5");
    EXPECT_EQ(pelmio::short_decimal(-45.25), "-45.25");
}

} // namespace
