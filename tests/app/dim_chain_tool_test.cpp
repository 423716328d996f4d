// The continued and baseline dimension tools on a window: starting from the
// last dimension or a picked one, each next dimension's geometry, text and
// look, undo of the row, the locked and deleted layers, Enter and the end.
#include <QTest>
#include <gtest/gtest.h>

#include "app/canvas/overlays.h"
#include "app/dimensions/dim_chain_tool.h"
#include "app/dimensions/dim_layer_lock_note.h"
#include "app/window/scene_controller.h"
#include "core/commands/add_commands.h"
#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/dim_override.h"
#include "dxf/dimensions/dim_render.h"
#include "dxf/dimensions/dimstyle_schema.h"
#include "dxf/dimensions/measurement.h"
#include "dxf/named/table_rows.h"
#include "modules/annotate/dim_chain/dim_chain.h"
#include "tools_support.h"

using namespace tools_test;
using pelmio::dxf::EntityPtr;
using pelmio::dxf::Vec2;
using pelmio::dxf::Vec3;
namespace dxf = pelmio::dxf;

// The helpers' names are the file's own: the window tests compile in batches of several files.
namespace {

// A missing text attribute reads as an empty string, whereas a value of another type makes
// std::get throw.
std::string row_text(const EntityPtr& dim) { return std::get<std::string>(dim->get_or("text", std::string())); }

// The attribute must be present, as the result of get is dereferenced unchecked. A dimension
// without the named point is a mistake in the test.
Vec3 row_defpoint(const EntityPtr& dim, const char* name) { return std::get<Vec3>(*dim->get(name)); }

/// The linear tool's dimension (0, 0)–(3000, 0) with its line at y = 500.
EntityPtr row_start_by_linear_tool(ToolWindow& t) {
    // The first two clicks give the measured points and the third gives the height of the
    // dimension line. Going through the tool matters: it leaves the last-dimension memory that the
    // chain tools start from.
    t->set_tool(ToolMode::DIM_LINEAR);
    t.click(0, 0);
    t.click(3000, 0);
    t.click(1500, 500);
    return t.all("DIMENSION").back();
}

/// A dimension written straight into the drawing (no tool, so no last-dimension memory).
EntityPtr row_source_drawn(ToolWindow& t, dxf::DimOptions options = {}, Vec3 base = {1500, 500, 0}) {
    dxf::DimStyleOverride ovr = dxf::add_linear_dim(t.doc().modelspace(), base, {0, 0, 0}, {3000, 0, 0}, 0.0, options);
    // The picture is rendered and the scene refreshed by hand, because no tool or command does it
    // for an entity written straight into the drawing. Tests that pick this dimension by a click
    // rely on it.
    dxf::render(ovr);
    t->scene().refresh();
    return ovr.dimension();
}

pelmio::DimChainTool& row_tool(ToolWindow& t, ToolMode mode) {
    // The reference cast throws std::bad_cast if the mode belongs to another kind of tool, so a
    // wrong mode ends the test at once.
    return dynamic_cast<pelmio::DimChainTool&>(*t->tools().find(mode));
}

} // namespace

// Follows a row of two dimensions. The tool has to carry two things from step to step: the point
// last clicked, and the dimension line and text form of the source.
TEST(DimContinueTool, GoesOnFromTheLastDimensionOnItsDimensionLine) {
    ToolWindow t;
    const EntityPtr first = row_start_by_linear_tool(t);
    t->set_tool(ToolMode::DIM_CONTINUE);
    EXPECT_TRUE(t.message().startsWith(QStringLiteral("[連続寸法] 直前に入れた寸法を元にします → 次の点をクリック")))
        << t.message().toStdString();

    // The click lies 200 above the source's feet. That height is kept in defpoint3 but adds
    // nothing to the length, which runs along the line: 5000 - 3000 = 2000.
    t.click(5000, 200);
    ASSERT_EQ(t.all("DIMENSION").size(), 2u);
    const EntityPtr second = t.all("DIMENSION").back();
    EXPECT_EQ(row_defpoint(second, "defpoint2"), (Vec3{3000, 0, 0}));
    EXPECT_EQ(row_defpoint(second, "defpoint3"), (Vec3{5000, 200, 0}));
    EXPECT_DOUBLE_EQ(row_defpoint(second, "defpoint").y, 500.0) << "the source's own dimension line";
    EXPECT_DOUBLE_EQ(dxf::get_measurement(*second), 2000.0);
    // The source was written "3,000.0": grouped with one decimal.
    EXPECT_EQ(row_text(second), "2,000.0");
    EXPECT_EQ(second->layer(), first->layer());
    EXPECT_TRUE(t.message().startsWith(QStringLiteral("[連続寸法] 2,000.0 を入れました (1 本目) → 続けて次の点をクリック")))
        << t.message().toStdString();
    EXPECT_EQ(t->context()->cmd_history.top()->description(), "Dim_linear_dim");

    // The next one measures from the click, not from the second dimension's foot.
    t.click(6000, 0);
    const EntityPtr third = t.all("DIMENSION").back();
    // The start is the clicked point with its own height, (5000, 200), and the length is 6000 -
    // 5000 = 1000.
    EXPECT_EQ(row_defpoint(third, "defpoint2"), (Vec3{5000, 200, 0}));
    EXPECT_EQ(row_text(third), "1,000.0");
    EXPECT_TRUE(t.message().contains(QStringLiteral("(2 本目)")));
}

