/*
 * Checks the detection of building axes in a plan and the drawing of axis lines with their
 * labelled bubbles. Small helpers build a synthetic plan from wall faces, labelled circles and
 * dimension rows, so each test decides exactly which evidence the detector sees. Detection gathers
 * candidates, merges near ones and filters them by score or, in strict mode, by a bubble;
 * generation then draws each axis and records the new handles in the result. The undo command
 * works from those recorded handles and needs the axis grid service, a process-wide hook that a
 * test installs first and clears at the end.
 */
#include <QList>
#include <QString>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "core/history/command_history.h"
#include "core/commands/add_commands.h"
#include "dxf/dimensions/dim_factories.h"
#include "dxf/document/entity_types.h"
#include "dxf/document/writer.h"
#include "dxf/entities/factories.h"
#include "dxf/named/table_rows.h"
#include "modules/annotate/axis_grid/axis_grid.h"
#include "modules/io/dxf_load/load_dxf.h"
#include "tests/corpus_dir.h"

namespace pelmio::axis_grid {
namespace {

using dxf::EntityPtr;

/// A plan 14 m by 10 m: its outline is a light-weight polyline, so only the
/// lines a test adds can form walls.
std::unique_ptr<dxf::Document> plan() {
    // The closed outline also fixes the body box, -1000 to 13000 by -1000 to 9000, against which
    // bubbles and dimension rows are judged to be outside or inside.
    auto doc = dxf::new_document(dxf::R2010);
    dxf::add_lwpolyline(doc->modelspace(), {{-1000, -1000}, {13000, -1000}, {13000, 9000}, {-1000, 9000}},
                        "xy", true);
    return doc;
}

/// Two vertical wall faces `thickness` apart about `centre`, 6 m long.
void wall(dxf::Document& doc, double centre, double thickness) {
    // For a centre of 6010 and a thickness of 150 the faces stand at x = 5935 and 6085, both
    // running from y = 1000 to 7000.
    for (double x : {centre - thickness / 2, centre + thickness / 2})
        dxf::add_line(doc.modelspace(), {x, 1000, 0}, {x, 7000, 0});
}

/// A circle of radius 350 at (x, y) with `label` centred in it (height 250).
void bubble(dxf::Document& doc, double x, double y, const std::string& label) {
    dxf::add_circle(doc.modelspace(), {x, y, 0}, 350.0);
    // Counts code points, not UTF-8 bytes, so a full-width character counts as one and the label
    // stays centred.
    const double n = static_cast<double>(QString::fromStdString(label).toUcs4().size());
    // A character is taken as 0.6 of the height wide, so half the text is 0.3 * 250 * n: "X2" is
    // inserted 150 left of the centre, and 125, half its height, below it.
    dxf::add_text(doc.modelspace(), label, {{"insert", dxf::Vec3{x - 0.3 * 250 * n, y - 125, 0}}, {"height", 250.0}});
}

/// A row of horizontal dimensions at height y between consecutive xs.
void dim_row(dxf::Document& doc, double y, const std::vector<double>& xs) {
    // Writing k + 1 < size() keeps an empty list from wrapping around, as size() - 1 would. Three
    // positions such as {0, 3000, 6000} give two dimensions, and the shared one in the middle is
    // an end of both.
    for (std::size_t k = 0; k + 1 < xs.size(); ++k)
        dxf::add_linear_dim(doc.modelspace(), {xs[k], y, 0}, {xs[k], 8000, 0}, {xs[k + 1], 8000, 0});
}

EntityPtr by_handle(const dxf::Document& doc, const std::string& handle) {
    // Gives null when the handle belongs to an object that is not an entity, so callers check the
    // result first.
    return std::dynamic_pointer_cast<dxf::Entity>(doc.entitydb().get(handle));
}

std::vector<double> positions(const std::vector<AxisCand>& axes) {
    std::vector<double> out;
    for (const AxisCand& a : axes) out.push_back(a.pos);
    return out;
}

std::vector<std::string> labels(const std::vector<AxisCand>& axes) {
    std::vector<std::string> out;
    for (const AxisCand& a : axes) out.push_back(a.label);
    return out;
}

TEST(AxisGrid, MergeToleranceFollowsTheScale) {
    // The tolerance is 0.3 times the scale denominator but never below 30: 200 gives 60, while 1
    // would give 0.3 and is raised to 30.
    EXPECT_DOUBLE_EQ(merge_tolerance(100.0), 30.0);
    EXPECT_DOUBLE_EQ(merge_tolerance(200.0), 60.0);
    EXPECT_DOUBLE_EQ(merge_tolerance(1.0), 30.0);
}

TEST(AxisGrid, LabelsThatReadAsAxes) {
    // Full-width digits and spaces are accepted like their ASCII forms, and × reads as X. The
    // rejected list marks the limits: no third digit, no third letter, no lone lower-case letter,
    // and just one digit after a letter other than X or Y.
    for (const char* yes : {"X1", "X-12", "Y 12", "x 3", "×2", "X１", "X　３", " A ", "AB", "B2", "3", "１２"})
        EXPECT_TRUE(is_axis_label(yes)) << yes;
    for (const char* no : {"X123", "ABC", "", "a", "A12", "123", "X1a", "通り"}) EXPECT_FALSE(is_axis_label(no)) << no;
}

TEST(AxisGrid, ABubbleAndAWallMergeIntoOneAxisBetweenNumberedNeighbours) {
    auto doc = plan();
    wall(*doc, 3000, 150);
    wall(*doc, 6010, 150);
    wall(*doc, 9000, 150);
    bubble(*doc, 6000, 9500, "X2");
    const AxisGridResult relaxed = detect_axes(*doc, false);
    ASSERT_EQ(relaxed.axes_v.size(), 3u);
    // The bubble at 6000 and the wall at 6010 are 10 apart, well within the merge tolerance, and
    // the axis takes their mean, 6005. Its score is the sum of both. The unnamed walls on either
    // side get their names by counting from X2.
    EXPECT_NEAR(relaxed.axes_v[1].pos, 6005.0, 1e-6);
    EXPECT_DOUBLE_EQ(relaxed.axes_v[1].score, 6.0);
    EXPECT_EQ(labels(relaxed.axes_v), (std::vector<std::string>{"X1", "X2", "X3"}));
    EXPECT_EQ(relaxed.stats.n_bubble, 1);
    EXPECT_EQ(relaxed.stats.n_wall, 3);
    EXPECT_TRUE(relaxed.axes_h.empty());
    // Strict mode keeps only what a bubble names, whatever the others score.
    const AxisGridResult strict = detect_axes(*doc, true);
    ASSERT_EQ(strict.axes_v.size(), 1u);
    EXPECT_EQ(strict.axes_v[0].label, "X2");
    EXPECT_TRUE(strict.stats.strict);
}

TEST(AxisGrid, RelaxedModeWantsAScoreOfThree) {
    struct Case { const char* name; double wall_thickness; bool row; std::vector<double> expected; };
    // The first two cases show that thickness matters: a 150 wall reaches the threshold alone, a
    // 120 wall doesn't. The dimension row alone is too weak as well, but together with the 120
    // wall it lifts x = 3000 over the limit. Its other breaks, 0 and 6000, have no wall behind
    // them and drop out.
    for (const Case& c : {Case{"a lone 120 wall", 120, false, {}}, Case{"a lone 150 wall", 150, false, {3000}},
                          Case{"the outer row alone", 0, true, {}}, Case{"the row and a 120 wall", 120, true, {3000}}}) {
        auto doc = plan();
        if (c.wall_thickness > 0) wall(*doc, 3000, c.wall_thickness);
        if (c.row) dim_row(*doc, 9500, {0, 3000, 6000});
        EXPECT_EQ(positions(detect_axes(*doc, false).axes_v), c.expected) << c.name;
    }
}

TEST(AxisGrid, OnlyTheOutermostRowOfTwoOrMoreCounts) {
    auto doc = plan();
    dim_row(*doc, 9500, {1000, 2000, 2500});
    dim_row(*doc, 10300, {0, 6000, 12000});
    const auto body = *body_bbox(*doc);
    // Each dimension contributes both of its ends, so the shared 6000 appears twice. Merging is a
    // later step. The order is not part of the contract, hence the sort.
    std::vector<double> got = positions(outer_chain_breaks(*doc, body));
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<double>{0, 6000, 6000, 12000}));
    auto lone = plan();
    dim_row(*lone, 9500, {1000, 2000, 2500});
    // The outermost row now has a single dimension and doesn't qualify. The result is empty, so
    // the inner row must not step in for it. `body` from the first plan still fits because both
    // outlines are the same.
    dim_row(*lone, 10300, {0, 6000});
    EXPECT_TRUE(outer_chain_breaks(*lone, body).empty());
}

