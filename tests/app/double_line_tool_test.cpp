// The double-line tool in the window: its settings from the store, the clicks
// that place points and close rings, the ways to finish (Enter, Esc, the
// panel's button, leaving the tab), one undo step per wall with its
// linetypes, the ghost that follows the panel, and a real drawing saved and
// reopened.
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

#include "app/canvas/overlays.h"
#include "app/documents/open_controller.h"
#include "app/documents/save_controller.h"
#include "app/double_line/double_line_panel.h"
#include "app/double_line/double_line_tool.h"
#include "app/layers/layer_ops_controller.h"
#include "app/support/number_fields.h"
#include "core/base/settings.h"
#include "dxf/document/entity_types.h"
#include "modules/draw/draw_geom/draw_geom.h"
#include "tests/corpus_dir.h"
#include "tools_support.h"
#include "typing_support.h"

using namespace tools_test;
using pelmio::dxf::EntityPtr;
using pelmio::dxf::Vec2;

namespace {

/// Forgets every stored double-line setting, as on a first start.
void dl_clear_store() {
    // Removing the group key also removes the keys below it. Settings changed in the panel are
    // written to this store, so without this one test's values would be the next one's defaults.
    QSettings store(pelmio::SETTINGS_ORGANISATION, pelmio::SETTINGS_APPLICATION);
    store.remove(QStringLiteral("draw"));
}

struct DlWallWindow : ToolWindow {
    // The comma expression clears the store while the base's argument is evaluated, before
    // ToolWindow is built. The constructor body would be too late, since the base is complete by
    // then.
    explicit DlWallWindow(bool with_drawing = true) : ToolWindow((dl_clear_store(), with_drawing)) {}
    pelmio::DoubleLineTool& tool() const { return tool_as<pelmio::DoubleLineTool>(*w, ToolMode::DOUBLE_LINE); }
    pelmio::DoubleLinePanel* panel() const { return tool().panel(); }
    /// Enters the tool in a shown window at one unit per pixel, so that the
    /// first point's closing radius is 20 units.
    void enter() {
        // Showing the window only once lets a test call this again after it has left the tool.
        if (!w->isVisible()) show_for_picks();
        ASSERT_TRUE(w->set_tool(ToolMode::DOUBLE_LINE));
    }
    void key(int k, const QString& text = {}) const {
        // Delivered synchronously and straight to the window, whichever widget has the focus, so
        // the effect can be checked on the next line.
        QKeyEvent event(QEvent::KeyPress, k, Qt::NoModifier, text);
        QApplication::sendEvent(w.get(), &event);
    }
    void clicks(const std::vector<Vec2>& points) const {
        for (const Vec2& p : points) click(p.x, p.y);
    }
    std::size_t undo_steps() const { return w->context()->cmd_history.undo_stack().size(); }
    std::string top_name() const { return w->context()->cmd_history.top()->description(); }
};

std::vector<Vec2> dl_vertices(const EntityPtr& e) {
    std::vector<Vec2> out;
    // The cast is unchecked, so pass LWPOLYLINE entities only. Just x and y are compared; other
    // vertex data is dropped.
    for (const auto& v : static_cast<const pelmio::dxf::LWPolyline&>(*e).vertices()) out.push_back({v.x, v.y});
    return out;
}

// An entity without this attribute follows its layer's linetype, which is how a line set to
// BYLAYER is recognised in these tests.
bool dl_has_linetype(const EntityPtr& e) { return e->has("linetype"); }

/// The number of subpaths (moves) of the shown ghost; 0 when none is shown.
int dl_ghost_subpaths(const DlWallWindow& win) {
    pelmio::ToolPreview* preview = win->canvas()->tool_preview();
    if (!preview || !preview->item()) return 0;
    const QPainterPath path = preview->item()->path();
    int moves = 0;
    // Every separate line, ring or cap starts with a move, so the number of moves is the number of
    // drawn parts. Two open lines with two caps give 4.
    for (int i = 0; i < path.elementCount(); ++i) moves += path.elementAt(i).isMoveTo() ? 1 : 0;
    return moves;
}

TEST(DoubleLineTool, AFirstStartShowsTheDefaultsInThePromptAndThePanel) {
    DlWallWindow win;
    win.enter();
    EXPECT_TRUE(win.message().startsWith(QStringLiteral("[マルチ線（2線）] 点を順にクリック")));
    EXPECT_TRUE(win.message().endsWith(QStringLiteral("今: 2 本・間隔 150 mm・中心振り分け"))) << win.message().toStdString();
    ASSERT_NE(win.panel(), nullptr);
    EXPECT_TRUE(win.panel()->isVisible());
    EXPECT_EQ(win.panel()->count_field()->value(), 2);
    EXPECT_DOUBLE_EQ(win.panel()->values().spacing, 150);
    EXPECT_FALSE(win.panel()->values().caps);
    EXPECT_FALSE(win.panel()->close_button()->isEnabled());
    win->set_tool(ToolMode::LINE);
    EXPECT_FALSE(win.panel()->isVisible()) << "the panel shows exactly while the tool is active";
}

TEST(DoubleLineTool, TwoClicksAndEnterAddOneUndoStepWithCapsAsLines) {
    // Both cases run in a window of their own, so the second starts from a cleared store and an
    // empty drawing.
    for (const bool caps : {false, true}) {
        DlWallWindow win;
        add_layer(win.doc(), "壁", false);
        ASSERT_TRUE(win->layer_ops().set_current_layer("壁"));
        win.enter();
        win.panel()->caps_box()->setChecked(caps);
        win.clicks({{0, 0}, {1000, 0}});
        EXPECT_EQ(win.count(), 0u);
        // Taken after the layer and the clicks, so that the difference of one belongs to Enter
        // alone.
        const std::size_t steps = win.undo_steps();
        win.key(Qt::Key_Return);
        EXPECT_EQ(win.undo_steps(), steps + 1);
        EXPECT_EQ(win.top_name(), "2線");
        const auto polylines = win.all("LWPOLYLINE");
        ASSERT_EQ(polylines.size(), 2u);
        // The spacing of 150 is split around the clicked axis, giving offsets of +75 and -75. The
        // wall runs towards +x, so its left side, y = 75, comes first.
        EXPECT_EQ(dl_vertices(polylines[0]), (std::vector<Vec2>{{0, 75}, {1000, 75}}));
        EXPECT_EQ(dl_vertices(polylines[1]), (std::vector<Vec2>{{0, -75}, {1000, -75}}));
        // With caps on, this loop also covers the two LINE entities, which must be on the current
        // layer and without a linetype like the walls.
        for (const EntityPtr& e : win.doc().modelspace()) {
            EXPECT_EQ(std::string(e->layer()), "壁");
            EXPECT_FALSE(dl_has_linetype(e));
        }
        EXPECT_EQ(win.all("LINE").size(), caps ? 2u : 0u);
        EXPECT_EQ(win.points(), 0u);
        EXPECT_EQ(win->tool_mode(), ToolMode::DOUBLE_LINE) << "the tool stays for the next wall";
        // Without caps the closing bracket has to follow the justification directly, which shows
        // that the words about closed ends are absent.
        EXPECT_TRUE(win.message().contains(caps ? QStringLiteral("2 本・間隔 150 mm・中心振り分け・端を閉じる")
                                                : QStringLiteral("(2 本・間隔 150 mm・中心振り分け)")))
            << win.message().toStdString();
        win->undo();
        EXPECT_EQ(win.count(), 0u) << "one undo removes the whole wall";
    }
}

TEST(DoubleLineTool, ClickingTheFirstPointClosesFromTheThirdPointOn) {
    DlWallWindow win;
    win.enter();
    win.panel()->caps_box()->setChecked(true);
    win.clicks({{0, 0}, {1000, 0}});
    // Two points cannot enclose an area, so this click is taken as an ordinary third point
    // although it lies on the first.
    win.click(0, 0);
    EXPECT_EQ(win.points(), 3u) << "with two points a click on the first adds a point";
    // Setting the tool again starts afresh. The three points leave no wall behind, or the count of
    // two polylines below would be higher.
    win->set_tool(ToolMode::DOUBLE_LINE);
    win.clicks({{0, 0}, {1000, 0}, {1000, 500}, {0, 500}});
    EXPECT_TRUE(win.panel()->close_button()->isEnabled());
    win.click(0, 0);
    const auto polylines = win.all("LWPOLYLINE");
    ASSERT_EQ(polylines.size(), 2u);
    for (const EntityPtr& e : polylines) EXPECT_TRUE(pelmio::lwpolyline_closed(*e));
    // The ring runs counterclockwise, so the left line lies inside. It is inset by 75 on each
    // side: 1000 - 75 = 925 and 500 - 75 = 425.
    EXPECT_EQ(dl_vertices(polylines[0]), (std::vector<Vec2>{{75, 75}, {925, 75}, {925, 425}, {75, 425}}));
    EXPECT_TRUE(win.all("LINE").empty()) << "a ring has no caps";
    EXPECT_TRUE(win.message().contains(QStringLiteral("閉じた 2線を描きました"))) << win.message().toStdString();
    EXPECT_FALSE(win.message().contains(QStringLiteral("端を閉じる")));
    EXPECT_FALSE(win.panel()->close_button()->isEnabled());
}

TEST(DoubleLineTool, RefusalsKeepThePointsAndShowInTheStatusAndThePanel) {
    DlWallWindow win;
    win.enter();
    // The button is disabled then; its operation still refuses.
    EXPECT_FALSE(win.panel()->close_button()->isEnabled());
    // Called directly because a click on a disabled button does nothing, so the tool's own check
    // for three points would not be reached.
    win.tool().close_shape();
    EXPECT_EQ(win.message(), QStringLiteral("[マルチ線（2線）] 閉じるには、壁の点を 3 点以上クリックしてください"));
    win.clicks({{0, 0}, {500, 0}});
    // The same place as the previous point is refused, because it would add a segment of zero
    // length; the count stays at 2.
    win.click(500, 0);
    EXPECT_EQ(win.message(), QStringLiteral("[マルチ線（2線）] 直前の点と同じ位置です — 次の点をクリック | Esc: 終了"));
    EXPECT_EQ(win.points(), 2u);
    // The third point satisfies the minimum for closing, but all three lie on y = 0, so the
    // refusal now comes from the shape and not from the number of points.
    win.click(1000, 0);
    win.panel()->close_button()->click();
    EXPECT_EQ(win.message(), QStringLiteral("[マルチ線（2線）] 点が一直線に並んでいるので閉じられません"));
    EXPECT_EQ(win.panel()->notice(), QStringLiteral("点が一直線に並んでいるので閉じられません"));
    EXPECT_EQ(win.points(), 3u);
    EXPECT_EQ(win.count(), 0u);
    // Locked draw-target layer: nothing placed, a finish refused with the points kept.
    win->set_tool(ToolMode::SELECT);
    add_layer(win.doc(), "壁", false);
    ASSERT_TRUE(win->layer_ops().set_current_layer("壁"));
    win.enter();
    win.clicks({{0, 0}, {1000, 0}});
    // Flag value 4 is the DXF layer's locked bit. It is set only after the clicks, so that the
    // refusal happens at the finish.
    win.doc().layers().get("壁")->set("flags", std::int64_t{4});
    win.key(Qt::Key_Return);
    EXPECT_EQ(win.points(), 2u);
    EXPECT_EQ(win.count(), 0u);
    EXPECT_TRUE(win.message().contains(QStringLiteral("作図先のレイヤ「壁」はロックされているので描けません")));
    // Esc leaves anyway and shows the refusal again.
    win.key(Qt::Key_Escape);
    EXPECT_EQ(win->tool_mode(), ToolMode::SELECT);
    EXPECT_TRUE(win.message().contains(QStringLiteral("ロックされているので描けません"))) << win.message().toStdString();
}

TEST(DoubleLineTool, EscAfterOnePointDrawsNothingAfterTwoDrawsTheOpenWall) {
    DlWallWindow win;
    win.enter();
    win.click(0, 0);
    win.key(Qt::Key_Escape);
    EXPECT_EQ(win->tool_mode(), ToolMode::SELECT);
    EXPECT_EQ(win.count(), 0u);
    // The same window is used again, so the wall below also shows that the single point from the
    // first round was not carried over.
    win.enter();
    win.clicks({{0, 0}, {0, 1000}});
    win.key(Qt::Key_Escape);
    EXPECT_EQ(win->tool_mode(), ToolMode::SELECT);
    EXPECT_EQ(win.all("LWPOLYLINE").size(), 2u);
    EXPECT_EQ(win.points(), 0u);
}

TEST(DoubleLineTool, ClosingThePanelFinishesTheWallAndEndsTheToolAsEscDoes) {
    DlWallWindow win;
    win.enter();
    win.clicks({{0, 0}, {1000, 0}});
    // Sent to the panel and not to the main window, so it closes the panel. The tool takes that as
    // Esc: it draws the open wall and then ends.
    QTest::keyClick(win.panel(), Qt::Key_Escape);
    EXPECT_FALSE(win.panel()->isVisible());
    EXPECT_EQ(win->tool_mode(), ToolMode::SELECT);
    EXPECT_EQ(win.all("LWPOLYLINE").size(), 2u);
    // Entered again, the panel comes back; the close button finishes a ring and the tool stays.
    win.enter();
    EXPECT_TRUE(win.panel()->isVisible());
    win.clicks({{0, 2000}, {1000, 2000}, {1000, 3000}});
    win.panel()->close_button()->click();
    // The two open lines from the first wall are still there, so the ring brings the total to
    // four, and the last one added is closed.
    EXPECT_EQ(win.all("LWPOLYLINE").size(), 4u);
    EXPECT_TRUE(pelmio::lwpolyline_closed(*win.all("LWPOLYLINE").back()));
    EXPECT_EQ(win->tool_mode(), ToolMode::DOUBLE_LINE);
}

TEST(DoubleLineTool, PerLineLinetypesAreCreatedInTheStepOrDrawnByLayerWhenUnknown) {
    dl_clear_store();
    // The values must be stored before the window exists, because the tool takes its settings from
    // the store. That is why this test uses a plain ToolWindow: DlWallWindow would clear them
    // again.
    pelmio::set_setting(QStringLiteral("draw/multiline_count"), 4);
    pelmio::set_setting(QStringLiteral("draw/multiline_uniform"), QStringLiteral("false"));
    pelmio::set_setting(QStringLiteral("draw/multiline_spacings"), QStringLiteral("[100]"));
    pelmio::set_setting(QStringLiteral("draw/multiline_linetypes"), QStringLiteral("[\"BYLAYER\", \"pelmio_dotted\"]"));
    ToolWindow win;
    auto& tool = tool_as<pelmio::DoubleLineTool>(*win.w, ToolMode::DOUBLE_LINE);
    // The linetype must be absent at the start, or the checks for creating and undoing it would
    // prove nothing.
    ASSERT_FALSE(win.doc().find_table("LTYPE")->has("PELMIO_DOTTED"));
    win->set_tool(ToolMode::DOUBLE_LINE);
    EXPECT_TRUE(win.message().contains(QStringLiteral("4 本・間隔 100/100/100 mm (線ごと)・中心振り分け・線種 "
                                                      "BYLAYER/pelmio_dotted/pelmio_dotted/pelmio_dotted")))
        << win.message().toStdString();
    win.click(0, 0);
    win.click(1000, 0);
    ASSERT_TRUE(tool.finish());
    const auto polylines = win.all("LWPOLYLINE");
    ASSERT_EQ(polylines.size(), 4u);
    EXPECT_FALSE(polylines[0]->has("linetype"));
    // The entities carry the spelling of the created linetype, not the lower case one from the
    // settings.
    for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(std::string(polylines[i]->linetype()), "PELMIO_DOTTED");
    // Three gaps of 100 make 300 in all, so the centred lines lie at 150, 50, -50 and -150. The
    // first and the last are checked.
    EXPECT_EQ(dl_vertices(polylines[0]), (std::vector<Vec2>{{0, 150}, {1000, 150}}));
    EXPECT_EQ(dl_vertices(polylines[3]), (std::vector<Vec2>{{0, -150}, {1000, -150}}));
    EXPECT_TRUE(win.doc().find_table("LTYPE")->has("PELMIO_DOTTED"));
    EXPECT_EQ(win->context()->cmd_history.top()->description(), "マルチライン");
    win->undo();
    EXPECT_EQ(win.count(), 0u);
    EXPECT_FALSE(win.doc().find_table("LTYPE")->has("PELMIO_DOTTED")) << "undo removes the linetype it created";

    // A name neither in the drawing nor a preset: drawn by layer and named.
    tool.settings().linetypes = {"BYLAYER", "WALL_X"};
    win.click(0, 0);
    win.click(0, 1000);
    ASSERT_TRUE(tool.finish());
    // The first wall has been undone, so this looks at the second wall alone.
    for (const EntityPtr& e : win.all("LWPOLYLINE")) EXPECT_FALSE(e->has("linetype"));
    EXPECT_EQ(win.message(), QStringLiteral("[マルチ線] マルチラインを描きました — この図面に無い線種 (WALL_X) は"
                                            "「レイヤに従う」で描きました | Ctrl+Z: 戻す | Esc: 終了"));
}

TEST(DoubleLineTool, CapsTakeTheLinetypeOnlyWhenAllLinesShareIt) {
    for (const bool mixed : {false, true}) {
        DlWallWindow win;
        win.enter();
        auto& s = win.tool().settings();
        s.caps = true;
        // In uniform mode `linetype` counts, otherwise the `linetypes` list. Both are filled, so
        // the flag alone decides which one the wall uses.
        s.uniform = !mixed;
        s.linetype = "PELMIO_DASHED";
        s.linetypes = {"PELMIO_DASHED", "BYLAYER"};
        win.clicks({{0, 0}, {1000, 0}});
        win.key(Qt::Key_Return);
        const auto caps = win.all("LINE");
        ASSERT_EQ(caps.size(), 2u);
        // Mixed lines give a cap no single linetype to take, so it carries none, even though the
        // first line is dashed.
        for (const EntityPtr& cap : caps) EXPECT_EQ(cap->has("linetype"), !mixed);
        if (!mixed) {
            EXPECT_EQ(std::string(caps[0]->linetype()), "PELMIO_DASHED");
        }
    }
}

TEST(DoubleLineTool, ACountChangedInThePanelRedrawsTheGhostAtOnce) {
    DlWallWindow win;
    win.enter();
    win.clicks({{0, 0}, {1000, 0}});
    ASSERT_TRUE(preview_at(*win.w, ToolMode::DOUBLE_LINE, {1000, 800}));
    EXPECT_EQ(dl_ghost_subpaths(win), 2);
    EXPECT_TRUE(win.message().startsWith(QStringLiteral("[マルチ線（2線）] 2 点目")));
    // No mouse move follows, so the third line can only appear if the panel's change itself
    // redraws the ghost. From three lines on the prompt also uses the other name.
    win.panel()->count_field()->setValue(3);
    EXPECT_EQ(dl_ghost_subpaths(win), 3);
    EXPECT_TRUE(win.message().startsWith(QStringLiteral("[マルチ線（マルチライン）] 2 点目")));
    EXPECT_EQ(pelmio::setting_value(QStringLiteral("draw/multiline_count")).toInt(), 3);
    // Caps add two segments; near the first point of three the ghost closes.
    win.panel()->caps_box()->setChecked(true);
    // Three lines and two caps make five parts.
    EXPECT_EQ(dl_ghost_subpaths(win), 5);
    win.click(1000, 800);
    // With three points placed, the cursor lies on the first one and so within its closing radius.
    // The ghost previews the ring that a click would draw.
    ASSERT_TRUE(preview_at(*win.w, ToolMode::DOUBLE_LINE, {0, 0}));
    EXPECT_EQ(dl_ghost_subpaths(win), 3) << "a closing ghost: three rings, no caps";
}

TEST(DoubleLineTool, TypingBeforeTheFirstPointSetsTheSpacingInThePanel) {
    DlWallWindow win;
    win.enter();
    // The key goes to the window, not to the field. With no point placed yet, the tool passes the
    // digit to the spacing field as the start of the entry.
    win.key(Qt::Key_1, QStringLiteral("1"));
    pelmio::NoWheelDoubleSpinBox* field = win.panel()->width_field();
    EXPECT_EQ(field->line_edit()->text(), QStringLiteral("1 mm"));
    EXPECT_TRUE(win.message().startsWith(QStringLiteral("[マルチ線] 間隔 (壁の厚さ) を打って Enter")));
    // Continues behind the 1 already there: 1820/2 = 910. The result has to reach the tool, the
    // store and the prompt alike.
    typing_test::type_text(field, QStringLiteral("820/2"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(win.tool().settings().width, 910);
    EXPECT_DOUBLE_EQ(pelmio::setting_value(QStringLiteral("draw/double_line_width")).toDouble(), 910);
    EXPECT_TRUE(win.message().endsWith(QStringLiteral("今: 2 本・間隔 910 mm・中心振り分け"))) << win.message().toStdString();
    win.clicks({{0, 0}, {1000, 0}});
    win.key(Qt::Key_Return);
    // Half of 910 on each side puts the left line at y = 455.
    EXPECT_EQ(dl_vertices(win.all("LWPOLYLINE")[0]), (std::vector<Vec2>{{0, 455}, {1000, 455}}));
}

TEST(DoubleLineTool, LeavingTheTabDrawsTheWallIntoTheDocumentLeft) {
    DlWallWindow win;
    // Kept because `win->context()` refers to the new tab after `new_document()`, while the wall
    // belongs in this one.
    pelmio::DocumentContext* first = win->context();
    win.enter();
    win.clicks({{0, 0}, {1000, 0}});
    win->new_document();
    ASSERT_NE(win->context(), first);
    std::size_t walls = 0;
    // The window's helpers look at the current document, so the walls of the tab that was left are
    // counted by hand.
    for (const EntityPtr& e : first->doc()->modelspace()) walls += e->dxftype() == "LWPOLYLINE" ? 1 : 0;
    EXPECT_EQ(walls, 2u);
    EXPECT_EQ(win.count(), 0u);
    EXPECT_EQ(win.points(), 0u);
}

TEST(DoubleLineTool, AWallThatCannotFinishAsItsTabIsLeftIsToldNotDroppedSilently) {
    DlWallWindow win;
    add_layer(win.doc(), "壁", false);
    ASSERT_TRUE(win->layer_ops().set_current_layer("壁"));
    win.enter();
    win.clicks({{0, 0}, {1000, 0}});
    // Locked after the clicks, so the automatic finish on leaving the tab has to fail.
    win.doc().layers().get("壁")->set("flags", std::int64_t{4});
    win->new_document();
    // Lets queued events run first, so the message is judged as it stands once the tab change has
    // settled.
    QApplication::processEvents();
    EXPECT_TRUE(win.message().contains(QStringLiteral("ロックされているので描けません"))) << win.message().toStdString();
}

TEST(DoubleLineTool, WallsDrawnIntoARealDrawingKeepLayerAndLinetypesAfterReopening) {
    PELMIO_REQUIRE_CORPUS();
    DlWallWindow win(false);
    QFile::copy(QString::fromStdString(pelmio::test::corpus_file("dxf/wipeout_door.dxf").string()),
                win.dir.filePath("walls.dxf"));
    // `QFile::copy` takes over the source's permissions. A read-only original would give a
    // read-only copy, and the save below could not write to it.
    QFile(win.dir.filePath("walls.dxf")).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    win->opening().open_path_sync(win.dir.filePath("walls.dxf"));
    ASSERT_TRUE(win->document());
    add_layer(win.doc(), "壁", false);
    ASSERT_TRUE(win->layer_ops().set_current_layer("壁"));
    const bool had_dashed = win.doc().find_table("LTYPE")->has("PELMIO_DASHED");
    win.enter();
    auto& s = win.tool().settings();
    s.count = 3;
    s.uniform = false;
    s.linetypes = {"PELMIO_DASHED", "BYLAYER", "PELMIO_DASHED"};
    s.spacings = {100, 50};
    // The drawing already has entities of its own, so the wall is measured as a difference.
    const std::size_t before = win.count();
    win.clicks({{0, 0}, {2000, 0}, {2000, 1500}});
    win.key(Qt::Key_Return);
    // Three lines of two segments each are three polylines, not six entities, and no caps are
    // added.
    EXPECT_EQ(win.count(), before + 3);
    ASSERT_TRUE(win->saving().save_file());

    DlWallWindow again(false);
    // Reads the file from the first window's directory, so `win` has to outlive this step.
    again->opening().open_path_sync(win.dir.filePath("walls.dxf"));
    ASSERT_TRUE(again->document());
    std::vector<EntityPtr> walls;
    for (const EntityPtr& e : again.all("LWPOLYLINE"))
        if (std::string(e->layer()) == "壁") walls.push_back(e);
    ASSERT_EQ(walls.size(), 3u);
    EXPECT_EQ(std::string(walls[0]->linetype()), "PELMIO_DASHED");
    EXPECT_FALSE(walls[1]->has("linetype"));
    EXPECT_EQ(std::string(walls[2]->linetype()), "PELMIO_DASHED");
    // Gaps of 100 and 50 make 150, so the centred lines lie at 75, -25 and -75. The middle one
    // runs 25 to the right of the axis: below it at first, and after the left turn at x = 2000 +
    // 25 = 2025.
    EXPECT_EQ(dl_vertices(walls[1]), (std::vector<Vec2>{{0, -25}, {2025, -25}, {2025, 1500}}));
    EXPECT_TRUE(again.doc().find_table("LTYPE")->has("PELMIO_DASHED")) << "the definition is in the file";
    (void)had_dashed;
}

} // namespace
