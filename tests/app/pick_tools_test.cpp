// The erase, layer pick and polyline vertex tools driven through a small host
// of their own: a document and its history, no window.
#include <gtest/gtest.h>

#include "app/erase/erase_tool.h"
#include "app/layers/layer_pick_tools.h"
#include "app/pline/pline_vertex_tools.h"
#include "core/history/batch_command.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/factories.h"
#include "tools_fake_host.h"

namespace {

using pelmio::ToolMode;
using pelmio::dxf::EntityPtr;

/// A fake host over a new document holding one selected line on layer "A".
struct PickDoc {
    // Members are built in declaration order, so the context must come before the line that is
    // added to its document. The host later keeps this member's address, so a PickDoc is used
    // where it was built and not copied.
    pelmio::DocumentContext ctx{pelmio::dxf::new_document()};
    EntityPtr line = pelmio::dxf::add_line(ctx.doc()->modelspace(), {0, 0, 0}, {10, 0, 0});
    tools_test::FakeHost host;
    PickDoc() {
        host.context = &ctx;
        line->set_layer("A");
        ctx.selected_entities = {line};
    }
    // Counts every entity of the model space, not just lines; the fixture starts at 1, so 0 means
    // the line was erased.
    std::size_t lines() const { return ctx.doc()->modelspace().size(); }
};

TEST(EraseToolSteps, EachHitRemovesItsEntityAndCountsUntilTheToolStartsAgain) {
    PickDoc d;
    pelmio::EraseTool tool(d.host);
    // (5, 0) lies on the line and the press still misses: what is hit comes from host.picked,
    // which is unset here, not from the coordinates.
    tool.press({5, 0});
    EXPECT_EQ(d.lines(), 1u) << "nothing under the click";
    EXPECT_TRUE(d.host.commands.empty());
    EXPECT_EQ(d.host.status, QStringLiteral("[削除モード] 図形の上でクリック / 右クリック → その場で削除 | Esc: 終了"));

    d.host.picked = d.line;
    tool.press({5, 0});
    EXPECT_EQ(d.lines(), 0u);
    EXPECT_TRUE(d.ctx.selected_entities.empty()) << "the selection goes with the erase";
    EXPECT_EQ(tool.erased(), 1);
    EXPECT_EQ(d.host.status, QStringLiteral("[削除モード] 線を削除 (計 1) — 続けてクリック / 右クリック | Ctrl+Z: 戻す | "
                                            "Esc: 終了"));
    // Undo puts the line back into the model space, so the same entity can be erased again. The
    // tool's count does not follow the undo: the next press reports 2, and start() is what brings
    // it back to 0.
    d.ctx.cmd_history.undo();
    EXPECT_EQ(d.lines(), 1u) << "one undo step per click";
    tool.press({5, 0});
    EXPECT_TRUE(d.host.status.contains(QStringLiteral("(計 2)")));
    tool.start();
    EXPECT_EQ(tool.erased(), 0) << "the count is not kept across entries";
}

TEST(EraseToolSteps, RefusesInPaperSpaceAndDoesNothingWithoutADrawing) {
    struct Case {
        bool paper_space;
        bool has_document;
        QString status;
    };
    // The paper space case has a drawing and must explain the refusal. The case without a drawing
    // must leave the status untouched, as there is nothing to explain it about.
    for (const Case& c : {Case{true, true, QStringLiteral("紙空間は閲覧・プロット用です。作図/編集はモデルタブで行ってください。")},
                          Case{false, false, QString()}}) {
        PickDoc d;
        // The line is offered as a hit in both cases, so a tool that skipped its check would
        // really erase it and the count of 1 below would fail.
        d.host.picked = d.line;
        d.host.paper_space = c.paper_space;
        // Takes the context from the host alone; d.ctx still owns the document, so lines() can be
        // read afterwards.
        if (!c.has_document) d.host.context = nullptr;
        pelmio::EraseTool tool(d.host);
        tool.press({5, 0});
        EXPECT_EQ(d.lines(), 1u);
        EXPECT_EQ(d.host.status, c.status);
        EXPECT_EQ(tool.erased(), 0);
    }
}

TEST(LayerPickToolSteps, LayerOffHidesThePickedLayerAndCountsThem) {
    PickDoc d;
    pelmio::LayerPickTool tool(d.host, ToolMode::LAYER_OFF_PICK);
    tool.press({5, 0});
    EXPECT_TRUE(d.host.hidden_layers.empty());
    EXPECT_EQ(d.host.status, QStringLiteral("[レイヤを非表示] 図形に当たりませんでした。非表示にしたいレイヤの図形の上で"
                                            "クリックしてください | Esc: 終了"));
    d.host.picked = d.line;
    tool.press({5, 0});
    // The second press picks the same layer again. The host is asked twice and the total is 2, so
    // the count is one of picks, not of different layers.
    tool.press({5, 0});
    EXPECT_EQ(d.host.hidden_layers, (std::vector<std::string>{"A", "A"}));
    EXPECT_EQ(d.host.status, QStringLiteral("[レイヤを非表示] レイヤ 'A' を非表示にしました (計 2) — 続けて図形をクリック | "
                                            "戻す: LAYERP | Esc: 終了"));
    EXPECT_TRUE(d.host.tools_set.empty()) << "the tool stays for the next pick";
    tool.start();
    EXPECT_EQ(tool.hidden(), 0);
}

TEST(LayerPickToolSteps, LayerCurrentTakesThePickedLayerAndGoesBackToSelect) {
    struct Case {
        std::string refused;
        std::vector<std::string> current;
        std::vector<ToolMode> tools;
    };
    // In the first case the host takes "A" and the tool hands over to SELECT. In the second the
    // host refuses "A", so neither the current layer nor the tool may change.
    for (const Case& c : {Case{"", {"A"}, {ToolMode::SELECT}}, Case{"A", {}, {}}}) {
        PickDoc d;
        d.host.picked = d.line;
        d.host.refused_layer = c.refused;
        pelmio::LayerPickTool tool(d.host, ToolMode::LAYER_CURRENT_PICK);
        tool.press({5, 0});
        EXPECT_EQ(d.host.current_layers, c.current);
        EXPECT_EQ(d.host.tools_set, c.tools) << "a refused layer keeps the tool";
        EXPECT_TRUE(d.host.hidden_layers.empty());
        if (!c.current.empty()) {
            EXPECT_EQ(d.host.status, QStringLiteral("作図先: A")) << "the outcome stays in view";
        }
    }
    // A miss is like a refusal in that the tool stays active, so the user can click again without
    // restarting it.
    PickDoc miss;
    pelmio::LayerPickTool tool(miss.host, ToolMode::LAYER_CURRENT_PICK);
    tool.press({5, 0});
    EXPECT_TRUE(miss.host.tools_set.empty());
    EXPECT_TRUE(miss.host.status.startsWith(QStringLiteral("[レイヤを作図先に] 図形に当たりませんでした。")));
}

/// A fake host over a new document holding the open polyline (0, 0)–(100, 0)–(100, 100); pick distance 1.
struct PlineDoc {
    // Declared first because the polyline is added to this context's document while the members
    // are being built.
    pelmio::DocumentContext ctx{pelmio::dxf::new_document()};
    EntityPtr pline = pelmio::dxf::add_lwpolyline(ctx.doc()->modelspace(), {{0, 0}, {100, 0}, {100, 100}}, "xy");
    tools_test::FakeHost host;
    PlineDoc() { host.context = &ctx; }
    std::size_t vertex_count() const {
        // The cast to a reference throws if the entity is no LWPolyline, so a wrong type ends the
        // test instead of giving a false count.
        return dynamic_cast<const pelmio::dxf::LWPolyline&>(*pline).vertices().size();
    }
    // Each entry of the undo stack is one Ctrl+Z for the user; the tests use this to show that an
    // edit is a single step and a refused one leaves none.
    std::size_t steps() const { return ctx.cmd_history.undo_stack().size(); }
};

// The ending shared by the messages that ask for another click. The message for a missing drawing,
// checked in the last test, comes without it.
const QString PE_ESC = QStringLiteral(" | Esc: 終了");

} // namespace