// The tool keeps its own idea of where the row stands, and an undo made outside the tool must move
// that back too. Otherwise the next click would start from a dimension that no longer exists.
TEST(DimContinueTool, EachDimensionIsOneUndoStepAndUndoRollsTheRowBack) {
    ToolWindow t;
    row_start_by_linear_tool(t);
    t->set_tool(ToolMode::DIM_CONTINUE);
    t.click(5000, 200);
    const EntityPtr added = t.all("DIMENSION").back();
    // The geometry attribute names the block that holds the drawn picture. It is read before the
    // undo so that the block can be looked up afterwards.
    const std::string block = std::get<std::string>(*added->get("geometry"));
    // Without this check the later "does not exist" would also hold for a block that was never
    // made.
    ASSERT_TRUE(t.doc().blocks().exists(block));
    t->undo();
    EXPECT_EQ(t.all("DIMENSION").size(), 1u);
    EXPECT_FALSE(t.doc().blocks().exists(block)) << "the picture block goes with its dimension";
    // Back at the source's end.
    t.click(4000, 0);
    ASSERT_EQ(t.all("DIMENSION").size(), 2u);
    // Had the tool kept the undone click as its start, this would read (5000, 200, 0).
    EXPECT_EQ(row_defpoint(t.all("DIMENSION").back(), "defpoint2"), (Vec3{3000, 0, 0}));
    // The row goes on from the new step.
    t.click(4500, 0);
    EXPECT_EQ(row_defpoint(t.all("DIMENSION").back(), "defpoint2"), (Vec3{4000, 0, 0}));
}

// In contrast to the continued row, the start stays at the source's first point while the
// dimension line moves out by one spacing per level.
TEST(DimBaselineTool, LevelsStepOutwardFromTheFirstPoint) {
    ToolWindow t;
    const EntityPtr source = row_start_by_linear_tool(t);
    // The expected spacing is worked out from the source by the same module the tool belongs to,
    // so the test holds for whatever text height and style the window starts with. read_source
    // must accept the source, as its result is dereferenced.
    const double spacing = pelmio::dim_chain::baseline_spacing(*pelmio::dim_chain::read_source(source));
    // With a spacing of zero the levels would lie on top of each other and the position check
    // below would still pass.
    ASSERT_GT(spacing, 0.0);
    t->set_tool(ToolMode::DIM_BASELINE);
    for (int level = 1; level <= 3; ++level) {
        // Level 1 clicks x = 4000 and expects length 4000 with the line at 500 + spacing; level 3
        // clicks x = 6000 and expects the line at 500 + 3 × spacing. The y of -50 must not affect
        // either.
        t.click(3000.0 + 1000.0 * level, -50);
        const EntityPtr dim = t.all("DIMENSION").back();
        EXPECT_EQ(row_defpoint(dim, "defpoint2"), (Vec3{0, 0, 0})) << level;
        EXPECT_NEAR(row_defpoint(dim, "defpoint").y, 500.0 + spacing * level, 1e-9) << level;
        EXPECT_DOUBLE_EQ(dxf::get_measurement(*dim), 3000.0 + 1000.0 * level);
        EXPECT_TRUE(t.message().contains(QStringLiteral("(%1 段目)").arg(level))) << t.message().toStdString();
    }
    // The source and the three levels.
    EXPECT_EQ(t.all("DIMENSION").size(), 4u);
}

