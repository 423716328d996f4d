// Explode and join on a window: what falls apart and what comes together,
// the refusals, the mended cases (an undefined block stays, an empty block
// goes), join's upper-cased look beside the polyline menu's exact one, and
// real drawings.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "app/pline/pline_menu.h"
#include "app/selection_edits/selection_edits_controller.h"
#include "core/history/command_history.h"
#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/dim_render.h"
#include "dxf/document/entity_types.h"
#include "dxf/document/loader.h"
#include "dxf/entities/factories.h"
#include "tests/corpus_dir.h"
#include "tools_support.h"

namespace {

using pelmio::dxf::DxfAttribs;
using pelmio::dxf::EntityPtr;
using pelmio::dxf::Vec3;
using tools_test::ToolWindow;

// Tests of the window's explode and join, run as a user would: draw entities into model space,
// select them, apply the edit, then read the message, the entities left and the undo history. The
// helpers ask for doc() and the window at call time, so they follow a corpus drawing that a test
// swaps in later. Table-driven tests build a new window for each row, so undo counts start from
// nothing and one row cannot disturb the next.
struct ExplodeJoinWindow : ToolWindow {
    pelmio::SelectionEditsController& edits() const { return w->selection_edits(); }
    EntityPtr line(Vec3 a, Vec3 b, const DxfAttribs& at = {}) const {
        return pelmio::dxf::add_line(doc().modelspace(), a, b, at);
    }
    void select(const std::vector<EntityPtr>& entities) { w->set_selection(entities, QString()); }
    /// Whether the entity stands in model space (a deleted one is kept alive for undo).
    bool in_drawing(const EntityPtr& e) const { return doc().modelspace().index_of(e) >= 0; }
    const pelmio::CommandHistory& history() const { return w->context()->cmd_history; }
    std::map<std::string, int> types() const {
        std::map<std::string, int> out;
        // A type that does not occur gets no key at all, so comparing the whole map also proves
        // that nothing unexpected stands in model space.
        for (const EntityPtr& e : doc().modelspace()) ++out[e->dxftype()];
        return out;
    }
    /// A block "B" of a line drawn by block and a circle, and a reference to it on "WALL" in green.
    EntityPtr reference(const char* block = "B") {
        // The blocks are defined on the first call only, so one drawing can hold several
        // references. "EMPTY" is made together with "B", whichever name the caller asks for.
        if (!doc().blocks().exists("B")) {
            auto b = doc().blocks().new_block("B");
            EntityPtr l = doc().new_entity("LINE");
            l->set("end", Vec3{10, 0, 0});
            // Colour 0 means BYBLOCK: the line takes the colour of the reference that shows it. No
            // layer is set either, so both looks have to come from outside the block.
            l->set("color", std::int64_t{0});
            b->add_entity(l);
            EntityPtr c = doc().new_entity("CIRCLE");
            c->set("radius", 2.0);
            b->add_entity(c);
            doc().blocks().new_block("EMPTY");
        }
        EntityPtr ins = doc().new_entity("INSERT");
        // Only this name ties the reference to a definition. Passing "NOWHERE" therefore gives a
        // reference whose block does not exist, which the undefined-block test needs.
        ins->set("name", std::string(block));
        ins->set("layer", std::string("WALL"));
        ins->set("color", std::int64_t{3});
        doc().modelspace().add_entity(ins);
        return ins;
    }
};

TEST(Explode, NothingSelectedExplains) {
    ExplodeJoinWindow t;
    t.edits().apply_explode();
    // Asserted rather than expected, since the next two lines index the first box and would read
    // past the end of an empty list.
    ASSERT_EQ(t.boxes.seen.size(), 1u);
    EXPECT_EQ(t.boxes.seen[0].title, "分解");
    EXPECT_EQ(t.boxes.seen[0].text, "分解する図形を先に選択してください。\n分解できるもの: ブロック・ポリライン・寸法");
}

TEST(Explode, ReferencesFallIntoTheirPartsInOneUndo) {
    struct Case {
        const char* what;
        int rows, cols, attribs;
        std::map<std::string, int> after;
    };
    // The expected counts follow from the block's one line and one circle. A grid of 2 rows and 3
    // columns shows it six times, hence 6 and 6; a 1 x 1 reference gives one of each, plus one
    // TEXT for each attribute.
    for (const Case& c : {Case{"two attributes", 1, 1, 2, {{"LINE", 1}, {"CIRCLE", 1}, {"TEXT", 2}}},
                          Case{"2 x 3 grid", 2, 3, 0, {{"LINE", 6}, {"CIRCLE", 6}}}}) {
        ExplodeJoinWindow t;
        const EntityPtr ins = t.reference();
        ins->set("row_count", std::int64_t{c.rows});
        ins->set("column_count", std::int64_t{c.cols});
        ins->set("row_spacing", 20.0);
        ins->set("column_spacing", 20.0);
        for (int i = 0; i < c.attribs; ++i) {
            EntityPtr a = t.doc().new_entity("ATTRIB");
            a->set("tag", std::string("T") + std::to_string(i));
            a->set("text", std::string("値") + std::to_string(i));
            // Attributes hang on the reference and not in model space, so types() sees them only
            // once the explode has turned them into TEXT.
            ins->add_sub_entity(a);
        }
        t.select({ins});
        t.edits().apply_explode();
        EXPECT_EQ(t.types(), c.after) << c.what;
        EXPECT_FALSE(t.in_drawing(ins)) << c.what;
        // In the block the line has colour 0 and no layer of its own, so WALL and 3 can only have
        // been handed down by the reference.
        for (const EntityPtr& line : t.all("LINE")) {
            EXPECT_EQ(line->layer(), "WALL") << c.what;
            EXPECT_EQ(line->color(), 3) << c.what;
        }
        EXPECT_EQ(t.message(), "分解完了: 1 件を構成要素に分解しました") << c.what;
        // One step for the whole edit, even when the grid falls into twelve pieces; the single
        // undo below has to remove them and bring the reference back.
        EXPECT_EQ(t.history().undo_stack().size(), 1u);
        EXPECT_TRUE(t->context()->selected_entities.empty());
        t->undo();
        EXPECT_EQ(t.types(), (std::map<std::string, int>{{"INSERT", 1}})) << c.what;
    }
}

TEST(Explode, UndefinedBlockStaysEmptyBlockGoes) {
    ExplodeJoinWindow t;
    const EntityPtr missing = t.reference("NOWHERE");
    const EntityPtr empty = t.reference("EMPTY");
    t.select({missing, empty});
    // The failed reference is reported on stderr and not in the window's message, so the stream is
    // captured around the call. A capture must be ended by GetCapturedStderr before another can
    // start.
    testing::internal::CaptureStderr();
    t.edits().apply_explode();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[explode INSERT failed]"), std::string::npos) << log;
    EXPECT_TRUE(t.in_drawing(missing));
    // The empty reference leaves no pieces, yet it is removed and is the 1 in the message. The
    // undefined one is not counted, and is the single entity left.
    EXPECT_FALSE(t.in_drawing(empty));
    EXPECT_EQ(t.count(), 1u);
    EXPECT_EQ(t.message(), "分解完了: 1 件を構成要素に分解しました");

    // A window of its own, because a selection in which nothing could be exploded gets a different
    // message from one that partly worked.
    ExplodeJoinWindow only;
    only.select({only.reference("NOWHERE")});
    only.edits().apply_explode();
    EXPECT_EQ(only.message(), "分解できる図形がありませんでした (分解できるのはブロック・ポリライン・寸法)");
    EXPECT_EQ(only.count(), 1u);
}

TEST(Explode, LockedLayersAreLeftOut) {
    ExplodeJoinWindow t;
    tools_test::add_layer(t.doc(), "LOCKED", true);
    const EntityPtr locked = t.reference();
    // reference() puts both on WALL; only this one is moved to the locked layer, so the layer is
    // the sole difference between them.
    locked->set("layer", std::string("LOCKED"));
    const EntityPtr free = t.reference();
    t.select({locked, free});
    t.edits().apply_explode();
    EXPECT_TRUE(t.in_drawing(locked));
    EXPECT_FALSE(t.in_drawing(free));
    // One untouched reference and the parts of exactly one other: the locked entity is passed over
    // without stopping the rest.
    EXPECT_EQ(t.types(), (std::map<std::string, int>{{"INSERT", 1}, {"LINE", 1}, {"CIRCLE", 1}}));
}

TEST(Explode, PolylinesAndDimensionsOtherKindsStay) {
    ExplodeJoinWindow t;
    // Each vertex is x, y, start width, end width, bulge, and a bulge shapes the edge that starts
    // at its vertex. 0.41421 is tan(90° / 4), a quarter circle, here of radius 2 from (10,0) to
    // (12,2). The polyline so falls into a line, an arc and a line.
    const EntityPtr rounded =
        pelmio::dxf::add_lwpolyline(t.doc().modelspace(), {{0, 0, 0, 0, 0}, {10, 0, 0, 0, 0.4142135623730951}, {12, 2, 0, 0, 0}, {12, 10, 0, 0, 0}}, "xyseb");
    pelmio::dxf::DimStyleOverride ovr =
        pelmio::dxf::add_linear_dim(t.doc().modelspace(), Vec3{0, 100, 0}, Vec3{0, 50, 0}, Vec3{1000, 50, 0});
    pelmio::dxf::render(ovr);
    const EntityPtr dim = ovr.dimension();
    // Layer and colour are set on the dimension after it was rendered; the loop below expects the
    // explode to pass them on to the pieces.
    dim->set("layer", std::string("寸法"));
    dim->set("color", std::int64_t{5});
    const EntityPtr circle = pelmio::dxf::add_circle(t.doc().modelspace(), {0, 0, 0}, 3.0);
    t.select({rounded, dim, circle});
    t.edits().apply_explode();
    EXPECT_FALSE(t.in_drawing(rounded));
    EXPECT_FALSE(t.in_drawing(dim));
    EXPECT_TRUE(t.in_drawing(circle));
    EXPECT_EQ(t.types()["ARC"], 1);
    EXPECT_EQ(t.types().count("POINT"), 0u) << "no definition points";
    // Sorts the pieces by origin: the circle was never touched, the arc and the lines on "0"
    // belong to the polyline, and what is left must have come from the dimension.
    for (const EntityPtr& e : t.doc().modelspace()) {
        if (e == circle || e->dxftype() == "ARC") continue;
        if (e->dxftype() == "LINE" && e->layer() == "0") continue;  // the polyline's straight edges
        EXPECT_EQ(e->layer(), "寸法") << e->dxftype();
        EXPECT_EQ(e->color(), 5) << e->dxftype();
    }
    // The polyline and the dimension count; the circle is left alone without being mentioned. The
    // undo description carries the same number.
    EXPECT_EQ(t.message(), "分解完了: 2 件を構成要素に分解しました");
    EXPECT_EQ(t.history().top()->description(), "Explode 2");

    ExplodeJoinWindow circles;
    circles.select({pelmio::dxf::add_circle(circles.doc().modelspace(), {0, 0, 0}, 3.0)});
    circles.edits().apply_explode();
    EXPECT_EQ(circles.message(), "分解できる図形がありませんでした (分解できるのはブロック・ポリライン・寸法)");
}

TEST(Join, WhatComesTogether) {
    const DxfAttribs wall_upper{{"layer", std::string("WALL")}};
    const DxfAttribs wall_lower{{"layer", std::string("wall")}};
    const DxfAttribs red{{"color", std::int64_t{1}}};
    struct Case {
        const char* what;
        std::vector<std::tuple<Vec3, Vec3, DxfAttribs>> lines;
        QString message;
        std::size_t polylines;
    };
    // Rows worth a closer look: the triangle's third line runs against the chain, so join has to
    // turn it round. The two heights meet in x and y but differ in z. The same 0.05 gap closes
    // between long lines but not once a 2.0 line is chosen too, even though that line lies at y =
    // 50, so the tolerance is no fixed number and shrinks with short pieces.
    const Case cases[] = {
        {"triangle",
         {{{0, 0, 0}, {10, 0, 0}, {}}, {{10, 0, 0}, {5, 8, 0}, {}}, {{0, 0, 0}, {5, 8, 0}, {}}},
         "[結合] 3 本 → ポリライン 1 本 (円弧は弧のまま)・閉じた形 1 本 | Ctrl+Z: 戻す", 1},
        {"layer names in two cases",
         {{{0, 0, 0}, {10, 0, 0}, wall_upper}, {{10, 0, 0}, {20, 0, 0}, wall_lower}},
         "[結合] 2 本 → ポリライン 1 本 (円弧は弧のまま) | Ctrl+Z: 戻す", 1},
        {"two colours",
         {{{0, 0, 0}, {10, 0, 0}, {}}, {{10, 0, 0}, {20, 0, 0}, red}},
         "[結合] 端がつながる線・円弧・ポリラインがありません (つなぐのは、端がぴったり接していて、"
         "レイヤ・色・線種・線の太さが同じもの同士)",
         0},
        {"two heights",
         {{{0, 0, 0}, {10, 0, 0}, {}}, {{10, 0, 10}, {20, 0, 10}, {}}},
         "[結合] 端がつながる線・円弧・ポリラインがありません (つなぐのは、端がぴったり接していて、"
         "レイヤ・色・線種・線の太さが同じもの同士)",
         0},
        {"a 0.05 gap between long lines",
         {{{0, 0, 0}, {10, 0, 0}, {}}, {{10.05, 0, 0}, {20, 0, 0}, {}}},
         "[結合] 2 本 → ポリライン 1 本 (円弧は弧のまま) | Ctrl+Z: 戻す", 1},
        {"a 0.05 gap with a 2.0 piece in the group",
         {{{0, 0, 0}, {10, 0, 0}, {}}, {{10.05, 0, 0}, {20, 0, 0}, {}}, {{0, 50, 0}, {2, 50, 0}, {}}},
         "[結合] 端がつながる線・円弧・ポリラインがありません (つなぐのは、端がぴったり接していて、"
         "レイヤ・色・線種・線の太さが同じもの同士)",
         0},
    };
    for (const Case& c : cases) {
        ExplodeJoinWindow t;
        std::vector<EntityPtr> chosen;
        for (const auto& [a, b, at] : c.lines) chosen.push_back(t.line(a, b, at));
        t.select(chosen);
        t.edits().apply_join();
        EXPECT_EQ(t.message(), c.message) << c.what;
        EXPECT_EQ(t.all("LWPOLYLINE").size(), c.polylines) << c.what;
        // A join consumes its lines and leaves the new polyline selected, ready for the next edit.
        // A refused one must leave no undo step, or Ctrl+Z would appear to do nothing.
        if (c.polylines) {
            EXPECT_TRUE(t.all("LINE").empty()) << c.what;
            EXPECT_EQ(t->context()->selected_entities, t.all("LWPOLYLINE")) << c.what;
            EXPECT_EQ(t.history().top()->description(), "結合");
            t->undo();
            EXPECT_EQ(t.all("LINE").size(), c.lines.size()) << c.what;
        } else {
            EXPECT_TRUE(t.history().undo_stack().empty()) << c.what;
        }
    }
}

TEST(Join, LineAndArcBecomeOnePolylineWithAnArcEdge) {
    ExplodeJoinWindow t;
    const EntityPtr l = t.line({0, 0, 0}, {10, 0, 0});
    // Centre (10,5), radius 5, counter-clockwise from 270° to 90°: the arc starts at (10,0), where
    // the line ends, and finishes at (10,10).
    const EntityPtr arc = pelmio::dxf::add_arc(t.doc().modelspace(), {10, 5, 0}, 5.0, 270.0, 90.0);
    t.select({l, arc});
    t.edits().apply_join();
    const std::vector<EntityPtr> made = t.all("LWPOLYLINE");
    ASSERT_EQ(made.size(), 1u);
    // The cast yields a temporary pointer, but made still owns the polyline, so v stays valid
    // after this statement.
    const auto& v = std::dynamic_pointer_cast<pelmio::dxf::LWPolyline>(made[0])->vertices();
    ASSERT_EQ(v.size(), 3u);
    // The arc edge starts at the second vertex, so the bulge sits there: tan(180° / 4) = 1,
    // positive for counter-clockwise. The third vertex is the arc's end at y = 10.
    EXPECT_NEAR(v[1].bulge, 1.0, 1e-9) << "a half circle counter-clockwise";
    EXPECT_NEAR(v[2].y, 10.0, 1e-9);
}

TEST(Join, RefusalsNameWhatStayed) {
    ExplodeJoinWindow t;
    t.edits().apply_join();
    ASSERT_EQ(t.boxes.seen.size(), 1u);
    EXPECT_EQ(t.boxes.seen[0].title, "結合");

    const EntityPtr l = t.line({0, 0, 0}, {10, 0, 0});
    // Centred on the line's end, but a circle has no ends to join. That leaves one usable piece,
    // below the two a join needs.
    const EntityPtr c = pelmio::dxf::add_circle(t.doc().modelspace(), {10, 0, 0}, 2.0);
    t.select({l, c});
    t.edits().apply_join();
    EXPECT_EQ(t.message(), "[結合] 線・円弧・ポリラインを 2 個以上選択してください (そのままにした図形: 結合できない種類 (円) ×1)");

    // This outline starts at (10,0), right on the line's end, so only its being closed keeps it
    // out. The open one starts at the line's other end and is joined.
    const EntityPtr closed = pelmio::dxf::add_lwpolyline(t.doc().modelspace(), {{10, 0}, {20, 0}, {20, 10}}, "xy", true);
    const EntityPtr open = pelmio::dxf::add_lwpolyline(t.doc().modelspace(), {{0, 0}, {-10, 0}, {-10, -10}}, "xy");
    t.select({l, c, closed, open});
    t.edits().apply_join();
    // The 2 counts the line and the open polyline; the skipped circle and closed outline are
    // listed by reason.
    EXPECT_EQ(t.message(), "[結合] 2 本 → ポリライン 1 本 (円弧は弧のまま) (そのままにした図形: 結合できない種類 (円) ×1 / "
                           "閉じたポリライン ×1) | Ctrl+Z: 戻す");
    EXPECT_TRUE(t.in_drawing(closed));
    EXPECT_FALSE(t.in_drawing(open));
}

TEST(Join, MenuConversionKeepsLayerNamesAsTyped) {
    // Join compares looks upper-cased with the defaults filled in; the
    // polyline menu's conversion compares the attributes as stored.
    for (bool menu : {false, true}) {
        ExplodeJoinWindow t;
        // The lines touch end to end and differ only in spelling: WALL, wall, and WALL with colour
        // 256 written out. 256 is BYLAYER, the value an absent colour stands for, so join sees one
        // look and makes one polyline. The menu sees three looks and converts each line by itself.
        t.select({t.line({0, 0, 0}, {10, 0, 0}, {{"layer", std::string("WALL")}}),
                  t.line({10, 0, 0}, {20, 0, 0}, {{"layer", std::string("wall")}}),
                  t.line({20, 0, 0}, {30, 0, 0}, {{"layer", std::string("WALL")}, {"color", std::int64_t{256}}})});
        if (menu) t.w->commands().call(pelmio::CommandId::pline_convert_lines_arcs)();
        else t.edits().apply_join();
        EXPECT_EQ(t.all("LWPOLYLINE").size(), menu ? 3u : 1u) << (menu ? "menu" : "join");
    }
}

TEST(JoinCorpus, ClosedLoopWithArcsBecomesClosedPolylines) {
    PELMIO_REQUIRE_CORPUS();
    ExplodeJoinWindow t;
    std::shared_ptr<pelmio::dxf::Document> doc = pelmio::dxf::read_file(
        pelmio::test::corpus_file("dxf/examples__edgeminer__6_closed_loop_with_arcs.dxf"));
    ASSERT_TRUE(doc);
    // From here on t.doc() is the loaded drawing, so the pieces must be gathered after this call
    // and not before.
    t->add_or_replace_document(std::make_unique<pelmio::DocumentContext>(doc));
    std::vector<EntityPtr> pieces;
    for (const EntityPtr& e : t.doc().modelspace())
        if (e->dxftype() == "LINE" || e->dxftype() == "ARC") pieces.push_back(e);
    ASSERT_GE(pieces.size(), 2u);
    const std::size_t before = t.count();
    t.select(pieces);
    t.edits().apply_join();
    const std::vector<EntityPtr> made = t.all("LWPOLYLINE");
    ASSERT_FALSE(made.empty()) << t.message().toStdString();
    int closed = 0;
    // Bit 1 of an LWPOLYLINE's flags marks it closed; a polyline without the attribute reads as 0,
    // which is open.
    for (const EntityPtr& p : made) closed += (p->get_int(pelmio::dxf::AttrKey("flags"), 0) & 1) ? 1 : 0;
    EXPECT_GE(closed, 1) << t.message().toStdString();
    t->undo();
    EXPECT_EQ(t.count(), before);
}

TEST(ExplodeCorpus, GridReferencesWithAttributesAndRealDimensions) {
    PELMIO_REQUIRE_CORPUS();
    for (const char* file : {"dxf/multi_insert_with_attribs.dxf", "dxf/uncommon.dxf"}) {
        ExplodeJoinWindow t;
        std::shared_ptr<pelmio::dxf::Document> doc = pelmio::dxf::read_file(pelmio::test::corpus_file(file));
        ASSERT_TRUE(doc);
        t->add_or_replace_document(std::make_unique<pelmio::DocumentContext>(doc));
        std::vector<EntityPtr> chosen;
        for (const EntityPtr& e : t.doc().modelspace())
            if (e->dxftype() == "INSERT" || e->dxftype() == "DIMENSION") chosen.push_back(e);
        ASSERT_FALSE(chosen.empty()) << file;
        const std::size_t before = t.count();
        t.select(chosen);
        t.edits().apply_explode();
        EXPECT_TRUE(t.message().startsWith("分解完了: ")) << file << ": " << t.message().toStdString();
        // Checks the very entities chosen, not just the totals. After the undo the same objects
        // must stand in model space again, as in_drawing looks them up by pointer.
        for (const EntityPtr& e : chosen) EXPECT_FALSE(t.in_drawing(e)) << file;
        EXPECT_GT(t.count(), before) << file;
        t->undo();
        EXPECT_EQ(t.count(), before) << file;
        for (const EntityPtr& e : chosen) EXPECT_TRUE(t.in_drawing(e)) << file;
    }
}

} // namespace
