// Giving a dimension a new value from the window: the value dialog, the
// boxes, the status line, the lock gate and the double click.
#include <QMessageBox>
#include <gtest/gtest.h>

#include "app/command_table/command_table.h"
#include "app/dimensions/dimension_edit_controller.h"
#include "app/documents/open_controller.h"
#include "app/support/number_fields.h"
#include "app/window/scene_controller.h"
#include "dxf/document/writer.h"
#include "input_support.h"
#include "tests/modules/annotate/dim_drive/dim_drive_fixtures.h"
#include "tests/corpus_dir.h"
#include "tools_support.h"

using namespace tools_test;
using pelmio::dxf::EntityPtr;
namespace dxf = pelmio::dxf;
namespace fixture = pelmio::test;

namespace {

// The fixture lines are vertical, so the x of the start point is the position of the whole axis.
double start_x(const EntityPtr& line) { return std::get<dxf::Vec3>(*line->get("start")).x; }

/// Answers the value dialog of the dimension edit: `answer` is given the
/// value its field shows and gives the value typed, or nothing for Cancel.
void answer_value(pelmio::MainWindow& w, std::function<std::optional<double>(double shown)> answer) {
    // The callback is copied into the handler because the handler runs later, when this function's
    // parameter is gone. It receives the value as the field shows it, after any rounding, and
    // Cancel leaves the field untouched.
    pelmio::answer_dialogs<pelmio::ExprNumberDialog>(w, [answer](pelmio::ExprNumberDialog& d) {
        const std::optional<double> typed = answer(d.field()->value());
        if (!typed) return static_cast<int>(QDialog::Rejected);
        d.field()->setValue(*typed);
        return static_cast<int>(QDialog::Accepted);
    });
}

/// Grid lines at 0, 3000, 6000 and 9000 with three bays and the total "9,000".
struct PlanWindow : ToolWindow {
    // Both lists run from left to right: lines[3] is the axis at 9000, and bays[0] spans 0 to
    // 3000.
    std::vector<EntityPtr> lines, bays;
    EntityPtr total;
    // Gets one entry per dialog, so its size also tells how often the user was asked.
    std::vector<double> asked;
    // Read when the dialog opens, so a test sets it after construction. Left empty, it cancels the
    // dialog.
    std::optional<double> answer;

    // Builds the plan directly in the document, refreshes the scene and then installs the dialog
    // handler, which keeps a pointer to this object.
    PlanWindow() {
        for (double x : {0.0, 3000.0, 6000.0, 9000.0}) lines.push_back(fixture::vline(doc(), x));
        for (int k = 0; k < 3; ++k) bays.push_back(fixture::hdim(doc().modelspace(), k * 3000.0, (k + 1) * 3000.0));
        total = fixture::hdim(doc().modelspace(), 0.0, 9000.0, "9,000", -2000.0);
        w->scene().refresh();
        answer_value(*w, [this](double initial) {
            asked.push_back(initial);
            return answer;
        });
    }
    // The number of steps that can be undone; building the plan adds none, so a refused edit must
    // leave it at 0.
    std::size_t history() const { return w->context()->cmd_history.undo_stack().size(); }
};

} // namespace

// Raising the total from 9000 to 9300 moves the last axis by 300. The axis at 6000 stays, so the
// third bay takes up the whole change and grows from 3000 to 3300.
TEST(DimensionEdit, ALongerTotalMovesTheLastAxisSaysSoAndUndoes) {
    PlanWindow t;
    t.answer = 9300.0;
    t->dimension_edit().edit_dimension_entity(t.total);
    ASSERT_EQ(t.asked, std::vector<double>{9000.0});
    EXPECT_NEAR(start_x(t.lines[3]), 9300.0, 0.1);
    EXPECT_NEAR(start_x(t.lines[2]), 6000.0, 0.01);
    EXPECT_EQ(t.message(), QStringLiteral("寸法駆動: 軸1本が移動 (最大300mm)・吸収区画: 区画3 (Ctrl+Z で戻せます)"));
    EXPECT_EQ(t->context()->cmd_history.top()->description(), "寸法駆動の変更");
    // Success is reported in the status line alone, without a message box.
    EXPECT_TRUE(t.boxes.seen.empty());
    // One undo has to bring the axis back, so the whole edit is a single step.
    t->context()->cmd_history.undo();
    EXPECT_NEAR(start_x(t.lines[3]), 9000.0, 1e-9);
}

