// The command bar as typed: the alias table, tools and actions entered by
// their aliases, how a refused entry ends, the entries of tools not built,
// numbers and points typed into the bar, unknown entries, the history and Esc.
#include <QAbstractItemView>
#include <QCompleter>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>

#include <set>

#include "app/input/command_aliases.h"
#include "app/command_table/command_table.h"
#include "app/toolbars/toolbars_controller.h"
#include "app/input/command_bar_controller.h"
#include "input_support.h"

using namespace input_test;
using ToolMode = pelmio::ToolMode;

namespace {

/// The first action with this text among the actions and their submenus; null when none has it.
QAction* action_with_text(QList<QAction*> pending, const QString& text) {
    // The search goes level by level: entries are taken from the front and submenu entries are
    // appended at the back, so a match higher up wins over a nested one. The list is a copy, so
    // emptying it leaves the caller's menu untouched.
    while (!pending.isEmpty()) {
        QAction* action = pending.takeFirst();
        // The whole text has to match, including any part in parentheses, so rewording a menu
        // entry means changing the text in these tests too.
        if (action->text() == text) return action;
        // Only a submenu that did not match by its own title is opened, since the title was
        // compared first.
        if (action->menu()) pending += action->menu()->actions();
    }
    return nullptr;
}

} // namespace

TEST(CommandAliases, EveryAliasIsListedOnceAndTheToolsAreCovered) {
    // A multiset keeps repeats, which a set or the alias map would hide; the comparison of sizes
    // further down relies on that.
    std::multiset<QString> listed;
    int tools = 0, actions = 0;
    std::set<ToolMode> entered;
    for (const pelmio::AliasRow& row : pelmio::COMMAND_ALIASES) {
        // Comparing two booleans for inequality acts as an exclusive or: a row names either a tool
        // or a command, never both and never neither.
        EXPECT_NE(row.tool.has_value(), row.command != pelmio::CommandId::none) << row.aliases;
        // One row holds several aliases separated by spaces, and empty parts are skipped, so a
        // doubled space adds no empty key.
        for (const QString& key : QString::fromLatin1(row.aliases).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // The keys have to be written in upper case; entries typed in lower case are still
            // found, as the tests of the bar show.
            EXPECT_EQ(key, key.toUpper());
            listed.insert(key);
            (row.tool ? tools : actions) += 1;
        }
        // Several rows may enter the same tool, so the set only records that a tool is reached at
        // all.
        if (row.tool) entered.insert(*row.tool);
    }
    // These totals count aliases, not rows: a row with three aliases adds three. Adding or
    // removing an alias means changing the number here.
    EXPECT_EQ(tools, 111);
    EXPECT_EQ(actions, 129);
    const std::map<QString, pelmio::AliasTarget> map = pelmio::make_alias_map();
    // The map holds each key once. The totals above make 240 listed aliases, so one written twice
    // would leave the map with 239 and fail here.
    EXPECT_EQ(map.size(), listed.size()) << "an alias is listed twice";
    // The sizes only tell that something is repeated; this loop names the alias.
    for (const QString& key : listed) EXPECT_EQ(listed.count(key), 1u) << key.toStdString();
    // Every tool has an alias but the three entered another way and the two
    // dimension rows, the double line, the centre lines, the measuring of areas and angles, the envelope, the
    // print frame, match properties and the image placement, whose aliases run the operations that enter them,
    // and the block placement, entered from the library and the block browser.
    const std::set<ToolMode> without = {ToolMode::REVIEW_PICK, ToolMode::PLINE_ADD_VERTEX, ToolMode::PLINE_DEL_VERTEX,
                                        ToolMode::DIM_CONTINUE, ToolMode::DIM_BASELINE, ToolMode::DOUBLE_LINE,
                                        ToolMode::CENTERLINE, ToolMode::MEASURE_AREA,
                                        ToolMode::MEASURE_ANGLE, ToolMode::BREAK_SEG, ToolMode::BREAK_2P,
                                        ToolMode::ENVELOPE, ToolMode::PRINT_FRAME_PICK,
                                        ToolMode::MATCH_PROP, ToolMode::TEXT, ToolMode::MTEXT,
                                        ToolMode::BLOCK_INSERT, ToolMode::IMAGE_PLACE};
    // Walking the numbers from 0 up to TOOL_COUNT relies on the tool modes being numbered without
    // gaps.
    for (int i = 0; i < pelmio::TOOL_COUNT; ++i) {
        const auto mode = static_cast<ToolMode>(i);
        // Both counts are 0 or 1, so they differ only when the mode is in exactly one of the two
        // sets. A new tool without an alias has to be added to the exceptions, and one that gains
        // an alias row has to leave them.
        EXPECT_NE(entered.count(mode), without.count(mode)) << pelmio::tool_name(mode).toStdString();
    }
    // The separate list of keys has to be as long as the map, so neither can gain an alias without
    // the other. The cast avoids comparing a signed with an unsigned size.
    EXPECT_EQ(pelmio::alias_keys().size(), static_cast<qsizetype>(map.size()));
}