TEST(AxisGrid, AColumnMarkInsideTheBodyIsNoBubble) {
    auto doc = plan();
    bubble(*doc, 5000, 4000, "A");
    // The circle spans x from -1550 to -850 and so straddles the left edge at -1000. An axis named
    // from the side is horizontal, and its position is the bubble's y, 4000.
    bubble(*doc, -1200, 4000, "B");  // at the left edge: a horizontal axis
    const std::vector<AxisCand> found = find_bubbles(*doc, *body_bbox(*doc));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].orient, "h");
    EXPECT_EQ(found[0].label, "B");
    EXPECT_DOUBLE_EQ(found[0].pos, 4000.0);
}

TEST(AxisGrid, PointsThatAreNotFiniteAreSkipped) {
    auto doc = plan();
    // The estimated centre of this label overflows to infinity.
    const double huge = std::numeric_limits<double>::max() / 2;
    dxf::add_circle(doc->modelspace(), {huge, 9500, 0}, 350.0);
    dxf::add_text(doc->modelspace(), "X1", {{"insert", dxf::Vec3{huge, 9400, 0}}, {"height", huge}});
    // The first dimension has one finite and one huge end, and the second is huge throughout, so
    // both a mixed and a wholly extreme input reach the row logic.
    dxf::add_linear_dim(doc->modelspace(), {0, 9500, 0}, {0, 8000, 0}, {huge, 8000, 0});
    dxf::add_linear_dim(doc->modelspace(), {huge, 9500, 0}, {huge, 8000, 0}, {huge, 8000, 0});
    bubble(*doc, 6000, 9500, "X2");
    const auto body = body_bbox(*doc);
    ASSERT_TRUE(body);
    // Neither the far circle and label nor the dimensions may stretch the body. It stays the
    // outline's box.
    EXPECT_EQ(*body, (std::array<double, 4>{-1000, -1000, 13000, 9000}));
    for (bool strict : {true, false}) {
        const AxisGridResult result = detect_axes(*doc, strict);
        ASSERT_EQ(result.axes_v.size(), 1u) << strict;
        EXPECT_EQ(result.axes_v[0].label, "X2");
        for (const AxisCand& a : result.axes_v) EXPECT_TRUE(std::isfinite(a.pos));
    }
}

