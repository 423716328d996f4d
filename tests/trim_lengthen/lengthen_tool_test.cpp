// The lengthen tool in the window: the panel and its per-method values, each
// click as one undo step with its result text, the refusals told in the
// status bar and in red in the panel, and the right click that ends it.
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include "app/documents/open_controller.h"
#include "app/canvas/cad_viewport.h"
#include "app/modify/lengthen_panel.h"
#include "app/modify/lengthen_tool.h"
#include "app/support/number_fields.h"
#include "core/commands/geometry_commands.h"
#include "core/edit/transforms.h"
#include "dxf/document/entity_types.h"
#include "tests/corpus_dir.h"
#include "trim_lengthen_support.h"

namespace trim_lengthen_test {
namespace {

// Drives the lengthen tool through clicks, through its panel and through direct calls to apply,
// and reads back the geometry, the status message, the panel's notice and the undo depth. Most
// tests begin with enter, which shows the window, activates the tool and only then sets the method
// and its value. An accepted change adds this tail to its message, since the tool stays active for
// the next click. A refused one leaves the drawing and the undo stack untouched and puts its text
// in two places.
const QString LENGTHEN_TAIL = QStringLiteral(" | 続けて次の線・円弧をクリック | 右クリック・Esc: 終了 | Ctrl+Z: 戻す");

struct LengthenWindow : LineWindow {
    pelmio::LengthenTool& tool() const { return tools_test::tool_as<pelmio::LengthenTool>(*w, ToolMode::LENGTHEN); }
    pelmio::LengthenPanel* panel() const { return tool().panel(); }
    // Entities that a test wants to click must be added before this call, because it shows the
    // window for picking. The value is in millimetres for "delta" and "total" and in percent for
    // "percent".
    void enter(const QString& method, double value) {
        show_for_picks();
        w->set_tool(ToolMode::LENGTHEN);
        tool().set_setting(method, value);
    }
};

// The click at x = 900 is nearer to the end at 1000 than to the start, so the end moves by 100 to
// 1100 and the start stays fixed.
TEST(LengthenTool, DeltaLengthensALineAtTheEndNearTheClick) {
    LengthenWindow t;
    const EntityPtr line = t.line({0, 0, 0}, {1000, 0, 0});
    t.enter("delta", 100);
    t.click(900, 2);
    expect_xyz(at(line, "end"), {1100, 0, 0}, "end moved out");
    expect_xyz(at(line, "start"), {0, 0, 0}, "start stays");
    EXPECT_EQ(t.message(), "[長さ変更] 線の長さ 1000.0 mm → 1100.0 mm" + LENGTHEN_TAIL);
    EXPECT_EQ(t->tool_mode(), ToolMode::LENGTHEN);
    EXPECT_EQ(t.undo_depth(), 1u);
    t->undo();
    expect_xyz(at(line, "end"), {1000, 0, 0}, "undone");
}

TEST(LengthenTool, RefusalsAreToldInTheStatusBarAndInRed) {
    struct Case { const char* method; double value; Vec2 click; std::string message; };
    const std::string arc_limit = "円弧は 1 周 (360°) を超えられません。この円弧の長さは 3141.6 mm 未満にしてください";
    // The first case would leave 1000 - 1000 = 0, and 100 percent changes nothing. The arc has
    // radius 500, so a full turn is 2π × 500 = 3141.6, less than the 5000 asked for. The next
    // click hits the middle one of three polyline segments, then one falls on empty space and one
    // on the end of a spline.
    const Case cases[] = {
        {"delta", -1000, {900, 0},
         "いまの長さ 1000.0 mm から 1000.0 mm 縮めると、長さが 0 以下になります。縮める量を小さくしてください"},
        {"percent", 100, {900, 0}, "長さが変わりません (今の長さと同じ値です)"},
        {"total", 5000, {3000 + 500, 0}, arc_limit},
        {"delta", 10, {5100, 40}, "折れ線は、最初か最後の線分だけ長さを変えられます。端の線分をクリックしてください"},
        {"delta", 10, {-400, -400}, "その場所に図形がありません。線か円弧の、変えたい側の端の近くをクリックしてください"},
        {"delta", 10, {7100, 0}, "この図形は長さ変更の対象外です (線・円弧・開いた折れ線に使えます)"},
    };
    for (const Case& c : cases) {
        // Every case gets all four shapes in a new window, so the click alone decides which of
        // them is refused.
        LengthenWindow t;
        const EntityPtr line = t.line({0, 0, 0}, {1000, 0, 0});
        pelmio::dxf::add_arc(t.doc().modelspace(), {3000, 0, 0}, 500, 0, 90);
        pelmio::dxf::add_lwpolyline(t.doc().modelspace(), {{5000, 0}, {5100, 0}, {5100, 100}, {5200, 100}}, "xy");
        pelmio::dxf::add_spline(t.doc().modelspace(), {{7000, 0, 0}, {7050, 40, 0}, {7100, 0, 0}});
        t.enter(c.method, c.value);
        // The shapes are spread over more than 7000 units and the view shows one pixel per unit,
        // so the place has to be brought into view before it can be clicked.
        t->canvas()->centerOn(c.click.x, c.click.y);
        t.click(c.click.x, c.click.y);
        EXPECT_EQ(t.message().toStdString(), "[長さ変更] " + c.message);
        ASSERT_TRUE(t.panel());
        // The panel shows the bare reason, while the status bar puts the tool's name in front of
        // it.
        EXPECT_EQ(t.panel()->notice().toStdString(), c.message);
        EXPECT_EQ(t.undo_depth(), 0u);
        expect_xyz(at(line, "end"), {1000, 0, 0}, c.message);
        // The next change of the setting clears the notice.
        t.panel()->value_field()->setValue(c.value + 1);
        EXPECT_TRUE(t.panel()->notice().isEmpty());
    }
}

TEST(LengthenTool, ThePanelRemembersAValuePerMethodAndTheWindowFollowsAtOnce) {
    LengthenWindow t;
    t.line({0, 0, 0}, {1000, 0, 0});
    t.enter("delta", 100);
    pelmio::LengthenPanel* panel = t.panel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowTitle(), "長さ変更の設定");
    QStringList labels;
    for (int i = 0; i < panel->method_box()->count(); ++i) labels << panel->method_box()->itemText(i);
    EXPECT_EQ(labels, (QStringList{"増減（mm）", "全体の長さ（mm）", "割合（%）"}));

