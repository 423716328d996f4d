// The two break tools on a shown window at one pixel per unit (pick
// distance 20 units), driven by scripted clicks: what each click erases and
// what stays (with the source's look), one undo step per break, the
// refusals and their words, and the preview in red.
#include <QGraphicsPathItem>
#include <QPen>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/documents/undo_label.h"
#include "app/guide/guide_controller.h"
#include "app/layers/layer_ops_controller.h"
#include "app/modify/break_tools.h"
#include "app/canvas/overlays.h"
#include "core/commands/entity_commands.h"
#include "core/history/entity_refs.h"
#include "dxf/document/entity_types.h"
#include "picking_support.h"
#include "tools_fake_host.h"
#include "tools_support.h"

namespace {

using pelmio::EntityPtr;
using pelmio::ToolMode;
namespace dxf = pelmio::dxf;

// The expected status texts are built as prefix, varying middle and BREAK_TAIL, so a test can
// compare the whole line and notice any stray wording. SEG opens the texts of the BREAK_SEG tests
// and TWO those of the BREAK_2P tests.
const QString SEG = QStringLiteral("[節間消し] ");
const QString TWO = QStringLiteral("[部分消し] ");
const QString BREAK_TAIL = QStringLiteral(" | Esc: 終了");

// The attribute must hold exactly the type asked for, a point here and a double in number_of. A
// name whose value has another type makes std::get throw, which gtest reports as a failure of the
// running test.
dxf::Vec3 point_of(const EntityPtr& e, const char* name) { return std::get<dxf::Vec3>(e->get_or_default(name)); }
double number_of(const EntityPtr& e, const char* name) { return std::get<double>(e->get_or_default(name)); }

/// A shown window over the drawing with the tools' entry guides off.
struct BreakWindow : picking_test::PickWindow {
    explicit BreakWindow(std::shared_ptr<dxf::Document> doc) : PickWindow(std::move(doc)) {
        w->guide().set_show_tool_guides(false);
    }
    // The cast is not checked at run time and the result of find is dereferenced at once, so mode
    // has to be BREAK_SEG or BREAK_2P.
    pelmio::BreakTool& tool(ToolMode mode) const { return static_cast<pelmio::BreakTool&>(*w->tools().find(mode)); }
    // A failed ASSERT leaves only this helper. The calling test runs on, with the tool mode not as
    // it expects.
    void enter(ToolMode mode) const { ASSERT_TRUE(w->set_tool(mode)); }
    /// A click as the erase-pick mode hands it on: raw.
    void raw(double x, double y) const { w->on_erase_pick(x, y); }
    /// A click through the click dispatch: the two points of the two-point break.
    void snapped(double x, double y) const { w->on_point_clicked(x, y); }
    std::size_t steps() const { return w->context()->cmd_history.undo_stack().size(); }
    std::vector<EntityPtr> all_of(const char* type) const {
        std::vector<EntityPtr> out;
        for (const EntityPtr& e : ms())
            if (e->dxftype() == type) out.push_back(e);
        return out;
    }
    QString undo_name() const { return pelmio::undo_label(w->context()->cmd_history.top()); }
    QGraphicsPathItem* shown() const { return w->canvas()->tool_preview()->item(); }
};

/// The x ranges of the model space's lines, ordered by their left end.
std::vector<std::pair<double, double>> line_spans(const BreakWindow& win) {
    std::vector<std::pair<double, double>> out;
    for (const EntityPtr& e : win.all_of("LINE")) {
        const double a = point_of(e, "start").x, b = point_of(e, "end").x;
        // Both ends must lie exactly on y = 0, which keeps out the vertical crossings, whose ends
        // are at -50 and 50. Taking the smaller x first makes the span the same whichever way a
        // remaining piece runs.
        if (point_of(e, "start").y == 0.0 && point_of(e, "end").y == 0.0) out.emplace_back(std::min(a, b), std::max(a, b));
    }
    // Sorted by left end, the result does not depend on the order in which a break adds its pieces
    // to the model space.
    std::sort(out.begin(), out.end());
    return out;
}

/// The model space's horizontal lines on y = 0 span the x ranges `expected`.
void expect_spans(const BreakWindow& win, const std::vector<std::pair<double, double>>& expected) {
    const std::vector<std::pair<double, double>> spans = line_spans(win);
    // Stops here on a wrong number of pieces, because the loop below indexes both lists with the
    // same i. An empty expected list is valid and means that nothing on y = 0 may be left.
    ASSERT_EQ(spans.size(), expected.size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
        EXPECT_NEAR(spans[i].first, expected[i].first, 1e-9) << i;
        EXPECT_NEAR(spans[i].second, expected[i].second, 1e-9) << i;
    }
}

/// A horizontal line from x 0 to 300 on layer "壁" in colour 3, with vertical crossings at `crossings`.
std::shared_ptr<dxf::Document> crossed_line(const std::vector<double>& crossings, const char* crossing_layer = "0") {
    auto doc = dxf::new_document();
    tools_test::add_layer(*doc, "壁", false);
    // The long line goes in first, and a test that takes the first entity of the model space as
    // its source relies on that. Layer and colour differ from the defaults so that a piece which
    // lost them would show.
    dxf::add_line(doc->modelspace(), {0, 0, 0}, {300, 0, 0}, {{"layer", std::string("壁")}, {"color", std::int64_t{3}}});
    // Each crossing reaches 50 units to either side of y = 0. The layer named by crossing_layer is
    // not created here; a caller that wants it locked adds it to the document afterwards.
    for (double x : crossings)
        dxf::add_line(doc->modelspace(), {x, -50, 0}, {x, 50, 0}, {{"layer", std::string(crossing_layer)}});
    return doc;
}

} // namespace

