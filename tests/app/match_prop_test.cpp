// Match properties: which targets change and how (one table), the source read
// once, picks of dimensions and hatch insides, the settings panel, and the
// edge-grip glue of the stretch tool (fresh levels, hints, press-to-pick).
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/canvas/cad_viewport.h"
#include "app/modify/match_prop_panel.h"
#include "app/modify/match_prop_tool.h"
#include "core/history/command_history.h"
#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/dim_render.h"
#include "dxf/entities/factories.h"
#include "input_support.h"

using namespace tools_test;
using pelmio::dxf::DxfValue;
using pelmio::dxf::EntityPtr;
using pelmio::dxf::Vec2;

namespace {

// Gives the window's own tool, not a copy, so changes made through the reference are those that
// clicks will meet. The cast throws if another class is registered for the mode.
pelmio::MatchPropTool& match_tool(ToolWindow& win) {
    return dynamic_cast<pelmio::MatchPropTool&>(*win->tools().find(ToolMode::MATCH_PROP));
}

// Draws in the XY plane of modelspace; attributes that are not passed stay unset, which the tests
// tell apart from a stored default.
EntityPtr line(ToolWindow& win, Vec2 a, Vec2 b, const pelmio::dxf::DxfAttribs& attribs = {}) {
    return pelmio::dxf::add_line(win.doc().modelspace(), {a.x, a.y, 0}, {b.x, b.y, 0}, attribs);
}

EntityPtr dim(ToolWindow& win, double y, const pelmio::dxf::DimOverrideMap& own) {
    pelmio::dxf::DimOptions options;
    options.override = own;
    pelmio::dxf::DimStyleOverride d =
        pelmio::dxf::add_linear_dim(win.doc().modelspace(), {0, y + 20, 0}, {0, y, 0}, {1000, y, 0}, 0, options);
    pelmio::dxf::render(d);
    return d.dimension();
}

// An empty result means the attribute is not stored on the entity, which differs from one stored
// with its default value.
std::optional<DxfValue> attr(const EntityPtr& e, const char* key) { return e->get(key); }

/// The attributes of `keys` the entity's type has, as stored.
std::map<std::string, std::optional<DxfValue>> attrs(const EntityPtr& e, const std::vector<const char*>& keys) {
    // A key the type does not support is left out, while a supported but unset key is kept with an
    // empty value. Comparing two such maps therefore also notices an attribute that was added or
    // removed.
    std::map<std::string, std::optional<DxfValue>> out;
    for (const char* key : keys)
        if (e->is_supported(key)) out[key] = e->get(key);
    return out;
}

std::size_t steps(ToolWindow& win) { return win->context()->cmd_history.undo_stack().size(); }

} // namespace

