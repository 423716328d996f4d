// The hatch tool driven through a small host of its own with its real
// settings panel: the panel's values reach the fill, the enclosed search gets
// the panel's island and gap settings, heavy fills are questioned or refused
// with the reason in the panel, one fill is one undo step, closing the panel
// ends the tool, and the short question stands in where no panel can be shown.
#include <QCheckBox>
#include <QComboBox>
#include <QSlider>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/hatch/hatch_params_dialog.h"
#include "app/hatch/hatch_settings_panel.h"
#include "app/hatch/hatch_tool.h"
#include "app/support/number_fields.h"
#include "core/commands/add_commands.h"
#include "core/history/document_context.h"
#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"
#include "modules/state/undo_labels/undo_labels.h"
#include "tools_fake_host.h"

namespace {

using pelmio::HatchSettingsPanel;
using pelmio::HatchTool;
using pelmio::ToolMode;
using pelmio::dxf::Vec2;

/// A fake host with a new drawing, the draw tools and the hatch tool in a registry.
struct HatchHost {
    tools_test::FakeHost host;
    pelmio::DocumentContext context{pelmio::dxf::new_document()};
    pelmio::ToolRegistry tools;
    HatchHost() {
        host.context = &context;
        host.layer = "外形";
        pelmio::add_draw_tools(tools, host);
        pelmio::add_hatch_tool(tools, host);
    }
    HatchTool& hatch() { return static_cast<HatchTool&>(*tools.find(ToolMode::HATCH)); }
    /// Enters the hatch tool as the window does and returns its panel.
    HatchSettingsPanel* enter() {
        tools.enter(ToolMode::HATCH);
        return hatch().panel();
    }
    /// A closed rectangle on `layer` from (0, 0) to `corner`, picked by the next click.
    pelmio::dxf::EntityPtr rectangle(Vec2 corner, const std::string& layer = "外形") {
        host.layer = layer;
        tools.find(ToolMode::RECTANGLE)->press({0, 0});
        tools.find(ToolMode::RECTANGLE)->press(corner);
        host.commands.clear();
        const pelmio::dxf::BlockLayout& model = context.doc()->modelspace();
        host.picked = model[model.size() - 1];
        return host.picked;
    }
    /// The hatch command of the last fill; null when the last click filled nothing.
    const pelmio::AddHatchCommand* last_fill() const {
        return host.commands.empty() ? nullptr
                                     : dynamic_cast<const pelmio::AddHatchCommand*>(host.commands.back().get());
    }
};

pelmio::hatch_boundary::BulgePath square(double x0, double y0, double size) {
    using pelmio::dxf::BulgeVertex;
    return {BulgeVertex{{x0, y0}, 0}, BulgeVertex{{x0 + size, y0}, 0}, BulgeVertex{{x0 + size, y0 + size}, 0},
            BulgeVertex{{x0, y0 + size}, 0.5}};
}

TEST(HatchTool, ThePanelStartsFromTheDefaultsAndItsValuesReachTheNextFill) {
    HatchHost h;
    HatchSettingsPanel* panel = h.enter();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("ハッチの設定"));
    EXPECT_EQ(panel->values().pattern, QStringLiteral("ANSI31"));
    EXPECT_EQ(panel->values().scale, 50.0);
    EXPECT_EQ(panel->values().angle, 0.0);
    EXPECT_EQ(panel->transparency(), 0.0);
    EXPECT_TRUE(panel->boundary_options().keep_islands);
    EXPECT_EQ(panel->boundary_options().gap_tolerance, 0.0);
    ASSERT_EQ(panel->pattern_box()->count(), 17);
    EXPECT_EQ(panel->pattern_box()->itemText(16), QStringLiteral("塗り潰し (SOLID)"));