// An accepted value that matches the one shown must act like Cancel: same drawing, same message,
// no undo step and no box. The match allows for a small difference, as 9000.4 against 9000 shows.
TEST(DimensionEdit, AnAnswerAsShownOrCancelChangesNothing) {
    // `right` is the true distance and `shown` what the field displays. They differ in the last
    // case, 1234.5 against 1235, where comparing the answer with the true distance would find a
    // change of 0.5.
    struct Case { const char* name; double right; std::function<std::optional<double>(double)> answer; double shown; };
    const std::vector<Case> cases = {
        {"untouched", 9000.0, [](double v) { return std::optional<double>(v); }, 9000.0},
        {"less than half away", 9000.0, [](double v) { return std::optional<double>(v + 0.4); }, 9000.0},
        {"cancel", 9000.0, [](double) { return std::optional<double>(); }, 9000.0},
        // A value with a half shows rounded; OK untouched must not edit it.
        {"a half shown rounded", 1234.5, [](double v) { return std::optional<double>(v); }, 1235.0},
    };
    for (const Case& c : cases) {
        ToolWindow t;
        fixture::vline(t.doc(), 0.0);
        const EntityPtr right = fixture::vline(t.doc(), c.right);
        const EntityPtr dim = fixture::hdim(t.doc().modelspace(), 0.0, c.right);
        // The whole drawing as text, so a change to any written entity or table would show up, not
        // just one to the lines.
        const std::string before = dxf::write_string(t.doc());
        const QString message = t.message();
        std::vector<double> asked;
        // Captures by reference are fine here, since the dialog runs inside the edit call below,
        // while `asked` and the case still exist.
        answer_value(*t.w, [&](double initial) {
            asked.push_back(initial);
            return c.answer(initial);
        });
        t->dimension_edit().edit_dimension_entity(dim);
        EXPECT_EQ(asked, std::vector<double>{c.shown}) << c.name;
        EXPECT_EQ(dxf::write_string(t.doc()), before) << c.name;
        EXPECT_TRUE(t->context()->cmd_history.undo_stack().empty()) << c.name;
        EXPECT_EQ(t.message(), message) << c.name;
        EXPECT_TRUE(t.boxes.seen.empty()) << c.name;
    }
}

// An empty selection and one that holds just a line end in the same box, so what counts is a
// selected dimension, not a selection as such.
TEST(DimensionEdit, WithoutASelectedDimensionDDShowsTheBox) {
    input_test::InputWindow t;
    const EntityPtr line = fixture::vline(t.doc(), 0.0);
    for (const std::vector<EntityPtr>& selection : {std::vector<EntityPtr>{}, std::vector<EntityPtr>{line}}) {
        // Cleared in each round so that the count of one below belongs to this selection.
        t.boxes.seen.clear();
        t->context()->selected_entities = selection;
        t.bar(QStringLiteral("DD"));
        ASSERT_EQ(t.boxes.seen.size(), 1u);
        EXPECT_EQ(t.boxes.seen[0].title, QStringLiteral("寸法駆動の変更"));
        EXPECT_EQ(t.boxes.seen[0].text,
                  QStringLiteral("変更する寸法 (DIMENSION) を先に選択してください。\n寸法をダブルクリックしても変更できます。"));
        EXPECT_TRUE(t->context()->cmd_history.undo_stack().empty());
    }
}

// The selection mixes a line, the total and a bay. The line is passed over and the bay comes too
// late, so the dialog shows the total's 9000 and not the bay's 3000.
TEST(DimensionEdit, TheMenuEditsTheFirstSelectedDimension) {
    PlanWindow t;
    t->context()->selected_entities = {t.lines[0], t.total, t.bays[0]};
    t.answer = 9300.0;
    t->commands().call(pelmio::CommandId::edit_selected_dimension)();
    EXPECT_EQ(t.asked, std::vector<double>{9000.0});
    EXPECT_NEAR(start_x(t.lines[3]), 9300.0, 0.1);
}

// The axis that would have to move sits on a locked layer. The value is still asked for once, and
// then the edit is refused as a whole rather than carried out in part.
TEST(DimensionEdit, ALineOnALockedLayerRefusesTheWholeEdit) {
    PlanWindow t;
    add_layer(t.doc(), "LOCKED", true);
    // Done before the snapshot, so the layer change is part of the text compared later.
    t.lines[3]->set("layer", std::string("LOCKED"));
    const std::string before = dxf::write_string(t.doc());
    t.answer = 9300.0;
    t->dimension_edit().edit_dimension_entity(t.total);
    EXPECT_EQ(t.asked.size(), 1u);
    EXPECT_EQ(dxf::write_string(t.doc()), before);
    EXPECT_EQ(t.history(), 0u);
    // The success message starts with this prefix, so its absence shows that no move was reported.
    EXPECT_FALSE(t.message().startsWith(QStringLiteral("寸法駆動:")));
}

// Here the lock is on the dimension itself. That is checked before the dialog opens, so the
// waiting answer of 9300 is not used, unlike with a locked line, where the question comes first.
TEST(DimensionEdit, ADimensionOnALockedLayerIsNotAsked) {
    PlanWindow t;
    add_layer(t.doc(), "LOCKED", true);
    t.total->set("layer", std::string("LOCKED"));
    t.answer = 9300.0;
    t->dimension_edit().edit_dimension_entity(t.total);
    EXPECT_TRUE(t.asked.empty());
    EXPECT_NEAR(start_x(t.lines[3]), 9000.0, 1e-9);
}