    // The rows of the box stand for "delta", "total" and "percent" in this order. Changing the row
    // sets the tool's method and brings back that method's own value, with no confirming step.
    panel->method_box()->setCurrentIndex(1);
    EXPECT_EQ(t.tool().method(), "total");
    EXPECT_EQ(t.tool().value(), 1000.0);
    EXPECT_EQ(panel->value_field()->suffix(), " mm");
    panel->value_field()->setValue(2500);
    EXPECT_EQ(t.tool().value(), 2500.0);
    panel->method_box()->setCurrentIndex(2);
    EXPECT_EQ(panel->value_field()->suffix(), " %");
    // A method not used before starts from its own default, 150 for percent and 1000 for the total
    // length, not from the number last typed elsewhere.
    EXPECT_EQ(panel->value_field()->value(), 150.0);
    // A percentage has to stay above zero, whereas the delta below may be negative because that is
    // how a line is shortened.
    EXPECT_EQ(panel->value_field()->minimum(), 0.01);
    panel->method_box()->setCurrentIndex(0);
    EXPECT_EQ(t.tool().method(), "delta");
    EXPECT_EQ(t.tool().value(), 100.0);
    EXPECT_EQ(panel->value_field()->minimum(), -10000000.0);
    panel->method_box()->setCurrentIndex(1);
    // Going through percent and delta has not lost the 2500 typed for the total length.
    EXPECT_EQ(t.tool().value(), 2500.0);

    // The setting is the window's: unknown methods are ignored, and a click uses the new one at once.
    t.tool().set_setting("twice", 2);
    EXPECT_EQ(t.tool().method(), "total");
    t.click(950, 0);
    EXPECT_EQ(t.message(), "[長さ変更] 線の長さ 1000.0 mm → 2500.0 mm" + LENGTHEN_TAIL);
}

TEST(LengthenTool, ThePanelShowsExactlyWhileTheToolIsActive) {
    LengthenWindow t;
    t.enter("delta", 100);
    pelmio::LengthenPanel* panel = t.panel();
    ASSERT_TRUE(panel);
    // Lets the pending window events run, so that the panel has its final place before it is
    // measured.
    QApplication::processEvents();
    // First at the canvas's top-right corner, 24 pixels in.
    const QPoint corner = t->canvas()->mapToGlobal(QPoint(t->canvas()->width() - 24, 24));
    EXPECT_EQ(panel->pos().y(), corner.y());
    // The panel is placed by its right edge, so its width is added to its left position. One pixel
    // of difference is allowed.
    EXPECT_NEAR(panel->pos().x() + panel->sizeHint().width(), corner.x(), 1);

    t->set_tool(ToolMode::LINE);
    EXPECT_FALSE(panel->isVisible());
    // Moved by the user, it comes back where it was left.
    panel->move(panel->pos() + QPoint(-100, 40));
    // The panel is moved while hidden, so this also shows that a position set between two uses of
    // the tool is kept.
    const QPoint moved = panel->pos();
    t->set_tool(ToolMode::LENGTHEN);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->pos(), moved);

    // Esc in the panel (or its close box) ends the tool.
    QTest::keyClick(panel, Qt::Key_Escape);
    EXPECT_EQ(t->tool_mode(), ToolMode::SELECT);
    EXPECT_FALSE(panel->isVisible());
}

