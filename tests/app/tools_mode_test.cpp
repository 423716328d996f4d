// Choosing a tool: the tool tables, the steps of entering a tool (prompt,
// pressed button, canvas flags, kept progress), refused entries, the
// layer pick entries and the re-entry after the active document changed.
#include <QAction>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include <set>

#include "app/double_line/double_line_tool.h"
#include "app/guide/guide_controller.h"
#include "app/modify/transform_controller.h"
#include "app/modify/corner_tool.h"
#include "app/modify/trim_tool.h"
#include "app/status/status_bar_controller.h"
#include "app/tools/tool_clicks.h"
#include "app/toolbars/toolbars_controller.h"
#include "settings_support.h"
#include "tools_support.h"

using namespace tools_test;
using pelmio::CanvasFlags;
using pelmio::TOOL_TABLE;

namespace {

// Walks the whole tool table and keeps the names that pass the predicate, so a classification can
// be compared with a literal set. The set ignores table order, and a tool wrongly let in fails the
// comparison just as one left out does.
std::set<std::string> names_where(bool (*test)(ToolMode)) {
    std::set<std::string> out;
    for (const auto& info : TOOL_TABLE)
        if (test(info.mode)) out.insert(info.name);
    return out;
}

// Fills CanvasFlags by position, so this order must follow the order of its fields. Five of the
// six values are booleans, and two of them swapped would still compile.
CanvasFlags flags_of(const pelmio::CadViewport& v) {
    return {v.drag_move_active, v.right_endpoint_boost, v.stretch_edge_grab, v.erase_pick_mode,
            v.dblclick_stretch_enabled, v.drag_select_active};
}

/// One checkable button per button tool, as the toolbars will register them.
std::map<ToolMode, QAction*> add_buttons(pelmio::MainWindow& w) {
    std::map<ToolMode, QAction*> buttons;
    for (const auto& info : TOOL_TABLE) {
        const ToolMode parent = pelmio::button_tool(info.mode);
        // Variants share a button: CIRCLE_2P and CIRCLE_3P both resolve to CIRCLE. Without this
        // check a later variant would put a second action over the one already stored for that
        // parent.
        if (buttons.count(parent)) continue;
        // The window is the Qt parent and deletes the action, so the returned map only borrows
        // pointers that last as long as the window.
        auto* button = new QAction(&w);
        button->setCheckable(true);
        buttons[parent] = button;
        // The window gets the same pointer as the returned map, which lets a test see through its
        // own map what entering a tool checks or unchecks.
        w.toolbars().tool_buttons()[parent] = button;
    }
    return buttons;
}

} // namespace

