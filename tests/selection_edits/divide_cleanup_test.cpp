// Divide and data clean-up on a window: the selection checked, the dialogs
// answered through the modify-dialog hook, the confirmation through the box
// hook, one undo step each, and the status texts the user reads.
#include <QCheckBox>
#include <QRadioButton>
#include <QSpinBox>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/support/number_fields.h"
#include "app/selection_edits/selection_edit_dialogs.h"
#include "app/selection_edits/selection_edits_controller.h"
#include "core/history/command_history.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/factories.h"
#include "tools_support.h"
#include "tests/support/fake_dialog_host.h"

namespace {

using pelmio::dxf::EntityPtr;
using pelmio::dxf::Vec3;
using tools_test::ToolWindow;

// A tool window whose dialogs are answered by the test instead of a user. The hook installed in
// the constructor captures this, so it relies on the object staying at the same address for as
// long as the window can open dialogs.
struct DivideCleanupWindow : ToolWindow {
    /// Sets a dialog's fields as the user would and answers it; none cancels.
    std::function<bool(QDialog&)> answer;
    // Counts each dialog that reaches the hook, including cancelled ones, so a test can show that
    // a refusal came before any dialog.
    int dialogs = 0;
    DivideCleanupWindow() {
        pelmio::fake_dialogs(*w).dialog = [this](QDialog& dialog) {
            ++dialogs;
            // Calling an empty std::function would throw, so it is tested first. A test that sets
            // no answer therefore gets a cancelled dialog.
            const bool ok = answer && answer(dialog);
            return static_cast<int>(ok ? QDialog::Accepted : QDialog::Rejected);
        };
    }
    pelmio::SelectionEditsController& edits() const { return w->selection_edits(); }
    EntityPtr line(Vec3 a, Vec3 b, const pelmio::dxf::DxfAttribs& at = {}) const {
        return pelmio::dxf::add_line(doc().modelspace(), a, b, at);
    }
    void select(const std::vector<EntityPtr>& entities) { w->set_selection(entities, QString()); }
    /// Whether the entity stands in model space (a deleted one is kept alive for undo).
    bool in_drawing(const EntityPtr& e) const { return doc().modelspace().index_of(e) >= 0; }
    const pelmio::CommandHistory& history() const { return w->context()->cmd_history; }
    // A missing header variable reads as 0. The value may be held as an integer or as a double,
    // and both come back as an integer. Any other type would make std::get throw.
    std::int64_t pdmode() const {
        const auto v = doc().header().get("$PDMODE");
        if (!v) return 0;
        if (const auto* i = std::get_if<std::int64_t>(&*v)) return *i;
        return static_cast<std::int64_t>(std::get<double>(*v));
    }
};

TEST(Divide, AsksForExactlyOneEntityOfAKindItCanMeasure) {
    struct Case {
        int lines;
        bool text;
        QString message;
    };
    // The number selected is added to the message only when more than one entity is chosen. The
    // text case has the right count but a kind that has no length to divide.
    for (const Case& c : {Case{0, false, "[等分割] 先に図形を 1 つ選んでください (線・円弧・円・折れ線)"},
                          Case{2, false, "[等分割] 先に図形を 1 つ選んでください (線・円弧・円・折れ線) — いまは 2 個選ばれています"},
                          Case{0, true, "[等分割] 文字は等分割できません (できるのは 線・円弧・円・折れ線)"}}) {
        DivideCleanupWindow t;
        std::vector<EntityPtr> chosen;
        for (int i = 0; i < c.lines; ++i) chosen.push_back(t.line({0, double(i), 0}, {10, double(i), 0}));
        if (c.text) chosen.push_back(pelmio::dxf::add_text(t.doc().modelspace(), "文字", {}));
        t.select(chosen);
        const std::size_t before = t.count();
        t.edits().apply_divide();
        EXPECT_EQ(t.message(), c.message);
        // The selection is checked before the settings are asked for, so no dialog may have
        // opened.
        EXPECT_EQ(t.dialogs, 0);
        EXPECT_EQ(t.count(), before);
    }
}

TEST(Divide, LineIntoFourGetsThreePointsOnTheDrawLayerWithTheDisplayModeInOneUndo) {
    DivideCleanupWindow t;
    t.doc().layers().add("点");
    // Points go on the current layer, not on the layer of the line they divide, so the two are
    // kept different here.
    t->context()->current_layer = "点";
    const EntityPtr line = t.line({0, 0, 0}, {1000, 0, 10});
    t.select({line});
    ASSERT_EQ(t.pdmode(), 0);
    // With both values given no dialog is needed: four parts, and false for placing points instead
    // of splitting.
    t.edits().apply_divide(4.0, false);
    const std::vector<EntityPtr> points = t.all("POINT");
    ASSERT_EQ(points.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        const Vec3 at = tools_test::point(points[k], "location");
        // The ends of an open line get no point, so four parts give three. They lie at x 250, 500
        // and 750, with heights 2.5, 5 and 7.5.
        EXPECT_NEAR(at.x, 250.0 * double(k + 1), 1e-9);
        EXPECT_NEAR(at.z, 2.5 * double(k + 1), 1e-9) << "the height follows the line";
        EXPECT_EQ(points[k]->layer(), "点");
    }
    EXPECT_TRUE(t.in_drawing(line));
    // The display mode was 0 and changes along with the points. It belongs to the same undo step,
    // which is why the single undo below brings back 0 as well as removing the points.
    EXPECT_EQ(t.pdmode(), 3);
    EXPECT_EQ(t.message(),
              "[等分割] 線を 4 等分する位置に、点を 3 個打ちました (間隔 250.0・レイヤ「点」) | Ctrl+Z: 戻す");
    EXPECT_EQ(t.history().undo_stack().size(), 1u);
    EXPECT_EQ(t.history().top()->description(), "等分割");
    t->undo();
    EXPECT_TRUE(t.all("POINT").empty());
    EXPECT_EQ(t.pdmode(), 0);
}

TEST(Divide, ClosedShapesGetAPointAtTheirStart) {
    DivideCleanupWindow t;
    // A value other than 0 counts as already chosen. Compare the line case above, where 0 is
    // replaced.
    t.doc().header().set("$PDMODE", std::int64_t{35});
    const EntityPtr circle = pelmio::dxf::add_circle(t.doc().modelspace(), {10, 20, 0}, 5.0);
    t.select({circle});
    t.edits().apply_divide(4.0, false);
    const std::vector<EntityPtr> points = t.all("POINT");
    // On a closed shape the start and the end are the same place, so four parts need four points,
    // not three. With centre (10, 20) and radius 5 they begin at (15, 20) and go counterclockwise.
    ASSERT_EQ(points.size(), 4u);
    tools_test::expect_at(tools_test::point(points[0], "location"), 15, 20, "the first point lies at angle 0");
    tools_test::expect_at(tools_test::point(points[1], "location"), 10, 25, "a quarter on");
    EXPECT_EQ(t.pdmode(), 35) << "a display mode the user chose stays";
}

TEST(Divide, ClosedPolylineSplitsIntoEqualPiecesWithItsLookAndClearsTheSelection) {
    DivideCleanupWindow t;
    // The outline is 4 times 300, so 1200 long, and three pieces are 400 each. The first cut falls
    // at (300, 100), so pieces run round corners.
    const EntityPtr square = pelmio::dxf::add_lwpolyline(
        t.doc().modelspace(), {{0, 0}, {300, 0}, {300, 300}, {0, 300}}, "xy", true,
        {{"layer", std::string("WALL")}, {"color", std::int64_t{3}}, {"linetype", std::string("DASHED")}});
    t.select({square});
    t.answer = [](QDialog& dialog) {
        auto& divide = dynamic_cast<pelmio::DivideDialog&>(dialog);
        divide.parts_field()->setValue(3);
        divide.split_choice()->setChecked(true);
        return true;
    };
    t.edits().apply_divide();
    EXPECT_FALSE(t.in_drawing(square));
    const std::vector<EntityPtr> pieces = t.all("LWPOLYLINE");
    ASSERT_EQ(pieces.size(), 3u);
    for (const EntityPtr& piece : pieces) {
        const auto xy = tools_test::lw_xy(piece);
        double length = 0.0;
        // Adds up the straight steps between vertices. The distance between a piece's ends alone
        // would be too short wherever it turns a corner.
        for (std::size_t i = 1; i < xy.size(); ++i) length += std::hypot(xy[i].x - xy[i - 1].x, xy[i].y - xy[i - 1].y);
        EXPECT_NEAR(length, 400.0, 1e-9);
        EXPECT_EQ(piece->layer(), "WALL");
        EXPECT_EQ(piece->color(), 3);
        EXPECT_EQ(piece->linetype(), "DASHED");
        // The lowest bit of the flags marks a closed polyline. A piece that copied it from the
        // square would gain an extra closing edge.
        EXPECT_EQ(piece->get_int(pelmio::dxf::AttrKey("flags"), 0) & 1, 0) << "each piece is open";
    }
    // The square has left the drawing, so keeping it selected would let the next command work on a
    // deleted entity.
    EXPECT_TRUE(t->context()->selected_entities.empty());
    EXPECT_EQ(t.message(), "[等分割] ポリラインを 3 本に分けました (1 本の長さ 400.0) | Ctrl+Z: 戻す");
    EXPECT_EQ(t.edits().divide_last(), std::make_pair(3, true)) << "the next dialog starts from these";
    t->undo();
    // The comparison is by pointer: undo puts the same entity back, not a copy, so references held
    // elsewhere still match.
    EXPECT_TRUE(t.in_drawing(square));
    EXPECT_EQ(t.all("LWPOLYLINE").size(), 1u);
}

TEST(Divide, LockedLayerOffersOnlyPoints) {
    DivideCleanupWindow t;
    tools_test::add_layer(t.doc(), "LOCKED", true);
    const EntityPtr line = t.line({0, 0, 0}, {100, 0, 0}, {{"layer", std::string("LOCKED")}});
    t.select({line});
    // Starts at the opposite of the expected value, so the check below fails if the dialog was
    // never shown.
    bool split_enabled = true;
    QString tooltip;
    t.answer = [&](QDialog& dialog) {
        auto& divide = dynamic_cast<pelmio::DivideDialog&>(dialog);
        split_enabled = divide.split_choice()->isEnabled();
        tooltip = divide.split_choice()->toolTip();
        return true;
    };
    t.edits().apply_divide();
    const QString lock_text =
        QStringLiteral("レイヤ「LOCKED」はロックされているので、図形は分けられません (点を打つことはできます)");
    EXPECT_FALSE(split_enabled);
    EXPECT_EQ(tooltip, lock_text);
    // The dialog was accepted without changes, and a single point on an open line means it started
    // at two parts with points chosen.
    EXPECT_EQ(t.all("POINT").size(), 1u) << "points are placed on the draw layer";
    EXPECT_TRUE(t.in_drawing(line));
    // Giving the options skips the dialog and its disabled button, so the lock has to be checked
    // again by the command itself.
    t.edits().apply_divide(2.0, true);
    EXPECT_EQ(t.message(), "[等分割] " + lock_text);
    EXPECT_TRUE(t.in_drawing(line));
}

TEST(Divide, RefusalsAndCancelLeaveTheDrawing) {
    struct Case {
        std::optional<double> parts;
        QString message;
    };
    // Without a number of parts the command opens the dialog, which is cancelled because no answer
    // is set. The other two cases lie just beyond each end of the range 2 to 1000.
    for (const Case& c : {Case{std::nullopt, "[等分割] 中止しました (図面は変えていません)"},
                          Case{1001.0, "[等分割] 分割数は 2 〜 1000 で指定してください"},
                          Case{1.0, "[等分割] 分割数は 2 〜 1000 で指定してください"}}) {
        DivideCleanupWindow t;
        t.select({t.line({0, 0, 0}, {100, 0, 0})});
        t.edits().apply_divide(c.parts, false);
        EXPECT_EQ(t.message(), c.message);
        EXPECT_EQ(t.count(), 1u);
        EXPECT_TRUE(t.history().undo_stack().empty());
    }
}

TEST(SelectionEditDialogs, StartFromTheValuesGivenWithinTheirRanges) {
    struct DivideCase {
        int parts;
        bool split, can_split;
        int shown;
        bool split_chosen;
    };
    // Values outside the range are moved to the nearest limit: 0 and -3 become 2, and 5000 becomes
    // 1000. When splitting is not possible, a wish to split falls back to points.
    for (const DivideCase& c : {DivideCase{0, false, true, 2, false}, DivideCase{5000, true, true, 1000, true},
                                DivideCase{7, true, false, 7, false}, DivideCase{-3, false, true, 2, false}}) {
        pelmio::DivideDialog dialog(nullptr, c.parts, c.split, QStringLiteral("線"), 12.34, c.can_split);
        EXPECT_EQ(dialog.parts_field()->value(), c.shown) << c.parts;
        EXPECT_EQ(dialog.values(), std::make_pair(c.shown, c.split_chosen)) << c.parts;
        EXPECT_EQ(dialog.split_choice()->isEnabled(), c.can_split);
    }
    struct OverkillCase {
        int selected;
        double tol;
        bool whole;
        bool selection_enabled, whole_chosen;
        double tol_shown;
    };
    // With nothing selected the whole drawing is chosen even though it was not asked for, since
    // the other choice would have nothing to work on. A tolerance of -1 is raised to 0. In the
    // last case whole stays chosen although three entities are selected.
    for (const OverkillCase& c : {OverkillCase{0, 0.01, false, false, true, 0.01}, OverkillCase{3, -1.0, false, true, false, 0.0},
                                  OverkillCase{3, 0.5, true, true, true, 0.5}}) {
        pelmio::OverkillDialog dialog(nullptr, c.selected, c.tol, true, false, c.whole);
        EXPECT_EQ(dialog.selection_choice()->isEnabled(), c.selection_enabled) << c.selected;
        EXPECT_EQ(dialog.whole_choice()->isChecked(), c.whole_chosen) << c.selected;
        EXPECT_DOUBLE_EQ(dialog.values().tol, c.tol_shown);
        EXPECT_TRUE(dialog.values().duplicates);
        EXPECT_FALSE(dialog.values().join);
        EXPECT_GE(dialog.minimumWidth(), 420);
    }
}

TEST(Overkill, NothingSelectedCleansTheWholeDrawingAndUndoRestoresTheOrder) {
    DivideCleanupWindow t;
    const EntityPtr first = t.line({0, 0, 0}, {100, 0, 0});
    const EntityPtr other = t.line({0, 50, 0}, {100, 80, 0});
    // Ends 0.001 away from the first line, well within the tolerance of 0.01 used here, so it
    // counts as a duplicate. The second line is far from both.
    const EntityPtr twin = t.line({0, 0, 0}, {100, 0.001, 0});
    bool selection_offered = true, whole_chosen = false;
    t.answer = [&](QDialog& dialog) {
        auto& overkill = dynamic_cast<pelmio::OverkillDialog&>(dialog);
        selection_offered = overkill.selection_choice()->isEnabled();
        whole_chosen = overkill.whole_choice()->isChecked();
        return true;
    };
    // Two questions are answered in this order: the settings dialog through answer, then the
    // confirmation through this box answer.
    t.boxes.answer = QMessageBox::Yes;
    t.edits().apply_overkill();
    EXPECT_FALSE(selection_offered);
    EXPECT_TRUE(whole_chosen);
    ASSERT_EQ(t.boxes.seen.size(), 1u);
    EXPECT_EQ(t.boxes.seen[0].title, "データ整理");
    EXPECT_EQ(t.boxes.seen[0].text, "重複 1 件を削除\n\n対象: 図面全体（調べた図形 3 個）\n許容差: 0.01\n\n"
                                    "実行しますか？\n（実行の後は、1 回の取り消しで元に戻せます）");
    // Of two duplicates the earlier one in the drawing is kept and the later one deleted.
    EXPECT_FALSE(t.in_drawing(twin));
    EXPECT_TRUE(t.in_drawing(first));
    EXPECT_EQ(t.message(), "[データ整理] 重複 1 件を削除 (図形 3 個 → 2 個) | Ctrl+Z: 元に戻す");
    EXPECT_EQ(t.history().undo_stack().size(), 1u);
    t->undo();
    std::vector<EntityPtr> order(t.doc().modelspace().begin(), t.doc().modelspace().end());
    // Compares the entities themselves and their places, because drawing order decides what lies
    // on top of what.
    EXPECT_EQ(order, (std::vector<EntityPtr>{first, other, twin}));
}

TEST(Overkill, OptionsRefusalsAndNothingFound) {
    using pelmio::OverkillOptions;
    struct Case {
        OverkillOptions options;
        QMessageBox::StandardButton answer;
        QString message;
        bool asked;
    };
    // The second value is the tolerance and the last two switch the jobs on. NaN needs its own
    // case because every ordering comparison with it is false, so a plain test for less than 0
    // would let it through. The lines at y 0 and 0.2 are apart at tolerance 0.01 but match at 0.5,
    // so only the last case gets as far as the confirmation.
    const Case cases[] = {
        {OverkillOptions{true, 0.01, false, false}, QMessageBox::Yes,
         "[データ整理] 行うことを 1 つ以上選んでください (重複の削除・線の連結)", false},
        {OverkillOptions{true, std::nan(""), true, true}, QMessageBox::Yes,
         "[データ整理] 許容差は 0 以上の数で指定してください", false},
        {OverkillOptions{true, 0.01, false, true}, QMessageBox::Yes,
         "[データ整理] 整理するものはありません (図面全体・調べた図形 3 個・許容差 0.01)", false},
        {OverkillOptions{true, 0.5, true, true}, QMessageBox::No, "[データ整理] 中止しました (図面は変えていません)", true},
    };
    for (const Case& c : cases) {
        DivideCleanupWindow t;
        t.line({0, 0, 0}, {100, 0, 0});
        t.line({0, 0.2, 0}, {100, 0.2, 0});
        t.line({0, 50, 0}, {10, 80, 0});
        t.boxes.answer = c.answer;
        t.edits().apply_overkill(c.options);
        EXPECT_EQ(t.message(), c.message);
        // Refusals and an empty result end before the confirmation, so only the case that found
        // work shows a box.
        EXPECT_EQ(t.boxes.seen.size(), c.asked ? 1u : 0u) << c.message.toStdString();
        EXPECT_EQ(t.count(), 3u);
        EXPECT_EQ(t.dialogs, 0) << "given options skip the settings dialog";
    }
}

TEST(Overkill, SelectionScopeJoinsAndLeavesLockedLayersAlone) {
    DivideCleanupWindow t;
    tools_test::add_layer(t.doc(), "LOCKED", true);
    const EntityPtr a = t.line({0, 0, 0}, {50, 0, 0});
    const EntityPtr b = t.line({50, 0, 0}, {100, 0, 0});
    // An exact copy of a. It would be removed as a duplicate if the clean-up looked beyond the
    // selection.
    const EntityPtr outside = t.line({0, 0, 0}, {50, 0, 0});
    const EntityPtr locked1 = t.line({0, 10, 0}, {50, 10, 0}, {{"layer", std::string("LOCKED")}});
    const EntityPtr locked2 = t.line({0, 10, 0}, {50, 10, 0}, {{"layer", std::string("LOCKED")}});
    // The locked pair are duplicates of each other and are selected, so only their layer protects
    // them.
    t.select({a, b, locked1, locked2});
    t.boxes.answer = QMessageBox::Yes;
    t.answer = [](QDialog& dialog) {
        auto& overkill = dynamic_cast<pelmio::OverkillDialog&>(dialog);
        EXPECT_TRUE(overkill.selection_choice()->isChecked());
        overkill.tol_field()->setValue(0.1);
        return true;
    };
    t.edits().apply_overkill();
    EXPECT_TRUE(t.in_drawing(outside)) << "outside the selection";
    EXPECT_TRUE(t.in_drawing(locked1));
    EXPECT_TRUE(t.in_drawing(locked2));
    // Lines a and b meet at (50, 0) and become one. That line, the one outside and the locked pair
    // make four.
    EXPECT_EQ(t.message(), "[データ整理] 2 本を 1 本に連結 (図形 5 個 → 4 個) | Ctrl+Z: 元に戻す");
    // The last settings exist only after a run, so their presence is asserted before they are
    // read.
    ASSERT_TRUE(t.edits().overkill_last());
    EXPECT_DOUBLE_EQ(t.edits().overkill_last()->tol, 0.1);
    EXPECT_FALSE(t.edits().overkill_last()->whole);
}

} // namespace