TEST(CommandBar, AliasesEnterToolsWhateverTheirCase) {
    struct Case { QString typed; ToolMode mode; QString result; };
    // The result shows the entry trimmed and in upper case, whatever was typed: "  pl " ends as "✓
    // PL" and "C2p" as "✓ C2P".
    for (const Case& c : {Case{QStringLiteral("l"), ToolMode::LINE, QStringLiteral("✓ L")},
                          Case{QStringLiteral("  pl "), ToolMode::POLYLINE, QStringLiteral("✓ PL")},
                          Case{QStringLiteral("EM"), ToolMode::ERASE, QStringLiteral("✓ EM")},
                          Case{QStringLiteral("sc"), ToolMode::SCALE, QStringLiteral("✓ SC")},
                          Case{QStringLiteral("C2p"), ToolMode::CIRCLE_2P, QStringLiteral("✓ C2P")},
                          Case{QStringLiteral("array-polar"), ToolMode::ARRAY_POLAR, QStringLiteral("✓ ARRAY-POLAR")}}) {
        // Each case gets its own window, so a tool left over from the case before cannot satisfy
        // the check.
        InputWindow win;
        win.bar(c.typed);
        EXPECT_EQ(win->tool_mode(), c.mode) << c.typed.toStdString();
        EXPECT_EQ(win.result(), c.result);
        // The field is emptied after an entry, ready for the next one.
        EXPECT_TRUE(win->command_bar().edit()->text().isEmpty());
    }
}

TEST(CommandBar, ActionsRunAtOnce) {
    InputWindow win;
    pelmio::dxf::EntityPtr a = pelmio::dxf::add_line(win.doc().modelspace(), {0, 0, 0}, {10, 0, 0});
    pelmio::dxf::EntityPtr b = pelmio::dxf::add_line(win.doc().modelspace(), {0, 5, 0}, {10, 5, 0});
    // Only the first line is selected, so the erase must take it and leave the second.
    win->context()->selected_entities = {a};
    win.bar(QStringLiteral("E"));
    EXPECT_EQ(win.result(), QStringLiteral("✓ E"));
    // The comparison is of the entity itself, not just of the count, so erasing the wrong line
    // would fail.
    EXPECT_EQ(win.all("LINE"), (std::vector<pelmio::dxf::EntityPtr>{b}));
    EXPECT_TRUE(win->context()->selected_entities.empty());
    EXPECT_EQ(win->tool_mode(), ToolMode::SELECT);

    // The undo is judged by the count of lines: one was left after the erase, and two are there
    // again.
    win.bar(QStringLiteral("u"));
    EXPECT_EQ(win.result(), QStringLiteral("✓ U"));
    EXPECT_EQ(win.all("LINE").size(), 2u);

    // Fitting once by a direct call gives the view that the typed entry has to reproduce.
    win->canvas()->fit_all();
    const QTransform fitted = win->canvas()->transform();
    win->canvas()->scale(7, 7);
    // Without this check the last comparison would also hold if the scaling had changed nothing
    // and the entry did nothing.
    ASSERT_NE(win->canvas()->transform(), fitted);
    win.bar(QStringLiteral(" z "));
    EXPECT_EQ(win.result(), QStringLiteral("✓ Z"));
    EXPECT_EQ(win->canvas()->transform(), fitted);
}

