/*
 * Measures entities from real drawings with entity_box, world_outline and pick_distance, and holds
 * the answers against each other or against the library's own extents. The first test walks the
 * whole corpus and adds its counts to one Check; the others open a single drawing chosen for one
 * feature. The tests begin with PELMIO_REQUIRE_CORPUS, before a drawing is read. Where entities
 * are filtered out or skipped, a counter checked at the end keeps a test from passing without
 * having measured anything.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <set>

#include "dxf/document/document.h"
#include "dxf/geometry/bbox.h"
#include "dxf/geometry/explode.h"
#include "dxf/geometry/transform.h"
#include "modules/geom/pick_geom/extents.h"
#include "modules/geom/pick_geom/pick.h"
#include "tests/corpus_dir.h"
#include "tests/dxf/corpus_files.h"

using namespace pelmio;
namespace fs = std::filesystem;
namespace ids = dxf::type_ids;

namespace {

// A drawing that can't be read is recorded as a failure here, but null is still returned, because
// EXPECT_TRUE does not stop the function. Callers therefore assert on the result before they use
// it.
std::unique_ptr<dxf::Document> corpus_doc(const std::string& name) {
    auto doc = dxf::test::read_corpus_drawing(test::corpus_file("dxf/" + name));
    EXPECT_TRUE(doc) << name;
    return doc;
}

/// The types whose box has a rule of its own (not the library's quick
/// extents) and whose outline is measured by the same geometry.
bool own_rule(dxf::TypeId t) {
    switch (t) {
    case ids::LINE: case ids::CIRCLE: case ids::ARC: case ids::SPLINE: case ids::ELLIPSE: case ids::LWPOLYLINE:
    case ids::POLYLINE: case ids::TEXT: case ids::MTEXT: case ids::INSERT: case ids::POINT: case ids::HATCH:
    case ids::MPOLYGON: case ids::LEADER: case ids::SOLID: case ids::TRACE: case ids::FACE3D:
        return true;
    default:
        return false;
    }
}

/// Whether a reference draws only types with their own rule, through every nesting level.
bool references_own_rules_only(const dxf::Entity& insert, std::set<const dxf::BlockLayout*>& path) {
    // Walks the block depth first; path holds the blocks open between the outermost reference and
    // this one. A missing block counts as true, since there is no content in it that could break
    // the rule.
    dxf::BlockLayoutPtr block = block_named(insert, "name", nullptr);
    if (!block) return true;
    // The block is already being walked further up, so its content is judged there. Without this
    // return a block that inserts itself would recurse without end.
    if (path.count(block.get())) return true;
    path.insert(block.get());
    bool ok = true;
    for (const dxf::EntityPtr& c : *block) {
        if (!c || !drawn_in_block(*c)) continue;
        if (!own_rule(c->type_id())) ok = false;
        else if (c->type_id() == ids::INSERT && !references_own_rules_only(*c, path)) ok = false;
        // Leaves the loop rather than the function, so that the erase below still runs.
        if (!ok) break;
    }
    // Only open ancestors may stay in path. A block referenced twice side by side is no cycle and
    // is walked again the second time.
    path.erase(block.get());
    return ok;
}

// Tally over the entities handed to check_lower_bound. The gap between the two counts is the
// number of entities left out of the comparison.
struct Check {
    int entities = 0;
    int measured = 0;
};

/// box_distance is a lower bound of outline_distance at points around and inside the box.
void check_lower_bound(const dxf::Entity& e, Check& check) {
    ++check.entities;
    // Other types take their box from the library's quick extents, which may be looser or measured
    // differently from the outline, so the bound is not asked of them.
    if (!own_rule(e.type_id())) return;
    std::set<const dxf::BlockLayout*> path;
    if (e.type_id() == ids::INSERT && !references_own_rules_only(e, path)) return;
    const std::optional<Box> box = entity_box(e);
    if (!box) return;
    const double diag = box->diag();
    // The flattening tolerance follows the size of the entity, one part in ten thousand of the
    // diagonal. The floor of 1e-9 keeps it above zero when the box has no size.
    const Outline o = world_outline(e, std::max(diag * 1e-4, 1e-9));
    // An outline that was cut short or holds nothing is no measure of the whole entity, so it is
    // left out of the count as well.
    if (!o.complete || o.empty()) return;
    ++check.measured;
    const double w = box->xmax - box->xmin, h = box->ymax - box->ymin, thr = diag * 0.01 + 1e-9;
    // The fractions give 7 × 7 = 49 probe points: 0 and 1 fall on the box edges, −0.5 and 1.5 half
    // a side outside, and the uneven ones inside avoid symmetric spots. On a box of no width the x
    // values coincide.
    for (double fx : {-0.5, 0.0, 0.13, 0.5, 0.77, 1.0, 1.5})
        for (double fy : {-0.5, 0.0, 0.29, 0.5, 0.91, 1.0, 1.5}) {
            const double x = box->xmin + fx * w, y = box->ymin + fy * h;
            const double bd = box_distance(box, x, y), od = outline_distance(o, x, y, thr);
            // The slack equals the flattening tolerance used for the outline, since chords may
            // stray from the true curve by that much; the extra 1e-9 covers boxes of no size.
            EXPECT_LE(bd, od + 1e-4 * diag + 1e-9) << e.dxftype() << " " << e.handle() << " at " << x << ", " << y;
        }
}

bool near_box(const Box& a, const dxf::BoundingBox& b, double tol) {
    // has_data comes first so that the corners of an empty bounding box are not compared.
    return b.has_data() && std::abs(a.xmin - b.extmin().x) <= tol && std::abs(a.ymin - b.extmin().y) <= tol &&
           std::abs(a.xmax - b.extmax().x) <= tol && std::abs(a.ymax - b.extmax().y) <= tol;
}

} // namespace

TEST(PickGeomCorpus, BoxDistanceNeverExceedsOutlineDistance) {
    PELMIO_REQUIRE_CORPUS();
    Check total;
    for (const fs::path& path : dxf::test::corpus_dxf_files()) {
        // Adds the file name to failures raised inside this pass of the loop, as the checks
        // themselves only print type and handle.
        SCOPED_TRACE(path.filename().string());
        std::unique_ptr<dxf::Document> doc = dxf::test::read_corpus_drawing(path);
        // An unreadable file is passed over here without failing the test.
        if (!doc) continue;
        for (const dxf::EntityPtr& e : doc->modelspace()) {
            if (!e) continue;
            check_lower_bound(*e, total);
            // Every entity answers without throwing, whatever it is.
            const auto box = entity_box(*e);
            if (box) {
                EXPECT_TRUE(box->is_finite());
            }
            (void)pick_distance(*e, 0.0, 0.0, 1.0, box);
        }
    }
    std::cerr << "[test] " << total.measured << " of " << total.entities << " entities measured on their outline\n";
    // Guards against a hollow pass: if the early returns in check_lower_bound dropped nearly
    // everything, no comparison would fail, but this count would.
    EXPECT_GT(total.measured, 1000);
}

TEST(PickGeomCorpus, MinsertWithAttributesCoversEveryCell) {
    PELMIO_REQUIRE_CORPUS();
    auto doc = corpus_doc("multi_insert_with_attribs.dxf");
    ASSERT_TRUE(doc);
    int seen = 0;
    for (const dxf::EntityPtr& e : doc->modelspace()) {
        // A missing count reads as 1, so a plain reference has the product 1 and is skipped; 2
        // rows by 1 column gives 2 and is kept.
        if (e->type_id() != ids::INSERT || e->get_int(e->schema().index_of("row_count"), 1) *
                                                   e->get_int(e->schema().index_of("column_count"), 1) <= 1)
            continue;
        ++seen;
        const auto box = entity_box(*e);
        ASSERT_TRUE(box);
        // The cells one by one, as the library splits them with their attributes.
        std::optional<Box> cells;
        // cells starts empty and grows with each cell that has a box. The union must equal the box
        // computed for the grid in one go.
        for (const dxf::EntityPtr& cell : dxf::multi_insert(*e))
            if (auto b = entity_box(*cell)) extend_box(cells, *b);
        ASSERT_TRUE(cells);
        // The tolerance is relative, so that drawings of large and small extent are held to the
        // same precision.
        const double tol = 1e-6 * cells->diag();
        EXPECT_NEAR(box->xmin, cells->xmin, tol);
        EXPECT_NEAR(box->ymin, cells->ymin, tol);
        EXPECT_NEAR(box->xmax, cells->xmax, tol);
        EXPECT_NEAR(box->ymax, cells->ymax, tol);
    }
    EXPECT_GT(seen, 0);
}

TEST(PickGeomCorpus, ReferencesToBlocksWithDimensionsAreBoxedByTheirPicture) {
    PELMIO_REQUIRE_CORPUS();
    auto doc = corpus_doc("dimension_in_block.dxf");
    ASSERT_TRUE(doc);
    int seen = 0;
    for (const dxf::EntityPtr& e : doc->modelspace()) {
        if (e->type_id() != ids::INSERT) continue;
        ++seen;
        const auto box = entity_box(*e);
        ASSERT_TRUE(box);
        // The picture placed part by part through the library's transforms and measured by its exact extents.
        const dxf::Matrix44 m = dxf::insert_matrix44(*e);
        dxf::BoundingBox expected;
        auto place = [&](const dxf::Entity& part, const dxf::Matrix44& pm) {
            // The transform changes its entity in place, so it works on a copy and leaves the
            // block definition as it was for the next reference.
            dxf::EntityPtr copy = part.copy_entity();
            dxf::transform(*copy, pm);
            expected.extend(dxf::bbox(*copy, false));
        };
        for (const dxf::EntityPtr& c : *block_named(*e, "name", nullptr)) {
            // Ordinary content only needs the matrix of the reference. A dimension is drawn
            // through a geometry block of its own and is taken apart below.
            if (c->type_id() != ids::DIMENSION) {
                place(*c, m);
                continue;
            }
            // The shift by the dimension's own insert acts first, inside the block, and the
            // reference's matrix then carries the result into the drawing.
            const dxf::Matrix44 dm = dxf::Matrix44::translate(c->get_point(c->schema().index_of("insert"))) * m;
            // Points in the geometry block mark what was measured and are not part of the picture,
            // so they must not widen the expected box.
            for (const dxf::EntityPtr& part : *block_named(*c, "geometry", nullptr))
                if (part->type_id() != ids::POINT) place(*part, dm);
        }
        EXPECT_TRUE(near_box(*box, expected, 1e-3 * box->diag()))
            << box->xmin << " " << box->ymin << " " << box->xmax << " " << box->ymax << " vs " << expected.extmin().x
            << " " << expected.extmin().y << " " << expected.extmax().x << " " << expected.extmax().y;
    }
    // At least two references are needed, so that more than one placement is covered.
    EXPECT_GT(seen, 1);
}

TEST(PickGeomCorpus, HatchesArePickedInsideAndBoxedByTheirBoundary) {
    PELMIO_REQUIRE_CORPUS();
    auto doc = corpus_doc("hatches_1.dxf");
    ASSERT_TRUE(doc);
    int inside = 0;
    for (const dxf::EntityPtr& e : doc->modelspace()) {
        if (e->type_id() != ids::HATCH) continue;
        const auto box = entity_box(*e);
        ASSERT_TRUE(box);
        EXPECT_TRUE(near_box(*box, dxf::bbox(*e, false), 1e-6 * box->diag() + 1e-9));
        const double thr = 0.01 * box->diag();
        // The outline is flattened to a twentieth of the pick threshold, so the chords hardly
        // affect the distances checked below.
        const Outline o = world_outline(*e, 0.05 * thr);
        ASSERT_TRUE(o.complete);
        ASSERT_EQ(o.faces.size(), 1u);
        const double cx = (box->xmin + box->xmax) / 2, cy = (box->ymin + box->ymax) / 2;
        // The middle of the box need not lie in the fill: it can fall into a hole or beside a
        // concave boundary. Such hatches are not counted below, and one filled centre in the
        // drawing is enough.
        const double d = outline_distance(o, cx, cy, thr);
        if (d >= 0.8 * thr && d < thr) ++inside; // the centre lies inside the fill, away from its edges
        EXPECT_LE(d, std::max(0.89 * thr, box->diag()));
    }
    EXPECT_GT(inside, 0);
}

TEST(PickGeomCorpus, NegativeExtrusionTextsLieWhereTheyAreDrawn) {
    PELMIO_REQUIRE_CORPUS();
    auto doc = corpus_doc("text_negative_extrusion.dxf");
    ASSERT_TRUE(doc);
    int seen = 0;
    for (const dxf::EntityPtr& e : doc->modelspace()) {
        if (e->type_id() != ids::TEXT && e->type_id() != ids::MTEXT) continue;
        ++seen;
        const auto box = entity_box(*e);
        ASSERT_TRUE(box);
        // The library's layout of the same text is an independent measure of where it is drawn.
        const dxf::BoundingBox exact = dxf::bbox(*e, false);
        ASSERT_TRUE(exact.has_data());
        const double cx = (exact.extmin().x + exact.extmax().x) / 2, cy = (exact.extmin().y + exact.extmax().y) / 2;
        // Exact equality is right here: a point within the box has distance 0 by rule, not by
        // rounding. A text boxed on the wrong side of the mirror would give a positive distance.
        EXPECT_EQ(box_distance(box, cx, cy), 0.0) << e->handle();
        const auto d = pick_distance(*e, cx, cy, 0.1, box);
        ASSERT_TRUE(d);
        // Text is picked as a solid frame, so a hit inside gives 0 and not the value near 0.8 of
        // the threshold that a hatch gives.
        EXPECT_EQ(*d, 0.0) << e->handle();
    }
    EXPECT_GT(seen, 0);
}

TEST(PickGeomCorpus, UncommonEntitiesAnswerWithoutFailing) {
    PELMIO_REQUIRE_CORPUS();
    auto doc = corpus_doc("uncommon.dxf");
    ASSERT_TRUE(doc);
    int boxed = 0;
    for (const dxf::EntityPtr& e : doc->modelspace()) {
        const auto box = entity_box(*e);
        // Having no box is a valid answer; only boxes that are returned have to be finite.
        if (!box) continue;
        ++boxed;
        EXPECT_TRUE(box->is_finite()) << e->dxftype();
        const Outline o = world_outline(*e, 0.01 * box->diag() + 1e-9);
        if (!o.complete || o.empty()) continue;
        if (auto ob = outline_extent(o)) {
            // What the outline draws stays near the box (the library's quick extents may be looser).
            const double slack = 0.5 * box->diag() + 1.0;
            EXPECT_GE(ob->xmin, box->xmin - slack) << e->dxftype();
            EXPECT_LE(ob->xmax, box->xmax + slack) << e->dxftype();
        }
    }
    EXPECT_GT(boxed, 0);
}
