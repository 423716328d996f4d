/*
 * Takes references, polylines and dimensions apart and checks the parts. virtual_entities returns
 * detached parts and leaves the drawing as it is, multi_insert splits a grid into single
 * references, and explode replaces the entity in its layout. The fixture tests cover missing and
 * self-inserting blocks, where a refused explode must leave the layout unchanged. The last test
 * checks explode against bbox over a corpus of drawings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"
#include "dxf/document/loader.h"
#include "dxf/geometry/bbox.h"
#include "dxf/geometry/explode.h"
#include "dxf/errors.h"
#include "dxf/model/registry.h"
#include "entity_reads.h"
#include "test_files.h"
#include "tests/corpus_dir.h"
#include "tests/test_paths.h"

using namespace pelmio::dxf;
namespace fs = std::filesystem;

namespace {

using test::fixture_path;

// Keeps the order, so comparing with a list of names also checks the sequence of the parts.
std::vector<std::string> types(const std::vector<EntityPtr>& es) {
    std::vector<std::string> out;
    for (const EntityPtr& e : es) out.push_back(e->dxftype());
    return out;
}

using test::pt;

/// A block "B" of a LINE and a CIRCLE.
std::unique_ptr<Document> doc_with_block() {
    auto doc = new_document();
    auto block = doc->blocks().new_block("B");
    EntityPtr line = doc->new_entity("LINE");
    line->set("end", Vec3{1, 0, 0});
    block->add_entity(line);
    EntityPtr c = doc->new_entity("CIRCLE");
    c->set("center", Vec3{2, 0, 0});
    // Layer 0 is set explicitly because InsertWithAttribsGivesPartsThenText relies on it being
    // replaced by the layer of the reference.
    c->set("layer", std::string("0"));
    block->add_entity(c);
    return doc;
}

// The reference belongs to the document but to no layout; a test that calls explode has to add it
// to one first.
EntityPtr insert_of(Document& doc, const char* name) {
    EntityPtr ins = doc.new_entity("INSERT");
    ins->set("name", std::string(name));
    return ins;
}

} // namespace

TEST(Explode, VirtualEntitiesArePlacedInWcs) {
    auto doc = doc_with_block();
    EntityPtr ins = insert_of(*doc, "B");
    ins->set("insert", Vec3{10, 0, 0});
    ins->set("rotation", 90.0);
    const auto parts = virtual_entities(*ins);
    ASSERT_EQ(types(parts), (std::vector<std::string>{"LINE", "CIRCLE"}));
    // The rotation comes before the move: (1, 0) turns to (0, 1) and then lands on (10, 1). The
    // centre (2, 0) ends at (10, 2) in the same way.
    EXPECT_TRUE(pt(*parts[0], "end").is_close({10, 1, 0}, 1e-12));
    EXPECT_TRUE(pt(*parts[1], "center").is_close({10, 2, 0}, 1e-12));
    EXPECT_EQ(parts[0]->handle_value(), 0u) << "virtual entities are not stored";
}

TEST(Explode, CircleUnderUnequalScaleBecomesEllipse) {
    auto doc = doc_with_block();
    EntityPtr ins = insert_of(*doc, "B");
    ins->set("xscale", 2.0);
    const auto parts = virtual_entities(*ins);
    ASSERT_EQ(types(parts), (std::vector<std::string>{"LINE", "ELLIPSE"}));
    EXPECT_TRUE(pt(*parts[1], "center").is_close({4, 0, 0}, 1e-12));
    // The block's circle sets no radius, and the expected values correspond to 1: stretched to 2
    // along x and left at 1 along y, hence the ratio 0.5.
    EXPECT_NEAR(pt(*parts[1], "major_axis").magnitude(), 2.0, 1e-9);
    EXPECT_NEAR(std::get<double>(parts[1]->get_or_default("ratio")), 0.5, 1e-9);
}

// Attribute values would vanish with the reference, so explode turns each ATTRIB into a TEXT
// placed after the block's own parts.
TEST(Explode, InsertWithAttribsGivesPartsThenText) {
    auto doc = doc_with_block();
    auto& msp = doc->modelspace();
    auto ins = std::static_pointer_cast<Insert>(insert_of(*doc, "B"));
    ins->set("layer", std::string("WALLS"));
    for (const char* tag : {"A", "B"}) {
        EntityPtr a = doc->new_entity("ATTRIB");
        a->set("tag", std::string(tag));
        a->set("text", std::string("value"));
        ins->add_sub_entity(a);
    }
    msp.add_entity(ins);
    const auto parts = explode(ins, msp);
    EXPECT_EQ(types(parts), (std::vector<std::string>{"LINE", "CIRCLE", "TEXT", "TEXT"}));
    // The reference is destroyed and its four parts take its place, so the layout holds 4 entities
    // and not 5.
    EXPECT_FALSE(ins->is_alive());
    EXPECT_EQ(msp.size(), 4u);
    EXPECT_EQ(parts[1]->layer(), "WALLS") << "layer 0 takes the reference's layer";
    EXPECT_EQ(std::get<std::string>(parts[2]->get_or_default("text")), "value");
}

TEST(Explode, MinsertCellsBecomeInserts) {
    auto doc = doc_with_block();
    EntityPtr ins = insert_of(*doc, "B");
    ins->set("column_count", std::int64_t{3});
    ins->set("row_count", std::int64_t{2});
    ins->set("column_spacing", 10.0);
    ins->set("row_spacing", 5.0);
    const auto cells = multi_insert(*ins);
    ASSERT_EQ(cells.size(), 6u);
    // The last of the 3 by 2 cells lies two columns and one row away: (2 * 10, 1 * 5).
    EXPECT_TRUE(pt(*cells[5], "insert").is_close({20, 5, 0}));
    // A cell that kept the counts would be a grid again, and expanding it would multiply the
    // parts.
    EXPECT_FALSE(cells[5]->has("column_count"));
    // The grid can also be expanded directly: 6 cells with 2 parts each.
    EXPECT_EQ(virtual_entities(*ins).size(), 12u);
}

TEST(Explode, PolylinesBecomeLinesAndArcs) {
    auto lw = std::make_shared<LWPolyline>();
    lw->set_vertices({{0, 0, 0, 0, 1}, {2, 0}, {2, 2}});
    // Closing adds a third segment from (2, 2) back to the start. Only the first vertex has a
    // bulge, so only the first segment is an arc.
    lw->set("flags", std::int64_t{1});
    EXPECT_EQ(types(virtual_entities(*lw)), (std::vector<std::string>{"ARC", "LINE", "LINE"}));
}

// The two functions treat a cycle differently: virtual_entities reports it as an error, while bbox
// has to finish without throwing.
TEST(Explode, SelfInsertingBlockRaises) {
    auto doc = doc_with_block();
    doc->blocks().get("B")->add_entity(insert_of(*doc, "B"));
    EntityPtr ins = insert_of(*doc, "B");
    EXPECT_THROW(virtual_entities(*ins), DxfError);
    EXPECT_NO_THROW(bbox(*ins));
}

TEST(Explode, Case11MissingBlockIsKept) {
    auto doc = read_file(fixture_path("explode_missing_block.dxf"));
    auto& msp = doc->modelspace();
    ASSERT_EQ(msp.size(), 2u);
    EntityPtr missing = msp[1];
    EXPECT_TRUE(virtual_entities(*missing).empty());
    EXPECT_FALSE(bbox(*missing).has_data());
    // Reading the parts of a reference without a block just gives none, but explode has to refuse,
    // since it would otherwise remove the reference and put nothing in its place.
    EXPECT_THROW(explode(missing, msp), DxfKeyError);
    EXPECT_EQ(msp.size(), 2u);
    EXPECT_TRUE(missing->is_alive());
    // The reference without a box must not spoil the measurement of the whole layout; the other
    // entity still gives an extent up to x 1.
    const BoundingBox all = bbox(msp.space().entities());
    ASSERT_TRUE(all.has_data());
    EXPECT_NEAR(all.extmax().x, 1.0, 1e-9);
}

TEST(Explode, Case11SelfInsertingBlock) {
    auto doc = read_file(fixture_path("explode_self_insert.dxf"));
    auto& msp = doc->modelspace();
    ASSERT_EQ(msp.size(), 2u);
    EXPECT_THROW(virtual_entities(*msp[0]), DxfError);
    EXPECT_EQ(types(virtual_entities(*msp[1])), std::vector<std::string>{"INSERT"}) << "one level: the nested reference is kept";
    for (const EntityPtr& e : msp) EXPECT_TRUE(bbox(*e).has_data()) << "what can be drawn is measured";
    // The error has to come before any change to the layout, as the unchanged size shows.
    EXPECT_THROW(explode(msp[0], msp), DxfError);
    EXPECT_EQ(msp.size(), 2u);
}

TEST(Explode, Case11DimensionWithoutPicture) {
    auto doc = read_file(fixture_path("explode_dimension_without_block.dxf"));
    auto& msp = doc->modelspace();
    ASSERT_EQ(msp[0]->dxftype(), "DIMENSION");
    EXPECT_TRUE(virtual_entities(*msp[0]).empty());
    // Without a picture there are no parts to measure, so the box falls back on the points stored
    // in the dimension.
    const BoundingBox b = bbox(*msp[0]);
    ASSERT_TRUE(b.has_data()) << "measured by its definition points";
    EXPECT_NEAR(b.extmax().x, 10.0, 1e-9);
    EXPECT_EQ(msp.size(), 2u);
}

// A reference measured from its block's box must hold every part it explodes
// into: a part outside it means the placement of the block and the explode disagree.
TEST(Explode, CorpusInsertsMeasureAroundTheirExplodedParts) {
    const fs::path dir = fs::path(PELMIO_CORPUS_DIR) / "dxf";
    PELMIO_REQUIRE_CORPUS();
    // These counters prove at the end that the loops really compared something; a corpus without
    // references would otherwise pass unnoticed.
    int inserts = 0;
    int measured_parts = 0;
    for (const auto& f : fs::directory_iterator(dir)) {
        // The comparison is case sensitive, so both spellings are listed.
        if (f.path().extension() != ".dxf" && f.path().extension() != ".DXF") continue;
        SCOPED_TRACE(f.path().filename().string());
        std::unique_ptr<Document> doc;
        try {
            doc = read_file(f.path());
        } catch (const DxfError&) {
            continue; // files that do not load are the loader's concern
        }
        for (const BlockLayoutPtr& block : doc->blocks()) {
            for (const EntityPtr& e : *block) {
                // Every entity is measured in both modes, not only references, because an
                // exception from either call makes the test fail. The fast result itself is not
                // checked.
                const BoundingBox whole = bbox(*e);
                (void)bbox(*e, true);
                if (e->dxftype() != "INSERT") continue;
                ++inserts;
                std::vector<EntityPtr> parts;
                try {
                    parts = virtual_entities(*e);
                } catch (const DxfError&) {
                    continue; // cycles are reported, not followed
                }
                // Rounding errors grow with the size of the drawing, so the tolerance does too: a
                // diagonal of 2000 allows 0.002, and it never falls below 1e-6.
                const double tol = 1e-6 * std::max(1.0, whole.size().magnitude());
                for (const EntityPtr& part : parts) {
                    // the prompts of variable attributes are in the block but never shown by a reference
                    if (part->dxftype() == "ATTDEF") {
                        const auto flags = part->get("flags");
                        // Bit 2 marks a constant attribute, whose text is part of what the
                        // reference shows. Without flags, or with the bit clear, the part is left
                        // out.
                        if (!flags || !(std::get<std::int64_t>(*flags) & 2)) continue;
                    }
                    const BoundingBox box = bbox(*part);
                    if (!box.has_data()) continue;
                    ++measured_parts;
                    // Ends the whole test, because the comparison below needs the corners of a box
                    // that has data.
                    ASSERT_TRUE(whole.has_data()) << "INSERT " << e->handle() << " has measured parts";
                    const BoundingBox room = whole.grown(tol);
                    // A box lies inside another when both of its extreme corners do, so two checks
                    // are enough.
                    EXPECT_TRUE(room.inside(box.extmin()) && room.inside(box.extmax()))
                        << "INSERT " << e->handle() << ": " << part->dxftype() << " sticks out";
                }
            }
        }
    }
    EXPECT_GT(inserts, 0);
    EXPECT_GT(measured_parts, 0);
}