TEST(CommandBar, ARefusedOrUnbuiltEntryEndsWithACross) {
    InputWindow win;
    // The last argument locks the layer, and making it the current layer is what causes the
    // drawing tool to be refused.
    tools_test::add_layer(win.doc(), "LOCKED", true);
    win->context()->current_layer = "LOCKED";
    win.bar(QStringLiteral("L"));
    // A refusal shows in three places: the cross before the alias, the mode that stays at SELECT,
    // and a message naming the locked layer.
    EXPECT_EQ(win.result(), QStringLiteral("✗ L"));
    EXPECT_EQ(win->tool_mode(), ToolMode::SELECT);
    EXPECT_TRUE(win.message().startsWith(QStringLiteral("レイヤ「LOCKED」はロックされています。")))
        << win.message().toStdString();

    // No typed alias names an operation still to come any more (the pending
    // ones, GPU drawing and the DWG converter status, have none); the menus'
    // disabled entries carry their reason, tested with the command table.

    // The draw-target layer taken from a one-layer selection counts as done.
    tools_test::add_layer(win.doc(), "壁", false);
    pelmio::dxf::EntityPtr wall = pelmio::dxf::add_line(win.doc().modelspace(), {0, 0, 0}, {10, 0, 0});
    wall->set_layer("壁");
    win->context()->selected_entities = {wall};
    // The current layer is still the locked one here. The entry succeeds all the same and moves
    // the current layer to that of the selected wall.
    win.bar(QStringLiteral("laymcur"));
    EXPECT_EQ(win.result(), QStringLiteral("✓ LAYMCUR"));
    EXPECT_EQ(win->context()->current_layer, "壁");
}

TEST(CommandBar, TheBreakEntriesAreEnabledAndEnterTheirTools) {
    using C = pelmio::CommandId;
    struct Case { C command; const char* aliases; QString text; ToolMode mode; };
    InputWindow win;
    // The canvas menu is handed over to the caller, so the unique_ptr deletes it. It is built with
    // nothing selected, and one menu serves both cases.
    std::unique_ptr<QMenu> empty_menu(win->build_canvas_context_menu(nullptr));
    for (const Case& c : {Case{C::break_at_point, "BS BREAKSEG", QStringLiteral("節間消し (交点の間を消す)"), ToolMode::BREAK_SEG},
                          Case{C::break_between_points, "BR BREAK", QStringLiteral("部分消し (2 点の間を消す)"),
                               ToolMode::BREAK_2P}}) {
        // The checks below make sense only for a built operation, so the test stops here
        // otherwise.
        ASSERT_TRUE(win->commands().built(c.command)) << c.aliases;
        for (const QString& alias : QString::fromLatin1(c.aliases).split(QLatin1Char(' '))) {
            // Going back to SELECT before each entry makes every alias prove that it enters the
            // tool itself; otherwise the second would pass on the mode left by the first.
            win->set_tool(ToolMode::SELECT);
            win.bar(alias);
            EXPECT_EQ(win.result(), QStringLiteral("✓ ") + alias);
            EXPECT_EQ(win->tool_mode(), c.mode) << alias.toStdString();
        }
        win->set_tool(ToolMode::SELECT);
        // The menu bar's own actions are the top-level menus, and the search goes down from them
        // to the entry.
        QAction* entry = action_with_text(win->menuBar()->actions(), c.text);
        ASSERT_NE(entry, nullptr) << c.aliases;
        EXPECT_TRUE(entry->isEnabled()) << c.aliases;
        // The mode was put back to SELECT before the lookup, so the mode seen next can only come
        // from this trigger.
        entry->trigger();
        EXPECT_EQ(win->tool_mode(), c.mode) << c.aliases;
        EXPECT_EQ(win.message(), pelmio::tool_prompt(c.mode));
        // The row in the canvas menu is only checked to be there and enabled; it is not triggered.
        QAction* row = action_with_text(empty_menu->actions(), c.text);
        ASSERT_NE(row, nullptr) << c.aliases;
        EXPECT_TRUE(row->isEnabled()) << c.aliases;
    }
}