TEST(LengthenTool, ARightClickEndsTheToolAndOtherToolsPassItOn) {
    LengthenWindow t;
    t.line({0, 0, 0}, {1000, 0, 0});
    t.enter("delta", 100);
    ASSERT_TRUE(t->canvas()->right_pick_hook);
    // True tells the canvas that the click was taken. The same click has already ended the tool
    // and hidden the panel.
    EXPECT_TRUE(t->canvas()->right_pick_hook(500, 0));
    EXPECT_EQ(t->tool_mode(), ToolMode::SELECT);
    EXPECT_EQ(t.message(), "長さ変更を終了しました");
    EXPECT_FALSE(t.panel()->isVisible());
    // In another tool the lengthen taker declines, so the chain goes on to the next taker.
    t->set_tool(ToolMode::OFFSET);
    EXPECT_FALSE(t.tool().right_pick({500, 0}));
    EXPECT_EQ(t->tool_mode(), ToolMode::OFFSET);
}

TEST(LengthenTool, ArcsAndPolylinesOfRealDrawings) {
    PELMIO_REQUIRE_CORPUS();
    {
        LengthenWindow t;
        t->opening().open_path_sync(QString::fromStdString(
            pelmio::test::corpus_file("dxf/examples__edgeminer__6_closed_loop_with_arcs.dxf").string()));
        ASSERT_TRUE(t->document());
        const std::vector<EntityPtr> arcs = t.all("ARC");
        ASSERT_FALSE(arcs.empty());
        const EntityPtr arc = arcs.front();
        const Vec3 c = at(arc, "center");
        const double r = tools_test::number(arc, "radius");
        const double end = tools_test::number(arc, "end_angle");
        const double rad = end * M_PI / 180.0;
        // Arc length is radius times angle, so a tenth of the radius turns the end by 0.1 radian,
        // about 5.73 degrees, whatever the size of the arc.
        t.enter("delta", r * 0.1);
        t.tool().set_setting("delta", r * 0.1);
        // The end's point where it is seen (an arc of extrusion −Z stores its x negated).
        const Vec2 seen = pelmio::to_wcs_xy(arc, c.x + r * std::cos(rad), c.y + r * std::sin(rad));
        ASSERT_TRUE(t.tool().apply(arc, {seen.x, seen.y}));
        const double turned = tools_test::number(arc, "end_angle") - end;
        // The stored end angle may wrap past 360. From 358 to 3.73 the plain difference is
        // -354.27, and the remainder folds it back to 5.73.
        EXPECT_NEAR(std::remainder(turned, 360.0), 0.1 * 180.0 / M_PI, 1e-9);
        EXPECT_TRUE(t.message().startsWith("[長さ変更] 円弧の長さ "));
        t->undo();
        EXPECT_EQ(tools_test::number(arc, "end_angle"), end);
    }
    {
        LengthenWindow t;
        t->opening().open_path_sync(QString::fromStdString(pelmio::test::corpus_file("dxf/hatches_1.dxf").string()));
        ASSERT_TRUE(t->document());
        EntityPtr closed, open;
        // Bit 1 of the flags marks a closed polyline. The loop ends with the last closed and the
        // last open one it meets.
        for (const EntityPtr& e : t.all("LWPOLYLINE"))
            (std::get<std::int64_t>(e->get_or_default("flags")) & 1 ? closed : open) = e;
        ASSERT_TRUE(closed && open);
        t.enter("delta", 10);
        EXPECT_FALSE(t.tool().apply(closed, {0, 0}));
        EXPECT_EQ(t.panel()->notice(),
                  "閉じた折れ線は端が無いので、長さ変更の対象外です (線・円弧・開いた折れ線に使えます)");
        // This has to be a copy. The reference taken after the change reads the live vertices, and
        // a reference here would compare them with themselves.
        const pelmio::PolylinePoints before = dynamic_cast<pelmio::dxf::LWPolyline&>(*open).vertices();
        const Vec2 first = pelmio::to_wcs_xy(open, before[0].x, before[0].y);
        ASSERT_TRUE(t.tool().apply(open, {first.x, first.y}));
        EXPECT_TRUE(t.message().startsWith("[長さ変更] 折れ線の長さ "));
        const pelmio::PolylinePoints& after = dynamic_cast<pelmio::dxf::LWPolyline&>(*open).vertices();
        const Vec2 d0{before[0].x - before[1].x, before[0].y - before[1].y};
        const Vec2 d1{after[0].x - after[1].x, after[0].y - after[1].y};
        // Only the first edge may change: it grows by 10, the near-zero cross product below shows
        // that it keeps its line, and the other vertices must be equal exactly.
        EXPECT_NEAR(d1.magnitude() - d0.magnitude(), 10, 1e-9);
        EXPECT_NEAR(d0.x * d1.y - d0.y * d1.x, 0, 1e-6 * d0.magnitude() * d1.magnitude());
        for (std::size_t i = 1; i < before.size(); ++i) EXPECT_EQ(after[i], before[i]) << i;
        EXPECT_TRUE(t.panel()->notice().isEmpty());
    }
}

} // namespace
} // namespace trim_lengthen_test