// Runs a table of source and target pairs twice over: first through the function that builds the
// commands, then through the tool, where the number of undo steps, the message and the undo are
// checked as well.
TEST(MatchProp, WhatATargetTakesFromItsSource) {
    using Attribs = pelmio::dxf::DxfAttribs;
    // An empty value in "after" expects the attribute to be absent, whereas an empty map checks no
    // attribute and leaves the case to its command count.
    struct Case {
        const char* name;
        std::string source_type, target_type;
        Attribs source, target;
        pelmio::MatchOptions options;  // missing keys are on
        /// The attributes the target has afterwards; nothing: it has none.
        std::map<std::string, std::optional<DxfValue>> after;
        // Counts commands, not attributes: colour and true colour written together are one
        // command. A count of 0 also means that the tool must add no undo step.
        std::size_t commands;
    };
    const std::vector<Case> cases = {
        {"an unset colour equals 256", "LINE", "LINE", {{"color", std::int64_t{256}}}, {}, {}, {{"color", {}}}, 0},
        {"ByLayer equals no linetype", "LINE", "LINE", {}, {{"linetype", std::string("ByLayer")}}, {},
         {{"linetype", DxfValue(std::string("ByLayer"))}}, 0},
        {"a true colour onto an ACI colour writes both", "LINE", "LINE",
         {{"color", std::int64_t{1}}, {"true_color", std::int64_t{0x102030}}}, {{"color", std::int64_t{3}}}, {},
         {{"color", DxfValue(std::int64_t{1})}, {"true_color", DxfValue(std::int64_t{0x102030})}}, 1},
        {"a source without true colour removes the target's", "LINE", "LINE", {{"color", std::int64_t{5}}},
         {{"color", std::int64_t{5}}, {"true_color", std::int64_t{0xFF0000}}}, {},
         {{"color", DxfValue(std::int64_t{5})}, {"true_color", {}}}, 1},
        {"layer names compare with case", "LINE", "LINE", {{"layer", std::string("Walls")}},
         {{"layer", std::string("WALLS")}}, {}, {{"layer", DxfValue(std::string("Walls"))}}, 1},
        {"an unchecked item is left alone", "LINE", "LINE", {{"color", std::int64_t{1}}}, {{"color", std::int64_t{2}}},
         {{"color", false}}, {{"color", DxfValue(std::int64_t{2})}}, 0},
        {"a linetype scale within 1e-12 is the same", "LINE", "LINE", {{"ltscale", 2.0}}, {{"ltscale", 2.0 + 1e-13}},
         {}, {}, 0},
        {"a lineweight of nothing goes back to the default", "LINE", "LINE", {},
         {{"lineweight", std::int64_t{50}}}, {}, {{"lineweight", {}}}, 1},
        {"no text height from a LINE", "LINE", "TEXT", {}, {{"height", 2.5}}, {}, {{"height", DxfValue(2.5)}}, 0},
        {"a TEXT's height sets an MTEXT's character height", "TEXT", "MTEXT", {{"height", 350.0}},
         {{"char_height", 2.5}}, {}, {{"char_height", DxfValue(350.0)}}, 1},
    };
    for (const Case& c : cases) {
        // A new window per case gives an empty drawing and its own undo stack, so no case sees
        // entities or steps of another.
        ToolWindow win;
        // Any type other than TEXT and MTEXT yields a LINE, so a new type in the table needs its
        // own branch here.
        const auto make = [&](const std::string& type, const Attribs& a) {
            auto& ms = win.doc().modelspace();
            if (type == "TEXT") return pelmio::dxf::add_text(ms, "A", a);
            if (type == "MTEXT") return pelmio::dxf::add_mtext(ms, "A", a);
            return pelmio::dxf::add_line(ms, {0, 0, 0}, {10, 0, 0}, a);
        };
        const EntityPtr source = make(c.source_type, c.source);
        const EntityPtr target = make(c.target_type, c.target);
        // Completes the case's options, turning on the keys it leaves out. A case thus names just
        // the items it wants switched off.
        const pelmio::MatchOptions options = pelmio::match_options_in_effect(c.options);
        const pelmio::MatchSource record = pelmio::match_read_source(*source);
        // Building the commands must not carry them out: the tool below still has to find the same
        // differences on the same target.
        EXPECT_EQ(pelmio::match_commands_for(&win.doc(), target, record, options).size(), c.commands) << c.name;

        // Through the tool: one undo step when something differs, none else.
        win->set_tool(ToolMode::MATCH_PROP);
        pelmio::MatchPropTool& tool = match_tool(win);
        ASSERT_NE(tool.panel(), nullptr);
        tool.panel()->set_options(options);
        // Called by hand because set_options on the panel does not signal; without it the tool
        // would not be told of the change.
        tool.on_options_changed();
        tool.set_source(record);
        // Keeps the values from before the change for the keys the case names, so the undo can be
        // compared with what was really stored.
        std::map<std::string, std::optional<DxfValue>> before;
        for (const auto& [key, want] : c.after) before[key] = attr(target, key.c_str());
        const std::size_t steps_before = steps(win);
        // The return value counts changed targets, not commands or attributes, so it is 1 at most
        // with a single target.
        EXPECT_EQ(tool.apply({target}), c.commands > 0 ? 1 : 0) << c.name;
        EXPECT_EQ(steps(win), steps_before + (c.commands > 0 ? 1 : 0)) << c.name;
        for (const auto& [key, want] : c.after) EXPECT_EQ(attr(target, key.c_str()), want) << c.name << " " << key;
        // Nothing was recorded in this case, so there is no step to undo and the loop moves on
        // after checking the message.
        if (c.commands == 0) {
            EXPECT_EQ(win.message(), QStringLiteral("[プロパティコピー] 元の図形と同じでした — 続けて写す先をクリック | Esc: 終了"))
                << c.name;
            continue;
        }
        win->context()->cmd_history.undo();
        for (const auto& [key, was] : before) EXPECT_EQ(attr(target, key.c_str()), was) << c.name << " undo " << key;
    }
}