TEST(CommandBar, MatchPropertiesIsEnteredFromItsAliasesAndBothMenus) {
    InputWindow win;
    ASSERT_TRUE(win->commands().built(pelmio::CommandId::match_properties));
    for (const QString& alias : {QStringLiteral("MA"), QStringLiteral("MATCHPROP")}) {
        win->set_tool(ToolMode::SELECT);
        win.bar(alias);
        EXPECT_EQ(win.result(), QStringLiteral("✓ ") + alias);
        EXPECT_EQ(win->tool_mode(), ToolMode::MATCH_PROP) << alias.toStdString();
    }
    // The last alias left the tool on, so it is put back before the menu entry is tried.
    win->set_tool(ToolMode::SELECT);
    QAction* entry = action_with_text(win->menuBar()->actions(), QStringLiteral("プロパティコピー"));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isEnabled());
    entry->trigger();
    EXPECT_EQ(win->tool_mode(), ToolMode::MATCH_PROP);
    EXPECT_EQ(win.message(), pelmio::tool_prompt(ToolMode::MATCH_PROP));
    win->set_tool(ToolMode::SELECT);
    // The selection has to be set before the canvas menu is built, because this part looks for the
    // row in the menu offered for a selection.
    win->context()->selected_entities = {pelmio::dxf::add_line(win.doc().modelspace(), {0, 0, 0}, {10, 0, 0})};
    std::unique_ptr<QMenu> selection_menu(win->build_canvas_context_menu(nullptr));
    QAction* row = action_with_text(selection_menu->actions(), QStringLiteral("プロパティコピー"));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->isEnabled());
    // Unlike the break tools above, the canvas row is triggered as well, and has to enter the same
    // tool as the aliases and the menu bar.
    row->trigger();
    EXPECT_EQ(win->tool_mode(), ToolMode::MATCH_PROP);
}

TEST(CommandBar, EntriesOfToolsNotBuiltAreDisabledAndEnterNothing) {
    // The operation each tool's entries name, its aliases, menu entries, toolbar buttons and canvas menu rows.
    using C = pelmio::CommandId;
    struct Case { C command; QStringList aliases; QStringList menu, buttons, canvas; };
    InputWindow win;
    // Every typed alias of an operation still to come (none while every
    // aliased tool is built; the rows come back as pending tools gain names).
    std::vector<Case> cases;
    for (const auto& [alias, target] : pelmio::make_alias_map()) {
        // Aliases that enter a tool directly, name no command or name a built operation are passed
        // over; what remains is refused when typed.
        if (target.tool || target.command == C::none || win->commands().built(target.command)) continue;
        // Aliases of the same operation are gathered into one case: the first one found creates it
        // and later ones join its list.
        auto known = std::find_if(cases.begin(), cases.end(), [&](const Case& c) { return c.command == target.command; });
        if (known == cases.end()) cases.push_back({target.command, {alias}, {}, {}, {}});
        else known->aliases << alias;
    }
    // The canvas menu without a selection and with one line selected.
    std::unique_ptr<QMenu> empty_menu(win->build_canvas_context_menu(nullptr));
    // The selection lasts only while the second menu is built and is cleared right after, so the
    // entries below are typed with nothing selected.
    win->context()->selected_entities = {pelmio::dxf::add_line(win.doc().modelspace(), {0, 0, 0}, {10, 0, 0})};
    std::unique_ptr<QMenu> selection_menu(win->build_canvas_context_menu(nullptr));
    win->context()->selected_entities.clear();
    const std::map<QString, pelmio::AliasTarget> aliases = pelmio::make_alias_map();
    for (const Case& c : cases) {
        const std::string id_name(pelmio::command_name(c.command));
        ASSERT_FALSE(win->commands().built(c.command)) << id_name;
        const QString why = pelmio::not_built_reason(c.command);
        // The reason is compared with the message below, so an empty one would let a refusal
        // without an explanation pass.
        ASSERT_FALSE(why.isEmpty()) << id_name;
        for (const QString& alias : c.aliases) {
            EXPECT_FALSE(aliases.at(alias).tool) << alias.toStdString();
            EXPECT_EQ(aliases.at(alias).command, c.command) << alias.toStdString();
            win.bar(alias);
            EXPECT_EQ(win.result(), QStringLiteral("✗ ") + alias);
            // The message is the alias, a colon and the reason, so each alias of one operation
            // gives a text of its own.
            EXPECT_EQ(win.message(), alias + QStringLiteral(": ") + why);
            EXPECT_EQ(win->tool_mode(), ToolMode::SELECT) << alias.toStdString();
        }
        for (const QString& text : c.menu) {
            QAction* entry = action_with_text(win->menuBar()->actions(), text);
            ASSERT_NE(entry, nullptr) << text.toStdString();
            EXPECT_FALSE(entry->isEnabled()) << text.toStdString();
            EXPECT_EQ(entry->toolTip(), why) << text.toStdString();
            entry->trigger();
            EXPECT_EQ(win->tool_mode(), ToolMode::SELECT) << text.toStdString();
        }
        for (const QString& name : c.buttons) {
            EXPECT_FALSE(win->toolbars().named_actions().at(name)->isEnabled()) << name.toStdString();
            EXPECT_EQ(win->toolbars().named_actions().at(name)->toolTip(), why) << name.toStdString();
        }
        for (const QString& text : c.canvas) {
            QAction* row = action_with_text(empty_menu->actions() + selection_menu->actions(), text);
            ASSERT_NE(row, nullptr) << text.toStdString();
            EXPECT_FALSE(row->isEnabled()) << text.toStdString();
        }
    }
    // A built tool's entry still enters it.
    action_with_text(win->menuBar()->actions(), QStringLiteral("直線"))->trigger();
    // This shows that the lookup and the trigger do enter a tool when its entry is enabled.
    EXPECT_EQ(win->tool_mode(), ToolMode::LINE);
}