TEST(BreakSegment, ErasesBetweenTheNeighbouringCrossingsOneUndoStepEach) {
    // The field rest holds the spans left on y = 0, and removed is the length the message must
    // give. With crossings at 100 and 200 and a click at 150, the part 100 to 200 goes, so removed
    // is 100 and two pieces stay.
    struct Case { std::vector<double> crossings; double click; std::vector<std::pair<double, double>> rest; double removed; };
    for (const Case& c : {Case{{100, 200}, 150, {{0, 100}, {200, 300}}, 100},
                          // One crossing: from it to the end on the click's side, either way.
                          Case{{100}, 50, {{100, 300}}, 100}, Case{{100}, 250, {{0, 100}}, 200},
                          // Clicking outside the crossings erases to the line's end.
                          Case{{100, 200}, 280, {{0, 200}}, 100}}) {
        SCOPED_TRACE(c.click);
        auto doc = crossed_line(c.crossings);
        // Taken before the document moves into the window. Holding the pointer keeps the entity
        // alive after the break, so the test can still ask whether it belongs to the drawing.
        const EntityPtr source = *doc->modelspace().begin();
        BreakWindow win(std::move(doc));
        win.enter(ToolMode::BREAK_SEG);
        EXPECT_TRUE(win->canvas()->erase_pick_mode);
        // The click is 3 units above the line and so within the pick distance of 20. The expected
        // spans have whole ends because the cut follows the crossings and not the clicked point.
        win.raw(c.click, 3);
        expect_spans(win, c.rest);
        for (const EntityPtr& e : win.all_of("LINE")) {
            // The crossings start at y = -50 and are passed over; they are on layer 0 and would
            // fail the check for the source's look.
            if (point_of(e, "start").y != 0.0) continue;
            EXPECT_EQ(e->get_or_default("layer"), dxf::DxfValue(std::string("壁")));
            EXPECT_EQ(e->get_or_default("color"), dxf::DxfValue(std::int64_t{3}));
        }
        // The source itself leaves the drawing even where only one piece remains, as with the
        // crossing at 100 and the click at 50. What stays is a new entity, so old pointers to the
        // line no longer stand for it.
        EXPECT_FALSE(pelmio::still_in_drawing(source));
        // Removing the source and adding up to two pieces must count as one step, otherwise the
        // single undo below would not restore the line.
        EXPECT_EQ(win.steps(), 1u);
        EXPECT_EQ(win.undo_name(), QStringLiteral("節間消し"));
        EXPECT_EQ(win.message(), SEG + QStringLiteral("線の %1 を消しました (計 1 か所) — 続けてクリック | Ctrl+Z: 戻す")
                                           .arg(QString::number(c.removed, 'f', 1)) +
                                     BREAK_TAIL);
        // Undo brings back the one source line.
        win->undo();
        expect_spans(win, {{0, 300}});
    }
}

