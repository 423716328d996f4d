// The stretch over real drawings: windows over dimensions of six kinds, texts
// stored with extrusion −Z and hatches; carried out and undone, every entity
// the plan touched is as it was.
#include <gtest/gtest.h>

#include <cmath>

#include "core/dims/dimension_drive.h"
#include "dxf/geometry/bbox.h"
#include "modules/edit/parametric/parametric.h"
#include "tests/corpus_dir.h"
#include "tests/dxf/corpus_files.h"

namespace pelmio::parametric {
namespace {

std::vector<EntityPtr> model_space(const dxf::Document& doc) {
    const auto& all = doc.modelspace().space().entities();
    return {all.begin(), all.end()};
}

/// What the stretch may change of an entity, to compare after undo. A
/// dimension drawn anew on undo states its block's insertion point (0, 0, 0)
/// where the file left it out; that one value is not compared.
std::vector<std::pair<std::string, dxf::DxfValue>> state_of(const EntityPtr& e) {
    auto out = e->all_set();
    if (e->dxftype().find("DIMENSION") != std::string::npos) std::erase_if(out, [](const auto& kv) { return kv.first == "insert"; });
    for (const EntityPtr& sub : e->sub_entities()) {
        auto more = sub->all_set();
        out.insert(out.end(), more.begin(), more.end());
    }
    if (const auto* lw = dynamic_cast<const dxf::LWPolyline*>(e.get()))
        for (const dxf::LwVertex& v : lw->vertices()) out.emplace_back("vertex", dxf::Vec3{v.x, v.y, v.bulge});
    return out;
}

TEST(ParametricCorpus, WindowsOverRealDrawingsStretchAndUndoExactly) {
    PELMIO_REQUIRE_CORPUS();
    for (const char* file : {"uncommon.dxf", "text_negative_extrusion.dxf", "hatches_1.dxf"}) {
        auto doc = dxf::test::read_corpus_drawing(pelmio::test::corpus_file(std::string("dxf/") + file));
        ASSERT_TRUE(doc) << file;
        const std::vector<EntityPtr> all = model_space(*doc);
        const dxf::BoundingBox extents = dxf::bbox(all, true);
        ASSERT_TRUE(extents.has_data()) << file;
        const double xmin = extents.extmin().x, xmax = extents.extmax().x;
        const double ymin = extents.extmin().y, ymax = extents.extmax().y;
        // The left half, then the middle third: windows that take some entities whole and cut others.
        for (const Window& win : {Window{xmin - 1, ymin - 1, (xmin + xmax) / 2, ymax + 1},
                                  Window{xmin + (xmax - xmin) / 3, ymin - 1, xmax - (xmax - xmin) / 3, ymax + 1}}) {
            const EditPlan plan = plan_stretch(all, win, (xmax - xmin) / 10, 0);
            ASSERT_FALSE(plan_is_empty(plan)) << file;
            std::vector<std::vector<std::pair<std::string, dxf::DxfValue>>> before;
            for (const EntityPtr& e : plan.touched) before.push_back(state_of(e));
            ParametricCommand command(doc.get(), plan);
            command.execute();
            EXPECT_EQ(command.n_failed, 0) << file << ": " << summary(plan);
            command.undo();
            for (std::size_t i = 0; i < plan.touched.size(); ++i)
                EXPECT_EQ(state_of(plan.touched[i]), before[i]) << file << " " << plan.touched[i]->dxftype();
        }
    }
}

TEST(ParametricCorpus, MinusZTextsMoveWhereTheyAreSeen) {
    PELMIO_REQUIRE_CORPUS();
    auto doc = dxf::test::read_corpus_drawing(pelmio::test::corpus_file("dxf/text_negative_extrusion.dxf"));
    ASSERT_TRUE(doc);
    int mirrored = 0;
    for (const EntityPtr& e : model_space(*doc)) {
        if (e->dxftype() != "TEXT") continue;
        const auto ext = e->get("extrusion");
        if (!ext) continue;
        const dxf::Vec3 z = std::get<dxf::Vec3>(*ext);
        if (z.z >= 0 || std::abs(z.x) >= 1e-9 || std::abs(z.y) >= 1e-9) continue;
        ++mirrored;
        const dxf::Vec3 stored = std::get<dxf::Vec3>(*e->get("insert"));
        const double seen_x = -stored.x;
        const EditPlan plan = plan_stretch({e}, Window{seen_x - 1, stored.y - 1, seen_x + 1, stored.y + 1}, 10, 5);
        ASSERT_FALSE(plan.point_moves.empty()) << e->handle();
        EXPECT_EQ(plan.point_moves[0].attribute, "insert");
        // Seen 10 further right: stored 10 further left.
        EXPECT_DOUBLE_EQ(plan.point_moves[0].new_point.x, stored.x - 10) << e->handle();
        EXPECT_DOUBLE_EQ(plan.point_moves[0].new_point.y, stored.y + 5) << e->handle();
    }
    EXPECT_GT(mirrored, 0);
}

} // namespace
} // namespace pelmio::parametric