// Covers the pick that is needed when no dimension is remembered. Which end the click is nearer to
// decides where the row starts.
TEST(DimBaselineTool, ASourceIsPickedNearTheEndToMeasureFrom) {
    ToolWindow t;
    t.show_for_picks();
    // A radius dimension with centre (0, -2000) and radius 300 at angle 0 ends at (300, -2000),
    // the very point clicked below. It shows that the kind of dimension is checked, not just
    // whether something was hit.
    const EntityPtr radius = dxf::add_radius_dim(t.doc().modelspace(), {0, -2000, 0}, 300, 0).dimension();
    row_source_drawn(t);
    t->set_tool(ToolMode::DIM_BASELINE);
    EXPECT_EQ(t.message(), pelmio::tool_prompt(ToolMode::DIM_BASELINE)) << "no dimension placed in this window yet";
    // The first point lies 400 above the dimension line with nothing near it; the second hits the
    // radius dimension. Both get the same message, and the tool keeps asking for a source.
    for (const Vec2 miss : {Vec2{1500, 900}, Vec2{300, -2000}}) {
        t.click(miss.x, miss.y);
        EXPECT_EQ(t.message(), QStringLiteral("[並列寸法] ここには元にできる寸法がありません — 水平/垂直寸法・平行寸法の寸法線か"
                                              "補助線の近くをクリックしてください (半径・直径・角度の寸法は元にできません)"));
    }
    (void)radius;
    // Near the second end: the row measures from (3000, 0).
    t.click(2900, 510);
    EXPECT_TRUE(t.message().startsWith(QStringLiteral("[並列寸法] 元の寸法を決めました → ")));
    EXPECT_EQ(t.all("DIMENSION").size(), 2u) << "the pick writes nothing";
    // The click is on the other side of the whole source. The length is still positive: from 3000
    // to -1000 is 4000.
    t.click(-1000, 0);
    EXPECT_EQ(row_defpoint(t.all("DIMENSION").back(), "defpoint2"), (Vec3{3000, 0, 0}));
    EXPECT_DOUBLE_EQ(dxf::get_measurement(*t.all("DIMENSION").back()), 4000.0);
}

// A dimension of length zero along its line must be refused even though the clicked point differs
// from the start.
TEST(DimChainTools, AClickOnlyAcrossTheLineWritesNothing) {
    for (const ToolMode mode : {ToolMode::DIM_CONTINUE, ToolMode::DIM_BASELINE}) {
        ToolWindow t;
        row_start_by_linear_tool(t);
        t->set_tool(mode);
        // The x where each tool's row begins: the source's second point for the continued row, its
        // first point for the baseline row. Clicking the same x at y = 900 leaves no length along
        // a horizontal line.
        const double x = mode == ToolMode::DIM_CONTINUE ? 3000.0 : 0.0;
        // Comparing the top command itself also catches a step that added no dimension but still
        // went onto the undo history.
        const pelmio::CommandPtr before = t->context()->cmd_history.top();
        t.click(x, 900);
        EXPECT_EQ(t.all("DIMENSION").size(), 1u);
        EXPECT_EQ(t->context()->cmd_history.top(), before);
        EXPECT_TRUE(t.message().contains(QStringLiteral("寸法線の向きに長さがありません (前の点と同じ位置です)")))
            << t.message().toStdString();
    }
}