TEST(BreakSegment, RefusesWithTheReasonAndLeavesTheDrawing) {
    auto doc = crossed_line({});
    tools_test::add_layer(*doc, "固定", true);
    dxf::add_line(doc->modelspace(), {0, 200, 0}, {300, 200, 0}, {{"layer", std::string("固定")}});
    // This line crosses the locked one at x = 100, so the refusal there comes from the lock and
    // not from a lack of crossings. It ends at y = 150 and therefore leaves the line on y = 0
    // without any crossing.
    dxf::add_line(doc->modelspace(), {100, 150, 0}, {100, 250, 0});
    dxf::add_text(doc->modelspace(), "文字", {{"insert", dxf::Vec3{0, -200, 0}}, {"height", 10.0}});
    dxf::add_line(doc->modelspace(), {-300, -300, 0}, {-300, -300, 0});
    BreakWindow win(std::move(doc));
    win.enter(ToolMode::BREAK_SEG);
    struct Case { double x, y; QString message; };
    // The cases are, in order, no crossing, a locked layer, empty space, a text and a line without
    // length. The point (150, 100) is 100 units from both horizontal lines and about 71 from the
    // short vertical one, well beyond the pick distance of 20.
    for (const Case& c :
         {Case{150, 2, SEG + QStringLiteral("交点が無いので、消す範囲を決められません（線ごと消すときは削除モード）")},
          Case{150, 202, SEG + QStringLiteral("レイヤ「固定」はロックされているので消しません (ロックを外すか、別の線をクリック)")},
          Case{150, 100, SEG + QStringLiteral("線の上でクリックしてください")},
          Case{5, -197, SEG + QStringLiteral("文字は消せません (消せるのは 線・円弧・円・折れ線)")},
          Case{-300, -300, SEG + QStringLiteral("長さが 0 の線です")}}) {
        win.raw(c.x, c.y);
        EXPECT_EQ(win.message(), c.message + BREAK_TAIL) << c.y;
    }
    // All five clicks went to the same tool without a restart, so a refusal must leave both the
    // undo stack and the running count alone.
    EXPECT_EQ(win.steps(), 0u);
    EXPECT_EQ(win.tool(ToolMode::BREAK_SEG).count(), 0);
}

TEST(BreakSegment, LockedEntitiesStillCutButHiddenOnesDoNot) {
    auto doc = crossed_line({100}, "固定");
    tools_test::add_layer(*doc, "固定", true);
    tools_test::add_layer(*doc, "隠す", false);
    dxf::add_line(doc->modelspace(), {200, -50, 0}, {200, 50, 0}, {{"layer", std::string("隠す")}});
    BreakWindow win(std::move(doc));
    win->layer_ops().hide_layer("隠す");
    win.enter(ToolMode::BREAK_SEG);
    // Only the locked crossing at 100 counts: the click at 250 erases from it to the end.
    win.raw(250, 0);
    // Were the hidden line at 200 counted, the click at 250 would lie between 200 and the end, and
    // 0 to 200 would remain instead of 0 to 100.
    expect_spans(win, {{0, 100}});
    // The hidden line was not cut either.
    EXPECT_EQ(win.all_of("LINE").size(), 3u);
}

