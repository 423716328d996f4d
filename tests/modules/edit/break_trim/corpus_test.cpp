// The curve model over every entity of the real drawings: curves or reasons,
// cutters within their budget, recipes that rebuild the same curve, and break
// plans on drawings of crossing lines and arcs.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

#include "break_fixtures.h"
#include "modules/edit/break_trim/break_plan.h"
#include "modules/edit/break_trim/cutters.h"
#include "modules/geom/pick_geom/extents.h"
#include "tests/corpus_dir.h"
#include "tests/dxf/corpus_files.h"

namespace pelmio::break_trim {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// A drawing that does not read is recorded as a failure and still returned as null, so the caller
// must check before using it.
std::unique_ptr<dxf::Document> corpus_doc(const std::string& name) {
    auto doc = dxf::test::read_corpus_drawing(pelmio::test::corpus_file("dxf/" + name));
    EXPECT_TRUE(doc) << name;
    return doc;
}

/// Checks one entity; returns whether it became a curve.
bool check_entity(const dxf::Entity& e, dxf::BlockLayout& scratch) {
    // Exactly one of the two is expected: a curve with an empty reason, or no curve and a reason
    // to show.
    auto [curve, reason] = curve_from_entity(e);
    if (!curve) {
        EXPECT_FALSE(reason.empty()) << e.dxftype();
    } else {
        EXPECT_GT(curve->length(), 0) << e.dxftype();
        EXPECT_TRUE(reason.empty());
        // The whole curve, written as a new entity, is a curve of the same length.
        const std::optional<dxf::Recipe> recipe = piece_spec(*curve, carry_attribs(e));
        // ASSERT macros return without a value and cannot be used in a function returning bool,
        // hence the EXPECT followed by an if.
        EXPECT_TRUE(recipe) << e.dxftype();
        if (recipe) {
            // The copy goes into the scratch drawing, so the model space the caller is looping
            // over does not change under it.
            const dxf::EntityPtr rebuilt = dxf::apply_recipe(scratch, *recipe);
            auto [again, why] = curve_from_entity(*rebuilt);
            EXPECT_TRUE(again) << why;
            if (again) {
                // The tolerance grows with the length: 1e-9 up to a length of 1, and 5e-6 for a
                // curve of 5000.
                EXPECT_NEAR(again->length(), curve->length(), 1e-9 * std::max(1.0, curve->length())) << e.handle();
            }
        }
    }
    CutterBudget budget;
    const std::vector<CurvePiece> segs = cutter_segs(e, budget);
    // What was spent is worked out from what is left, which relies on a new budget starting at
    // BLOCK_PART_LIMIT. Pieces may be fewer than the amount spent, but not more.
    const std::int64_t taken = BLOCK_PART_LIMIT - budget.left;
    EXPECT_LE(std::int64_t(segs.size()), taken) << e.dxftype();
    for (const CurvePiece& s : segs) EXPECT_TRUE(s.is_finite());
    return curve.has_value();
}

TEST(BreakTrimCorpus, EveryEntityIsACurveOrHasAReason) {
    PELMIO_REQUIRE_CORPUS();
    auto scratch = drawing();
    std::size_t curves = 0;
    for (const fs::path& path : dxf::test::corpus_dxf_files()) {
        SCOPED_TRACE(path.filename().string());
        std::unique_ptr<dxf::Document> doc = dxf::test::read_corpus_drawing(path);
        // Drawings the helper gives no document for are passed over; the total at the end keeps
        // the test from succeeding on too few curves.
        if (!doc) continue;
        for (const dxf::EntityPtr& e : doc->modelspace()) {
            if (!e) continue;
            // An exception is reported for this entity and the loop goes on to the next.
            EXPECT_NO_THROW(curves += check_entity(*e, scratch->modelspace()) ? 1 : 0);
        }
        // One gathering over the whole model space spends one budget.
        CutterBudget budget;
        std::int64_t produced = 0;
        for (const dxf::EntityPtr& e : doc->modelspace()) {
            // Once the budget is used up the remaining entities are not asked for pieces.
            if (e && budget.left > 0) produced += std::int64_t(cutter_segs(*e, budget).size());
        }
        EXPECT_LE(produced, BLOCK_PART_LIMIT - budget.left);
    }
    std::cerr << "[test] " << curves << " corpus entities became curves\n";
    EXPECT_GT(curves, 1000u);
}

TEST(BreakTrimCorpus, CrossingLinesAndArcsGiveBreakPlans) {
    PELMIO_REQUIRE_CORPUS();
    for (const char* name : {"examples__edgeminer__1_polylines.dxf", "examples__edgeminer__2_polylines.dxf"}) {
        SCOPED_TRACE(name);
        auto doc = corpus_doc(name);
        if (!doc) continue;
        std::size_t plans = 0;
        for (const dxf::EntityPtr& target : doc->modelspace()) {
            auto [curve, reason] = curve_from_entity(*target);
            if (!curve) continue;
            // The cutters as the break tool gathers them: the others near the target, one budget.
            const CurveIndex index(*curve, auto_tol(*curve));
            CutterBudget budget;
            std::vector<CurvePiece> cutters;
            for (const dxf::EntityPtr& other : doc->modelspace()) {
                // The target must not cut itself, since it would meet its own curve along its
                // whole length.
                if (other == target) continue;
                const std::optional<Box> box = entity_box(*other);
                // An entity without a box cannot be ruled out by distance, so it is kept as a
                // possible cutter. The others are dropped when they stay more than the pad of 5
                // away.
                if (box && !index.touches(*box, 5.0)) continue;
                const std::vector<CurvePiece> segs = cutter_segs(*other, budget);
                cutters.insert(cutters.end(), segs.begin(), segs.end());
            }
            const Vec2 middle = curve->point_at(curve->length() / 2);
            // The click is put halfway along the curve, which is on the curve itself, so the
            // result depends only on the cuts found.
            auto [plan, why] = plan_break_by_click(*target, cutters, middle);
            if (!plan) {
                // Not every target is crossed, so having no cut, or just one on a closed curve, is
                // an accepted outcome. Other refusals are failures.
                EXPECT_TRUE(why == NO_CUT_MESSAGE || why == ONE_CUT_MESSAGE) << why;
                continue;
            }
            ++plans;
            ASSERT_TRUE(plan->span);
            EXPECT_GT(plan->removed, 0);
            double remaining = 0;
            // Remnants are built in a drawing of their own and measured there. Together with the
            // erased length they must give back the target's length.
            auto scratch = drawing();
            for (const dxf::Recipe& r : plan->specs) {
                auto [piece, _] = curve_from_entity(*dxf::apply_recipe(scratch->modelspace(), r));
                ASSERT_TRUE(piece);
                remaining += piece->length();
            }
            EXPECT_NEAR(remaining + plan->removed, curve->length(), 1e-6 * std::max(1.0, curve->length()));
        }
        // Counted for each drawing separately, so one with many plans cannot hide another where
        // nearly all targets are refused.
        EXPECT_GT(plans, 10u);
    }
}

TEST(BreakTrimCorpus, SplineCutsAndPolyfaceMeshesDoNot) {
    PELMIO_REQUIRE_CORPUS();
    auto doc = corpus_doc("uncommon.dxf");
    ASSERT_TRUE(doc);
    std::size_t splines = 0;
    std::size_t meshes = 0;
    for (const dxf::EntityPtr& e : doc->modelspace()) {
        if (e->type_id() == dxf::type_ids::SPLINE) {
            ++splines;
            // A spline is cut as a chain of short pieces; fewer than 8 would mean it was reduced
            // too coarsely.
            EXPECT_GE(cutter_segs(*e).size(), 8u);
        }
        // Bit 64 of a POLYLINE's flags marks a polyface mesh in DXF. Such an entity shares its
        // type with ordinary polylines, so the type alone does not tell them apart.
        if (e->type_id() == dxf::type_ids::POLYLINE && (e->get_int(dxf::AttrKey{"flags"}, 0) & 64)) {
            ++meshes;
            EXPECT_TRUE(cutter_segs(*e).empty());
        }
    }
    // Without these counts the test would pass on a drawing that held neither kind.
    EXPECT_GT(splines, 0u);
    EXPECT_GT(meshes, 0u);
}

} // namespace
} // namespace pelmio::break_trim