TEST(ToolTable, HoldsTheFiftyEightToolsWithTheirSets) {
    ASSERT_EQ(TOOL_TABLE.size(), 69u);
    for (std::size_t i = 0; i < TOOL_TABLE.size(); ++i) {
        // A row's position must equal the numeric value of its mode, so a tool added to the enum
        // needs its row at the same place in the table.
        EXPECT_EQ(static_cast<std::size_t>(TOOL_TABLE[i].mode), i) << TOOL_TABLE[i].name;
        EXPECT_TRUE(TOOL_TABLE[i].prompt && *TOOL_TABLE[i].prompt) << TOOL_TABLE[i].name;
        // Looking the name up must lead back to the row's own mode. Two rows sharing a name would
        // fail here, because one name can give only one mode.
        EXPECT_EQ(pelmio::tool_from_name(TOOL_TABLE[i].name), TOOL_TABLE[i].mode);
    }
    EXPECT_EQ(names_where(pelmio::is_new_draw_tool),
              (std::set<std::string>{"LINE", "POLYLINE", "CIRCLE", "ARC", "RECTANGLE", "POLYGON", "ELLIPSE",
                                     "CIRCLE_2P", "CIRCLE_3P", "ARC_3P", "LEADER", "HATCH", "PASTE_BASE", "SPLINE",
                                     "REVCLOUD", "POINT_DRAW", "CENTER_POINT", "DOUBLE_LINE", "CENTERLINE", "TEXT",
                                     "MTEXT", "BLOCK_INSERT", "IMAGE_PLACE"}));
    EXPECT_EQ(names_where(pelmio::needs_selection),
              (std::set<std::string>{"MOVE", "COPY", "ROTATE", "MIRROR", "SCALE", "OFFSET", "DIM_RADIUS",
                                     "DIM_DIAMETER", "ARRAY_POLAR", "COPY_BASE"}));
    EXPECT_EQ(names_where(pelmio::is_select_way),
              (std::set<std::string>{"SELECT_FENCE", "SELECT_WPOLY", "SELECT_CPOLY", "SELECT_CHAIN"}));
    EXPECT_EQ(names_where(pelmio::ended_by_document_change), (std::set<std::string>{"BLOCK_INSERT", "OFFSET", "PRINT_FRAME_PICK", "REVIEW_PICK"}));
    EXPECT_EQ(names_where(pelmio::has_first_time_guide).size(), 25u);

    struct Case { ToolMode mode; const char* display; ToolMode button; const char* diagram; };
    // The rows cover answers that differ from the mode itself: CIRCLE_2P, CIRCLE_3P and ARC_3P
    // press another tool's button, while COPY has its own button but uses the "move" diagram. An
    // empty expected diagram also matches a null QString, as Qt compares the two as equal.
    for (const Case& c : {Case{ToolMode::SELECT, "選択", ToolMode::SELECT, "overview"},
                          Case{ToolMode::CIRCLE_2P, "円 (2 点)", ToolMode::CIRCLE, ""},
                          Case{ToolMode::CIRCLE_3P, "円 (3 点)", ToolMode::CIRCLE, ""},
                          Case{ToolMode::ARC_3P, "円弧 (3 点)", ToolMode::ARC, ""},
                          Case{ToolMode::COPY, "複写", ToolMode::COPY, "move"},
                          Case{ToolMode::POLYLINE, "ポリライン", ToolMode::POLYLINE, "polyline"},
                          Case{ToolMode::CORNER, "コーナー接続", ToolMode::CORNER, "corner"},
                          Case{ToolMode::ALIGN, "位置合わせ", ToolMode::ALIGN, ""}}) {
        EXPECT_EQ(pelmio::tool_display_name(c.mode), QString::fromUtf8(c.display));
        EXPECT_EQ(pelmio::button_tool(c.mode), c.button);
        EXPECT_EQ(pelmio::tool_diagram(c.mode), QString::fromUtf8(c.diagram));
    }
    ASSERT_TRUE(pelmio::select_shape(ToolMode::SELECT_WPOLY));
    // A fence is usable from two points, which make one segment, while a polygon needs three to
    // enclose an area. SELECT_CHAIN has no shape, so it must give an empty result instead of a
    // minimum of zero.
    EXPECT_EQ(pelmio::select_shape(ToolMode::SELECT_FENCE)->least_points, 2);
    EXPECT_EQ(pelmio::select_shape(ToolMode::SELECT_CPOLY)->least_points, 3);
    EXPECT_FALSE(pelmio::select_shape(ToolMode::SELECT_CHAIN));
}