// A radius dimension has no pair of axes to move. The user gets a box with the reason, and the
// circle keeps its radius of 500 although 700 was answered.
TEST(DimensionEdit, ARadiusDimensionGetsThePlannersSentence) {
    ToolWindow t;
    const EntityPtr circle = dxf::add_circle(t.doc().modelspace(), {0, 0, 0}, 500.0);
    dxf::DimStyleOverride radius = dxf::add_radius_dim(t.doc().modelspace(), {0, 0, 0}, 500.0, 45.0);
    // Rendered before the snapshot, so the picture it draws is not mistaken for a change by the
    // edit.
    dxf::render(radius);
    const std::string before = dxf::write_string(t.doc());
    answer_value(*t.w, [](double) { return std::optional<double>(700.0); });
    t->dimension_edit().edit_dimension_entity(radius.dimension());
    ASSERT_EQ(t.boxes.seen.size(), 1u);
    EXPECT_EQ(t.boxes.seen[0].title, QStringLiteral("寸法駆動の変更"));
    EXPECT_TRUE(t.boxes.seen[0].text.startsWith(QStringLiteral("この寸法は図面の線 (軸) に対応付けられません")));
    EXPECT_EQ(dxf::write_string(t.doc()), before);
    EXPECT_EQ(std::get<double>(*circle->get("radius")), 500.0);
}

// The double click lands on the middle of the dimension line, at x = 300 / 2 and y = -100, and
// must open the same dialog as the command.
TEST(DimensionEdit, ADoubleClickOnADimensionAsksForItsValue) {
    ToolWindow t;
    const EntityPtr left = fixture::vline(t.doc(), 0.0, 0.0, 200.0);
    const EntityPtr right = fixture::vline(t.doc(), 300.0, 0.0, 200.0);
    // The text "<>" is the DXF placeholder for the measured value, so the dialog has to show the
    // distance of 300.
    const EntityPtr dim = fixture::hdim(t.doc().modelspace(), 0.0, 300.0, "<>", -100.0);
    std::vector<double> asked;
    answer_value(*t.w, [&](double initial) {
        asked.push_back(initial);
        return std::optional<double>(330.0);
    });
    // Comes after the lines and the dimension are added, so that the click has them on view to
    // hit.
    t.show_for_picks();
    t->on_point_double_clicked(150.0, -100.0);
    ASSERT_EQ(asked, std::vector<double>{300.0});
    // Two lone lines share the change; the dimension reads its new value.
    EXPECT_NEAR(start_x(right) - start_x(left), 330.0, 0.1);
    // The double click edits in place and does not leave another tool active.
    EXPECT_EQ(t->tool_mode(), ToolMode::SELECT);
    // In STRETCH a double click on the dimension asks too.
    t->set_tool(ToolMode::STRETCH);
    // The same spot still hits after the edit, since the widened dimension line keeps covering x =
    // 150.
    t->on_point_double_clicked(150.0, -100.0);
    EXPECT_EQ(asked.size(), 2u);
}

// The radius, angular and ordinate dimensions of a real drawing cannot be tied
// to lines: each gets the planner's sentence and the drawing stays as read.
TEST(DimensionEditCorpus, DimensionsOffTheAxesGetTheSentence) {
    PELMIO_REQUIRE_CORPUS();
    ToolWindow t(false);
    t->opening().open_path_sync(QString::fromStdString(pelmio::test::corpus_file("dxf/uncommon.dxf").string()));
    ASSERT_TRUE(t->document());
    // Counts the dimensions checked, so that a drawing without a fitting one fails at the end
    // instead of passing unnoticed.
    int tried = 0;
    for (const EntityPtr& e : t.doc().modelspace()) {
        if (e->dxftype() != "DIMENSION") continue;
        // Masks off the flag bits above the kind; a dimension without a dimtype counts as 0,
        // linear, and is skipped.
        const std::int64_t kind = std::get<std::int64_t>(e->get_or("dimtype", std::int64_t{0})) & 15;
        // Kinds 2 and 5 are angular, 3 is diameter, 4 radius and 6 ordinate. The linear and
        // aligned kinds, 0 and 1, are left out because they can belong to axes.
        if (kind != 2 && kind != 3 && kind != 4 && kind != 5 && kind != 6) continue;
        const std::string before = dxf::write_string(t.doc());
        t.boxes.seen.clear();
        // Adds 100 to the shown value, because an unchanged answer would end the edit silently
        // without the box expected here.
        answer_value(*t.w, [](double initial) { return std::optional<double>(initial + 100.0); });
        t->dimension_edit().edit_dimension_entity(e);
        // Stops the test here if the count is wrong, because the next check reads the first box.
        ASSERT_EQ(t.boxes.seen.size(), 1u) << e->handle();
        EXPECT_TRUE(t.boxes.seen[0].text.startsWith(QStringLiteral("この寸法は図面の線 (軸) に対応付けられません")))
            << e->handle() << " " << t.boxes.seen[0].text.toStdString();
        EXPECT_EQ(dxf::write_string(t.doc()), before) << e->handle();
        ++tried;
    }
    EXPECT_GT(tried, 0);
}
