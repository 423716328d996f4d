// The snap engine's passes on several threads give what one thread gives:
// the same candidates in the same order, the same segment and circle rows,
// the same block-reference budget left, after a full build and after an
// update of many entities; on generated drawings whose block references use
// the budget up part-way, and on the corpus.
#include "modules/geom/snap/snap_engine.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "bench/generated_drawing.h"
#include "dxf/document/loader.h"
#include "tests/corpus_dir.h"

namespace pelmio {
namespace {

/// Everything a search reads, as plain values.
struct Caches {
    std::vector<SnapPoint> candidates;
    std::vector<SnapEngine::SegmentRow> segments;
    std::vector<SnapEngine::CircleRow> circles;
    std::optional<int> budget_left;
    double grid_cell = 0;
};

Caches caches_of(SnapEngine& engine) {
    Caches out;
    out.candidates = engine.candidates();
    // Read before the arrays may be built by the calls below.
    out.budget_left = engine.insert_budget_left();
    out.grid_cell = engine.grid_cell();
    out.segments = engine.segment_rows();
    out.circles = engine.circle_rows();
    return out;
}

/// Bit for bit: NaN angles of full circles compare equal.
bool same_double(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

void expect_same(const Caches& got, const Caches& want) {
    EXPECT_EQ(got.budget_left, want.budget_left);
    EXPECT_EQ(got.grid_cell, want.grid_cell);
    ASSERT_EQ(got.candidates.size(), want.candidates.size());
    for (std::size_t n = 0; n < got.candidates.size(); ++n) {
        ASSERT_EQ(got.candidates[n].point, want.candidates[n].point) << n;
        ASSERT_EQ(got.candidates[n].mode, want.candidates[n].mode) << n;
        ASSERT_EQ(got.candidates[n].entity, want.candidates[n].entity) << n;
    }
    ASSERT_EQ(got.segments.size(), want.segments.size());
    for (std::size_t n = 0; n < got.segments.size(); ++n) {
        const auto &a = got.segments[n], &b = want.segments[n];
        ASSERT_TRUE(a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2 && a.owner == b.owner) << n;
    }
    ASSERT_EQ(got.circles.size(), want.circles.size());
    for (std::size_t n = 0; n < got.circles.size(); ++n) {
        const auto &a = got.circles[n], &b = want.circles[n];
        ASSERT_TRUE(a.cx == b.cx && a.cy == b.cy && a.r == b.r && same_double(a.start, b.start) &&
                    same_double(a.end, b.end) && a.owner == b.owner)
            << n;
    }
}

Caches built_with(const dxf::Document& doc, unsigned threads, bool arrays_first, std::size_t chunk = SNAP_CHUNK) {
    SnapEngine engine;
    engine.set_threads(threads, chunk);
    engine.build_cache(doc);
    if (arrays_first) engine.prepare_arrays();
    return caches_of(engine);
}

/// Every third entity, the first hundred twice (twice in a row and again
/// later), and a null: the list of a large edit.
std::vector<dxf::EntityPtr> touched_list(const dxf::BlockLayout& model) {
    std::vector<dxf::EntityPtr> out;
    for (std::size_t i = 0; i < model.size(); i += 3) out.push_back(model[i]);
    for (std::size_t i = 0; i < std::min<std::size_t>(100, model.size()); ++i) out.push_back(model[i]);
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(out.size() / 2), dxf::EntityPtr{});
    return out;
}

Caches updated_with(const dxf::Document& doc, const std::vector<dxf::EntityPtr>& touched, unsigned threads,
                    std::size_t chunk = SNAP_CHUNK) {
    SnapEngine engine;
    engine.set_threads(threads, chunk);
    engine.build_cache(doc);
    engine.prepare_arrays();
    engine.update_entities(touched);
    Caches out = caches_of(engine);
    out.budget_left = engine.insert_budget_left();
    return out;
}

struct Generated {
    const char* name;
    std::unique_ptr<dxf::Document> (*make)(int);
    int entities;
};

TEST(SnapParallel, SeveralThreadsBuildAndUpdateWhatOneThreadDoes) {
    const Generated drawings[] = {
        // References of a block that inserts another: the budget runs out part-way.
        {"mixed", bench::generated_mixed_drawing, 60000},
        // Rotated and multiple references, hatches, dimensions, infinite lines.
        {"pick", bench::generated_pick_drawing, 40000},
        // Fewer than two pieces of work: the calling thread alone.
        {"small", bench::generated_mixed_drawing, 3000},
    };
    for (const Generated& g : drawings) {
        SCOPED_TRACE(g.name);
        auto doc = g.make(g.entities);
        const Caches one = built_with(*doc, 1, false);
        ASSERT_GT(one.candidates.size(), static_cast<std::size_t>(g.entities));
        if (g.entities > 10000) {
            // The budget is used up, so the answer depends on the order it is shared in.
            EXPECT_EQ(one.budget_left, 0);
        }
        const Caches one_arrays_first = built_with(*doc, 1, true);
        for (const unsigned threads : {2u, 3u, 8u}) {
            SCOPED_TRACE(threads);
            expect_same(built_with(*doc, threads, false), one);
            expect_same(built_with(*doc, threads, true), one_arrays_first);
        }
        // Many small pieces: later ones start while earlier ones still measure.
        expect_same(built_with(*doc, 8, true, 64), one_arrays_first);
        // Some entities moved, one deleted, then the large update.
        dxf::BlockLayout& model = doc->modelspace();
        const std::vector<dxf::EntityPtr> touched = touched_list(model);
        for (std::size_t i = 0; i < model.size(); i += 7)
            if (model[i]->dxftype() == "LINE") model[i]->set("start", dxf::Vec3{1.0 * i, 2.0, 0});
        model.delete_entity(model[9]);
        const Caches after_one = updated_with(*doc, touched, 1);
        for (const unsigned threads : {2u, 8u}) {
            SCOPED_TRACE(threads);
            expect_same(updated_with(*doc, touched, threads), after_one);
        }
    }
}

TEST(SnapParallel, CorpusDrawingsBuildTheSameOnSeveralThreads) {
    PELMIO_REQUIRE_CORPUS();
    namespace fs = std::filesystem;
    int files = 0;
    for (const auto& entry : fs::directory_iterator(test::corpus_file("dxf"))) {
        if (entry.path().extension() != ".dxf") continue;
        SCOPED_TRACE(entry.path().filename().string());
        std::unique_ptr<dxf::Document> doc;
        try {
            doc = dxf::read_file(entry.path());
        } catch (const std::exception&) {
            continue; // the broken ones are read elsewhere
        }
        ++files;
        // Small pieces of work, so that even a small drawing is spread over the threads.
        expect_same(built_with(*doc, 4, true, 16), built_with(*doc, 1, true));
        const std::vector<dxf::EntityPtr> touched = touched_list(doc->modelspace());
        expect_same(updated_with(*doc, touched, 4, 16), updated_with(*doc, touched, 1));
    }
    EXPECT_GT(files, 30);
}

} // namespace
} // namespace pelmio