// Enters the tools one after another in a single window with no reset between them, so each round
// also proves that the previous tool's label, prompt, button and flags were replaced. Nothing is
// selected at any time, which is why the expected flags are asked for with false.
TEST(SetTool, EveryToolShowsItsNamePromptButtonAndCanvasFlags) {
    ToolWindow win;
    const auto buttons = add_buttons(*win.w);
    for (const auto& info : TOOL_TABLE) {
        SCOPED_TRACE(info.name);
        // A refused entry would leave the previous tool's state on show, so the test stops here
        // instead of comparing that state with the wrong row.
        ASSERT_TRUE(win->set_tool(info.mode));
        EXPECT_EQ(win->tool_mode(), info.mode);
        EXPECT_EQ(win->status_bar().tool_label()->text(), QString::fromUtf8(info.display));
        QString prompt = pelmio::tool_prompt(info.mode);
        // A tool that needs a selection is still entered without one. The note is added to the
        // table's prompt on entry and is not part of what tool_prompt returns.
        if (pelmio::needs_selection(info.mode)) {
            EXPECT_TRUE(prompt.startsWith(QStringLiteral("[")));
            prompt += QStringLiteral(" ※ 先に［選択］で図形を選んでください");
        }
        // ALIGN is not among the needs_selection tools, so it gets no appended note. With nothing
        // selected, its whole prompt is replaced by its own instructions.
        if (info.mode == ToolMode::ALIGN)
            prompt = QStringLiteral("[位置合わせ] 先に図形を選んでください — 動かす図形をクリックすると選べます (複数の"
                                    "ときは Esc で [選択] に戻り、まとめて選んでから 変形 → 位置合わせ)");
        // The wall tool's prompt names its present settings.
        if (info.mode == ToolMode::DOUBLE_LINE)
            prompt = dynamic_cast<pelmio::DoubleLineTool&>(*win->tools().find(info.mode)).hint();
        EXPECT_EQ(win.message(), prompt);
        // Checks the unpressed buttons as well as the pressed one, so exactly one may be down. For
        // CIRCLE_3P that one is CIRCLE.
        for (const auto& [tool, button] : buttons)
            EXPECT_EQ(button->isChecked(), tool == pelmio::button_tool(info.mode)) << pelmio::tool_name(tool).toStdString();
        EXPECT_EQ(flags_of(*win->canvas()), pelmio::canvas_flags_for(info.mode, false));
    }
    // The button of the last tool entered stays checked.
    EXPECT_TRUE(buttons.at(TOOL_TABLE.back().mode)->isChecked());
    EXPECT_EQ(buttons.count(ToolMode::CIRCLE_3P), 0u);
}

TEST(SetTool, CanvasFlagsFollowTheTool) {
    struct Case { ToolMode mode; bool selection; CanvasFlags flags; };
    // The flag values stand in the order flags_of uses. MOVE arms the drag (first value) only with
    // a selection, while BREAK_2P keeps it off even with one, so a selection alone is not enough.
    // The second value, the endpoint boost, is 1.0 for SELECT and ERASE and 2.0 in the other rows.
    for (const Case& c : {Case{ToolMode::SELECT, false, {false, 1.0, false, false, true, true}},
                          Case{ToolMode::ERASE, false, {false, 1.0, false, true, false, false}},
                          Case{ToolMode::MOVE, true, {true, 2.0, false, false, false, false}},
                          Case{ToolMode::MOVE, false, {false, 2.0, false, false, false, false}},
                          Case{ToolMode::STRETCH, false, {false, 2.0, true, false, false, false}},
                          Case{ToolMode::PLINE_ADD_VERTEX, false, {false, 2.0, false, true, false, false}},
                          Case{ToolMode::PLINE_DEL_VERTEX, false, {false, 2.0, false, true, false, false}},
                          Case{ToolMode::BREAK_SEG, false, {false, 2.0, false, true, false, false}},
                          Case{ToolMode::BREAK_2P, true, {false, 2.0, false, true, false, false}},
                          Case{ToolMode::LINE, false, {false, 2.0, false, false, false, false}}})
        EXPECT_EQ(pelmio::canvas_flags_for(c.mode, c.selection), c.flags) << pelmio::tool_name(c.mode).toStdString();
}