TEST(AxisGrid, ADrawingWithoutLinesHasNoBody) {
    auto doc = dxf::new_document(dxf::R2010);
    bubble(*doc, 0, 0, "X1");
    const AxisGridResult result = detect_axes(*doc, false);
    EXPECT_EQ(result.stats.reason, "no_body");
    EXPECT_TRUE(result.axes_v.empty());
    // An empty result is valid input for generation and adds nothing to the drawing.
    EXPECT_EQ(generate(*doc, &result).handles.size(), 0u);
}

TEST(AxisGrid, GenerationAtOneToAHundred) {
    auto doc = plan();
    AxisGridResult axes;
    // The result is filled by hand, so the drawn coordinates depend on generation alone and not on
    // what detection would find.
    axes.body = {0, 0, 12000, 8000};
    axes.scale_denom = 100.0;
    AxisCand walled{"v", 6000, 3, "X2", {"wall"}, 1000.0, 7000.0};
    axes.axes_v = {walled};
    // The empty extents mean that no wall is known, so this axis has to take its length from the
    // body.
    axes.axes_h = {{"h", 4000, 3, "Y1", {"bubble"}, {}, {}}};
    const AxisGridResult drawn = generate(*doc, &axes);
    // Each axis yields three entities in the fixed order line, circle, text, so indices 0 to 2
    // belong to the vertical axis and 3 to 5 to the horizontal one.
    ASSERT_EQ(drawn.handles.size(), 6u);
    EXPECT_EQ(drawn.stats.n_entities, 6);
    std::vector<EntityPtr> added;
    for (const std::string& h : drawn.handles) added.push_back(by_handle(*doc, h));
    const std::vector<std::string> kinds{"LINE", "CIRCLE", "TEXT", "LINE", "CIRCLE", "TEXT"};
    for (std::size_t k = 0; k < added.size(); ++k) {
        ASSERT_TRUE(added[k]);
        EXPECT_EQ(added[k]->dxftype(), kinds[k]) << k;
        EXPECT_EQ(added[k]->layer(), "PELMIO_AXIS") << k;
    }
    // The vertical axis runs over its wall's extent and 1200 beyond; its bubble sits above.
    EXPECT_EQ(std::get<dxf::Vec3>(*added[0]->get("start")), dxf::Vec3(6000, -200, 0));
    // The wall ends at 7000 and the line runs 1200 further, to 8200. The circle of radius 350
    // touches that end, which puts its centre at 8200 + 350 = 8550.
    EXPECT_EQ(std::get<dxf::Vec3>(*added[0]->get("end")), dxf::Vec3(6000, 8200, 0));
    EXPECT_EQ(std::get<double>(*added[0]->get("ltscale")), 100.0);
    EXPECT_EQ(std::get<std::string>(*added[0]->get("linetype")), "CENTER");
    EXPECT_EQ(std::get<dxf::Vec3>(*added[1]->get("center")), dxf::Vec3(6000, 8550, 0));
    EXPECT_EQ(std::get<double>(*added[1]->get("radius")), 350.0);
    EXPECT_EQ(std::get<double>(*added[2]->get("height")), 250.0);
    EXPECT_EQ(std::get<std::string>(*added[2]->get("text")), "X2");
    // The horizontal one spans the body; its bubble stands left of it.
    EXPECT_EQ(std::get<dxf::Vec3>(*added[3]->get("start")), dxf::Vec3(-1200, 4000, 0));
    // The body starts at x = 0, so the line begins at -1200 and the bubble's centre lies one
    // radius further left, at -1550.
    EXPECT_EQ(std::get<dxf::Vec3>(*added[4]->get("center")), dxf::Vec3(-1550, 4000, 0));
    EXPECT_TRUE(doc->linetypes().has("CENTER"));
    EXPECT_EQ(dxf::Layer(doc->layers().get("PELMIO_AXIS")).color(), 1);
}