    // The values in force at the click, the transparency among them, and the shape's own layer.
    h.rectangle({100, 50}, "壁");
    h.host.layer = "外形";
    panel->pattern_box()->setCurrentIndex(panel->pattern_box()->findData(QStringLiteral("AR-CONC")));
    panel->scale_field()->setValue(2.5);
    EXPECT_EQ(h.host.status,
              QStringLiteral("[ハッチ] AR-CONC ×2.5 0° — 閉じた図形をクリック、または囲まれた範囲の内側をクリックで塗り | Esc: 終了"));
    panel->angle_field()->setValue(45);
    panel->transparency_slider()->setValue(40);
    EXPECT_EQ(panel->transparency_field()->value(), 40.0) << "the slider sets the number field";
    h.hatch().press({100, 25});
    const pelmio::AddHatchCommand* fill = h.last_fill();
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->pattern, "AR-CONC");
    EXPECT_EQ(fill->scale, 2.5);
    EXPECT_EQ(fill->angle, 45.0);
    ASSERT_TRUE(fill->transparency);
    EXPECT_DOUBLE_EQ(*fill->transparency, 0.4);
    EXPECT_EQ(fill->layer, "壁");
    EXPECT_EQ(h.host.status, QStringLiteral("ハッチ(AR-CONC ×2.5) 適用完了 — 続けて図形をクリック / 設定はパネルで変更 / Esc: 終了"));

    // The number field moves the slider; the values outlive the tool.
    panel->transparency_field()->setValue(70);
    EXPECT_EQ(panel->transparency_slider()->value(), 70);
    h.tools.enter(ToolMode::SELECT);
    EXPECT_FALSE(panel->isVisible()) << "another tool hides the panel";
    EXPECT_EQ(h.enter(), panel) << "one panel for the window";
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(h.hatch().settings().pattern, "AR-CONC");
    EXPECT_DOUBLE_EQ(h.hatch().settings().transparency, 0.7);
    // A pattern the list lacks is kept by its own name.
    panel->set_values(QStringLiteral("HONEY"), 10, 0);
    EXPECT_EQ(panel->values().pattern, QStringLiteral("HONEY"));
    EXPECT_EQ(panel->pattern_box()->count(), 18);
}

TEST(HatchTool, TheEnclosedSearchTakesThePanelsIslandAndGapSettings) {
    HatchHost h;
    HatchSettingsPanel* panel = h.enter();
    ASSERT_NE(panel, nullptr);
    h.host.picked = nullptr;

    // Not found at gap 0: the reason and the gap hint, in the panel and the status bar.
    h.host.enclosed.reason = "not_found";
    h.host.enclosed.message = "クリックした位置を囲む範囲が見つかりません";
    h.hatch().press({50, 50});
    EXPECT_TRUE(h.host.commands.empty());
    const QString hinted = QStringLiteral("クリックした位置を囲む範囲が見つかりません。設定パネルの「すき間の許容」を上げると、離れた端をつないで探します");
    EXPECT_EQ(panel->notice(), hinted);
    EXPECT_EQ(h.host.status, QStringLiteral("[ハッチ] ") + hinted + QStringLiteral(" | Esc: 終了"));
    ASSERT_EQ(h.host.enclosed_options.size(), 1u);
    EXPECT_EQ(h.host.enclosed_options[0], (std::pair<bool, double>{true, 0.0}));

    // A gap allowed: the same failure has no hint, and the search got the gap and the islands off.
    panel->islands_box()->setChecked(false);
    EXPECT_TRUE(panel->notice().isEmpty()) << "a changed setting clears the notice";
    panel->gap_field()->setValue(5);
    h.hatch().press({50, 50});
    EXPECT_EQ(panel->notice(), QStringLiteral("クリックした位置を囲む範囲が見つかりません"));
    EXPECT_EQ(h.host.enclosed_options.back(), (std::pair<bool, double>{false, 5.0}));

    // Found with two columns: the outer path with its arc and both columns left open, on the target layer.
    panel->islands_box()->setChecked(true);
    h.host.enclosed = {};
    h.host.enclosed.ok = true;
    h.host.enclosed.outer = square(0, 0, 1000);
    h.host.enclosed.islands = {square(100, 100, 50), square(700, 700, 50)};
    h.host.search_from = Vec2{40, 60}; // a snapped click: the search starts where the pointer is
    h.hatch().press({0, 60});
    EXPECT_EQ(h.host.enclosed_asked.back(), (Vec2{40, 60}));
    EXPECT_EQ(h.host.enclosed_options.back(), (std::pair<bool, double>{true, 5.0}));
    const pelmio::AddHatchCommand* fill = h.last_fill();
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->layer, "外形");
    ASSERT_EQ(fill->boundary.size(), 4u);
    EXPECT_DOUBLE_EQ(fill->boundary[3].z, 0.5);
    EXPECT_EQ(fill->islands.size(), 2u);
    EXPECT_TRUE(panel->notice().isEmpty()) << "a fill clears the notice";
    EXPECT_EQ(h.host.status, QStringLiteral("ハッチ(ANSI31 ×50) 囲まれた範囲を塗りました (内側の島 2 つを塗り残し) — 続けてクリック"
                                           " / 設定はパネルで変更 / Esc: 終了"));
}

