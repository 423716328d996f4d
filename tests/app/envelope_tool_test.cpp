// The envelope tool driven through a small host and in the window: the two
// corners, what a window cleans up and in how many undo steps, the lines it
// leaves alone (locked, hidden, unlike, arc-edged or wide polylines), the
// refusals and their texts, and the wall limit in the drawing's unit.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/tools/envelope_tool.h"
#include "core/history/document_context.h"
#include "dxf/document/document.h"
#include "dxf/entities/factories.h"
#include "modules/state/layer_visibility/pick_scope.h"
#include "tools_fake_host.h"
#include "tools_support.h"

namespace {

using pelmio::ToolMode;
using pelmio::dxf::EntityPtr;
using pelmio::dxf::Vec2;
using pelmio::dxf::Vec3;
using Pts = std::vector<Vec2>;

struct EnvelopeHost {
    tools_test::FakeHost host;
    pelmio::DocumentContext context{pelmio::dxf::new_document()};
    // Built with the host before the constructor body sets host.context, so the drawing can be
    // reached through the host from the first click on, not during construction.
    pelmio::EnvelopeTool tool{host};
    EnvelopeHost() { host.context = &context; }
    pelmio::dxf::Document& doc() { return *context.doc(); }
    pelmio::dxf::BlockLayout& msp() { return context.doc()->modelspace(); }
    EntityPtr line(Vec2 a, Vec2 b, const pelmio::dxf::DxfAttribs& attribs = {}) {
        return pelmio::dxf::add_line(msp(), {a.x, a.y, 0}, {b.x, b.y, 0}, attribs);
    }
    EntityPtr pline(const Pts& points, bool closed = false, const pelmio::dxf::DxfAttribs& attribs = {}) {
        // Each entry carries just x and y, matching the "xy" format passed below; widths and arc
        // edges need the longer format used in the later test.
        pelmio::dxf::PointList list;
        for (const Vec2& p : points) list.push_back({p.x, p.y});
        return pelmio::dxf::add_lwpolyline(msp(), list, "xy", closed, attribs);
    }
    /// Two clicks at opposite corners.
    void window(Vec2 a, Vec2 b) {
        tool.press(a);
        tool.press(b);
    }
    // Counts undo steps, not changed entities: a clean-up that removes three lines and adds four
    // still has to count as one.
    std::size_t steps() const { return context.cmd_history.undo_stack().size(); }
    /// Still stored in the model space (a deleted entity stays alive for undo).
    bool stored(const EntityPtr& e) { return msp().index_of(e) >= 0; }
    // Returns entities in model space order. Tests rely on this, both to tell kept entities from
    // added ones by index and to compare the state after an undo.
    std::vector<EntityPtr> all(const std::string& type) {
        std::vector<EntityPtr> out;
        for (const EntityPtr& e : msp())
            if (e->dxftype() == type) out.push_back(e);
        return out;
    }
};

/// The world points of a polyline or line, as drawn.
Pts points_of(const EntityPtr& e) {
    Pts out;
    if (e->dxftype() == "LINE") {
        const Vec3 a = std::get<Vec3>(e->get_or_default("start")), b = std::get<Vec3>(e->get_or_default("end"));
        return {{a.x, a.y}, {b.x, b.y}};
    }
    // The cast throws for a type other than a polyline, so pass lines and polylines only. Vertices
    // are taken as stored and no extrusion is applied here, which is enough for comparing the same
    // entity before and after.
    for (const auto& v : dynamic_cast<const pelmio::dxf::LWPolyline&>(*e).vertices()) out.push_back({v.x, v.y});
    return out;
}

/// The same points in the same order, within 1e-6.
bool same_points(const Pts& got, const Pts& want) {
    // Checking the sizes first keeps the indexing below within both lists.
    if (got.size() != want.size()) return false;
    for (std::size_t i = 0; i < got.size(); ++i)
        if (std::hypot(got[i].x - want[i].x, got[i].y - want[i].y) > 1e-6) return false;
    return true;
}

/// The same segment either way round.
bool same_segment(const Pts& got, Vec2 a, Vec2 b) {
    // A clean-up may write a piece from either end, so the direction is not part of what the tests
    // fix.
    return same_points(got, {a, b}) || same_points(got, {b, a});
}

// Bit 1 of a polyline's flags marks it as closed; the mask ignores other bits that may be set.
bool closed(const EntityPtr& e) { return (std::get<std::int64_t>(e->get_or_default("flags")) & 1) != 0; }

// The exact text for a window in which nothing was changed, shared by the cases that end that way
// for different reasons.
const QString ENVELOPE_IDLE = QStringLiteral(
    "[包絡] 範囲の中に整理する線がありませんでした — 壁の交わり (T字・十字・L字) を囲んでください | Esc: 終了");

/// The T of the geometry's own case: wall A along the x axis, wall B's stem
/// stopping 10 short of A's lower face, as four polylines or lines.
struct TWall {
    // The order is fixed and used by index: the met face at y = 0, the far face at y = 150, then
    // the stem's faces at x = 0 and x = 150.
    std::vector<EntityPtr> faces;
    // The first attributes go to both faces of the crossing wall, the second to both faces of the
    // stem, so a test can make the two walls differ.
    static TWall add(EnvelopeHost& h, bool polylines, const pelmio::dxf::DxfAttribs& a = {},
                     const pelmio::dxf::DxfAttribs& b = {}) {
        const auto face = [&](Vec2 p, Vec2 q, const pelmio::dxf::DxfAttribs& attribs) {
            return polylines ? h.pline({p, q}, false, attribs) : h.line(p, q, attribs);
        };
        return {{face({-2000, 0}, {2000, 0}, a), face({-2000, 150}, {2000, 150}, a), face({0, -2000}, {0, -10}, b),
                 face({150, -2000}, {150, -10}, b)}};
    }
};

TEST(EnvelopeTool, TheFirstCornerWaitsAndShowsTheWindow) {
    EnvelopeHost h;
    h.tool.press({0, 0});
    EXPECT_EQ(h.host.points.size(), 1u);
    EXPECT_EQ(h.host.status, QStringLiteral("[包絡] (2/2) 範囲の対角をクリック | Esc: 中止"));
    EXPECT_TRUE(h.tool.move({300, 200}));
    ASSERT_NE(h.host.shown_preview(), nullptr);
    // The preview spans exactly the first corner and the pointer, 300 by 200.
    EXPECT_EQ(h.host.shown_preview()->path().boundingRect(), QRectF(0, 0, 300, 200));
    h.tool.press({300, 200});
    EXPECT_TRUE(h.host.points.empty());
    EXPECT_EQ(h.host.shown_preview(), nullptr);
    // The second click ended the window even though the drawing is empty, so a move has no corner
    // left to draw from.
    EXPECT_FALSE(h.tool.move({10, 10})) << "no corner waits";
}

TEST(EnvelopeTool, ATOfFourPolylinesIsOneUndoStep) {
    EnvelopeHost h;
    const TWall t = TWall::add(h, true);
    // Keeps plain coordinates, not entities, so the comparison after the undo does not depend on
    // what the clean-up did to the objects.
    std::vector<Pts> before;
    for (const EntityPtr& e : t.faces) before.push_back(points_of(e));
    h.host.layer = "other";  // the pieces keep their sources' layer, not the draw target
    h.window({-300, -300}, {450, 400});

    ASSERT_EQ(h.steps(), 1u);
    EXPECT_EQ(h.context.cmd_history.top()->description(), "包絡");
    EXPECT_EQ(h.host.status, QStringLiteral("[包絡] 整理しました (線 3 本 → 4 本) — 続けて次の範囲の角をクリック | "
                                            "Ctrl+Z: 戻す | Esc: 終了"));
    EXPECT_TRUE(h.stored(t.faces[1])) << "the far face stays as it was";
    const auto plines = h.all("LWPOLYLINE");
    // Four polylines less the three that were replaced, plus four pieces: 4 - 3 + 4 = 5.
    ASSERT_EQ(plines.size(), 5u);
    std::vector<Pts> added;
    // Index 0 is the untouched far face, which keeps its place ahead of the new pieces, so the
    // added ones start at 1.
    for (std::size_t i = 1; i < plines.size(); ++i) {
        added.push_back(points_of(plines[i]));
        EXPECT_FALSE(closed(plines[i]));
        EXPECT_EQ(std::get<std::string>(plines[i]->get_or_default("layer")), "0");
    }
    // The met face opens over the stem's width; the stem's faces end on it.
    EXPECT_TRUE(same_segment(added[0], {-2000, 0}, {0, 0}));
    // The met face is split at the stem's two faces, x = 0 and x = 150, and the stretch between
    // them is gone. The stem's faces grow from y = -10 to y = 0 to close the gap of 10.
    EXPECT_TRUE(same_segment(added[1], {150, 0}, {2000, 0}));
    EXPECT_TRUE(same_segment(added[2], {0, -2000}, {0, 0}));
    EXPECT_TRUE(same_segment(added[3], {150, -2000}, {150, 0}));

    h.context.cmd_history.undo();
    const auto back = h.all("LWPOLYLINE");
    ASSERT_EQ(back.size(), 4u);
    // Compared index by index, so undo must bring back the old order as well as the old shapes.
    for (std::size_t i = 0; i < back.size(); ++i) EXPECT_TRUE(same_points(points_of(back[i]), before[i])) << i;
}

TEST(EnvelopeTool, ACrossOfLinesKeepsTheirAttributesAndTheToolStays) {
    EnvelopeHost h;
    // Values unlike the defaults, so a piece built without its source's attributes would show up
    // in the checks below.
    const pelmio::dxf::DxfAttribs wall{{"layer", std::string("壁")}, {"color", std::int64_t{3}},
                                       {"ltscale", 2.0}};
    for (const auto& [a, b] : std::vector<std::pair<Vec2, Vec2>>{{{-2000, 0}, {2000, 0}},
                                                                 {{-2000, 150}, {2000, 150}},
                                                                 {{0, -2000}, {0, 2000}},
                                                                 {{150, -2000}, {150, 2000}}})
        h.line(a, b, wall);
    h.window({-300, -300}, {450, 450});
    const auto lines = h.all("LINE");
    // Each of the four lines loses the 150 long stretch inside the crossing and leaves a piece on
    // either side: 4 x 2 = 8.
    ASSERT_EQ(lines.size(), 8u);
    for (const EntityPtr& e : lines) {
        EXPECT_EQ(std::get<std::string>(e->get_or_default("layer")), "壁");
        EXPECT_EQ(std::get<std::int64_t>(e->get_or_default("color")), 3);
        EXPECT_DOUBLE_EQ(std::get<double>(e->get_or_default("ltscale")), 2.0);
    }
    // The next window over the cleaned cross finds nothing left to do.
    h.window({-300, -300}, {450, 450});
    EXPECT_EQ(h.host.status, ENVELOPE_IDLE);
    // Still the one step of the first window: a window that finds nothing to do must not add an
    // empty undo step.
    EXPECT_EQ(h.steps(), 1u);
    // The intake asked the index for the window (grown by the clean-up's tolerance), not the drawing.
    ASSERT_FALSE(h.host.indexed_boxes.empty());
    // The last box asked for belongs to the second window. The allowance of 1e-3 leaves room for
    // the small growth but not for a query over the whole drawing.
    const pelmio::WorldBox asked = h.host.indexed_boxes.back();
    const std::vector<double> want{-300, -300, 450, 450}, got{asked.xmin, asked.ymin, asked.xmax, asked.ymax};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-3) << i;
}