// Follows the two stages of the tool: the first click that hits an entity reads the source, later
// clicks write to targets. The lines lie 100 apart, so a click at x = 50 hits one of them clearly.
TEST(MatchProp, ClicksReadTheSourceOnceAndWriteOneStepPerTarget) {
    ToolWindow win;
    win.show_for_picks();
    add_layer(win.doc(), "A", false);
    // The last argument locks the layer; the entity on it serves as a target that must be refused.
    add_layer(win.doc(), "LOCKED", true);
    const EntityPtr source = line(win, {0, 0}, {100, 0}, {{"layer", std::string("A")}, {"color", std::int64_t{1}}});
    const EntityPtr target = line(win, {0, 100}, {100, 100});
    const EntityPtr locked = line(win, {0, 200}, {100, 200}, {{"layer", std::string("LOCKED")}});
    win->set_tool(ToolMode::MATCH_PROP);
    pelmio::MatchPropPanel* panel = match_tool(win).panel(false);
    ASSERT_NE(panel, nullptr) << "entering the tool shows its panel";
    EXPECT_TRUE(panel->isVisible());

    // Nothing lies at this point. A miss must leave the tool in its first stage, so the next click
    // is still taken as the source.
    win.click(50, 500);
    EXPECT_EQ(win.message(), QStringLiteral("[プロパティコピー] (1) 元の図形の上をクリックしてください (何も無い所でした) | Esc: 終了"));
    win.click(50, 0);
    ASSERT_TRUE(match_tool(win).source().has_value());
    EXPECT_TRUE(win.message().startsWith(QStringLiteral("[プロパティコピー] (2) 写す先の図形をクリック")));
    EXPECT_TRUE(panel->source_text().startsWith(QStringLiteral("元の図形: ")));
    EXPECT_TRUE(panel->repick_button()->isEnabled());
    // The record stands even when the source changes afterwards.
    source->set("color", DxfValue(std::int64_t{7}));

    // Counted after the source is picked, so the differences below belong to the target clicks
    // alone.
    const std::size_t before = steps(win);
    win.click(50, 100);
    EXPECT_EQ(target->layer(), "A");
    // The colour is 1, as it was when the source was clicked, not the 7 stored on it since.
    // Reading the source again for every target would give 7 here.
    EXPECT_EQ(attr(target, "color"), DxfValue(std::int64_t{1}));
    EXPECT_EQ(steps(win), before + 1);
    EXPECT_EQ(win->context()->cmd_history.top()->description(), "プロパティコピー");
    EXPECT_EQ(win.message(),
              QStringLiteral("[プロパティコピー] 1 個に写しました — 続けて写す先をクリック (Ctrl+Z で戻せます) | Esc: 終了"));

    win.click(50, 200);
    // A target on a locked layer keeps its layer and adds no undo step; the message counts it so
    // that the refusal is not silent.
    EXPECT_EQ(locked->layer(), "LOCKED");
    EXPECT_EQ(steps(win), before + 1);
    EXPECT_EQ(win.message(), QStringLiteral("[プロパティコピー] 写せる図形がありません / ロックしたレイヤの 1 個は変えていません"
                                            " — 続けて写す先をクリック | Esc: 終了"));

    // All items off: nothing is written.
    for (const pelmio::MatchItem& item : pelmio::MATCH_PROP_ITEMS) panel->box(item.key)->click();
    // click() toggles a box as a user would and so signals; the message is the one left after the
    // last box went off.
    EXPECT_EQ(win.message(), QStringLiteral("[プロパティコピー] 写す項目: なし (印を付けてください) | Esc: 終了"));
    // This target already matches the source, yet the message must name the missing check marks
    // and not report equality: the empty selection is tested first.
    win.click(50, 100);
    EXPECT_EQ(win.message(),
              QStringLiteral("[プロパティコピー] 写す項目に印がありません — 設定パネルで印を付けてください | Esc: 終了"));
    EXPECT_EQ(steps(win), before + 1);

    // Entering again asks for a new source; the check marks stay.
    win->set_tool(ToolMode::LINE);
    EXPECT_FALSE(panel->isVisible());
    win->set_tool(ToolMode::MATCH_PROP);
    // The source belongs to one use of the tool and is dropped on entering again, while the check
    // marks belong to the panel and survive.
    EXPECT_FALSE(match_tool(win).source().has_value());
    EXPECT_EQ(panel->source_text(), QStringLiteral("元の図形: まだ選んでいません"));
    EXPECT_FALSE(panel->box("color")->isChecked());
}