TEST(HatchTool, AHeavyFillIsAskedAboutAndOneFarTooHeavyRefusedInThePanel) {
    HatchHost h;
    HatchSettingsPanel* panel = h.enter();
    ASSERT_NE(panel, nullptr);
    panel->scale_field()->setValue(10);
    struct Case {
        const char* name;
        Vec2 corner;
        bool yes;
        bool asked, filled;
    };
    // ANSI31 at scale 10: about 67,000 lines over 2 km by 1 km, about 450,000 over 10 km square.
    const Case cases[] = {
        {"light", {100, 50}, false, false, true},
        {"heavy, answered No", {2e6, 1e6}, false, true, false},
        {"heavy, answered Yes", {2e6, 1e6}, true, true, true},
        {"far too heavy", {1e7, 1e7}, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.rectangle(c.corner);
        h.host.questions.clear();
        h.host.yes = c.yes;
        h.hatch().press({0, 0});
        EXPECT_EQ(h.host.questions.size(), c.asked ? 1 : 0);
        EXPECT_EQ(h.host.commands.size(), c.filled ? 1u : 0u);
        if (c.asked) {
            EXPECT_TRUE(h.host.questions[0].startsWith(QStringLiteral("スケール ×10 では、模様の線が約 ")));
            EXPECT_TRUE(h.host.questions[0].endsWith(QStringLiteral("\n\nこのまま塗りますか?")));
        }
        if (!c.filled && c.asked) {
            EXPECT_EQ(h.host.status, QStringLiteral("[ハッチ] 塗りませんでした — スケールを ×20 以上にすると軽くなります | Esc: 終了"));
        }
        if (!c.filled && !c.asked) {
            // The refusal names a scale of the 1-2-5 series, in the panel as in the status bar.
            EXPECT_TRUE(panel->notice().startsWith(QStringLiteral("スケール ×10 はこの図形には細かすぎます (模様の線が約 ")))
                << panel->notice().toStdString();
            EXPECT_TRUE(panel->notice().endsWith(QStringLiteral("塗りませんでした — スケールを ×100 以上にしてください")))
                << panel->notice().toStdString();
            EXPECT_EQ(h.host.status, QStringLiteral("[ハッチ] ") + panel->notice() + QStringLiteral(" | Esc: 終了"));
        }
    }
    // SOLID draws no pattern lines: never asked, never refused.
    panel->pattern_box()->setCurrentIndex(panel->pattern_box()->findData(QStringLiteral("SOLID")));
    EXPECT_TRUE(panel->notice().isEmpty());
    h.host.questions.clear();
    h.hatch().press({0, 0});
    EXPECT_TRUE(h.host.questions.isEmpty());
    ASSERT_NE(h.last_fill(), nullptr);
    EXPECT_EQ(h.last_fill()->pattern, "SOLID");
}

TEST(HatchTool, OneFillIsOneUndoStepNamedByItsPattern) {
    HatchHost h;
    HatchSettingsPanel* panel = h.enter();
    ASSERT_NE(panel, nullptr);
    panel->pattern_box()->setCurrentIndex(panel->pattern_box()->findData(QStringLiteral("ANSI37")));
    h.rectangle({1000, 500});
    const std::size_t before = h.context.cmd_history.undo_stack().size();
    h.hatch().press({1000, 250});
    ASSERT_EQ(h.context.cmd_history.undo_stack().size(), before + 1);
    EXPECT_EQ(pelmio::undo_labels::label(h.context.cmd_history.top()->description()), "ハッチ「ANSI37」");
    const auto hatches = [&] {
        std::size_t n = 0;
        for (const auto& e : h.context.doc()->modelspace())
            if (e->dxftype() == "HATCH") ++n;
        return n;
    };
    EXPECT_EQ(hatches(), 1u);
    h.context.cmd_history.undo();
    EXPECT_EQ(hatches(), 0u);
}

TEST(HatchTool, ClosingThePanelEndsTheToolAndLeavingHidesIt) {
    HatchHost h;
    HatchSettingsPanel* panel = h.enter();
    ASSERT_NE(panel, nullptr);
    panel->set_notice(QStringLiteral("前の理由"));
    panel->reject(); // Esc in the panel, or its close box
    EXPECT_EQ(h.host.tools_set, std::vector<ToolMode>{ToolMode::SELECT});
    EXPECT_FALSE(panel->isVisible());

    // The window's switch cancels the tool: hidden, notice cleared; a later close does nothing.
    h.tools.enter(ToolMode::HATCH);
    panel->set_notice(QStringLiteral("前の理由"));
    h.tools.enter(ToolMode::LINE);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(panel->notice().isEmpty());
    h.host.tools_set.clear();
    panel->reject();
    EXPECT_TRUE(h.host.tools_set.empty()) << "the tool was no longer active";
}

TEST(HatchTool, WithoutAPanelTheShortQuestionIsAskedOncePerEntry) {
    HatchHost h;
    h.host.tool_windows = false;
    h.tools.enter(ToolMode::HATCH);
    EXPECT_EQ(h.hatch().panel(true), nullptr);
    h.rectangle({100, 50});

    h.hatch().press({100, 25});
    EXPECT_EQ(h.host.tools_set, std::vector<ToolMode>{ToolMode::SELECT}) << "cancelled: the tool ends";
    EXPECT_TRUE(h.host.commands.empty());
    ASSERT_EQ(h.host.hatch_asked.size(), 1u);
    EXPECT_EQ(h.host.hatch_asked[0].pattern, "ANSI31");
    EXPECT_EQ(h.host.hatch_asked[0].scale, 50.0);

    h.host.hatch_params = pelmio::HatchParams{"SOLID", 20.0, 0.0};
    h.hatch().press({100, 25});
    h.hatch().press({100, 25});
    EXPECT_EQ(h.host.hatch_asked.size(), 2u) << "the answer holds while the tool runs";
    ASSERT_NE(h.last_fill(), nullptr);
    EXPECT_EQ(h.last_fill()->pattern, "SOLID");
    EXPECT_EQ(h.last_fill()->scale, 20.0);

    h.tools.enter(ToolMode::SELECT);
    h.tools.enter(ToolMode::HATCH);
    h.hatch().press({100, 25});
    ASSERT_EQ(h.host.hatch_asked.size(), 3u) << "asked again after the tool was left";
    EXPECT_EQ(h.host.hatch_asked[2].pattern, "SOLID") << "starting from the last answer";
    EXPECT_EQ(h.host.hatch_asked[2].scale, 20.0);
}

TEST(HatchTool, TheShortQuestionStartsFromTheLastAnswerAndGivesThePatternsName) {
    struct Case {
        const char* last;
        double scale;
        const char* shown;
        const char* name;
    };
    for (const Case& c : {Case{"SOLID", 20.0, "SOLID (塗り潰し)", "SOLID"}, Case{"ANSI37", 5.0, "ANSI37 (クロス)", "ANSI37"},
                          Case{"AR-CONC", 50.0, "ANSI31 (斜線)", "ANSI31"}, Case{"ANSI3", 50.0, "ANSI31 (斜線)", "ANSI31"}}) {
        SCOPED_TRACE(c.last);
        pelmio::HatchParamsDialog dialog(nullptr, pelmio::HatchParams{c.last, c.scale, 0.0});
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("ハッチ"));
        EXPECT_EQ(dialog.pattern_box()->currentText(), QString::fromUtf8(c.shown));
        EXPECT_EQ(dialog.scale_field()->value(), c.scale);
        EXPECT_EQ(dialog.params().pattern, c.name);
        EXPECT_EQ(dialog.params().scale, c.scale);
    }
}

} // namespace