// The source differs from its style in several ways, so a tool that copied just the style name, or
// used the window's own settings, would fail one of the checks.
TEST(DimChainTools, NewDimensionsTakeTheSourcesStyleOverridesHeightAndLook) {
    ToolWindow t;
    t.show_for_picks();
    // The style's 7.0 differs from the source's override of 2.5 on purpose: it shows which of the
    // two is used and that the style is not written to.
    dxf::new_dimstyle(t.doc(), "ROW").set("dimtxt", 7.0);
    dxf::DimOptions options;
    options.dimstyle = "ROW";
    // The text gives a form, not a value: no grouping and no decimals. The new dimension of length
    // 4500 must read "4500" rather than "4,500.0".
    options.text = "1000";
    // Sizes are multiplied by dimscale when drawn: text 2.5 × 100 = 250 and spacing 3.75 × 100 =
    // 375.
    options.override = {{"dimscale", 100.0}, {"dimtxt", 2.5}, {"dimdli", 3.75}, {"dimasz", 1.5}};
    options.dxfattribs = {{"layer", "0"}, {"color", std::int64_t{3}}};
    const EntityPtr source = row_source_drawn(t, options);
    t->set_tool(ToolMode::DIM_BASELINE);
    // This pick is near the first end, so the row measures from (0, 0) and the next click at x =
    // 4500 gives a length of 4500.
    t.click(100, 505);
    t.click(4500, 0);
    ASSERT_EQ(t.all("DIMENSION").size(), 2u);
    const EntityPtr dim = t.all("DIMENSION").back();
    EXPECT_EQ(std::get<std::string>(*dim->get("dimstyle")), "ROW");
    EXPECT_EQ(dim->color(), 3);
    EXPECT_EQ(dim->layer(), "0");
    EXPECT_EQ(row_text(dim), "4500");
    const dxf::DimOverrideMap overrides = dxf::read_dstyle(*dim);
    EXPECT_DOUBLE_EQ(std::get<double>(overrides.at("dimasz")), 1.5);
    EXPECT_DOUBLE_EQ(std::get<double>(overrides.at("dimtxt")), 2.5);
    // Drawn 250 high; the written spacing 3.75 × 100 is at least 1.2 × 250.
    EXPECT_NEAR(*pelmio::dim_chain::read_source(dim)->text_height, 250.0, 1e-9);
    // The lower limit from the text height is 1.2 × 250 = 300, less than 375, so the written
    // spacing is used and the first level lies at 875.
    EXPECT_NEAR(row_defpoint(dim, "defpoint").y, 500.0 + 375.0, 1e-9);
    EXPECT_DOUBLE_EQ(dxf::DimStyle(t.doc(), "ROW").get_double("dimtxt"), 7.0) << "the style itself is left alone";
    // A dimension made by a chain tool becomes the last one as well, so another row can start from
    // it.
    EXPECT_EQ(t->tool_host().last_dimension()->entity, dim);
    (void)source;
}

// Two separate cases, each with its own window: first a locked layer, where nothing may be
// written, then a layer that is gone, where the tool must choose another one.
TEST(DimChainTools, ALockedLayerWritesNothingAndADeletedOneGivesWayToTheDimensionLayer) {
    {
        ToolWindow t;
        const EntityPtr source = row_start_by_linear_tool(t);
        ASSERT_EQ(source->layer(), "寸法");
        // Locked after the source was drawn, since the same lock would have refused the source
        // too.
        dxf::Layer(t.doc().layers().get("寸法")).lock();
        const pelmio::CommandPtr before = t->context()->cmd_history.top();
        t->set_tool(ToolMode::DIM_CONTINUE);
        t.click(5000, 0);
        EXPECT_EQ(t.all("DIMENSION").size(), 1u);
        EXPECT_EQ(t->context()->cmd_history.top(), before);
        // The refused step is no part of the row: unlocked, the next click still continues from the source.
        dxf::Layer(t.doc().layers().get("寸法")).unlock();
        t->set_tool(ToolMode::DIM_CONTINUE);
        EXPECT_EQ(t.message(), pelmio::tool_prompt(ToolMode::DIM_CONTINUE)) << "the refused command has no dimension";
    }
    ToolWindow t;
    t.show_for_picks();
    t.doc().layers().add("古い寸法");
    dxf::DimOptions options;
    options.dxfattribs = {{"layer", "古い寸法"}};
    row_source_drawn(t, options);
    t->set_tool(ToolMode::DIM_CONTINUE);
    t.click(2950, 500);
    // The layer is removed between the pick and the next click, so the tool holds a source whose
    // layer no longer exists.
    t.doc().layers().remove("古い寸法");
    t.click(4000, 0);
    ASSERT_EQ(t.all("DIMENSION").size(), 2u);
    EXPECT_EQ(t.all("DIMENSION").back()->layer(), "寸法");
    // The new dimension must not name a layer missing from the table, so the dimension layer has
    // to exist after the click.
    EXPECT_TRUE(t.doc().layers().has("寸法"));
}