// Many targets are one step: each takes only what differs on it (a height
// alone, a layer alone, a colour alone), a target that matches already is
// left as it is, and one undo puts every one back.
TEST(MatchProp, ManyTargetsAreOneStepEachTakingOnlyWhatDiffers) {
    ToolWindow win;
    add_layer(win.doc(), "A", false);
    auto& ms = win.doc().modelspace();
    // Equal to the source in layer and colour, so the line made with it has nothing left to take.
    const pelmio::dxf::DxfAttribs on_a = {{"layer", std::string("A")}, {"color", std::int64_t{1}}};
    const EntityPtr source = pelmio::dxf::add_text(ms, "S", {{"layer", std::string("A")}, {"color", std::int64_t{1}}, {"height", 350.0}});
    const EntityPtr text = pelmio::dxf::add_text(ms, "T", {{"layer", std::string("A")}, {"color", std::int64_t{1}}, {"height", 2.5}});
    const EntityPtr on_zero = line(win, {0, 0}, {10, 0}, {{"color", std::int64_t{1}}});
    const EntityPtr green = line(win, {0, 10}, {10, 10}, {{"layer", std::string("A")}, {"color", std::int64_t{3}}});
    const EntityPtr same = line(win, {0, 20}, {10, 20}, on_a);
    const std::vector<EntityPtr> targets = {text, on_zero, green, same};
    // Height is in the list for the TEXT; the lines do not support it, so attrs leaves it out of
    // their maps.
    const std::vector<const char*> keys = {"layer", "color", "true_color", "height"};
    std::vector<std::map<std::string, std::optional<DxfValue>>> before;
    for (const EntityPtr& e : targets) before.push_back(attrs(e, keys));

    win->set_tool(ToolMode::MATCH_PROP);
    pelmio::MatchPropTool& tool = match_tool(win);
    tool.set_source(pelmio::match_read_source(*source));
    const std::size_t steps_before = steps(win);
    // Four targets are passed and three change: the text takes its height, one line its layer,
    // another its colour. The fourth already matches and is not counted.
    EXPECT_EQ(tool.apply(targets), 3);
    EXPECT_EQ(steps(win), steps_before + 1);
    EXPECT_EQ(win->context()->cmd_history.top()->description(), "プロパティコピー");
    EXPECT_TRUE(win.message().startsWith(QStringLiteral("[プロパティコピー] 3 個に写しました")));
    EXPECT_EQ(attr(text, "height"), DxfValue(350.0));
    EXPECT_EQ(text->layer(), "A");
    EXPECT_EQ(on_zero->layer(), "A");
    EXPECT_EQ(attr(on_zero, "color"), DxfValue(std::int64_t{1}));
    EXPECT_EQ(green->layer(), "A");
    EXPECT_EQ(attr(green, "color"), DxfValue(std::int64_t{1}));
    // Index 3 is the matching line, following the order of the targets vector.
    EXPECT_EQ(attrs(same, keys), before[3]);

    // One undo must restore the three changed targets together. Comparing whole maps also shows
    // that no attribute stays behind as a leftover.
    win->context()->cmd_history.undo();
    for (std::size_t i = 0; i < targets.size(); ++i) EXPECT_EQ(attrs(targets[i], keys), before[i]) << i;
}