TEST(BreakSegment, ACircleNeedsTwoCrossingsAndKeepsTheOtherSideAsAnArc) {
    // A line starting at 0 begins in the centre and meets the circle only at (100, 0). Starting at
    // -200 it passes right through and meets it at 180° and 0° as well, which gives the two
    // crossings a closed shape needs.
    for (const double from : {0.0, -200.0}) {
        SCOPED_TRACE(from);
        auto doc = dxf::new_document();
        const EntityPtr circle = dxf::add_circle(doc->modelspace(), {0, 0, 0}, 100);
        dxf::add_line(doc->modelspace(), {from, 0, 0}, {200, 0, 0});
        BreakWindow win(std::move(doc));
        win.enter(ToolMode::BREAK_SEG);
        // One unit outside the top of the circle, so the upper half is the side that goes.
        win.raw(0, 101);
        if (from == 0.0) {
            // From the centre outwards the line crosses the circle once.
            EXPECT_EQ(win.message(), SEG + QStringLiteral("交点が 1 つしか無いので、消す範囲を決められません（円と閉じた折れ線は、"
                                                          "交点が 2 つ以上要ります）") + BREAK_TAIL);
            EXPECT_TRUE(pelmio::still_in_drawing(circle));
            continue;
        }
        // Across the whole circle: the half on the click's side goes.
        EXPECT_FALSE(pelmio::still_in_drawing(circle));
        const std::vector<EntityPtr> arcs = win.all_of("ARC");
        ASSERT_EQ(arcs.size(), 1u);
        EXPECT_NEAR(number_of(arcs[0], "radius"), 100.0, 1e-9);
        // Arc angles may be stored with or without a full turn added, so both are brought into the
        // range from 0 to 360 first. The arc kept runs anticlockwise from 180° to 0°, which is the
        // lower half.
        EXPECT_NEAR(std::fmod(number_of(arcs[0], "start_angle") + 360.0, 360.0), 180.0, 1e-6);
        EXPECT_NEAR(std::fmod(number_of(arcs[0], "end_angle") + 360.0, 360.0), 0.0, 1e-6);
        // Half the circumference is π × 100 = 314.159, shown with one decimal as 314.2. Only the
        // start of the text is compared here.
        EXPECT_TRUE(win.message().startsWith(SEG + QStringLiteral("円の 314.2 を消しました (計 1 か所)")));
        win->undo();
        EXPECT_TRUE(win.all_of("ARC").empty());
        EXPECT_EQ(win.all_of("CIRCLE").size(), 1u);
    }
}

TEST(BreakSegment, ABulgedPolylineIsPickedOnItsArcOutsideTheVertexBox) {
    auto doc = dxf::new_document();
    // The lower half circle from (−100, 0) to (100, 0), crossed at its lowest point.
    dxf::add_lwpolyline(doc->modelspace(), {{-100, 0, 0, 0, 1}, {100, 0, 0, 0, 0}}, "xyseb");
    dxf::add_line(doc->modelspace(), {0, -150, 0}, {0, -50, 0});
    BreakWindow win(std::move(doc));
    win.enter(ToolMode::BREAK_SEG);
    // The point (-r, -r) is about (-70.7, -70.7), exactly 100 from the centre and so on the arc at
    // 225°. Both vertices have y = 0, so a search by the box of the vertices alone would be some
    // 70 units away and miss the polyline.
    const double r = 100 / std::numbers::sqrt2;
    win.raw(-r, -r);
    const std::vector<EntityPtr> rest = win.all_of("LWPOLYLINE");
    ASSERT_EQ(rest.size(), 1u);
    const auto& v = dynamic_cast<const dxf::LWPolyline&>(*rest[0]).vertices();
    ASSERT_EQ(v.size(), 2u);
    // The crossing at (0, -100) cuts the half circle into two quarters. The click was on the left
    // one, so the rest starts at the crossing and ends at the old second vertex.
    EXPECT_NEAR(v[0].x, 0.0, 1e-9);
    EXPECT_NEAR(v[0].y, -100.0, 1e-9);
    EXPECT_NEAR(v[1].x, 100.0, 1e-9);
    // A bulge is the tangent of a quarter of the arc's sweep. The half circle had tan(45°) = 1,
    // and the quarter left over has tan(22.5°), about 0.414. Keeping the old value of 1 would bend
    // the rest into a half circle again.
    EXPECT_NEAR(v[0].bulge, std::tan(std::numbers::pi / 8), 1e-9);
    EXPECT_EQ(win.steps(), 1u);
}