TEST(SetTool, PromptsCarryTheirValuesAndTheSelectFirstNote) {
    ToolWindow win;
    win->set_tool(ToolMode::MOVE);
    EXPECT_TRUE(win.message().endsWith(QStringLiteral("| Esc: 解除 ※ 先に［選択］で図形を選んでください")));
    EXPECT_EQ(win->tool_mode(), ToolMode::MOVE);

    const settings_test::StoredSettings stored({{"edit/mirror_keep_source", false}});
    win->transform().set_mirror_keep_source(true);
    win->set_tool(ToolMode::MIRROR);
    EXPECT_TRUE(win.message().contains(QStringLiteral("現在: 反転コピー・元を残す | Esc: 終了")));
    win->transform().set_mirror_keep_source(false);
    // MIRROR is entered again after the setting changes because the test reads the prompt as it is
    // composed on entry.
    win->set_tool(ToolMode::MIRROR);
    EXPECT_TRUE(win.message().contains(QStringLiteral("現在: 反転移動 | Esc: 終了")));

    // with a selection: no note; MOVE drags the selection at once
    win->set_tool(ToolMode::LINE);
    win.click(0, 0);
    win.click(10, 0);
    // The selection is written straight into the context, so the following entries must read it
    // from there when they start. MOVE then drops its note and arms the drag, and ALIGN goes
    // directly to step 1 of 4.
    win->context()->selected_entities = win.all("LINE");
    win->set_tool(ToolMode::MOVE);
    EXPECT_FALSE(win.message().contains(QStringLiteral("先に［選択］")));
    EXPECT_TRUE(win->canvas()->drag_move_active);
    win->set_tool(ToolMode::ALIGN);
    EXPECT_EQ(win.message(), QStringLiteral("[位置合わせ 1/4] 元の点 1 (動かす図形の上の点) をクリック | "
                                            "右クリックで端点・頂点へ吸着 | Esc: 中止"));
    // ERASE starts with no selection
    win->set_tool(ToolMode::ERASE);
    EXPECT_TRUE(win->context()->selected_entities.empty());
}

// Separates two kinds of progress. The clicked points are cleared by every entry tested here,
// while a tool's own fields survive entering the same tool again and are dropped when another tool
// is entered. CHAMFER is the exception and loses its first line even on its own re-entry.
TEST(SetTool, EnteringAgainClearsThePointsButKeepsTheToolsOwnFields) {
    ToolWindow win;
    win->set_tool(ToolMode::POLYGON);
    win.click(0, 0);
    ASSERT_EQ(win.points(), 1u);
    ASSERT_TRUE(polygon_tool(*win.w).params());
    win->set_tool(ToolMode::POLYGON);
    EXPECT_EQ(win.points(), 0u);
    EXPECT_TRUE(polygon_tool(*win.w).params());
    win.click(0, 0);
    // Two clicks in two entries, but one question: the parameters from the first click were still
    // held, so the second had no need to ask.
    EXPECT_EQ(win.polygon_asked, 1) << "the side count is asked once per run of the tool";

    // The line runs along y = 300 from x = 0 to 100, so the later clicks at (50, 300) and (90,
    // 300) lie on it. It is added directly to the model space, so the window has to be made ready
    // before those clicks can pick it.
    pelmio::dxf::add_line(win.doc().modelspace(), {0, 300, 0}, {100, 300, 0});
    win.show_for_picks();
    // This reference is taken once and read again after other tools were entered, so the tool
    // objects must outlive a change of mode.
    const auto& fillet = tool_as<pelmio::TwoLineTool>(*win.w, ToolMode::FILLET);
    win->set_tool(ToolMode::FILLET);
    win.click(50, 300);
    ASSERT_TRUE(fillet.has_first_line());
    win->set_tool(ToolMode::FILLET);
    EXPECT_TRUE(fillet.has_first_line());

    const auto& trim = tool_as<pelmio::TrimTool>(*win.w, ToolMode::TRIM);
    win->set_tool(ToolMode::TRIM);
    EXPECT_FALSE(fillet.has_first_line()) << "another tool resets the fillet's first line";
    EXPECT_FALSE(polygon_tool(*win.w).params());
    win.click(90, 300);
    ASSERT_TRUE(trim.target());
    win->set_tool(ToolMode::TRIM);
    EXPECT_TRUE(trim.target());

    // CHAMFER's first line is not kept even for CHAMFER
    const auto& chamfer = tool_as<pelmio::TwoLineTool>(*win.w, ToolMode::CHAMFER);
    win->set_tool(ToolMode::CHAMFER);
    win.click(50, 300);
    ASSERT_TRUE(chamfer.has_first_line());
    win->set_tool(ToolMode::CHAMFER);
    EXPECT_FALSE(chamfer.has_first_line());
}

