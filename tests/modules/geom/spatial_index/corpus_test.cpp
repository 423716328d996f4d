// The index over every real drawing of the corpus: what it files and what
// its queries return agree with a walk over the boxes it holds.
#include "modules/geom/spatial_index/spatial_index.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>

#include "dxf/document/loader.h"
#include "tests/corpus_dir.h"
#include "tests/modules/geom/spatial_index/same_boxes.h"

namespace pelmio {
namespace {

using test::expect_same_boxes;

// Each .dxf file is loaded, first by the plain reader and, if that throws, by the recovering one;
// a null result makes the test skip the file. The loaded drawing is indexed, and the boxes the
// index holds are copied into a plain list that serves as the reference for random queries. A
// second index built on one thread then checks the first, before and after every entity is filed
// again.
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

// Closed comparisons: boxes that share just an edge or a corner overlap, so {0,0,1,1} meets
// {1,1,2,2}.
bool overlaps(const Box& b, const Box& r) {
    return b.xmin <= r.xmax && b.xmax >= r.xmin && b.ymin <= r.ymax && b.ymax >= r.ymin;
}

TEST(SpatialIndexCorpus, EveryFiledEntityIsFoundAndQueriesMatchAWalkOverTheBoxes) {
    PELMIO_REQUIRE_CORPUS();
    namespace fs = std::filesystem;
    int files = 0;
    std::size_t filed = 0;
    for (const auto& entry : fs::directory_iterator(test::corpus_file("dxf"))) {
        if (entry.path().extension() != ".dxf") continue;
        SCOPED_TRACE(entry.path().filename().string());
        std::unique_ptr<dxf::Document> doc = read_any(entry.path());
        if (!doc) continue; // unreadable files are the reader's concern
        ++files;
        SpatialIndex index;
        index.build_from_doc(*doc);
        const dxf::BlockLayout& ms = doc->modelspace();

        std::vector<std::pair<dxf::EntityPtr, Box>> held;
        std::size_t infinite = 0;
        for (const dxf::EntityPtr& e : ms) {
            if (const Box* box = index._bbox_by_id().find(e.get())) {
                held.emplace_back(e, *box);
                // Querying with the entity's own filed box must return it exactly once, even where
                // the box spans several cells.
                const std::vector<dxf::EntityPtr> found = index.query(box->xmin, box->ymin, box->xmax, box->ymax);
                EXPECT_EQ(std::count(found.begin(), found.end(), e), 1) << e->dxftype() << " " << e->handle();
            } else {
                const bool is_infinite = e->dxftype() == "XLINE" || e->dxftype() == "RAY";
                infinite += is_infinite ? 1 : 0;
                // An entity may be absent from the boxes only if it is an XLINE or RAY, or if no
                // box can be measured for it.
                EXPECT_TRUE(is_infinite || !entity_box(*e)) << e->dxftype() << " " << e->handle();
            }
        }
        EXPECT_EQ(index.entity_count(), held.size());
        EXPECT_EQ(index.infinite_entities().size(), infinite);
        filed += held.size();
        // With nothing filed there may be no robust extent, and it is dereferenced just below.
        if (held.empty()) continue;

        // Pick squares at random places of the drawing, of sizes from a
        // fraction of a cell to the whole drawing.
        const Box extent = *index.robust_extent();
        // The fixed seed repeats the same squares on every run, so a failure can be reproduced.
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> u(0, 1);
        for (int i = 0; i < 200; ++i) {
            const double x = extent.xmin + u(rng) * (extent.xmax - extent.xmin);
            const double y = extent.ymin + u(rng) * (extent.ymax - extent.ymin);
            // Half the side of the square, spread evenly by magnitude: a draw of 0 gives 0.01 of a
            // cell, 0.5 about 0.32, and close to 1 nearly 10 cells.
            const double r = index.cell_size() * std::pow(10.0, 3 * u(rng) - 2);
            const std::vector<dxf::EntityPtr> found = index.query_point(x, y, r);
            const std::set<dxf::EntityPtr> got(found.begin(), found.end());
            // The set drops repeats, so a smaller set than the vector means a duplicate, which the
            // set comparison below could not show.
            ASSERT_EQ(got.size(), found.size()) << "an entity returned twice";
            std::set<dxf::EntityPtr> want;
            for (const auto& [e, box] : held)
                if (overlaps(box, {x - r, y - r, x + r, y + r})) want.insert(e);
            ASSERT_EQ(got, want) << "at " << x << ", " << y << " ± " << r;
        }

        // Measured on one thread, the boxes and the answers are the same.
        SpatialIndex serial;
        serial.build_from_doc(*doc, {}, 1);
        expect_same_boxes(index, serial, ms);
        for (int i = 0; i < 50; ++i) {
            const double x = extent.xmin + u(rng) * (extent.xmax - extent.xmin);
            const double y = extent.ymin + u(rng) * (extent.ymax - extent.ymin);
            const double r = index.cell_size() * std::pow(10.0, 3 * u(rng) - 2);
            // Vectors are compared here, so the order of the results must match too, not just
            // their members.
            ASSERT_EQ(index.query_point(x, y, r), serial.query_point(x, y, r)) << "at " << x << ", " << y << " ± " << r;
        }

        // Filing everything again changes what is held by nothing.
        std::vector<dxf::EntityPtr> all(ms.begin(), ms.end());
        // The count returned covers boxed entities; infinite lines are passed in as well but not
        // counted.
        EXPECT_EQ(index.update_entities(all), held.size());
        EXPECT_EQ(index.entity_count(), held.size());
        EXPECT_EQ(index.infinite_entities().size(), infinite);
        expect_same_boxes(index, serial, ms);
    }
    // These minimums keep the test from passing when few or no drawings could be read.
    EXPECT_GT(files, 50);
    EXPECT_GT(filed, 1000u);
}

} // namespace
} // namespace pelmio