TEST(PlineVertexToolSteps, AddPicksAnEdgeThenPlacesTheVertexInOneStep) {
    struct Case {
        const char* what;
        std::optional<pelmio::dxf::Vec2> place; // none: Enter
        pelmio::dxf::Vec2 vertex;
        QString where;
    };
    // Both cases pick the edge from (0, 0) to (100, 0) with a press 0.5 above it. A second press
    // at (50, 30) puts the vertex there; Enter puts it at (50, 0), straight below the first press
    // on the edge, so the outline does not change.
    for (const Case& c : {Case{"a click away bends the edge", pelmio::dxf::Vec2{50, 30}, {50, 30}, QStringLiteral("指した位置")},
                          Case{"Enter keeps the shape", std::nullopt, {50, 0}, QStringLiteral("辺の上 (形は同じ)")}}) {
        PlineDoc d;
        pelmio::PlineVertexTool tool(d.host, ToolMode::PLINE_ADD_VERTEX);
        EXPECT_FALSE(tool.finish()) << "Enter before an edge does nothing";
        tool.press({50, 0.5});
        ASSERT_TRUE(tool.pending()) << c.what;
        // Comparing with a filled optional also fails when the tool never set the pick mode, which
        // a plain false could not show.
        EXPECT_EQ(d.host.raw_picks, std::optional<bool>(false)) << "the place is a snapped click";
        EXPECT_TRUE(d.host.status.startsWith(pelmio::PE_ADD_TAG + QStringLiteral(" 2/2 "))) << c.what;
        EXPECT_TRUE(d.host.shown_preview()) << "the vertex follows the pointer";
        if (c.place) {
            tool.press(*c.place);
        } else {
            EXPECT_TRUE(tool.finish());
        }
        EXPECT_FALSE(tool.pending());
        EXPECT_EQ(d.host.raw_picks, std::optional<bool>(true)) << "back to picking an edge";
        ASSERT_EQ(d.vertex_count(), 4u) << c.what;
        // The new vertex belongs between the two ends of the picked edge, so it takes index 1 and
        // the old second and third vertices move up by one.
        const pelmio::dxf::LwVertex added = dynamic_cast<const pelmio::dxf::LWPolyline&>(*d.pline).vertices()[1];
        EXPECT_DOUBLE_EQ(added.x, c.vertex.x);
        EXPECT_DOUBLE_EQ(added.y, c.vertex.y);
        // Picking the edge leaves nothing in the history; the two clicks together make one undo
        // step.
        EXPECT_EQ(d.steps(), 1u);
        EXPECT_EQ(d.host.refreshes, 1);
        EXPECT_TRUE(d.host.status.startsWith(pelmio::PE_ADD_TAG + QStringLiteral(" %1に頂点を足しました (頂点 4 個・計 1 か所)").arg(c.where)))
            << d.host.status.toStdString();
    }
}