TEST(CommandBar, ToolsEnteredByAnOperationAreEnteredByTheirMenuEntriesAndAliases) {
    struct Case { const char* aliases; const char* menu; ToolMode mode; };
    for (const Case& c : {Case{"DCO DIMCONT DIMCONTINUE", "連続寸法 (直列)", ToolMode::DIM_CONTINUE},
                          Case{"DBA DIMBASE DIMBASELINE", "並列寸法", ToolMode::DIM_BASELINE},
                          Case{"CL CENTERLINE", "中心線 (円・円弧・楕円・矩形 / 線 2 本の中間線)", ToolMode::CENTERLINE},
                          Case{"ENV ENVELOPE HORAKU", "包絡処理 (壁の交わりを整理・ENV)", ToolMode::ENVELOPE}}) {
        InputWindow win;
        // The aliases stand in upper case in the row and are typed in lower case, so the result
        // also shows the change of case.
        for (const QString& alias : QString::fromLatin1(c.aliases).split(QLatin1Char(' '))) {
            win->set_tool(ToolMode::SELECT);
            win.bar(alias.toLower());
            EXPECT_EQ(win.result(), QStringLiteral("✓ ") + alias);
            EXPECT_EQ(win->tool_mode(), c.mode) << alias.toStdString();
        }
        win->set_tool(ToolMode::SELECT);
        // The menu texts are Japanese and have to be read as UTF-8, while Latin-1 is enough for
        // the plain ASCII aliases.
        QAction* entry = action_with_text(win->menuBar()->actions(), QString::fromUtf8(c.menu));
        ASSERT_NE(entry, nullptr) << c.menu;
        EXPECT_TRUE(entry->isEnabled()) << c.menu;
        entry->trigger();
        EXPECT_EQ(win->tool_mode(), c.mode) << c.menu;
        EXPECT_EQ(win.message(), pelmio::tool_prompt(c.mode));
    }
}

TEST(CommandBar, TheRectangularArrayRunsFromItsEntryAndAliases) {
    InputWindow win;
    // An empty reason is how a built operation answers.
    EXPECT_TRUE(pelmio::not_built_reason(pelmio::CommandId::apply_array_rect).isEmpty());
    const QStringList typed = {QStringLiteral("ar"), QStringLiteral("ARRAY"), QStringLiteral("array-rect"),
                               QStringLiteral("ARRAYRECT")};
    for (const QString& alias : typed) {
        win.bar(alias);
        // The tick means that the operation was run, not that it drew something: with nothing
        // selected, each run ends in a box.
        EXPECT_EQ(win.result(), QStringLiteral("✓ ") + alias.toUpper());
    }
    // The menu entry is the fifth run after the four aliases, so five boxes are expected in all.
    QAction* entry = action_with_text(win->menuBar()->actions(), QStringLiteral("▦ 矩形配列複写 (ARRAY-RECT)"));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isEnabled());
    entry->trigger();
    // Nothing selected: each run says so in its box and asks nothing more.
    ASSERT_EQ(win.boxes.seen.size(), static_cast<std::size_t>(typed.size() + 1));
    // The aliases and the menu entry have to give the same title and text, as they all lead to one
    // operation.
    for (const auto& seen : win.boxes.seen) {
        EXPECT_EQ(seen.title, QStringLiteral("矩形配列複写"));
        EXPECT_EQ(seen.text, QStringLiteral("複写するエンティティを先に選択してください。"));
    }
}