TEST(BreakSegment, ABlockOfMoreThanTheBudgetCutsAtItsFirstLinesWithTheNote) {
    auto doc = dxf::new_document();
    dxf::BlockLayout& block = *doc->blocks().new_block("LINES");
    // The block lines stand at x = 0, 1, 2 and so on up to 24999, in that order. The click at -20
    // depends only on the very first one, so the result is right even when the search stops early.
    for (int i = 0; i < 25000; ++i) dxf::add_line(block, {double(i), -10, 0}, {double(i), 10, 0});
    dxf::add_blockref(doc->modelspace(), "LINES", {0, 0, 0});
    dxf::add_line(doc->modelspace(), {-50, 0, 0}, {30000, 0, 0});
    BreakWindow win(std::move(doc));
    win.enter(ToolMode::BREAK_SEG);
    win.raw(-20, 0);
    // The piece from -50 to 0 is gone, which is the 50.0 in the message. The lines of the block do
    // not appear in the spans, as they belong to the block and not to the model space.
    expect_spans(win, {{0, 30000}});
    EXPECT_EQ(win.message(), SEG + QStringLiteral("線の 50.0 を消しました (計 1 か所) ※ブロックの中の図形が多いため、交点は一部"
                                                  "だけで調べました — 続けてクリック | Ctrl+Z: 戻す") + BREAK_TAIL);
    // A second break counts on.
    win.raw(0.5, 0);
    // The click at 0.5 falls on the piece left by the first break. The tool stays ready after a
    // break, and its count goes on while each break adds its own undo step.
    EXPECT_TRUE(win.message().contains(QStringLiteral("(計 2 か所)")));
    EXPECT_EQ(win.steps(), 2u);
}

TEST(BreakTwoPoints, TheLineThenTwoPointsErasesBetweenThem) {
    // The first two cases give the same points in opposite order and must leave the same pieces.
    // On an open line the order does not matter, unlike on a circle. The last case removes the
    // whole line, so no span is expected.
    struct Case { double a, b; std::vector<std::pair<double, double>> rest; QString result; };
    for (const Case& c : {Case{100, 220, {{0, 100}, {220, 300}}, QStringLiteral("線の 120.0 を消しました")},
                          Case{220, 100, {{0, 100}, {220, 300}}, QStringLiteral("線の 120.0 を消しました")},
                          // The same point twice only cuts the line there.
                          Case{100, 100, {{0, 100}, {100, 300}}, QStringLiteral("線をその点で切りました")},
                          Case{0, 300, {}, QStringLiteral("線を端から端まで消しました")}}) {
        SCOPED_TRACE(c.b);
        // No crossings are needed for this tool, as the range comes from the two points alone.
        BreakWindow win(crossed_line({}));
        win.enter(ToolMode::BREAK_2P);
        win.raw(150, 4);
        // The clicks that follow mean points on the chosen line, so there is no use in going on
        // when nothing was chosen.
        ASSERT_TRUE(win.tool(ToolMode::BREAK_2P).target());
        EXPECT_EQ(win.message(), TWO + QStringLiteral("1/2 線を選びました → 消し始めの点をクリック (スナップ有効・線の上に無い点は"
                                                      "垂線を下ろした位置)") + BREAK_TAIL);
        // The two points are ordinary snapped clicks.
        EXPECT_FALSE(win->canvas()->erase_pick_mode);
        win.snapped(c.a, 7); // off the line: the foot of the perpendicular
        EXPECT_EQ(win.message(), TWO + QStringLiteral("2/2 消し終わりの点をクリック (同じ点をもう一度 = その点で切るだけ)") +
                                     BREAK_TAIL);
        win.snapped(c.b, 0);
        expect_spans(win, c.rest);
        EXPECT_EQ(win.steps(), 1u);
        EXPECT_EQ(win.undo_name(), QStringLiteral("部分消し"));
        EXPECT_EQ(win.message(), TWO + c.result + QStringLiteral(" (計 1 か所) — 続けて次の線をクリック | Ctrl+Z: 戻す") +
                                     BREAK_TAIL);
        // Back to choosing a line.
        EXPECT_FALSE(win.tool(ToolMode::BREAK_2P).target());
        // With erase_pick_mode on again the next click chooses a line instead of giving a point.
        // The mode thus goes on while a line is wanted and off while the two points are asked for.
        EXPECT_TRUE(win->canvas()->erase_pick_mode);
        win->undo();
        expect_spans(win, {{0, 300}});
    }
}