// Ending a row and ending the tool are separate: Enter drops the row but stays in the tool, while
// the right click with no row to finish on leaves for SELECT.
TEST(DimChainTools, EnterAsksForASourceAgainAndARightClickOnNothingEnds) {
    ToolWindow t;
    row_start_by_linear_tool(t);
    t->set_tool(ToolMode::DIM_CONTINUE);
    t.click(5000, 0);
    t.click(6000, 0);
    QTest::keyClick(t.w.get(), Qt::Key_Return);
    EXPECT_EQ(t.message(), QStringLiteral("[連続寸法] 元になる寸法をクリックしてください (水平/垂直寸法・平行寸法。続けたい側の端の近く"
                                          "を押す) | Esc・何も無い所で右クリック: 終了"));
    EXPECT_FALSE(preview_at(*t.w, ToolMode::DIM_CONTINUE, {7000, 0})) << "no row, nothing to preview";
    // Choosing the tool again takes up the remembered dimension, so a preview is possible without
    // a pick.
    t->set_tool(ToolMode::DIM_CONTINUE);
    EXPECT_TRUE(preview_at(*t.w, ToolMode::DIM_CONTINUE, {7000, 0}));
    EXPECT_NE(t->canvas()->tool_preview()->item(), nullptr);
    t.click(7000, 0);
    // The single dimension of this row is undone, so the closing message below carries no count.
    // The later baseline row, with two dimensions left, says 2.
    t->undo();
    EXPECT_TRUE(row_tool(t, ToolMode::DIM_CONTINUE).right_finish());
    EXPECT_EQ(t->tool_mode(), ToolMode::SELECT);
    EXPECT_EQ(t.message(), QStringLiteral("連続寸法を終了しました"));

    // Redone, the dimension is the last one again: the baseline row measures from its first point.
    t->redo();
    t->set_tool(ToolMode::DIM_BASELINE);
    t.click(8000, 0);
    t.click(9000, 0);
    EXPECT_TRUE(row_tool(t, ToolMode::DIM_BASELINE).right_finish());
    EXPECT_EQ(t.message(), QStringLiteral("並列寸法を終了しました (2 本)"));
}

TEST(DimChainTools, ALostSourceIsSaidAndOnlyLinearOrAlignedDimensionsAreRemembered) {
    ToolWindow t;
    t.show_for_picks();
    const EntityPtr source = row_source_drawn(t);
    t->set_tool(ToolMode::DIM_CONTINUE);
    t.click(2950, 500);
    // Deleted behind the tool's back, with no command or undo involved, so the tool can notice it
    // just when the next click comes.
    t.doc().modelspace().delete_entity(source);
    // The click is then treated as a pick for a new source. Nothing lies there, hence both parts
    // of the message.
    t.click(5000, 0);
    EXPECT_TRUE(t.message().startsWith(QStringLiteral("[連続寸法] 元の寸法が図面から無くなりました。ここには元にできる寸法がありません")))
        << t.message().toStdString();

    // The window remembers the linear dimension; another document forgets it.
    row_start_by_linear_tool(t);
    t->set_tool(ToolMode::DIM_CONTINUE);
    EXPECT_TRUE(t.message().contains(QStringLiteral("直前に入れた寸法を元にします")));
    // The memory refers to an entity of the old document, so it must be dropped when the document
    // changes; the tool then starts with its plain prompt.
    t->new_document();
    t->set_tool(ToolMode::DIM_CONTINUE);
    EXPECT_EQ(t.message(), pelmio::tool_prompt(ToolMode::DIM_CONTINUE));
    EXPECT_EQ(t->tool_host().last_dimension(), nullptr);
}

// The note is a pure question about the drawing. It gives an empty string whenever there is no
// lock to report, and must not add the layer it asks about.
TEST(DimLayerLockNote, NamesALockedDimensionLayerAndCreatesNone) {
    ToolWindow t;
    EXPECT_EQ(pelmio::dim_layer_lock_note(&t.doc(), QStringLiteral("  ")), QString());
    EXPECT_FALSE(t.doc().layers().has("寸法")) << "asking makes no layer";
    add_layer(t.doc(), "寸法", true);
    add_layer(t.doc(), "DIM", false);
    // Spaces around the name are ignored, and the note shows the trimmed name.
    EXPECT_EQ(pelmio::dim_layer_lock_note(&t.doc(), QStringLiteral(" 寸法 ")),
              QStringLiteral("寸法のレイヤ「寸法」がロックされているので、寸法を置けません（レイヤのロックを外してください）"));
    // An empty name stands for the default dimension layer, so both calls give the same note.
    EXPECT_EQ(pelmio::dim_layer_lock_note(&t.doc(), QString()),
              pelmio::dim_layer_lock_note(&t.doc(), QStringLiteral("寸法")));
    EXPECT_EQ(pelmio::dim_layer_lock_note(&t.doc(), QStringLiteral("DIM")), QString());
    // Without a document there is nothing to look up, and the null pointer is accepted.
    EXPECT_EQ(pelmio::dim_layer_lock_note(nullptr, QStringLiteral("寸法")), QString());
}