TEST(CommandBar, TheWallEntriesButtonAndAliasesEnterTheDoubleLineTool) {
    InputWindow win;
    ASSERT_TRUE(win->commands().built(pelmio::CommandId::double_line));
    EXPECT_TRUE(pelmio::not_built_reason(pelmio::CommandId::double_line).isEmpty());
    // "2L" begins with a digit and still has to be taken as an alias, not as a number to compute.
    for (const QString& alias : {QStringLiteral("ML"), QStringLiteral("mline"), QStringLiteral("MULTILINE"),
                                 QStringLiteral("DL"), QStringLiteral("DLINE"), QStringLiteral("2L")}) {
        win->set_tool(ToolMode::SELECT);
        win.bar(alias);
        EXPECT_EQ(win.result(), QStringLiteral("✓ ") + alias.toUpper());
        EXPECT_EQ(win->tool_mode(), ToolMode::DOUBLE_LINE) << alias.toStdString();
    }
    // Two menu entries with different texts lead to the same tool.
    for (const QString& text : {QStringLiteral("2線 (壁の二重線)"), QStringLiteral("マルチライン (本数・間隔を指定)")}) {
        win->set_tool(ToolMode::SELECT);
        QAction* entry = action_with_text(win->menuBar()->actions(), text);
        ASSERT_NE(entry, nullptr) << text.toStdString();
        EXPECT_TRUE(entry->isEnabled()) << text.toStdString();
        entry->trigger();
        EXPECT_EQ(win->tool_mode(), ToolMode::DOUBLE_LINE) << text.toStdString();
    }
    QAction* button = win->toolbars().named_actions().at(QStringLiteral("マルチ線"));
    EXPECT_TRUE(button->isEnabled());
    // A built tool's button carries its own description, where one not built would carry the
    // reason.
    EXPECT_EQ(button->toolTip(), QStringLiteral("本数・間隔を指定して連続した平行線を描く (ML)"));
}

TEST(CommandBar, NumbersAreComputedAndPointsPlacedWhileDrawing) {
    struct Case { QString typed; QString result; QString message_part; };
    // The mark tells how the entry was understood: "=" for a computed value, "✗" for a calculation
    // that fails and "?" for an entry that cannot be used. 1e12 is not read as a number, PIT is
    // not taken for pi, and the full-width Ｌ is not the alias L.
    for (const Case& c : {Case{QStringLiteral("1820/2"), QStringLiteral("= 910"), QStringLiteral("計算: 1820/2 = 910")},
                          Case{QStringLiteral("pi"), QStringLiteral("= 3.141593"), QStringLiteral("計算: pi = 3.141593")},
                          Case{QStringLiteral("1000,2000"), QStringLiteral("? 1000,2000"),
                               QStringLiteral("作図の 1 点目を置いた後に打てます")},
                          Case{QStringLiteral("1/0"), QStringLiteral("✗ 1/0"), QStringLiteral("「1/0」を読めません")},
                          Case{QStringLiteral("1e12"), QStringLiteral("? 1e12"), QStringLiteral("不明なコマンド: 1e12")},
                          Case{QStringLiteral("PIT"), QStringLiteral("? PIT"), QStringLiteral("不明なコマンド: PIT")},
                          Case{QStringLiteral("LL"), QStringLiteral("? LL"), QStringLiteral("不明なコマンド: LL")},
                          Case{QStringLiteral("Ｌ"), QStringLiteral("? Ｌ"), QStringLiteral("不明なコマンド: Ｌ")}}) {
        InputWindow win;
        win.bar(c.typed);
        EXPECT_EQ(win.result(), c.result) << c.typed.toStdString();
        EXPECT_TRUE(win.message().contains(c.message_part)) << win.message().toStdString();
        // No entry in these cases may start a tool, including the point, which needs a first point
        // placed before it.
        EXPECT_EQ(win->tool_mode(), ToolMode::SELECT);
    }
    InputWindow win;
    // The case above only checked that 1/0 cannot be read; this one checks that the message also
    // gives division by zero as the reason.
    win.bar(QStringLiteral("1/0"));
    EXPECT_TRUE(win.message().contains(QStringLiteral("0 で割っています")));

    // The rectangle tool and its first corner come first, because the same "1000,2000" was turned
    // down above without them.
    win.bar(QStringLiteral("rec"));
    win.click(100, 100);
    win.bar(QStringLiteral("1000,2000"));
    EXPECT_EQ(win.result(), QStringLiteral("✓ 1000, 2000"));
    ASSERT_EQ(win.all("LWPOLYLINE").size(), 1u);
    // The typed point counts from the first corner: 100 + 1000 and 100 + 2000 give 1100, 2100.
    // That corner lies opposite the first, so it is the third point of the outline.
    EXPECT_EQ(lw_points(win.all("LWPOLYLINE")[0])[2], (Vec2{1100, 2100}));
}