TEST(BreakTwoPoints, AtAnEndItWaitsForAnotherSecondPoint) {
    BreakWindow win(crossed_line({}));
    win.enter(ToolMode::BREAK_2P);
    win.raw(150, 0);
    win.snapped(0, 0);
    win.snapped(0, 0);
    EXPECT_EQ(win.message(), TWO + QStringLiteral("線の端では切れません。線の途中の点を指してください (消し終わりの点を指し直せます)") +
                                 BREAK_TAIL);
    EXPECT_EQ(win.steps(), 0u);
    // The refused second point is dropped but the first one at x = 0 is kept. The next click at
    // 200 therefore completes the break and erases 0 to 200, with only 200 to 300 left.
    ASSERT_TRUE(win.tool(ToolMode::BREAK_2P).first());
    win.snapped(200, 0);
    expect_spans(win, {{200, 300}});
}

TEST(BreakTwoPoints, ACircleLosesTheAnticlockwisePartFromTheFirstPoint) {
    struct Case { double a_deg, b_deg, kept_start, kept_end; };
    // From 0° to 90° the anticlockwise quarter goes and 270° of arc stay, from 90° to 360°. With
    // the points swapped the part from 90° round to 0° goes, and only the quarter from 0° to 90°
    // stays.
    for (const Case& c : {Case{0, 90, 90, 360}, Case{90, 0, 0, 90}}) {
        auto doc = dxf::new_document();
        dxf::add_circle(doc->modelspace(), {0, 0, 0}, 100);
        BreakWindow win(std::move(doc));
        win.enter(ToolMode::BREAK_2P);
        win.raw(0, -100);
        const auto at = [](double deg) {
            return dxf::Vec2{100 * std::cos(deg * std::numbers::pi / 180), 100 * std::sin(deg * std::numbers::pi / 180)};
        };
        win.snapped(at(c.a_deg).x, at(c.a_deg).y);
        EXPECT_TRUE(win.message().endsWith(QStringLiteral(" | 1 点目から反時計回りにたどる側が消えます") + BREAK_TAIL));
        // The same point twice cannot cut a circle.
        win.snapped(at(c.a_deg).x, at(c.a_deg).y);
        EXPECT_EQ(win.message(), TWO + QStringLiteral("円は 1 点では切れません。消し始めと消し終わりに、別の点を指してください "
                                                      "(消し終わりの点を指し直せます)") + BREAK_TAIL);
        win.snapped(at(c.b_deg).x, at(c.b_deg).y);
        const std::vector<EntityPtr> arcs = win.all_of("ARC");
        ASSERT_EQ(arcs.size(), 1u) << c.a_deg;
        // Adding two full turns keeps the difference positive before the remainder is taken. An
        // arc stored as 90 to 0 gives -90 + 720 = 630 and so 270, the same as one stored as 90 to
        // 360.
        const double sweep = std::fmod(number_of(arcs[0], "end_angle") - number_of(arcs[0], "start_angle") + 720.0, 360.0);
        EXPECT_NEAR(std::fmod(number_of(arcs[0], "start_angle") + 360.0, 360.0), std::fmod(c.kept_start, 360.0), 1e-6);
        EXPECT_NEAR(sweep, c.kept_end - c.kept_start, 1e-6) << c.a_deg;
        EXPECT_TRUE(win.all_of("CIRCLE").empty());
    }
}

