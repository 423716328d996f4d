// The snap engine over every real drawing of the corpus: updating every
// entity one by one in model-space order gives what a full build gives.
#include "modules/geom/snap/snap_engine.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "dxf/document/loader.h"
#include "tests/corpus_dir.h"

namespace pelmio {
namespace {

// Tries the ordinary reader first and the recovering one only after it throws. Null means both
// failed, and the caller skips such a drawing without counting it in files.
std::unique_ptr<dxf::Document> read_any(const std::filesystem::path& path) {
    try {
        return dxf::read_file(path);
    } catch (const std::exception&) {
        try {
            return std::move(dxf::recover(path).doc);
        } catch (const std::exception&) {
            return nullptr;
        }
    }
}

TEST(SnapCorpus, UpdatingEveryEntityEqualsAFullBuild) {
    PELMIO_REQUIRE_CORPUS();
    namespace fs = std::filesystem;
    int files = 0;
    int compared = 0;
    std::size_t candidates = 0;
    for (const auto& entry : fs::directory_iterator(test::corpus_file("dxf"))) {
        if (entry.path().extension() != ".dxf") continue;
        SCOPED_TRACE(entry.path().filename().string());
        const auto doc = read_any(entry.path());
        if (!doc) continue;
        ++files;
        SnapEngine full;
        full.build_cache(*doc);
        const std::vector<SnapPoint> expected = full.candidates();
        // Block parts are taken under other budgets when updating; compare
        // only where the full build stayed within the update's budget.
        const bool within = full.insert_budget_left().value_or(INSERT_EXPAND_BUDGET) >=
                            INSERT_EXPAND_BUDGET - INSERT_EXPAND_PER_UPDATE;
        const auto segments = full.segment_rows();
        const auto circles = full.circle_rows();
        candidates += expected.size();

        SnapEngine updated;
        updated.build_cache(*doc);
        // With the arrays in place before the first update, each update has to change existing
        // rows. Left out, the row calls further down could build them in one go and the row
        // comparison would prove nothing about updating.
        updated.prepare_arrays();
        for (const dxf::EntityPtr& e : doc->modelspace()) updated.update_entities({e});
        // The updates above run even for a drawing over the budget; only the comparison is left
        // out.
        if (!within) continue;
        ++compared;
        const std::vector<SnapPoint> got = updated.candidates();
        // The sizes are asserted, not just expected, because the loop indexes both lists by the
        // same n.
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t n = 0; n < got.size(); ++n) {
            EXPECT_EQ(got[n].point, expected[n].point) << n;
            EXPECT_EQ(got[n].mode, expected[n].mode) << n;
            EXPECT_EQ(got[n].entity, expected[n].entity) << n;
        }
        const auto seg2 = updated.segment_rows();
        ASSERT_EQ(seg2.size(), segments.size());
        for (std::size_t n = 0; n < seg2.size(); ++n) {
            EXPECT_EQ(seg2[n].owner, segments[n].owner);
            EXPECT_EQ(seg2[n].x1, segments[n].x1);
            EXPECT_EQ(seg2[n].y2, segments[n].y2);
        }
        const auto circ2 = updated.circle_rows();
        ASSERT_EQ(circ2.size(), circles.size());
        for (std::size_t n = 0; n < circ2.size(); ++n) {
            EXPECT_EQ(circ2[n].owner, circles[n].owner);
            EXPECT_EQ(circ2[n].r, circles[n].r);
        }
        // The same answers at every candidate, with every kind.
        full.set_modes(ALL_SNAP_MODES_MASK);
        updated.set_modes(ALL_SNAP_MODES_MASK);
        // Spreads the cursors over the list: 1000 candidates give a step of 20 and 50 cursors, 99
        // give a step of 1. The lower bound of 1 matters below 50 candidates, where the division
        // gives 0 and the loop would not advance.
        for (std::size_t n = 0; n < expected.size(); n += std::max<std::size_t>(1, expected.size() / 50)) {
            const dxf::Vec2 at = expected[n].point + dxf::Vec2{0.01, 0.02};
            // The last argument is the previous point, without which tangents and perpendiculars
            // are not searched. Reading expected[0] is fine here, since the loop body runs only
            // when there is a candidate.
            const auto a = full.find_nearest(at, 1.0, {}, expected[0].point);
            const auto b = updated.find_nearest(at, 1.0, {}, expected[0].point);
            ASSERT_EQ(a.has_value(), b.has_value()) << n;
            if (a) {
                EXPECT_EQ(a->point, b->point) << n;
                EXPECT_EQ(a->mode, b->mode) << n;
            }
        }
    }
    EXPECT_GT(files, 40);
    // At most four drawings may drop out over the budget, so the test cannot pass by comparing
    // next to nothing.
    EXPECT_GT(compared, files - 5);
    EXPECT_GT(candidates, 1000u);
}

} // namespace
} // namespace pelmio