// The direction of the drag decides the rule. With the rectangle from x -10 to 150 and y 50 to
// 250, the line from x 0 to 100 is wholly inside, while the one from 0 to 400 leaves it at x =
// 150.
TEST(MatchProp, DraggedRectanglesTakeCrossingOrInsideTargets) {
    ToolWindow win;
    win.show_for_picks();
    const EntityPtr source = line(win, {0, 0}, {100, 0}, {{"color", std::int64_t{1}}});
    const EntityPtr inside = line(win, {0, 100}, {100, 100});
    const EntityPtr crossing = line(win, {0, 200}, {400, 200});
    win->set_tool(ToolMode::MATCH_PROP);
    pelmio::MatchPropTool& tool = match_tool(win);
    // Dragged before a source is known: a rectangle cannot supply one, so the tool asks for a
    // click and changes nothing.
    tool.area(-10, 50, 150, 250);
    EXPECT_EQ(win.message(),
              QStringLiteral("[プロパティコピー] (1) 先に、元の図形をクリックしてください (範囲で選べるのは写す先) | Esc: 終了"));
    win.click(50, 0);
    tool.area(-10, 50, 150, 250);  // left to right: wholly inside only
    EXPECT_EQ(attr(inside, "color"), DxfValue(std::int64_t{1}));
    // Still unset, not merely a different colour: the line that sticks out was not touched by the
    // first rectangle.
    EXPECT_EQ(attr(crossing, "color"), std::nullopt);
    tool.area(150, 250, -10, 50);  // right to left: crossing too
    EXPECT_EQ(attr(crossing, "color"), DxfValue(std::int64_t{1}));
    tool.area(1000, 1000, 2000, 2000);
    EXPECT_EQ(win.message(), QStringLiteral("[プロパティコピー] 範囲に図形がありません — 写す先をクリックするか、囲み直してください"
                                            " | Esc: 終了"));
    // Onto the source itself.
    win.click(50, 0);
    EXPECT_EQ(win.message(), QStringLiteral("[プロパティコピー] 元の図形と同じでした — 続けて写す先をクリック | Esc: 終了"));
}

TEST(MatchProp, DimensionStylesAreCopiedWithoutTheValueFactor) {
    ToolWindow win;
    win.show_for_picks();
    // Source and target differ in two overrides: dimtxt is to be copied, dimlfac is to stay with
    // its owner.
    const EntityPtr source = dim(win, 0, {{"dimtxt", DxfValue(250.0)}, {"dimlfac", DxfValue(7.0)}});
    const EntityPtr target = dim(win, 300, {{"dimlfac", DxfValue(100.0)}});
    win->set_tool(ToolMode::MATCH_PROP);
    // Picked by their drawn dimension lines, away from their definition points.
    EXPECT_EQ(match_tool(win).pick({500, 20}), source);
    EXPECT_TRUE(std::isfinite(pelmio::dimension_distance(*source, {500, 20})));
    win.click(500, 20);
    const std::size_t before = steps(win);
    // The target was made with y = 300, which puts its dimension line at 300 + 20.
    win.click(500, 320);
    EXPECT_EQ(steps(win), before + 1);
    const pelmio::dxf::DimOverrideMap own = pelmio::dxf::read_dstyle(*target);
    ASSERT_TRUE(own.count("dimtxt"));
    EXPECT_EQ(own.at("dimtxt"), DxfValue(250.0));
    ASSERT_TRUE(own.count("dimlfac"));
    // dimlfac multiplies the measured length into the number shown. For these 1000 units the
    // factor 100 gives 100000; taking over the source's 7 would turn it into 7000.
    EXPECT_EQ(own.at("dimlfac"), DxfValue(100.0)) << "the target keeps its own numbers";
    // Dimension styles go under a description of their own, so the undo entry can be told from a
    // plain property copy.
    EXPECT_EQ(win->context()->cmd_history.top()->description(), "プロパティコピー (寸法スタイル)");
}

TEST(MatchProp, AClickInsideAHatchTakesIt) {
    ToolWindow win;
    win.show_for_picks();
    // A closed outline of 400 by 300 for the hatch tool to fill. The source line lies below it at
    // y = -100, clear of the hatch.
    add_lwpolyline(win.doc(), {{0, 0}, {400, 0}, {400, 300}, {0, 300}}, true);
    const EntityPtr source = line(win, {50, -100}, {150, -100}, {{"color", std::int64_t{4}}});
    win->set_tool(ToolMode::HATCH);
    win.click(200, 150);
    ASSERT_EQ(win.all("HATCH").size(), 1u);
    const EntityPtr hatch = win.all("HATCH").front();
    win->set_tool(ToolMode::MATCH_PROP);
    // The centre is 150 units from the nearest edge, so neither the outline nor the hatch boundary
    // is near enough to explain the hit; it has to come from lying inside.
    EXPECT_EQ(match_tool(win).pick({200, 150}), hatch);
    win.click(100, -100);
    ASSERT_TRUE(match_tool(win).source().has_value());
    // Confirms that the line was read as the source, so the next click on the hatch is a target
    // pick and not another source pick.
    EXPECT_EQ(match_tool(win).source()->type, "LINE");
    win.click(200, 150);
    EXPECT_TRUE(win.message().startsWith(QStringLiteral("[プロパティコピー] 1 個に写しました"))) << win.message().toStdString();
    EXPECT_EQ(attr(hatch, "color"), DxfValue(std::int64_t{4}));
}

