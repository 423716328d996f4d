// The data clean-up plan: which entities repeat an earlier one, which LINEs
// join into one, the plan's counts and summary, and the plan carried out and
// undone by the clean-up command.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "core/base/user_error.h"
#include "core/commands/delete_commands.h"
#include "dxf/document/document.h"
#include "dxf/entities/factories.h"
#include "modules/edit/overkill/overkill.h"

namespace pelmio::overkill {
namespace {

using dxf::DxfAttribs;
using dxf::Vec3;

// Checks the clean-up from single comparisons up to the command that carries it out.
// find_duplicates is run on small sets of entities and its result compared by position in the
// input. plan adds the joining of lines and is checked through the entities it removes, the lines
// it adds, its counts and its summary text. The table-driven tests give each case a drawing of its
// own, so cases cannot affect each other. The plan is finally handed to BulkEntitiesCommand, which
// removes and adds in one step and is then undone.
std::unique_ptr<dxf::Document> drawing() { return dxf::new_document(dxf::R2010, dxf::DocumentSetup::Minimal); }

// Turns the entity to face −Z, so that its own x runs the other way in the world.
const DxfAttribs MINUS_Z{{"extrusion", Vec3{0, 0, -1}}};

// Builds a polyline from any corners, not just four. The format string gives each point as x, y,
// two widths and bulge; the widths are 0, and corners past the end of `bulges` get a straight
// edge.
dxf::EntityPtr square(dxf::BlockLayout& ms, std::vector<dxf::Vec2> corners, bool closed = true,
                      std::vector<double> bulges = {}) {
    dxf::PointList points;
    for (std::size_t i = 0; i < corners.size(); ++i)
        points.push_back({corners[i].x, corners[i].y, 0, 0, i < bulges.size() ? bulges[i] : 0.0});
    return dxf::add_lwpolyline(ms, points, "xyseb", closed);
}

// Content, position and height are the same for each text, so two of them differ only in the
// attributes the caller gives.
dxf::EntityPtr text(dxf::BlockLayout& ms, DxfAttribs attribs) {
    attribs.emplace("insert", Vec3{10, 20, 0});
    attribs.emplace("height", 2.5);
    return dxf::add_text(ms, "通り芯 X1", attribs);
}

/// Indices of `found` within `all`.
std::vector<int> positions(const std::vector<dxf::EntityPtr>& all, const std::vector<dxf::EntityPtr>& found) {
    // Keeps the order of `found`, so the tests check the order of a result as well. Entities are
    // matched by identity, and one that is not in `all` shows up as all.size().
    std::vector<int> out;
    for (const dxf::EntityPtr& e : found)
        out.push_back(static_cast<int>(std::find(all.begin(), all.end(), e) - all.begin()));
    return out;
}

TEST(FindDuplicates, ReturnsTheLaterCopiesOfEachShape) {
    using Make = std::function<std::vector<dxf::EntityPtr>(dxf::BlockLayout&)>;
    // `make` fills a new model space and returns the entities in the order they are examined;
    // `expected` holds the indices of the later copies, and the first one of a shape stays.
    struct Case {
        const char* name;
        Make make;
        std::vector<int> expected;
        double tol = DEFAULT_TOL;
    };
    const std::vector<Case> cases = {
        {"line with swapped ends", [](auto& ms) {
             // A line has no direction for this comparison, so start and end may change places.
             return std::vector{dxf::add_line(ms, {0, 0, 0}, {10, 0, 0}), dxf::add_line(ms, {10, 0, 0}, {0, 0, 0})};
         }, {1}},
        {"layers that differ in letter case", [](auto& ms) {
             // Layer names are compared without regard to letter case.
             return std::vector{dxf::add_line(ms, {0, 0, 0}, {10, 0, 0}, {{"layer", std::string("Wall")}}),
                                dxf::add_line(ms, {0, 0, 0}, {10, 0, 0}, {{"layer", std::string("WALL")}})};
         }, {1}},
        {"transparency differs", [](auto& ms) {
             // Equal geometry is not enough: a difference in a property such as transparency keeps
             // both.
             return std::vector{dxf::add_line(ms, {0, 0, 0}, {10, 0, 0}),
                                dxf::add_line(ms, {0, 0, 0}, {10, 0, 0}, {{"transparency", std::int64_t{0x02000080}}})};
         }, {}},
        {"thickness differs", [](auto& ms) {
             return std::vector{dxf::add_line(ms, {0, 0, 0}, {10, 0, 0}),
                                dxf::add_line(ms, {0, 0, 0}, {10, 0, 0}, {{"thickness", 5.0}})};
         }, {}},
        {"closed square from another start, reversed", [](auto& ms) {
             // The second square starts at the opposite corner and runs the other way round.
             // Neither the starting vertex nor the direction counts for a closed outline.
             return std::vector{square(ms, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}),
                                square(ms, {{10, 10}, {10, 0}, {0, 0}, {0, 10}})};
         }, {1}},
        {"open and closed over the same vertices", [](auto& ms) {
             // The closed one has an extra edge from (0, 10) back to (0, 0).
             return std::vector{square(ms, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true),
                                square(ms, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, false)};
         }, {}},
        {"open polyline backwards with an arc edge", [](auto& ms) {
             // Reversing moves the arc from the first edge to the last, and its bulge changes sign
             // because it is now travelled the other way: 0.5 on vertex 0 becomes −0.5 on vertex
             // 1.
             return std::vector{square(ms, {{0, 0}, {10, 0}, {20, 5}}, false, {0.5, 0}),
                                square(ms, {{20, 5}, {10, 0}, {0, 0}}, false, {0, -0.5})};
         }, {1}},
        {"arc edge bulging the other way", [](auto& ms) {
             // Same vertices and direction, but the arcs lie on opposite sides of their chord, so
             // comparing the corners alone would be wrong here.
             return std::vector{square(ms, {{0, 0}, {10, 0}, {20, 5}}, false, {0.5, 0}),
                                square(ms, {{0, 0}, {10, 0}, {20, 5}}, false, {-0.5, 0})};
         }, {}},
        {"repeated vertex", [](auto& ms) {
             // The doubled corner adds an edge of no length, which does not change the shape.
             return std::vector{square(ms, {{0, 0}, {10, 0}, {10, 0}, {10, 10}}, false),
                                square(ms, {{0, 0}, {10, 0}, {10, 10}}, false)};
         }, {1}},
        {"full arc against a hundredth of a degree", [](auto& ms) {
             // From 30° to 30° is a full turn, from 30° to 30.01° a sliver. The angles nearly
             // agree, but the sweeps are 360° and 0.01°.
             return std::vector{dxf::add_arc(ms, {0, 0, 0}, 100, 30, 30), dxf::add_arc(ms, {0, 0, 0}, 100, 30, 30.01)};
         }, {}},
        {"equal arcs and circles", [](auto& ms) {
             // The second arc is 0.005 off centre and the second circle 0.004 larger, both within
             // the tolerance. An arc is compared with arcs and a circle with circles, although
             // they share centre and radius.
             return std::vector{dxf::add_arc(ms, {0, 0, 0}, 100, 30, 90), dxf::add_circle(ms, {0, 0, 0}, 100),
                                dxf::add_arc(ms, {0.005, 0, 0}, 100, 30, 90), dxf::add_circle(ms, {0, 0, 0}, 100.004)};
         }, {2, 3}},
        {"mirrored arc seen where the plain one lies", [](auto& ms) {
             // With the −Z extrusion, the own centre (5, 0) lies at (−5, 0) in the world, right on
             // the first circle.
             return std::vector{dxf::add_circle(ms, {-5, 0, 0}, 10), dxf::add_circle(ms, {5, 0, 0}, 10, MINUS_Z)};
         }, {1}},
        {"texts turned 0 and 360 degrees", [](auto& ms) {
             return std::vector{text(ms, {{"rotation", 0.0}}), text(ms, {{"rotation", 360.0}})};
         }, {1}},
        {"texts that differ in vertical alignment", [](auto& ms) {
             return std::vector{text(ms, {}), text(ms, {{"valign", std::int64_t{2}}})};
         }, {}},
        {"only one text has an alignment point", [](auto& ms) {
             // The alignment point has the same coordinates as the insertion point, yet having one
             // and having none are different.
             return std::vector{text(ms, {}), text(ms, {{"align_point", Vec3{10, 20, 0}}})};
         }, {}},
        {"mirrored text and a plain one", [](auto& ms) { return std::vector{text(ms, {}), text(ms, MINUS_Z)}; }, {}},
        {"oblique extrusions are never examined", [](auto& ms) {
             // A unit vector, as 0.6² + 0.8² = 1, that points along neither +Z nor −Z. Identical
             // circles and texts with it are left alone.
             const DxfAttribs tilt{{"extrusion", Vec3{0, 0.6, 0.8}}};
             return std::vector{dxf::add_circle(ms, {0, 0, 0}, 5, tilt), dxf::add_circle(ms, {0, 0, 0}, 5, tilt),
                                text(ms, tilt), text(ms, tilt)};
         }, {}},
        {"types outside the clean-up", [](auto& ms) {
             // Exact copies of kinds the clean-up does not handle must not be reported.
             return std::vector{dxf::add_mtext(ms, "A", {{"insert", Vec3{0, 0, 0}}}),
                                dxf::add_mtext(ms, "A", {{"insert", Vec3{0, 0, 0}}}),
                                dxf::add_ellipse(ms, {0, 0, 0}, {10, 0, 0}, 0.5),
                                dxf::add_ellipse(ms, {0, 0, 0}, {10, 0, 0}, 0.5)};
         }, {}},
        {"points within the tolerance in space", [](auto& ms) {
             // The distance includes z. The second point is 0.009 from the first and goes; the
             // third is 0.02 from the first and 0.011 from the second, so it stays.
             return std::vector{dxf::add_point(ms, {1, 1, 0}), dxf::add_point(ms, {1, 1, 0.009}),
                                dxf::add_point(ms, {1, 1, 0.02})};
         }, {1}},
        {"A, B near A, C near B only: B goes", [](auto& ms) {
             // Each step is 0.008, but the third point is 0.016 from the first. The second is
             // removed, so it no longer counts as something to repeat, and a chain of near points
             // does not collapse into one.
             return std::vector{dxf::add_point(ms, {0, 0, 0}), dxf::add_point(ms, {0.008, 0, 0}),
                                dxf::add_point(ms, {0.016, 0, 0})};
         }, {1}},
        {"tolerance 0 takes only equal shapes", [](auto& ms) {
             // With tolerance 0 the exact copy is still found, while a start point 1e-9 away keeps
             // the third line.
             return std::vector{dxf::add_line(ms, {0, 0, 0}, {10, 0, 0}), dxf::add_line(ms, {0, 0, 0}, {10, 0, 0}),
                                dxf::add_line(ms, {0, 1e-9, 0}, {10, 0, 0})};
         }, {1}, 0.0},
        {"tolerance 0 far from the origin", [](auto& ms) {
             // Even at 1e300 the equal pair is found, and the line at −1e300 is not confused with
             // it.
             return std::vector{dxf::add_line(ms, {1e300, 0, 0}, {1e300, 5, 0}),
                                dxf::add_line(ms, {1e300, 0, 0}, {1e300, 5, 0}),
                                dxf::add_line(ms, {-1e300, 0, 0}, {-1e300, 5, 0})};
         }, {1}, 0.0},
        {"empty list", [](auto&) { return std::vector<dxf::EntityPtr>{}; }, {}},
    };
    for (const Case& c : cases) {
        auto doc = drawing();
        const std::vector<dxf::EntityPtr> all = c.make(doc->modelspace());
        EXPECT_EQ(positions(all, find_duplicates(all, c.tol)), c.expected) << c.name;
    }
}

TEST(FindDuplicates, AnAnchorThatIsNoNumberStopsTheSearch) {
    auto doc = drawing();
    auto& ms = doc->modelspace();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<dxf::EntityPtr> all{dxf::add_line(ms, {0, 0, 0}, {1, 1, 0}), dxf::add_point(ms, {0, 0, 0})};
    // Puts the NaN straight into the stored attribute of a point that was made with valid
    // coordinates. The search must then stop with an error instead of passing over the entity.
    all[1]->attribs().set_point(*all[1]->schema().index_of("location"), Vec3{nan, 0, 0});
    EXPECT_THROW(find_duplicates(all), UserError);
}

/// The LINEs a plan creates, as (start, end) pairs.
std::vector<std::pair<Vec3, Vec3>> new_lines(const Plan& p) {
    std::vector<std::pair<Vec3, Vec3>> out;
    // A plan describes new entities as a method name with arguments. For the lines expected here
    // these are the start and the end, in that order.
    for (const ReplacementSpec& s : p.add) {
        EXPECT_EQ(s.method, "add_line");
        out.emplace_back(std::get<Vec3>(s.args.at(0)), std::get<Vec3>(s.args.at(1)));
    }
    return out;
}

// Start is compared with start and end with end, so the direction of a joined line is checked as
// well.
void expect_line(const std::pair<Vec3, Vec3>& got, Vec3 a, Vec3 b) {
    EXPECT_NEAR(got.first.x, a.x, 1e-9);
    EXPECT_NEAR(got.first.y, a.y, 1e-9);
    EXPECT_NEAR(got.first.z, a.z, 1e-9);
    EXPECT_NEAR(got.second.x, b.x, 1e-9);
    EXPECT_NEAR(got.second.y, b.y, 1e-9);
    EXPECT_NEAR(got.second.z, b.z, 1e-9);
}

TEST(Plan, OverlappingLinesBecomeOneLineFromEndToEnd) {
    struct Case {
        const char* name;
        std::vector<std::pair<Vec3, Vec3>> lines;
        std::vector<std::pair<Vec3, Vec3>> made;
        // In the order of the plan: duplicates come first, then the lines that were joined. That
        // is why the last case expects 1, 0, 2.
        std::vector<int> removed;
        const char* summary;
    };
    // The tolerance is 0.01, so a gap from 10 to 10.01 joins and one to 10.02 does not. A line
    // covered by a longer one is removed and nothing is added, yet it still counts as two into
    // one. Three degrees is 0.05236 rad, between 0.0523 and 0.0524. In that case the first line is
    // the longer, 10 against 9, and the far end at 14 is projected onto it, hence 14 ×
    // cos(0.0001).
    const std::vector<Case> cases = {
        {"overlap", {{{0, 0, 0}, {10, 0, 0}}, {{5, 0, 0}, {20, 0, 0}}}, {{{0, 0, 0}, {20, 0, 0}}}, {0, 1},
         "2 本を 1 本に連結"},
        {"covered by the longer one", {{{0, 0, 0}, {20, 0, 0}}, {{5, 0, 0}, {8, 0, 0}}}, {}, {1}, "2 本を 1 本に連結"},
        {"gap equal to the tolerance", {{{0, 0, 0}, {10, 0, 0}}, {{10.01, 0, 0}, {20, 0, 0}}},
         {{{0, 0, 0}, {20, 0, 0}}}, {0, 1}, "2 本を 1 本に連結"},
        {"gap larger than the tolerance", {{{0, 0, 0}, {10, 0, 0}}, {{10.02, 0, 0}, {20, 0, 0}}}, {}, {},
         "整理するものはありません"},
        {"0-10, 10-20 and 30-40", {{{0, 0, 0}, {10, 0, 0}}, {{10, 0, 0}, {20, 0, 0}}, {{30, 0, 0}, {40, 0, 0}}},
         {{{0, 0, 0}, {20, 0, 0}}}, {0, 1}, "2 本を 1 本に連結"},
        {"drawn against +x", {{{10, 0, 0}, {0, 0, 0}}, {{10, 0, 0}, {20, 0, 0}}}, {{{0, 0, 0}, {20, 0, 0}}}, {0, 1},
         "2 本を 1 本に連結"},
        {"vertical run points up", {{{3, 10, 0}, {3, 0, 0}}, {{3, 25, 0}, {3, 9, 0}}}, {{{3, 0, 0}, {3, 25, 0}}},
         {0, 1}, "2 本を 1 本に連結"},
        {"3.5 degrees apart", {{{0, 0, 0}, {10, 0, 0}}, {{10, 0, 0}, {10 + 10 * std::cos(0.0610865), 10 * std::sin(0.0610865), 0}}},
         {}, {}, "整理するものはありません"},
        {"heights 0 and 5", {{{0, 0, 0}, {10, 0, 0}}, {{5, 0, 5}, {20, 0, 5}}}, {}, {}, "整理するものはありません"},
        {"heights 0.004 and 0.006 fall in two steps",
         {{{0, 0, 0.004}, {10, 0, 0.004}}, {{5, 0, 0.006}, {20, 0, 0.006}}}, {}, {}, "整理するものはありません"},
        {"a sloped line never joins", {{{0, 0, 0}, {10, 0, 1}}, {{5, 0, 0}, {20, 0, 0}}}, {}, {},
         "整理するものはありません"},
        {"a line shorter than the tolerance", {{{0, 0, 0}, {10, 0, 0}}, {{10, 0, 0}, {10.005, 0, 0}}}, {}, {},
         "整理するものはありません"},
        // Directions are filed in bins of 3 degrees: lines whose directions
        // fall on either side of a bin edge, or of the turn from π to 0, meet.
        {"directions on both sides of a bin edge",
         {{{0, 0, 0}, {10 * std::cos(0.0523), 10 * std::sin(0.0523), 0}},
          {{5 * std::cos(0.0524), 5 * std::sin(0.0524), 0}, {14 * std::cos(0.0524), 14 * std::sin(0.0524), 0}}},
         {{{0, 0, 0}, {14 * std::cos(0.0001) * std::cos(0.0523), 14 * std::cos(0.0001) * std::sin(0.0523), 0}}},
         {0, 1}, "2 本を 1 本に連結"},
        {"directions on both sides of the turn from π to 0", {{{0, 0, 0}, {10, 0, 0}}, {{5, 0.004, 0}, {14, -0.004, 0}}},
         {{{0, 0, 0}, {14, 0, 0}}}, {0, 1}, "2 本を 1 本に連結"},
        {"duplicate and join counted apart",
         {{{0, 0, 0}, {10, 0, 0}}, {{0, 0, 0}, {10, 0, 0}}, {{5, 0, 0}, {20, 0, 0}}}, {{{0, 0, 0}, {20, 0, 0}}},
         {1, 0, 2}, "重複 1 件を削除・2 本を 1 本に連結"},
    };
    for (const Case& c : cases) {
        auto doc = drawing();
        std::vector<dxf::EntityPtr> all;
        for (const auto& [a, b] : c.lines) all.push_back(dxf::add_line(doc->modelspace(), a, b));
        // Default tolerance, with duplicates and joining both switched on.
        const Plan p = plan(all);
        EXPECT_EQ(p.summary(), c.summary) << c.name;
        EXPECT_EQ(positions(all, p.remove), c.removed) << c.name;
        const auto made = new_lines(p);
        // Stops before the pairwise comparison, which would read past the shorter list.
        ASSERT_EQ(made.size(), c.made.size()) << c.name;
        for (std::size_t i = 0; i < made.size(); ++i) expect_line(made[i], c.made[i].first, c.made[i].second);
        // Emptiness has to follow the removals: the covered line is a plan that removes something
        // while adding nothing.
        EXPECT_EQ(p.is_empty(), c.removed.empty()) << c.name;
    }
}

TEST(Plan, EqualLinesJoinWhenDuplicatesAreOff) {
    auto doc = drawing();
    auto& ms = doc->modelspace();
    const std::vector<dxf::EntityPtr> all{dxf::add_line(ms, {0, 0, 0}, {10, 0, 0}),
                                          dxf::add_line(ms, {0, 0, 0}, {10, 0, 0})};
    // With the duplicate search off, the second line is simply covered by the first: it is
    // removed, the first stays as it is, and no new line is needed.
    const Plan joined = plan(all, DEFAULT_TOL, false, true);
    EXPECT_EQ(positions(all, joined.remove), std::vector<int>{1});
    EXPECT_TRUE(joined.add.empty());
    EXPECT_EQ(joined.summary(), "2 本を 1 本に連結");
    const Plan both = plan(all);
    // With both on, the copy is taken as a duplicate first. One line is left, so there is nothing
    // to join and no entity is counted twice.
    EXPECT_EQ(both.summary(), "重複 1 件を削除");
    EXPECT_EQ(both.n_join_in, 0);
}

TEST(Plan, ContractAndBlockedLayersAreNotExamined) {
    auto doc = drawing();
    auto& ms = doc->modelspace();
    std::vector<dxf::EntityPtr> all;
    // Five layers with two equal lines each make ten entities. The first three names are skipped
    // in whatever letter case they are written, and "LOCKED" is matched by the blocked name
    // "locked". The pair on layer "0" is what remains, at indices 8 and 9, so two are examined and
    // 9 is the copy.
    for (const char* layer : {"pelmio_region", "PELMIO_BRIDGE", "Pelmio_ShotPoint", "LOCKED", "0"})
        for (int i = 0; i < 2; ++i)
            all.push_back(dxf::add_line(ms, {0, 0, 0}, {10, 0, 0}, {{"layer", std::string(layer)}}));
    const Plan p = plan(all, DEFAULT_TOL, true, true, {"locked"});
    EXPECT_EQ(p.n_checked, 2);
    EXPECT_EQ(positions(all, p.remove), std::vector<int>{9});
    // An empty selection gives an empty plan with the same text as a clean drawing.
    const Plan none = plan({}, DEFAULT_TOL);
    EXPECT_TRUE(none.is_empty());
    EXPECT_EQ(none.summary(), "整理するものはありません");
}

TEST(Plan, LongLinesMeetTheShortOnesOfTheirGroup) {
    // Many short lines set a small cell; the long line spans far more than
    // 512 cells and must still find the short ones lying on it.
    auto doc = drawing();
    auto& ms = doc->modelspace();
    std::vector<dxf::EntityPtr> all{dxf::add_line(ms, {0, 0, 0}, {100000, 0, 0})};
    // Vertical lines of length 1, 10 apart and 500 above the long one, so they join neither it nor
    // each other.
    for (int i = 0; i < 2000; ++i) {
        const double x = 10.0 * i;
        all.push_back(dxf::add_line(ms, {x, 500, 0}, {x, 501, 0}));
    }
    // This short line lies inside the long one, from 50000 to 50001. The next starts at 99999 and
    // runs 500 past its end. Three lines therefore become one from 0 to 100500, which works only
    // if the long line is compared with lines at its middle as well as at its end.
    all.push_back(dxf::add_line(ms, {50000, 0, 0}, {50001, 0, 0}));
    all.push_back(dxf::add_line(ms, {99999, 0, 0}, {100500, 0, 0}));
    const Plan p = plan(all);
    ASSERT_EQ(p.n_join_out, 1);
    EXPECT_EQ(p.n_join_in, 3);
    ASSERT_EQ(p.add.size(), 1u);
    expect_line(new_lines(p)[0], {0, 0, 0}, {100500, 0, 0});
}

TEST(Plan, TheCleanUpCommandCarriesItOutAndUndoesIt) {
    auto doc = drawing();
    auto& ms = doc->modelspace();
    const std::vector<dxf::EntityPtr> all{
        dxf::add_line(ms, {0, 0, 0}, {10, 0, 0}, {{"color", std::int64_t{3}}}),
        dxf::add_line(ms, {5, 0, 0}, {20, 0, 0}, {{"color", std::int64_t{3}}}),
        dxf::add_circle(ms, {0, 0, 0}, 4), dxf::add_circle(ms, {0, 0, 0}, 4)};
    // Plans over the live model space instead of the list above, as the second plan does after the
    // command has run.
    const Plan p = plan(ms.space().entities());
    ASSERT_EQ(p.summary(), "重複 1 件を削除・2 本を 1 本に連結");
    BulkEntitiesCommand command(doc.get(), p.remove, p.add);
    command.execute();
    // Four entities, less one circle and two lines, plus the joined line, leave two.
    ASSERT_EQ(ms.size(), 2u);
    ASSERT_EQ(command.added.size(), 1u);
    const dxf::EntityPtr line = command.added.front();
    // The joined line takes over the colour that its two parts share.
    EXPECT_EQ(line->color(), 3);
    EXPECT_EQ(std::get<Vec3>(*line->get("end")).x, 20.0);
    // The result is stable: one circle and one line leave nothing for a second run.
    EXPECT_TRUE(plan(ms.space().entities()).is_empty());
    command.undo();
    // The entities are compared by identity and in order, so undo has to bring back the same
    // objects at their old places, not equal copies.
    EXPECT_EQ(ms.space().entities(), all);
}

TEST(Plan, AToleranceThatIsNoNumberIsRefused) {
    // The tolerance is checked even when there is nothing to examine.
    EXPECT_THROW(plan({}, std::numeric_limits<double>::quiet_NaN()), UserError);
}

} // namespace
} // namespace pelmio::overkill