TEST(EnvelopeTool, AnOpenedRingBecomesOneOpenPolylineStartingAtTheOpening) {
    EnvelopeHost h;
    // A room whose lower side is the inner face of a wall; an inner wall meets it from above.
    const EntityPtr room = h.pline({{0, 0}, {3000, 0}, {3000, 2000}, {0, 2000}}, true);
    // Together with the room's lower side at y = 0 this makes a wall 150 thick. The two lines
    // below are the inner wall's faces, ending 10 above that side.
    h.line({0, -150}, {3000, -150});
    h.line({1000, 1800}, {1000, 10});
    h.line({1150, 1800}, {1150, 10});
    h.window({900, -300}, {1300, 300});
    // The ring is replaced by a new entity and not edited in place, so the original is no longer
    // in the model space.
    EXPECT_FALSE(h.stored(room)) << h.host.status.toStdString();
    const auto plines = h.all("LWPOLYLINE");
    ASSERT_EQ(plines.size(), 1u);
    EXPECT_FALSE(closed(plines[0]));
    // The opening runs from x = 1000 to x = 1150 on the lower side. The path starts at its right
    // end, goes round the four corners and stops at its left end, giving 6 points. One polyline
    // that starts elsewhere would leave a needless break.
    EXPECT_TRUE(same_points(points_of(plines[0]), {{1150, 0}, {3000, 0}, {3000, 2000}, {0, 2000}, {0, 0}, {1000, 0}}))
        << points_of(plines[0]).size();
}