TEST(SetTool, RepeatToolSkipsSelect) {
    ToolWindow win;
    // Only SELECT has been active so far, so there is nothing to repeat and the result is empty.
    EXPECT_FALSE(win->repeat_tool());
    win->set_tool(ToolMode::CIRCLE);
    win->set_tool(ToolMode::SELECT);
    EXPECT_EQ(win->repeat_tool(), ToolMode::CIRCLE);
}

// A refusal must come before anything of the running tool is given up. The measuring tool stays
// active with its one point, although LINE's button has already been pressed.
TEST(SetTool, RefusedEntriesKeepThePreviousToolAndItsPoints) {
    ToolWindow win;
    const auto buttons = add_buttons(*win.w);
    win->set_tool(ToolMode::MEASURE_DIST);
    win.click(5, 5);
    ASSERT_EQ(win.points(), 1u);
    add_layer(win.doc(), "LOCKED", true);
    win->context()->current_layer = "LOCKED";
    // A checkable action toggles itself before its handler runs, so a refused entry has to undo
    // that: LINE's button is released and MEASURE_DIST's is pressed again.
    buttons.at(ToolMode::LINE)->setChecked(true); // the clicked button presses itself
    EXPECT_FALSE(win->set_tool(ToolMode::LINE));
    EXPECT_EQ(win->tool_mode(), ToolMode::MEASURE_DIST);
    EXPECT_EQ(win.points(), 1u);
    EXPECT_FALSE(buttons.at(ToolMode::LINE)->isChecked());
    EXPECT_TRUE(buttons.at(ToolMode::MEASURE_DIST)->isChecked());
    EXPECT_TRUE(win.message().startsWith(QStringLiteral("レイヤ「LOCKED」はロックされています。")));

    // the same through the entry of the command bar and the guide panel
    EXPECT_FALSE(win->activate_tool(ToolMode::LINE));
    EXPECT_EQ(win->tool_mode(), ToolMode::MEASURE_DIST);
    EXPECT_EQ(win.points(), 1u);
}

TEST(SetTool, SelectionWaysNeedAModelSpaceDrawing) {
    ToolWindow win(false);
    // The refusal must not create a drawing as a side effect, unlike the entry of MOVE below,
    // which opens one and succeeds.
    EXPECT_FALSE(win->set_tool(ToolMode::SELECT_FENCE));
    EXPECT_EQ(win.message(), QStringLiteral("図面がありません — 図面を開いてから選び方を使ってください"));
    EXPECT_EQ(win->tool_mode(), ToolMode::SELECT);
    EXPECT_FALSE(win->document());

    // any other tool opens a new drawing first
    EXPECT_TRUE(win->set_tool(ToolMode::MOVE));
    EXPECT_TRUE(win->document());
    // Naming a layout other than the model puts the window in paper space. The refused way then
    // leaves MOVE active, not SELECT.
    win->context()->active_layout = "Layout1";
    EXPECT_FALSE(win->set_tool(ToolMode::SELECT_CHAIN));
    EXPECT_EQ(win.message(), QStringLiteral("紙空間では選び方を使えません — モデルのタブで使ってください"));
    EXPECT_EQ(win->tool_mode(), ToolMode::MOVE);
}