TEST(CommandBar, HistoryRecallsEntriesAndEscClearsThenLetsGo) {
    InputWindow win;
    pelmio::CommandLineEdit* field = win->command_bar().edit();
    // The second 1+1 directly follows an equal entry and is not kept again, so four entries leave
    // three in the history.
    for (const char* entry : {"1+1", "1+1", "2+2", "3+3"}) win.bar(QString::fromLatin1(entry));
    EXPECT_EQ(field->_history, (QStringList{"1+1", "2+2", "3+3"}));
    // Up goes from the newest entry to the oldest and stops there: the fourth press shows 1+1 once
    // more instead of wrapping round.
    for (const char* want : {"3+3", "2+2", "1+1", "1+1"}) {
        QTest::keyClick(field, Qt::Key_Up);
        EXPECT_EQ(field->text(), QString::fromLatin1(want));
    }
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(field->text(), QStringLiteral("2+2"));
    // From 2+2 the first press reaches 3+3 and the second goes past the newest entry, which leaves
    // the field empty.
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_TRUE(field->text().isEmpty());

    QTest::keyClicks(field, QStringLiteral("LI"));
    // Esc drops the typed text without running it, so the result is still that of 3+3.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(win.result(), QStringLiteral("= 6"));
}

TEST(CommandBar, TheBarSitsInItsOwnDockAtTheBottom) {
    InputWindow win;
    ASSERT_TRUE(win->command_bar().dock());
    // Qt finds a dock again by its object name when a saved window layout is restored, so changing
    // this name would lose the dock's saved place.
    EXPECT_EQ(win->command_bar().dock()->objectName(), QStringLiteral("CommandDock"));
    EXPECT_EQ(win->command_bar().dock()->windowTitle(), QStringLiteral("コマンド"));
    EXPECT_EQ(win->dockWidgetArea(win->command_bar().dock()), Qt::BottomDockWidgetArea);
    // Without the closable feature the dock has no close button.
    EXPECT_FALSE(win->command_bar().dock()->features().testFlag(QDockWidget::DockWidgetClosable));
}

TEST(CommandBar, RunningAnEntryClosesTheListOfMatchingNames) {
    InputWindow win;
    // The list of names is a popup of the field, so the window is really shown and the field given
    // the focus before anything is typed.
    win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win.w.get()));
    win->command_bar().edit()->setFocus();
    QTest::keyClicks(win->command_bar().edit(), QStringLiteral("c"));
    QAbstractItemView* popup = win->command_bar().edit()->completer()->popup();
    // If the list had never opened, the check at the end that it is closed would prove nothing.
    ASSERT_TRUE(popup->isVisible());
    QTest::keyClick(win->command_bar().edit(), Qt::Key_Return);
    // The single letter typed is what runs, entering the circle tool, and not another name offered
    // by the list.
    EXPECT_EQ(win->tool_mode(), ToolMode::CIRCLE);
    EXPECT_FALSE(popup->isVisible());
}