TEST(BreakTwoPoints, ALockedLineIsRefusedAndAGoneTargetStartsOver) {
    auto doc = crossed_line({});
    tools_test::add_layer(*doc, "固定", true);
    dxf::add_line(doc->modelspace(), {0, 200, 0}, {300, 200, 0}, {{"layer", std::string("固定")}});
    BreakWindow win(std::move(doc));
    win.enter(ToolMode::BREAK_2P);
    win.raw(150, 200);
    EXPECT_EQ(win.message(), TWO + QStringLiteral("レイヤ「固定」はロックされているので消しません (ロックを外すか、別の線をクリック)") +
                                 BREAK_TAIL);
    // The refusal comes at the choice of the line, before any point is asked for, so the next
    // click is again a choice.
    EXPECT_FALSE(win.tool(ToolMode::BREAK_2P).target());
    // A chosen line that an undo took away is dropped at the next click.
    win.raw(150, 0);
    const EntityPtr chosen = win.tool(ToolMode::BREAK_2P).target();
    ASSERT_TRUE(chosen);
    // The command goes straight to the history and not through the tool, which therefore still
    // holds the line when the next click comes. Its pointer stays valid although the entity has
    // left the drawing.
    win->context()->cmd_history.execute(std::make_shared<pelmio::DeleteEntityCommand>(&win.doc(), chosen));
    win.snapped(100, 0);
    // The click at (100, 0) is neither taken as a first point nor as a new choice. The tool
    // forgets the line and asks for one again.
    EXPECT_EQ(win.message(), TWO + QStringLiteral("線の上でクリックしてください") + BREAK_TAIL);
    EXPECT_FALSE(win.tool(ToolMode::BREAK_2P).target());
}

TEST(BreakPreview, ShowsInRedWhatTheNextClickErases) {
    BreakWindow win(crossed_line({100, 200}));
    win.enter(ToolMode::BREAK_SEG);
    win.move(150, 3);
    QGraphicsPathItem* item = win.shown();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->pen().color(), QColor(255, 70, 70, 235));
    EXPECT_DOUBLE_EQ(item->pen().widthF(), 3.5);
    EXPECT_EQ(item->pen().style(), Qt::SolidLine);
    // The bounding rectangle of a painter path leaves out the pen, so the width of 3.5 does not
    // widen it. The preview covers 100 to 200, the same range that a click at 150 erases.
    EXPECT_NEAR(item->path().boundingRect().left(), 100, 1e-9);
    EXPECT_NEAR(item->path().boundingRect().right(), 200, 1e-9);
    // Away from every line nothing is shown; the drawing never changes.
    win.move(150, 120);
    // The point (150, 120) is 120 units from the long line and about 86 from the tops of the
    // crossings, so nothing is in reach and the earlier preview has to go.
    EXPECT_FALSE(win.shown());
    EXPECT_EQ(win.steps(), 0u);

}

TEST(BreakPreview, TheTwoPointBreakShowsTheLineAsChosenThenTheSpanInRed) {
    BreakWindow win(crossed_line({}));
    win.enter(ToolMode::BREAK_2P);
    win.move(250, 3);
    ASSERT_TRUE(win.shown());
    EXPECT_EQ(win.shown()->pen().color(), QColor(0, 200, 255, 220));
    // Before a line is chosen the preview shows all 300 units of the line under the pointer, not
    // just a part of it.
    EXPECT_NEAR(win.shown()->path().boundingRect().width(), 300, 1e-9);
    win.raw(250, 3);
    win.snapped(40, 0);
    win.move(120, 10);
    ASSERT_TRUE(win.shown());
    EXPECT_EQ(win.shown()->pen().color(), QColor(255, 70, 70, 235));
    EXPECT_NEAR(win.shown()->path().boundingRect().left(), 40, 1e-6);
    // The left end was given in coordinates, while the right end follows the pointer. It is
    // checked only to one unit, which is one pixel in this window.
    EXPECT_NEAR(win.shown()->path().boundingRect().right(), 120, 1.0);
    EXPECT_EQ(win.steps(), 0u);
}

