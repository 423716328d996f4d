// Old-style POLYLINE entities: which kinds the vertex edits refuse and why,
// and the vertices and flags a plain 2D one hands on; built ones and real
// drawings (a polyface mesh, a 3D polyline, plain R13 polylines).
#include <gtest/gtest.h>

#include "dxf/document/document.h"
#include "dxf/document/loader.h"
#include "dxf/entities/factories.h"
#include "modules/edit/pline_edit/pline_edit.h"
#include "tests/corpus_dir.h"

namespace pelmio::pline_edit {
namespace {

// The tests compare these texts character for character, so a change of wording in the module has
// to be repeated here.
const char* MESH = "面 (メッシュ) の図形は、ポリライン編集の対象外です";
const char* THREE_D = "3D のポリラインは、ポリライン編集の対象外です";
const char* FITTED = "曲線に当てはめた旧形式のポリラインは、頂点を変えると形が大きく変わるので対象外です";

TEST(OldPolyline, FlagsGiveTheReason) {
    auto doc = dxf::new_document(dxf::R2010, dxf::DocumentSetup::Minimal);
    struct Case { std::int64_t flags; const char* reason; };
    // The flags are bits, and one refusing bit is enough. Both 16 and 64 give the mesh reason, and
    // 8 | 16 shows that it wins over the 3D reason when both bits are set. Bits 1 and 128 do not
    // block editing.
    for (const Case& c : {Case{16, MESH}, Case{64, MESH}, Case{8, THREE_D}, Case{8 | 16, MESH}, Case{2, FITTED},
                          Case{4, FITTED}, Case{1, nullptr}, Case{128, nullptr}, Case{0, nullptr}}) {
        dxf::EntityPtr p = dxf::add_polyline2d(doc->modelspace(), {{0, 0, 0}, {1, 0, 0}});
        p->set("flags", c.flags);
        const std::optional<std::string> why = old_polyline_problem(*p);
        // An empty optional never equals a string, so a missing reason fails here without being
        // dereferenced.
        if (c.reason) { EXPECT_EQ(why, std::string(c.reason)) << c.flags; }
        else EXPECT_FALSE(why) << c.flags;
    }
    // Other entity types give no reason either, so an empty result does not prove that the entity
    // is an old polyline. The type has to be checked separately, as RealDrawings does.
    EXPECT_FALSE(old_polyline_problem(*dxf::add_line(doc->modelspace(), {0, 0, 0}, {1, 0, 0})));
    EXPECT_FALSE(old_polyline_problem(*dxf::add_lwpolyline(doc->modelspace(), {{0, 0}, {1, 0}})));
}

TEST(OldPolyline, VerticesTakeDefaultWidthsWhereTheyHaveNone) {
    auto doc = dxf::new_document(dxf::R2010, dxf::DocumentSetup::Minimal);
    // The third number of each point is its bulge: 0.5 comes back as the last field of the first
    // expected vertex.
    dxf::EntityPtr p = dxf::add_polyline2d(doc->modelspace(), {{0, 0, 0.5}, {10, 0, 0}, {10, 10, 0}}, true);
    p->set("default_start_width", 2.0);
    p->set("default_end_width", 3.0);
    p->set("flags", std::int64_t{1 | 128});
    const auto& subs = p->sub_entities();
    // Only the start width is set, so this vertex must come out as 7 and 3: the default is applied
    // to each width separately, not to the vertex as a whole.
    subs[1]->set("start_width", 7.0);
    subs[2]->set("location", dxf::Vec3{10, 10, 99});  // the z belongs to the polyline's elevation
    const OldPolyline got = old_polyline_vertices(*p);
    EXPECT_TRUE(got.closed);
    EXPECT_TRUE(got.linetype_generation);
    EXPECT_EQ(got.vertices, (Vertices{{0, 0, 2, 3, 0.5}, {10, 0, 7, 3, 0}, {10, 10, 2, 3, 0}}));
}

TEST(OldPolyline, RealDrawings) {
    PELMIO_REQUIRE_CORPUS();
    struct Case { const char* file; const char* reason; std::size_t count; };
    for (const Case& c : {Case{"dxf/uncommon.dxf", MESH, 2}, Case{"dxf/cc_dxflib.dxf", THREE_D, 1},
                          Case{"dxf/small_r13.dxf", nullptr, 16}}) {
        SCOPED_TRACE(c.file);
        std::unique_ptr<dxf::Document> doc = dxf::read_file(test::corpus_file(c.file));
        std::size_t seen = 0;
        for (const dxf::EntityPtr& e : doc->modelspace()) {
            if (e->dxftype() != "POLYLINE") continue;
            // Counted before the reason is looked at, so refused polylines count too.
            ++seen;
            const std::optional<std::string> why = old_polyline_problem(*e);
            if (c.reason) {
                EXPECT_EQ(why, std::string(c.reason));
                continue;
            }
            ASSERT_FALSE(why);
            const OldPolyline old = old_polyline_vertices(*e);
            EXPECT_GE(old.vertices.size(), 2u);
            // Editing round trip on the real vertex list: insert on the first edge, delete again.
            const Vertices inserted = insert_vertex(old.vertices, old.closed, 0, 0.5);
            // Splitting edge 0 puts the new vertex at index 1, so deleting index 1 must restore
            // the list. Bulges are recomputed on the way, hence the tolerances below.
            const Vertices back = delete_vertex(inserted, old.closed, 1);
            ASSERT_EQ(back.size(), old.vertices.size());
            for (std::size_t i = 0; i < back.size(); ++i) {
                EXPECT_NEAR(back[i].x, old.vertices[i].x, 1e-9);
                EXPECT_NEAR(back[i].bulge, old.vertices[i].bulge, 1e-12);
            }
        }
        // Without this count a drawing in which no POLYLINE was found would pass, because the loop
        // would check nothing.
        EXPECT_EQ(seen, c.count);
    }
}

} // namespace
} // namespace pelmio::pline_edit
