// The polyline edit menu on a window: open / close and lines and arcs to
// polylines over a selection, each one undo step with a skip note for what
// stayed; the choice dialog of PE / PEDIT; the Modify menu's submenu; real
// drawings whose lines and arcs become polylines of the same length.
#include <QAction>
#include <QInputDialog>
#include <QMenu>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/pline/pline_menu.h"
#include "core/history/command_history.h"
#include "dxf/document/entity_types.h"
#include "dxf/document/loader.h"
#include "dxf/entities/factories.h"
#include "modules/edit/pline_edit/pline_edit.h"
#include "tests/corpus_dir.h"
#include "tools_support.h"
#include "tests/support/fake_dialog_host.h"

namespace {

using pelmio::ToolMode;
using pelmio::dxf::EntityPtr;
using pelmio::dxf::Vec3;
using tools_test::ToolWindow;
namespace pe = pelmio::pline_edit;

// A window whose choice dialog is answered by the test, with short helpers to draw, select and
// read the undo history. The drawing helpers add straight to the model space and leave the history
// alone, so each step found there comes from the command under test.
struct MenuWindow : ToolWindow {
    /// The operation the choice dialog answers, or nothing to cancel it.
    std::optional<QString> choice;
    // The text the dialog showed last; recorded even when the dialog is then cancelled.
    QString asked_label;
    MenuWindow() {
        // Reads the choice when the dialog opens, not when the hook is installed, so a test can
        // change it between two calls.
        pelmio::fake_dialogs(*w).dialog = [this](QDialog& dialog) {
            // The cast is to a reference, so any dialog other than a QInputDialog throws instead
            // of being answered wrongly.
            auto& input = dynamic_cast<QInputDialog&>(dialog);
            asked_label = input.labelText();
            if (!choice) return static_cast<int>(QDialog::Rejected);
            input.setTextValue(*choice);
            return static_cast<int>(QDialog::Accepted);
        };
    }
    EntityPtr line(Vec3 a, Vec3 b, const pelmio::dxf::DxfAttribs& at = {}) const {
        return pelmio::dxf::add_line(doc().modelspace(), a, b, at);
    }
    EntityPtr lw(const pelmio::dxf::PointList& points, bool closed = false, const pelmio::dxf::DxfAttribs& at = {}) const {
        return pelmio::dxf::add_lwpolyline(doc().modelspace(), points, "xyseb", closed, at);
    }
    void select(const std::vector<EntityPtr>& entities) { w->set_selection(entities, QString()); }
    std::vector<EntityPtr>& selection() const { return w->context()->selected_entities; }
    const pelmio::CommandHistory& history() const { return w->context()->cmd_history; }
    std::string last_step() const { return history().top() ? history().top()->description() : ""; }
    // Bit 1 of the DXF flags marks a closed polyline; the other bits are ignored, and a missing
    // attribute counts as open.
    bool closed(const EntityPtr& e) const { return (e->get_int(pelmio::dxf::AttrKey("flags"), 0) & 1) != 0; }
};

// Each polyline is turned on its own: the open one closes and the closed one opens, rather than
// all taking one state. The locked one stays as it was and is named in the message, yet does not
// stop the others.
TEST(PlineToggle, ThreeSelectedOneLockedChangeTwoInOneStep) {
    MenuWindow t;
    tools_test::add_layer(t.doc(), "LOCKED", true);
    const EntityPtr open = t.lw({{0, 0}, {10, 0}, {10, 10}});
    const EntityPtr closed = t.lw({{20, 0}, {30, 0}, {30, 10}}, true);
    const EntityPtr locked = t.lw({{40, 0}, {50, 0}, {50, 10}}, false, {{"layer", std::string("LOCKED")}});
    t.select({open, closed, locked});
    t.w->commands().call(pelmio::CommandId::pline_toggle_closed)();
    EXPECT_TRUE(t.closed(open));
    EXPECT_FALSE(t.closed(closed));
    EXPECT_FALSE(t.closed(locked));
    EXPECT_EQ(t.history().undo_stack().size(), 1u);
    EXPECT_EQ(t.last_step(), "ポリライン編集 (開く / 閉じる)");
    EXPECT_EQ(t.message(),
              "[開く / 閉じる] 閉じた 1 本・開いた 1 本 (そのままにした図形: レイヤ「LOCKED」がロック ×1) | Ctrl+Z: 戻す");
    // The skipped polyline stays selected too, since the command edits these entities in place.
    EXPECT_EQ(t.selection(), (std::vector<EntityPtr>{open, closed, locked}));
    // One undo has to bring both changes back, in their opposite directions.
    t->undo();
    EXPECT_FALSE(t.closed(open));
    EXPECT_TRUE(t.closed(closed));
}

TEST(PlineToggle, SinglePolylineStepNamesWhatItDid) {
    MenuWindow t;
    // The fourth vertex lies 0.0000005 from the first, inside the tolerance of 1e-06. Closing
    // would leave an edge of almost no length there, so the vertex is dropped and four become
    // three.
    const EntityPtr p = t.lw({{0, 0}, {10, 0}, {10, 10}, {0, 0.0000005}});
    t.select({p});
    t.w->commands().call(pelmio::CommandId::pline_toggle_closed)();
    EXPECT_EQ(t.last_step(), "ポリライン編集 (閉じる)");
    // The last vertex repeated the first within 1e-06 and is gone.
    EXPECT_EQ(dynamic_cast<pelmio::dxf::LWPolyline&>(*p).vertices().size(), 3u);
    // The same command a second time opens it again, and the step's name follows what was done to
    // this one polyline.
    t.w->commands().call(pelmio::CommandId::pline_toggle_closed)();
    EXPECT_EQ(t.last_step(), "ポリライン編集 (開く)");
    EXPECT_EQ(t.message(), "[開く / 閉じる] 開いた 1 本 | Ctrl+Z: 戻す");
}

// Two different refusals: no polyline in the selection at all, and polylines that cannot change.
// Neither may leave an undo step behind, or Ctrl+Z would appear to do nothing.
TEST(PlineToggle, RefusalsChangeNothing) {
    MenuWindow t;
    t.select({t.line({0, 0, 0}, {5, 0, 0})});
    t.w->commands().call(pelmio::CommandId::pline_toggle_closed)();
    EXPECT_EQ(t.message(), "[開く / 閉じる] 先にポリラインを選んでください (選んだ図形にポリラインがありません)");
    // Closing a straight line of two vertices would only run back over itself. Both give the same
    // reason, so the message counts it as ×2.
    const EntityPtr two = t.lw({{0, 0}, {5, 0}});
    const EntityPtr two_more = t.lw({{0, 5}, {5, 5}});
    t.select({two, two_more});
    t.w->commands().call(pelmio::CommandId::pline_toggle_closed)();
    EXPECT_EQ(t.message(), "[開く / 閉じる] 変えられるポリラインがありません (そのままにした図形: "
                           "頂点が 2 つの直線は、閉じても形になりません ×2)");
    EXPECT_TRUE(t.history().undo_stack().empty());
}

// An old POLYLINE is not changed in place: a new LWPOLYLINE takes over. Whatever held the old
// entity must be pointed at the new one, here the selection, where it keeps its position before
// the line.
TEST(PlineToggle, OldPolylineIsReplacedAlsoInTheSelection) {
    MenuWindow t;
    const EntityPtr old = pelmio::dxf::add_polyline2d(t.doc().modelspace(), {{0, 0, 0}, {10, 0, 0.5}, {10, 10, 0}},
                                                      false, {{"color", std::int64_t{3}}});
    const EntityPtr other = t.line({0, 20, 0}, {5, 20, 0});
    t.select({old, other});
    t.w->commands().call(pelmio::CommandId::pline_toggle_closed)();
    ASSERT_EQ(t.all("LWPOLYLINE").size(), 1u);
    const EntityPtr made = t.all("LWPOLYLINE").front();
    EXPECT_TRUE(t.all("POLYLINE").empty());
    EXPECT_TRUE(t.closed(made));
    // The look has to be carried over to the new entity; colour 3 was set on the old one.
    EXPECT_EQ(made->color(), 3);
    EXPECT_EQ(t.selection(), (std::vector<EntityPtr>{made, other}));
    EXPECT_EQ(t.last_step(), "ポリライン編集 (閉じる)");
    // Undo must remove the new entity and bring the old one back; doing only half would leave two
    // outlines or none.
    t->undo();
    EXPECT_EQ(t.all("POLYLINE").size(), 1u);
    EXPECT_TRUE(t.all("LWPOLYLINE").empty());
}

TEST(PlineConvert, FourLinesBecomeOneClosedPolyline) {
    MenuWindow t;
    // The second and fourth lines are drawn against the direction of the loop, so joining has to
    // turn them: (0,0) to (10,0), up to (10,10), across to (0,10) and back to (0,0).
    std::vector<EntityPtr> lines = {t.line({0, 0, 0}, {10, 0, 0}), t.line({10, 10, 0}, {10, 0, 0}),
                                    t.line({10, 10, 0}, {0, 10, 0}), t.line({0, 0, 0}, {0, 10, 0})};
    t.select(lines);
    t.w->commands().call(pelmio::CommandId::pline_convert_lines_arcs)();
    ASSERT_EQ(t.all("LWPOLYLINE").size(), 1u);
    const EntityPtr made = t.all("LWPOLYLINE").front();
    EXPECT_TRUE(t.closed(made));
    // Four and not five: the closed flag stands for the last edge, so the first point is not
    // repeated at the end.
    EXPECT_EQ(dynamic_cast<pelmio::dxf::LWPolyline&>(*made).vertices().size(), 4u);
    EXPECT_TRUE(t.all("LINE").empty());
    EXPECT_EQ(t.selection(), (std::vector<EntityPtr>{made}));
    EXPECT_EQ(t.message(), "[線・円弧をポリラインに] 線・円弧 4 本 → ポリライン 1 本・閉じた形 1 本 | Ctrl+Z: 戻す");
    EXPECT_EQ(t.last_step(), "線・円弧をポリラインに");
    t->undo();
    EXPECT_EQ(t.all("LINE").size(), 4u);
    EXPECT_TRUE(t.all("LWPOLYLINE").empty());
}

// Of eleven picked entities, six lines are taken and make five polylines, because only the pair at
// height 5 joins. The colour pair and the layer pair touch but differ in look, which gives two
// each. Four lines are skipped with a reason, and the circle is neither taken nor mentioned, as it
// is no line or arc.
TEST(PlineConvert, OnlyPiecesOfOneLookAndHeightJoin) {
    MenuWindow t;
    tools_test::add_layer(t.doc(), "Wall", false);
    tools_test::add_layer(t.doc(), "LOCKED", true);
    const EntityPtr unset = t.line({0, 0, 0}, {10, 0, 0});
    // Colour 256 is ByLayer, which is also what a missing colour means. The two would look alike
    // on screen but are kept apart, so that no attribute is added or lost.
    const EntityPtr bylayer = t.line({10, 0, 0}, {20, 0, 0}, {{"color", std::int64_t{256}}});
    const EntityPtr wall = t.line({0, 50, 0}, {10, 50, 0}, {{"layer", std::string("Wall")}});
    // The layer name differs from the one above only in case, and still counts as another look.
    const EntityPtr wall_upper = t.line({10, 50, 0}, {20, 50, 0}, {{"layer", std::string("WALL")}});
    const EntityPtr high_a = t.line({0, 100, 5}, {10, 100, 5});
    const EntityPtr high_b = t.line({10, 100, 5}, {20, 100, 5});
    const EntityPtr sloped = t.line({0, 200, 0}, {10, 200, 5});
    // Start and end are the same point, so there is no edge to make.
    const EntityPtr dot = t.line({3, 300, 0}, {3, 300, 0});
    const EntityPtr locked = t.line({0, 400, 0}, {10, 400, 0}, {{"layer", std::string("LOCKED")}});
    const EntityPtr locked_too = t.line({0, 500, 0}, {10, 500, 0}, {{"layer", std::string("LOCKED")}});
    const EntityPtr circle = pelmio::dxf::add_circle(t.doc().modelspace(), {0, 0, 0}, 3);
    t.select({unset, bylayer, wall, wall_upper, high_a, high_b, sloped, dot, locked, locked_too, circle});
    t.w->commands().call(pelmio::CommandId::pline_convert_lines_arcs)();

    const std::vector<EntityPtr> made = t.all("LWPOLYLINE");
    ASSERT_EQ(made.size(), 5u);
    EXPECT_EQ(t.selection(), made);
    // Checks 0 to 4 rely on the new polylines standing in the order of the lines they came from.
    EXPECT_FALSE(made[0]->has("color"));
    EXPECT_EQ(made[1]->color(), 256);
    EXPECT_EQ(made[2]->layer(), "Wall");
    EXPECT_EQ(made[3]->layer(), "WALL");
    // A light polyline is flat and stores its height once, as the elevation; the vertices hold no
    // Z.
    EXPECT_DOUBLE_EQ(made[4]->get_double(pelmio::dxf::AttrKey("elevation"), 0.0), 5.0);
    EXPECT_EQ(dynamic_cast<pelmio::dxf::LWPolyline&>(*made[4]).vertices().size(), 3u);
    EXPECT_EQ(t.message(), "[線・円弧をポリラインに] 線・円弧 6 本 → ポリライン 5 本 (そのままにした図形: "
                           "両端の高さ (Z) が違う線 ×1 / 長さが 0 の線 ×1 / レイヤ「LOCKED」がロック ×2) | Ctrl+Z: 戻す");
    EXPECT_TRUE(sloped->is_alive());
    EXPECT_TRUE(locked->is_alive());
    EXPECT_TRUE(circle->is_alive());
}

TEST(PlineConvert, ArcJoinedAgainstItsDirectionKeepsItsShape) {
    MenuWindow t;
    // The arc runs counter-clockwise from (10, 0) up to (10, 10); the line ends at its end.
    const EntityPtr arc = pelmio::dxf::add_arc(t.doc().modelspace(), {10, 5, 0}, 5, 270, 90);
    const EntityPtr line = t.line({0, 10, 0}, {10, 10, 0});
    t.select({line, arc});
    t.w->commands().call(pelmio::CommandId::pline_convert_lines_arcs)();
    ASSERT_EQ(t.all("LWPOLYLINE").size(), 1u);
    const auto& v = dynamic_cast<pelmio::dxf::LWPolyline&>(*t.all("LWPOLYLINE").front()).vertices();
    ASSERT_EQ(v.size(), 3u);
    // A bulge is the tangent of a quarter of the sweep: 180 / 4 = 45 degrees gives 1. The chain
    // comes from the line and enters the arc at its end, so it runs clockwise and the sign turns
    // negative. The bulge sits on the vertex where the edge begins, here (10, 10).
    EXPECT_NEAR(v[1].bulge, -1.0, 1e-12);  // a clockwise half circle
    EXPECT_NEAR(v[2].x, 10, 1e-9);
    EXPECT_NEAR(v[2].y, 0, 1e-9);
}

TEST(PlineConvert, NothingToTakeChangesNothing) {
    MenuWindow t;
    // A polyline is no input for this command, so the message points to the vertex commands
    // instead.
    t.select({t.lw({{0, 0}, {5, 0}})});
    t.w->commands().call(pelmio::CommandId::pline_convert_lines_arcs)();
    EXPECT_EQ(t.message(), "[線・円弧をポリラインに] 先に線・円弧を選んでください "
                           "(ポリラインの頂点を変えるときは 頂点を追加 / 頂点を削除)");
    // Equal start and end angles count as no opening, not as a full circle; the arc is skipped
    // with that reason.
    const EntityPtr zero_arc = pelmio::dxf::add_arc(t.doc().modelspace(), {0, 0, 0}, 5, 30, 30);
    t.select({zero_arc});
    t.w->commands().call(pelmio::CommandId::pline_convert_lines_arcs)();
    EXPECT_EQ(t.message(), "[線・円弧をポリラインに] ポリラインにできる線・円弧がありません "
                           "(そのままにした図形: 開き角が 0 の円弧 ×1)");
    EXPECT_TRUE(t.history().undo_stack().empty());
}

// Guards that stand before any look at the selection: the polyline here is valid and selected, and
// only the active paper layout stops the command.
TEST(PlineMenu, GuardsWithoutDrawingAndInPaperSpace) {
    MenuWindow t;
    t.w->context()->active_layout = "Layout1";
    const EntityPtr p = t.lw({{0, 0}, {10, 0}, {10, 10}});
    t.select({p});
    t.w->commands().call(pelmio::CommandId::pline_toggle_closed)();
    EXPECT_EQ(t.message(), "紙空間は閲覧・プロット用です。作図/編集はモデルタブで行ってください。");
    EXPECT_FALSE(t.closed(p));

    // A window without a drawing. The message opens with the name of the command that was called,
    // so the two calls differ there.
    ToolWindow empty(false);
    empty.w->commands().call(pelmio::CommandId::pline_convert_lines_arcs)();
    EXPECT_EQ(empty.message(), "[線・円弧をポリラインに] 図面がありません (先に図面を開くか、新しく作ってください)");
    empty.w->commands().call(pelmio::CommandId::pline_edit_ask)();
    EXPECT_EQ(empty.message(), "[ポリライン編集] 図面がありません (先に図面を開くか、新しく作ってください)");
}

TEST(PlineMenu, ChoiceDialogRunsTheChosenOperation) {
    MenuWindow t;
    // No choice is set yet, so the dialog is cancelled; the label is still recorded by then.
    t.w->commands().call(pelmio::CommandId::pline_edit_ask)();
    EXPECT_EQ(t.message(), "[ポリライン編集] やめました (図面は変えていません)");
    EXPECT_EQ(t.asked_label, "する操作を選んでください:\n（開く / 閉じる・線・円弧をポリラインにする は、先に選んだ図形が対象）");

    t.choice = QStringLiteral("頂点を削除");
    t.w->commands().call(pelmio::CommandId::pline_edit_ask)();
    // Vertex operations need a pick on the canvas, so choosing one only switches the tool and
    // changes no geometry.
    EXPECT_EQ(t.w->tool_mode(), ToolMode::PLINE_DEL_VERTEX);

    // Conversion, in contrast, works on what is already selected and finishes within the call.
    t.select({t.line({0, 0, 0}, {10, 0, 0})});
    t.choice = QStringLiteral("線・円弧をポリラインにする");
    // Through the command bar's name, as PE types it.
    const auto ask = t.w->commands().call(pelmio::CommandId::pline_edit_ask);
    ASSERT_TRUE(ask);
    ask();
    EXPECT_EQ(t.all("LWPOLYLINE").size(), 1u);
}

// The submenu and the choice dialog have to offer the same texts, so the menu is compared with the
// shared list. Triggering the first entry shows that the entries are wired to their tools as well.
TEST(PlineMenu, ModifyMenuOffersTheFourOperationsInOrder) {
    MenuWindow t;
    ASSERT_TRUE(t.w->menu_bar_entries().pline_menu);
    QStringList texts;
    for (QAction* a : t.w->menu_bar_entries().pline_menu->actions()) texts << a->text();
    EXPECT_EQ(texts, pelmio::PE_CHOICES);
    t.w->menu_bar_entries().pline_menu->actions()[0]->trigger();
    EXPECT_EQ(t.w->tool_mode(), ToolMode::PLINE_ADD_VERTEX);
}

TEST(PlineMenu, SkipNoteCountsReasonsInOrderOfFirstAppearance) {
    EXPECT_EQ(pelmio::pline_skip_note({}), "");
    // The locked layer comes up first and third: it keeps its first place and is counted as ×2,
    // while the zero length in between follows as ×1.
    EXPECT_EQ(pelmio::pline_skip_note({"レイヤ「A」がロック", "長さが 0 の線", "レイヤ「A」がロック"}),
              " (そのままにした図形: レイヤ「A」がロック ×2 / 長さが 0 の線 ×1)");
}

/// The total length of the model space's lines and arcs, or of its light polylines.
double total_length(const pelmio::dxf::Document& doc, bool polylines) {
    double sum = 0.0;
    for (const EntityPtr& e : doc.modelspace()) {
        if (polylines && e->dxftype() == "LWPOLYLINE") {
            // Brought into the form that the edge functions below work on.
            const pe::Vertices v = pe::normalize(dynamic_cast<const pelmio::dxf::LWPolyline&>(*e).vertices());
            const bool closed = (e->get_int(pelmio::dxf::AttrKey("flags"), 0) & 1) != 0;
            // The number of edges depends on the flag: a closed polyline has one more, from the
            // last vertex back to the first. Leaving it out would lose a side of every closed
            // outline.
            for (std::size_t i = 0; i < pe::edge_count(v.size(), closed); ++i) {
                const pe::Edge edge = pe::edge(v, i, closed);
                sum += pe::edge_length(edge.p0, edge.p1, edge.bulge);
            }
        } else if (!polylines && e->dxftype() == "LINE") {
            const Vec3 a = e->get_point(pelmio::dxf::AttrKey("start")), b = e->get_point(pelmio::dxf::AttrKey("end"));
            // Measured in plan only, as the polylines are; a difference in Z adds nothing.
            sum += std::hypot(b.x - a.x, b.y - a.y);
        } else if (!polylines && e->dxftype() == "ARC") {
            // Adding 720 keeps the value positive when the arc passes 0 degrees: from 270 to 90
            // gives 90 - 270 + 720 = 540, and the remainder by 360 is the true sweep of 180.
            double sweep = std::fmod(e->get_double(pelmio::dxf::AttrKey("end_angle"), 0) -
                                         e->get_double(pelmio::dxf::AttrKey("start_angle"), 0) + 720.0,
                                     360.0);
            sum += e->get_double(pelmio::dxf::AttrKey("radius"), 0) * sweep * std::numbers::pi / 180.0;
        }
    }
    return sum;
}

// Length is the measure because it notices a lost piece, one taken twice, or an arc whose bulge
// came out wrong, without fixing how the pieces are joined.
TEST(PlineConvert, RealDrawingsKeepTheirTotalLength) {
    PELMIO_REQUIRE_CORPUS();
    for (const char* name : {"dxf/examples__edgeminer__6_closed_loop_with_arcs.dxf", "dxf/examples__edgeminer__1_polylines.dxf"}) {
        SCOPED_TRACE(name);
        MenuWindow t;
        // Shared with the window's context, so the test can measure the same document before and
        // after the command.
        std::shared_ptr<pelmio::dxf::Document> doc = pelmio::dxf::read_file(pelmio::test::corpus_file(name));
        ASSERT_TRUE(doc);
        t->add_or_replace_document(std::make_unique<pelmio::DocumentContext>(doc));
        std::vector<EntityPtr> pieces;
        for (const EntityPtr& e : doc->modelspace())
            if (e->dxftype() == "LINE" || e->dxftype() == "ARC") pieces.push_back(e);
        const double before = total_length(*doc, false);
        // A drawing without lines or arcs would let the comparisons below pass with nothing
        // tested.
        ASSERT_GT(before, 0.0);
        t.select(pieces);
        t.w->commands().call(pelmio::CommandId::pline_convert_lines_arcs)();
        // Exactly zero is meant: nothing is summed once every line and arc has been taken.
        EXPECT_EQ(total_length(*doc, false), 0.0);
        // The allowed difference grows with the drawing's size, as rounding in the arc lengths
        // does.
        EXPECT_NEAR(total_length(*doc, true), before, before * 1e-9);
        // Fewer polylines than pieces shows that pieces were really joined and not merely
        // converted one by one.
        EXPECT_LT(t.all("LWPOLYLINE").size(), pieces.size());
        t->undo();
        // Far tighter than above, as undo has to restore the original geometry instead of
        // computing it again.
        EXPECT_NEAR(total_length(*doc, false), before, before * 1e-12);
    }
}

// The same command on a mixed real selection: 3 of the 16 change and 13 are refused for one common
// reason.
TEST(PlineToggle, OldPolylinesOfARealR13Drawing) {
    PELMIO_REQUIRE_CORPUS();
    MenuWindow t;
    std::shared_ptr<pelmio::dxf::Document> doc = pelmio::dxf::read_file(pelmio::test::corpus_file("dxf/small_r13.dxf"));
    ASSERT_TRUE(doc);
    t->add_or_replace_document(std::make_unique<pelmio::DocumentContext>(doc));
    const std::vector<EntityPtr> old = t.all("POLYLINE");
    ASSERT_EQ(old.size(), 16u);
    t.select(old);
    t.w->commands().call(pelmio::CommandId::pline_toggle_closed)();
    // Three closed outlines open; the thirteen straight two-vertex ones cannot close.
    EXPECT_EQ(t.message(), "[開く / 閉じる] 開いた 3 本 (そのままにした図形: "
                           "頂点が 2 つの直線は、閉じても形になりません ×13) | Ctrl+Z: 戻す");
    // Only those that changed are replaced by light polylines; the refused ones keep their old
    // type.
    EXPECT_EQ(t.all("POLYLINE").size(), 13u);
    ASSERT_EQ(t.all("LWPOLYLINE").size(), 3u);
    for (const EntityPtr& made : t.all("LWPOLYLINE")) EXPECT_FALSE(t.closed(made));
    // Three replacements, but a single step, so one undo brings all 16 back.
    EXPECT_EQ(t.history().undo_stack().size(), 1u);
    t->undo();
    EXPECT_EQ(t.all("POLYLINE").size(), 16u);
    EXPECT_TRUE(t.all("LWPOLYLINE").empty());
}

} // namespace