TEST(EnvelopeTool, WhatTheCleanUpLeavesAlone) {
    // Each case: a T whose met wall or stem has something that keeps it out.
    struct Case {
        const char* name;
        std::function<void(EnvelopeHost&)> setup;
        QString status;
    };
    const QString locked = QStringLiteral(
        "[包絡] 範囲の中に整理する線がありませんでした (ロックしたレイヤ「壁」の線は変えていません) — 壁の交わり "
        "(T字・十字・L字) を囲んでください | Esc: 終了");
    const pelmio::dxf::DxfAttribs on_wall{{"layer", std::string("壁")}};
    const std::vector<Case> cases = {
        {"walls on a locked layer",
         [&](EnvelopeHost& h) {
             // The flag locks the layer. The lines are then found but may not be changed, and the
             // status names the layer so the user learns why.
             tools_test::add_layer(h.doc(), "壁", true);
             TWall::add(h, false, on_wall, on_wall);
             // Locked too, with a box over the window but no line reaching it: not named.
             tools_test::add_layer(h.doc(), "柱", true);
             // At the window's left edge, x = -300, this line is already at y = 300 + 700 / 1100 x
             // 1700, about 1382, far above the top at 400. Its bounding box overlaps the window
             // all the same, so a test by box alone would name 柱 as well.
             h.line({-1000, 300}, {100, 2000}, {{"layer", std::string("柱")}});
         },
         locked},
        {"walls on a hidden layer",
         [&](EnvelopeHost& h) {
             tools_test::add_layer(h.doc(), "壁", false);
             TWall::add(h, false, on_wall, on_wall);
             // The scope admits layer 0 alone, so the walls are passed over as hidden. The layer
             // is not locked, which is why the plain text is expected without a layer name.
             h.host.filter = pelmio::LayerPickScope::of_names({"0"}, pelmio::empty_handle_set());
         },
         ENVELOPE_IDLE},
        {"walls of another colour",
         [](EnvelopeHost& h) { TWall::add(h, false, {{"color", std::int64_t{1}}}, {{"color", std::int64_t{3}}}); },
         ENVELOPE_IDLE},
        {"an empty window", [](EnvelopeHost& h) { h.line({5000, 0}, {6000, 0}); }, ENVELOPE_IDLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnvelopeHost h;
        c.setup(h);
        // Taken after the setup, so the count includes its lines and a later difference can come
        // only from the window.
        const std::size_t before = h.msp().size();
        h.window({-300, -300}, {450, 400});
        EXPECT_EQ(h.host.status, c.status);
        EXPECT_EQ(h.steps(), 0u);
        EXPECT_EQ(h.msp().size(), before);
    }
}

TEST(EnvelopeTool, ArcEdgedWideMirroredAnd3DLinesAreNotTakenIn) {
    // The met face is each of these in turn; the stem then has nothing to end on.
    struct Case {
        const char* name;
        std::function<EntityPtr(EnvelopeHost&)> face;
    };
    const std::vector<Case> cases = {
        {"a polyline with vertex widths",
         [](EnvelopeHost& h) {
             // The five columns are x, y, start width, end width and bulge: the edge is straight
             // but 20 wide.
             return pelmio::dxf::add_lwpolyline(h.msp(), {{-2000, 0, 20, 20, 0}, {2000, 0, 20, 20, 0}}, "xyseb");
         }},
        {"a polyline with an arc edge",
         [](EnvelopeHost& h) {
             // A bulge of 0.001 over a length of 4000 rises 0.001 x 4000 / 2 = 2 units, so even an
             // almost flat arc keeps the polyline out.
             return pelmio::dxf::add_lwpolyline(h.msp(), {{-2000, 0, 0, 0, 0.001}, {2000, 0, 0, 0, 0}}, "xyseb");
         }},
        {"a mirrored polyline",
         [](EnvelopeHost& h) {
             // Stored from right to left because the reversed extrusion set next flips x: in the
             // drawing it still runs from -2000 to 2000 on the met face.
             const EntityPtr e = h.pline({{2000, 0}, {-2000, 0}});
             e->set("extrusion", Vec3{0, 0, -1});
             return e;
         }},
        {"a 3D line",
         [](EnvelopeHost& h) {
             const EntityPtr e = h.line({-2000, 0}, {2000, 0});
             // One end is lifted to z = 5. Seen from above the line still matches the face, so its
             // height alone has to keep it out.
             e->set("end", Vec3{2000, 0, 5});
             return e;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnvelopeHost h;
        const EntityPtr face = c.face(h);
        // Read after the case has finished changing its entity, so the comparison starts from the
        // final shape.
        const Pts before = points_of(face);
        h.line({-2000, 150}, {2000, 150});
        h.line({0, -2000}, {0, -10});
        h.line({150, -2000}, {150, -10});
        h.window({-300, -300}, {450, 400});
        EXPECT_TRUE(h.stored(face));
        EXPECT_TRUE(same_points(points_of(face), before));
    }
}

TEST(EnvelopeTool, RefusalsSayWhyAndChangeNothing) {
    struct Case {
        const char* name;
        std::function<void(EnvelopeHost&)> act;
        QString status;
    };
    const std::vector<Case> cases = {
        {"two clicks on one point", [](EnvelopeHost& h) { h.window({100, 100}, {100, 100}); },
         QStringLiteral("[包絡] 範囲に広さがありません (2 点を斜めにずらして囲んでください) | Esc: 終了")},
        {"a window of one line's height", [](EnvelopeHost& h) { h.window({-300, 0}, {450, 0}); },
         QStringLiteral("[包絡] 範囲に広さがありません (2 点を斜めにずらして囲んでください) | Esc: 終了")},
        {"the paper space",
         [](EnvelopeHost& h) {
             // Set before the clicks, since the tool must refuse while the host reports paper
             // space.
             h.host.paper_space = true;
             h.window({-300, -300}, {450, 400});
         },
         QStringLiteral("[包絡] 紙空間では使えません — モデルのタブで使ってください")},
        {"more lines than a window may hold",
         [](EnvelopeHost& h) {
             // The lines lie from y = 0 to y = 200 and cross the window's whole width. The T ends
             // at x = 2000, well outside, so the count in the text is exactly these 20,001.
             for (int i = 0; i < 20001; ++i) h.line({5000, i * 0.01}, {5200, i * 0.01});
             h.window({5050, -1}, {5150, 300});
         },
         QStringLiteral("[包絡] 範囲の線が多すぎます (20,001 本) — 壁の交わりだけを囲んでください | Esc: 終了")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnvelopeHost h;
        TWall::add(h, false);
        // Counted after the T is drawn but before the act, so that an act which only clicks must
        // leave the number as it is.
        const std::size_t before = h.msp().size();
        c.act(h);
        EXPECT_EQ(h.host.status, c.status);
        EXPECT_EQ(h.steps(), 0u);
        EXPECT_TRUE(h.host.points.empty()) << "the tool waits for a first corner again";
        // This case draws its own lines during the act, so its count differs from the earlier one
        // without the tool having done anything.
        if (std::string(c.name) != "more lines than a window may hold") {
            EXPECT_EQ(h.msp().size(), before);
        }
    }
}

TEST(EnvelopeTool, ARefusedBatchIsNotReportedAsDone) {
    EnvelopeHost h;
    TWall::add(h, false);
    h.host.refuse_edits = true;
    h.host.status.clear();
    // Calls the step behind the second click directly, with the box as left, bottom, right and
    // top, to see its result: false when the host turns the edit down, even though the T would
    // otherwise be cleaned.
    EXPECT_FALSE(h.tool._apply_envelope({-300, -300, 450, 400}));
    EXPECT_EQ(h.steps(), 0u);
    EXPECT_FALSE(h.host.status.contains(QStringLiteral("整理しました")));
}

TEST(EnvelopeTool, TheWallLimitFollowsTheDrawingUnit) {
    struct Case { std::optional<double> mm; std::array<double, 4> window; double limit; };
    // The expected values fit the window's longer side, capped at 1000 mm in drawing units and
    // never below 1e-9. Without a unit, 300 x 200 gives 300 and 5000 x 4000 gives 1000. In metres
    // the cap is 1000 / 1000 = 1, in inches 1000 / 25.4, about 39.37.
    for (const Case& c : {Case{std::nullopt, {0, 0, 300, 200}, 300.0}, Case{std::nullopt, {0, 0, 5000, 4000}, 1000.0},
                          Case{1000.0, {0, 0, 50, 40}, 1.0}, Case{1000.0, {0, 0, 0.5, 0.2}, 0.5},
                          Case{25.4, {0, 0, 500, 500}, 1000.0 / 25.4}, Case{std::nullopt, {0, 0, 1e-12, 1e-12}, 1e-9}}) {
        EnvelopeHost h;
        if (c.mm) {
            pelmio::scale_hint::DrawingUnit unit;
            unit.mm = *c.mm;
            h.host.unit = unit;
        }
        EXPECT_NEAR(h.tool._envelope_max_wall(c.window), c.limit, 1e-12) << c.window[2];
    }
    // Metre walls 0.15 apart make a cross that is cleaned; 1.2 apart they are no wall.
    for (const auto& [spacing, changed] : {std::pair{0.15, true}, std::pair{1.2, false}}) {
        EnvelopeHost h;
        pelmio::scale_hint::DrawingUnit metres;
        metres.mm = 1000.0;
        h.host.unit = metres;
        h.line({-20, 0}, {20, 0});
        h.line({-20, spacing}, {20, spacing});
        h.line({0, -20}, {0, 20});
        h.line({spacing, -20}, {spacing, 20});
        // The window is 7.5 on a side, so the cap of 1 metre decides: 0.15 is within it and the
        // cross is cut, while 1.2 is beyond it and no step is recorded.
        h.window({-3, -3}, {4.5, 4.5});
        EXPECT_EQ(h.steps(), changed ? 1u : 0u) << spacing;
    }
}

TEST(EnvelopeTool, TheWindowEntersTheToolAndUndoesTheCleanUp) {
    tools_test::ToolWindow win;
    for (const auto& [a, b] : std::vector<std::pair<Vec2, Vec2>>{{{-2000, 0}, {2000, 0}},
                                                                 {{-2000, 150}, {2000, 150}},
                                                                 {{0, -2000}, {0, 2000}},
                                                                 {{150, -2000}, {150, 2000}}})
        pelmio::dxf::add_line(win.doc().modelspace(), {a.x, a.y, 0}, {b.x, b.y, 0});
    // The lines went straight into the document, not through a tool, so the scene is brought up to
    // date before the window is clicked.
    win->scene().refresh();
    ASSERT_TRUE(win->set_tool(ToolMode::ENVELOPE));
    EXPECT_EQ(win.message(), pelmio::tool_prompt(ToolMode::ENVELOPE));
    win.click(-300, -300);
    win.click(450, 450);
    EXPECT_EQ(win.all("LINE").size(), 8u);
    EXPECT_EQ(win->tool_mode(), ToolMode::ENVELOPE);
    // Compared by its beginning, which holds the counts: four lines taken in, eight left.
    EXPECT_TRUE(win.message().startsWith(QStringLiteral("[包絡] 整理しました (線 4 本 → 8 本)")));
    win->undo();
    // A single undo brings back the four lines, so the window records the whole clean-up as one
    // step too.
    EXPECT_EQ(win.all("LINE").size(), 4u);
}

} // namespace