TEST(MatchPropPanel, StartsFullyCheckedAndSignalsOnlyUserChanges) {
    ToolWindow win;
    win->set_tool(ToolMode::MATCH_PROP);
    pelmio::MatchPropPanel* panel = match_tool(win).panel(false);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("プロパティコピー"));
    for (const auto& [key, on] : panel->options()) EXPECT_TRUE(on) << key;
    // Guards the check above, which would pass on an empty map. An added or removed item has to be
    // matched here.
    EXPECT_EQ(panel->options().size(), 8u);
    EXPECT_EQ(panel->source_text(), QStringLiteral("元の図形: まだ選んでいません"));
    EXPECT_FALSE(panel->repick_button()->isEnabled());

    // Attached once the tool is entered, so signals sent while the panel was being set up are not
    // counted.
    QSignalSpy changed(panel, &pelmio::MatchPropPanel::options_changed);
    panel->box("color")->click();
    EXPECT_EQ(changed.count(), 1);
    // The message names the seven items still checked, in the order of the panel; colour is
    // missing because it was just switched off.
    EXPECT_EQ(win.message(), QStringLiteral("[プロパティコピー] 写す項目: レイヤ・線種・線の太さ・線種の尺度・透過度・文字の高さ・"
                                            "寸法スタイル | Esc: 終了"));
    // Replaces the whole set of marks instead of merging: colour, unchecked by the click above,
    // comes back on because the map does not name it.
    panel->set_options({{"layer", false}});
    EXPECT_EQ(changed.count(), 1) << "set_options is silent";
    EXPECT_FALSE(panel->box("layer")->isChecked());
    EXPECT_TRUE(panel->box("color")->isChecked()) << "a missing key means checked";

    // Esc in the panel ends the tool.
    QTest::keyClick(panel, Qt::Key_Escape);
    // Ending the tool from its panel returns to selection, and the panel goes with it.
    EXPECT_EQ(win->tool_mode(), ToolMode::SELECT);
    EXPECT_FALSE(panel->isVisible());
}

TEST(MatchPropPanel, ShownBesideTheCanvasWithoutTakingTheKeysAndHiddenWithTheTool) {
    ToolWindow win;
    win.show_for_picks();
    line(win, {0, 0}, {100, 0}, {{"color", std::int64_t{1}}});
    win->canvas()->setFocus();
    win->set_tool(ToolMode::MATCH_PROP);
    pelmio::MatchPropPanel* panel = match_tool(win).panel(false);
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->isVisible());
    // The expected place is 24 pixels in from the top right of the canvas. A canvas 800 wide and a
    // panel hint of 200 give x = 800 - 200 - 24 = 576; std::max keeps x from going left of the
    // canvas when it is too narrow. The result is in global coordinates, as the panel's own
    // position is.
    const QPoint corner = win->canvas()->mapToGlobal(
        QPoint(std::max(0, win->canvas()->width() - panel->sizeHint().width() - 24), 24));
    EXPECT_EQ(panel->pos(), corner);

    // The canvas keeps the keys: nothing in the panel can take the focus.
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    for (const pelmio::MatchItem& item : pelmio::MATCH_PROP_ITEMS)
        EXPECT_EQ(panel->box(item.key)->focusPolicy(), Qt::NoFocus) << item.key;
    EXPECT_EQ(panel->repick_button()->focusPolicy(), Qt::NoFocus);
    // A default button in a dialog reacts to Enter, so both default flags have to be off as well
    // as the focus policy.
    EXPECT_FALSE(panel->repick_button()->isDefault());
    EXPECT_FALSE(panel->repick_button()->autoDefault());
    // No widget may have the focus at all, for instance when the window is not active, so a null
    // pointer is accepted; what counts is that the focus is not inside the panel.
    QWidget* focus = QApplication::focusWidget();
    EXPECT_TRUE(focus == nullptr || !panel->isAncestorOf(focus)) << "the panel took the focus";

    // Repick forgets the source and asks for one again.
    win.click(50, 0);
    ASSERT_TRUE(match_tool(win).source().has_value());
    panel->repick_button()->click();
    // Repick takes the tool back to its first stage without leaving it, and the button is disabled
    // again because there is no source to drop.
    EXPECT_FALSE(match_tool(win).source().has_value());
    EXPECT_EQ(panel->source_text(), QStringLiteral("元の図形: まだ選んでいません"));
    EXPECT_FALSE(panel->repick_button()->isEnabled());
    EXPECT_EQ(win.message(), QStringLiteral("[プロパティコピー] (1) 元の図形をクリック | Esc: 終了"));

    // Esc on the canvas ends the tool and only hides the panel; the marks stay.
    panel->box("color")->click();
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Sent straight to the canvas, so the test does not depend on which window is active.
    QApplication::sendEvent(win->canvas(), &esc);
    EXPECT_EQ(win->tool_mode(), ToolMode::SELECT);
    EXPECT_FALSE(panel->isVisible());
    // Shown again where the user left it, never moved back to the corner.
    panel->move(corner + QPoint(-300, 200));
    // The new size can shift the corner that was worked out earlier, so a panel placed afresh on
    // showing would not end up at the moved position checked below.
    win->resize(1200, 800);
    win->set_tool(ToolMode::MATCH_PROP);
    // The same pointer means the panel was hidden and not rebuilt, which is why its position and
    // marks are still there.
    EXPECT_EQ(match_tool(win).panel(false), panel) << "made once per window";
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->pos(), corner + QPoint(-300, 200));
    EXPECT_FALSE(panel->box("color")->isChecked());

    // Closed after another tool took over: that tool stays.
    win->set_tool(ToolMode::LINE);
    EXPECT_FALSE(panel->isVisible());
    // Rejecting the hidden panel must not switch the mode: it may end the match tool, but the line
    // tool is active by now.
    panel->reject();
    EXPECT_EQ(win->tool_mode(), ToolMode::LINE);
    // Its close button ends the match tool.
    win->set_tool(ToolMode::MATCH_PROP);
    ASSERT_TRUE(panel->isVisible());
    // Here the match tool is active, so closing its panel has to end it; otherwise the tool would
    // go on running without its settings in view.
    panel->close();
    EXPECT_EQ(win->tool_mode(), ToolMode::SELECT);
    EXPECT_FALSE(panel->isVisible());
}