TEST(PlineVertexToolSteps, AnEdgePickedBeforeAnotherChangeIsPickedAgain) {
    PlineDoc d;
    pelmio::PlineVertexTool tool(d.host, ToolMode::PLINE_ADD_VERTEX);
    tool.press({50, 0.5});
    ASSERT_TRUE(tool.pending());
    // The batch is given no commands, so the polyline is as it was. Running it through the history
    // must be enough to drop the pending edge, because the tool cannot rely on an edge picked
    // before another change.
    d.ctx.cmd_history.execute(std::make_shared<pelmio::BatchCommand>());
    tool.press({50, 30});
    EXPECT_FALSE(tool.pending());
    // The press that finds the edge out of date is used up by the message: it places no vertex,
    // and the user has to pick an edge again.
    EXPECT_EQ(d.vertex_count(), 3u);
    EXPECT_EQ(d.host.status,
              pelmio::PE_ADD_TAG + QStringLiteral(" 図面が変わったので、辺をもう一度クリックしてください") + PE_ESC);
}

TEST(PlineVertexToolSteps, DeleteTakesTheNearestVertexDownToTwoAndNamesAMiss) {
    PlineDoc d;
    pelmio::PlineVertexTool tool(d.host, ToolMode::PLINE_DEL_VERTEX);
    tool.press({300, 300});
    EXPECT_EQ(d.host.status, pelmio::PE_DEL_TAG + QStringLiteral(" ポリラインの頂点の近くでクリックしてください") + PE_ESC);
    // 0.5 from the corner (100, 0) and so within the pick distance of 1. Taking that corner out
    // leaves (0, 0) and (100, 100).
    tool.press({100.5, 0});
    EXPECT_EQ(d.vertex_count(), 2u);
    EXPECT_EQ(d.steps(), 1u);
    EXPECT_TRUE(d.host.status.startsWith(pelmio::PE_DEL_TAG + QStringLiteral(" 頂点を消しました (残りの頂点 2 個・計 1 か所)")));
    // Also a hit, 0.5 from (0, 0), but two vertices are the least the tool leaves. The refusal
    // adds no undo step, and the status still starts with the tool's tag.
    tool.press({0, 0.5});
    EXPECT_EQ(d.vertex_count(), 2u) << "two vertices stay";
    EXPECT_EQ(d.steps(), 1u);
    EXPECT_TRUE(d.host.status.startsWith(pelmio::PE_DEL_TAG + " ")) << d.host.status.toStdString();

    // A host without a context stands for a window with no drawing; a press must answer with a
    // message rather than reach for a document.
    tools_test::FakeHost empty;
    pelmio::PlineVertexTool without(empty, ToolMode::PLINE_DEL_VERTEX);
    without.press({0, 0});
    EXPECT_EQ(empty.status, pelmio::PE_DEL_TAG + QStringLiteral(" 図面がありません (先に図面を開くか、新しく作ってください)"));
}