TEST(AxisGrid, UndoRemovesExactlyWhatWasAddedAndNotWhatMovedAway) {
    install_axis_grid_service();
    auto doc = plan();
    wall(*doc, 3000, 150);
    bubble(*doc, 6000, 9500, "X2");
    const std::size_t before = doc->modelspace().size();
    // Shared with the command, which writes the handles of the drawn entities into it and empties
    // the list on undo. The test reads the same object.
    auto detected = std::make_shared<AxisGridResult>(detect_axes(*doc, false));
    CommandHistory history;
    auto cmd = std::make_shared<AxisGridCommand>(doc.get(), detected);
    history.execute(cmd);
    ASSERT_EQ(detected->handles.size(), 6u);
    const EntityPtr moved = by_handle(*doc, detected->handles[0]);
    // Moving the first axis line to layer "0" makes it the user's own, so undo has to leave it
    // alone.
    moved->set("layer", std::string("0"));
    history.undo();
    // Six entities were added and five removed, so one is left over. Redo draws all six afresh
    // beside it, which makes before + 7.
    EXPECT_EQ(doc->modelspace().size(), before + 1);
    EXPECT_TRUE(moved->is_alive());
    EXPECT_TRUE(detected->handles.empty());
    history.redo();
    EXPECT_EQ(doc->modelspace().size(), before + 7);
    set_axis_grid_service(nullptr);
}

// Over the real drawings detection never fails, and generating then undoing
// leaves the drawing as it was but for the layer and the linetype.
TEST(AxisGridCorpus, DetectsWithoutFailingAndUndoLeavesOnlyTheLayer) {
    PELMIO_REQUIRE_CORPUS();
    install_axis_grid_service();
    for (const auto& entry : std::filesystem::directory_iterator(test::corpus_dir() / "dxf")) {
        if (entry.path().extension() != ".dxf") continue;
        std::unique_ptr<dxf::Document> doc;
        try {
            doc = load_dxf(entry.path().string());
        } catch (const std::exception&) {
            continue;  // unreadable files are the loader's tests
        }
        for (bool strict : {true, false}) EXPECT_NO_THROW(detect_axes(*doc, strict)) << entry.path();
        std::vector<std::string> before;
        // Handles are recorded in drawing order, so the final comparison notices a lost, added or
        // reordered entity.
        for (const EntityPtr& e : doc->modelspace()) before.push_back(e->handle());
        auto detected = std::make_shared<AxisGridResult>(detect_axes(*doc, false));
        // A new history for each drawing, declared after the document, so it is destroyed before
        // the document whose raw pointer its command holds.
        CommandHistory history;
        history.execute(std::make_shared<AxisGridCommand>(doc.get(), detected));
        history.undo();
        std::vector<std::string> after;
        for (const EntityPtr& e : doc->modelspace()) after.push_back(e->handle());
        EXPECT_EQ(after, before) << entry.path();
    }
    set_axis_grid_service(nullptr);
}

} // namespace
} // namespace pelmio::axis_grid