TEST(StretchGrips, AnEdgeDragCollectsFreshLevelsAndAPressPicks) {
    ToolWindow win;
    win.show_for_picks();
    // Corners run from (0, 0) round to (0, 100), so edge 1 joins (100, 0) to (100, 100). It is
    // vertical, which is why the drag below looks for levels in x.
    const EntityPtr box = add_lwpolyline(win.doc(), {{0, 0}, {100, 0}, {100, 100}, {0, 100}}, true);
    win->set_tool(ToolMode::STRETCH);
    // A line drawn after any earlier drag must give a level at once.
    line(win, {106, -200}, {106, 300});
    // The point (50, 0) is on the bottom edge, so the press selects the outline just as a pick on
    // the canvas would.
    emit win->canvas()->stretch_pick_requested(50, 0);
    ASSERT_EQ(win->context()->selected_entities.size(), 1u);
    EXPECT_EQ(win->context()->selected_entities.front(), box);

    emit win->canvas()->grip_drag_started(box, 1, QStringLiteral("edge"));
    // Just the x of the line drawn a moment ago is listed. The box's own 0 and 100 are missing, so
    // a dragged edge does not align with the shape it belongs to.
    EXPECT_EQ(win->canvas()->_align_levels_x, std::vector<double>{106.0}) << "the box itself is left out";
    EXPECT_TRUE(win.message().startsWith(QStringLiteral("辺を移動中 — ⬌ この垂直の辺は【左右】に伸縮します")))
        << win.message().toStdString();
    emit win->canvas()->grip_drag_started(box, 0, QStringLiteral("vertex"));
    // Starting a vertex drag must empty the levels from the edge drag before it; left in place,
    // 106 would still act on a drag it was not collected for.
    EXPECT_TRUE(win->canvas()->_align_levels_x.empty());
    EXPECT_EQ(win.message(), QStringLiteral("頂点を移動中 (1点だけ動きます — 面で動かすには辺を掴む)"));

    // A grip dropped where it was adds nothing.
    const std::size_t before = steps(win);
    win->on_grip_edited(box, 0, QStringLiteral("vertex"), 0, 0);
    // With no step added, the next undo still takes back the last real change instead of an edit
    // that did nothing.
    EXPECT_EQ(steps(win), before);
    EXPECT_EQ(win.message(), QStringLiteral("形は変わりません (同じ位置)"));
}