TEST(BreakSegment, ARightPressBreaksAsALeftClickDoes) {
    BreakWindow win(crossed_line({100, 200}));
    win.enter(ToolMode::BREAK_SEG);
    // Sent as real mouse events on the canvas instead of calling on_erase_pick, so the handling of
    // the right button is covered too. The single undo step below shows that press and release
    // together break once.
    const QPoint p = win.pixel(150, 2);
    win.send(QEvent::MouseButtonPress, p, Qt::RightButton, Qt::RightButton, {});
    win.send(QEvent::MouseButtonRelease, p, Qt::RightButton, Qt::NoButton, {});
    expect_spans(win, {{0, 100}, {200, 300}});
    EXPECT_EQ(win.steps(), 1u);
}

TEST(BreakTwoPoints, AnotherDrawingDropsTheChosenLineAndTheCount) {
    BreakWindow win(crossed_line({100}));
    win.enter(ToolMode::BREAK_2P);
    win.raw(150, 0);
    win.snapped(120, 0);
    ASSERT_TRUE(win.tool(ToolMode::BREAK_2P).first());
    win.show_drawing(crossed_line({}));
    EXPECT_EQ(win->tool_mode(), ToolMode::BREAK_2P);
    // The tool stays active across the change of drawing, but its chosen line and first point
    // belong to the old one. Keeping them would let the next click work on an entity that is not
    // in the drawing shown.
    EXPECT_FALSE(win.tool(ToolMode::BREAK_2P).target());
    EXPECT_FALSE(win.tool(ToolMode::BREAK_2P).first());
    EXPECT_TRUE(win->canvas()->erase_pick_mode);
    // The next click chooses a line of the drawing now shown.
    win.raw(150, 0);
    ASSERT_TRUE(win.tool(ToolMode::BREAK_2P).target());
    EXPECT_TRUE(pelmio::still_in_drawing(win.tool(ToolMode::BREAK_2P).target()));
}

TEST(BreakSegment, WithoutASpatialIndexEveryEntityOfTheModelSpaceIsAsked) {
    // The tool on a host without an index (pick distance 4): the same crossings, the same break.
    tools_test::FakeHost host;
    // The host keeps plain pointers to the context and the registry, both of which live on this
    // test's stack, so it must not be used beyond the test.
    pelmio::DocumentContext context{crossed_line({100, 200})};
    host.context = &context;
    pelmio::ToolRegistry tools;
    pelmio::add_break_tools(tools, host);
    host.registry = &tools;
    host.set_tool(ToolMode::BREAK_SEG);
    pelmio::Tool& tool = *tools.find(ToolMode::BREAK_SEG);
    EXPECT_TRUE(tool.move({150, 3}));
    ASSERT_TRUE(host.shown_preview());
    EXPECT_EQ(host.shown_preview()->pen().color(), QColor(255, 70, 70, 235));
    // Five units away is outside this host's pick distance of 4, and the same x at 3 units is
    // inside it. The pair pins the limit from both sides.
    tool.press({150, 5});
    EXPECT_EQ(host.status, SEG + QStringLiteral("線の上でクリックしてください") + BREAK_TAIL);
    tool.press({150, 3});
    ASSERT_EQ(host.commands.size(), 1u);
    EXPECT_EQ(host.commands[0]->description(), "節間消し");
    std::vector<std::pair<double, double>> rest;
    for (const EntityPtr& e : context.doc()->modelspace())
        if (point_of(e, "start").y == 0.0) rest.emplace_back(point_of(e, "start").x, point_of(e, "end").x);
    // Each pair is start then end, not smaller then larger, so the checks below also expect the
    // pieces to run in the source's direction, from left to right.
    std::sort(rest.begin(), rest.end());
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_NEAR(rest[0].second, 100, 1e-9);
    EXPECT_NEAR(rest[1].first, 200, 1e-9);
    context.cmd_history.undo();
    // The three are the source line and its two crossings. The undo goes through the context's own
    // history, so the command handed to the host must have been executed there.
    EXPECT_EQ(context.doc()->modelspace().size(), 3u);
}