TEST(ActivateTool, LayerPickChecksTheDrawing) {
    ToolWindow win;
    ToolWindow empty(false);
    EXPECT_FALSE(empty->activate_tool(ToolMode::LAYER_OFF_PICK));
    EXPECT_EQ(empty.message(), QStringLiteral("指した図形のレイヤを非表示: 図面がありません。先に図面を開くか、新しく作ってください"));

    // the selection lies on one layer: that layer becomes the draw target, no tool
    add_layer(win.doc(), "壁", false);
    win->set_tool(ToolMode::LINE);
    win.click(0, 0);
    win.click(5, 0);
    pelmio::dxf::EntityPtr line = win.all("LINE").at(0);
    line->set_layer("壁");
    win->context()->selected_entities = {line};
    // False here does not mean failure. The selection already names the layer, so the work is done
    // at once and no tool is entered: LINE stays active while the current layer becomes the new
    // one. The empty window above also returns false, but there only a message results.
    EXPECT_FALSE(win->activate_tool(ToolMode::LAYER_CURRENT_PICK));
    EXPECT_EQ(win->context()->current_layer, "壁");
    EXPECT_EQ(win->status_bar().stat_clayer()->text(), QStringLiteral("作図先: 壁"));
    EXPECT_EQ(win->tool_mode(), ToolMode::LINE);
}

TEST(SetTool, FirstTimeGuideIsOfferedOncePerRun) {
    ToolWindow win;
    win->guide().set_show_tool_guides(true);
    win->set_tool(ToolMode::LINE);
    win->set_tool(ToolMode::SELECT);
    // Turning the guides off and on again must not forget which were seen, so the second entry of
    // LINE shows no box and the total stays at one.
    win->guide().set_show_tool_guides(false);
    win->guide().set_show_tool_guides(true);
    win->set_tool(ToolMode::LINE);
    win->set_tool(ToolMode::ZOOM_WINDOW); // no guide text: marked seen all the same
    ASSERT_EQ(win.boxes.seen.size(), 1u);
    EXPECT_EQ(win.boxes.seen[0].title, QStringLiteral("ガイド: 直線"));
    EXPECT_EQ(win.boxes.seen[0].text, QStringLiteral("【直線】\n\n始点をクリック → 終点をクリックで直線を作成します。\n"
                                                     "スナップが有効な場合、端点や中点に自動吸着します。"));
    EXPECT_TRUE(win->guide().seen_guides().contains(QStringLiteral("ZOOM_WINDOW")));
    EXPECT_FALSE(win->guide().seen_guides().contains(QStringLiteral("SELECT")));
}

TEST(SetTool, AnotherDocumentDropsTheProgressAndEntersTheToolAgain) {
    ToolWindow win;
    win->set_tool(ToolMode::LINE);
    win.click(0, 0);
    // The new document becomes active, so the point clicked in the old one is dropped while LINE
    // itself stays the tool.
    win->new_document();
    EXPECT_EQ(win->tool_mode(), ToolMode::LINE);
    EXPECT_EQ(win.points(), 0u);
    EXPECT_EQ(win->open_documents().size(), 2u);

    // a polyline under way is finished in the document it was drawn in
    win->set_tool(ToolMode::POLYLINE);
    win.click(0, 0);
    win.click(10, 0);
    win.click(10, 10);
    // The pointer is taken before the switch, because afterwards document() returns the other
    // drawing. The unfinished polyline must end up in this one, exactly once.
    pelmio::dxf::Document* first = win->document();
    win->activate_document(0);
    EXPECT_EQ(win->tool_mode(), ToolMode::POLYLINE);
    std::size_t polylines = 0;
    for (const pelmio::dxf::EntityPtr& e : first->modelspace()) polylines += e->dxftype() == "LWPOLYLINE";
    EXPECT_EQ(polylines, 1u);

    // Unlike LINE and POLYLINE, this tool is in the ended_by_document_change set. Switching
    // documents therefore cancels the waiting request and falls back to SELECT instead of entering
    // the tool again.
    ASSERT_TRUE(review_pick_tool(*win.w).begin(1, [](const std::vector<pelmio::dxf::Vec2>&) {}));
    win->activate_document(1);
    EXPECT_EQ(win->tool_mode(), ToolMode::SELECT) << "a point request ends with the document";
    EXPECT_FALSE(review_pick_tool(*win.w).pending());
}
