// The parts of an exploded block reference and dimension: the block-part
// look, MINSERT cells, attributes as text, the undefined and the empty
// block, and a dimension drawn by block taking the dimension's look.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/dim_render.h"
#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"
#include "dxf/document/tables.h"
#include "dxf/errors.h"
#include "dxf/geometry/explode.h"
#include "modules/edit/explode_parts/explode_parts.h"
#include "tests/corpus_dir.h"
#include "tests/dxf/corpus_files.h"

namespace pelmio::explode_parts {
namespace {

using dxf::Vec3;

// Types that do not occur have no entry, so comparing the whole map also shows that nothing else
// is among the parts; looking up a missing type with [] gives 0.
std::map<std::string, int> count_types(const std::vector<EntityPtr>& parts) {
    std::map<std::string, int> out;
    for (const EntityPtr& p : parts) ++out[p->dxftype()];
    return out;
}

/// A block "B" of a LINE on layer "0" drawn by block and a CIRCLE on "OWN" in red.
std::unique_ptr<dxf::Document> doc_with_block() {
    auto doc = dxf::new_document();
    auto block = doc->blocks().new_block("B");
    EntityPtr line = doc->new_entity("LINE");
    line->set("end", Vec3{1, 0, 0});
    // Colour 0 means BYBLOCK. With the linetype ByBlock and the default layer "0", the line takes
    // its whole look from the reference, while the circle below sets a layer and colour of its own
    // to keep.
    line->set("color", std::int64_t{0});
    line->set("linetype", std::string("ByBlock"));
    block->add_entity(line);
    EntityPtr circle = doc->new_entity("CIRCLE");
    circle->set("center", Vec3{2, 0, 0});
    circle->set("radius", 0.5);
    circle->set("layer", std::string("OWN"));
    circle->set("color", std::int64_t{1});
    block->add_entity(circle);
    doc->blocks().new_block("EMPTY");
    return doc;
}

// Places an INSERT whose layer, colour and linetype differ from those of the block's parts, so a
// test can tell where a part got its look. The name is not checked here, which lets a test refer
// to a block that does not exist.
EntityPtr reference(dxf::Document& doc, const char* block) {
    EntityPtr ins = doc.new_entity("INSERT");
    ins->set("name", std::string(block));
    ins->set("layer", std::string("WALL"));
    ins->set("color", std::int64_t{3});
    ins->set("linetype", std::string("DASHED"));
    doc.modelspace().add_entity(ins);
    return ins;
}

// Hangs the attribute on the reference itself, not on the block, so it belongs to this one INSERT.
// The order of the calls is the order in which the texts are expected.
void attach(dxf::Document& doc, const EntityPtr& ins, const char* tag, const char* text) {
    EntityPtr a = doc.new_entity("ATTRIB");
    a->set("tag", std::string(tag));
    a->set("text", std::string(text));
    a->set("insert", Vec3{5, 5, 0});
    ins->add_sub_entity(a);
}

TEST(BlockRefParts, PartsDrawnByBlockTakeTheReferenceLookOthersKeepTheirOwn) {
    auto doc = doc_with_block();
    const EntityPtr ins = reference(*doc, "B");
    ins->set("insert", Vec3{100, 0, 0});
    // The parts come in the order of the block's content: the line first, then the circle.
    const std::vector<EntityPtr> parts = block_ref_parts(*ins);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0]->layer(), "WALL");
    EXPECT_EQ(parts[0]->color(), 3);
    EXPECT_EQ(parts[0]->linetype(), "DASHED");
    EXPECT_EQ(parts[1]->layer(), "OWN");
    EXPECT_EQ(parts[1]->color(), 1);
    // The reference's insertion point is added to the block coordinates: 2 + 100 = 102.
    EXPECT_NEAR(std::get<Vec3>(*parts[1]->get("center")).x, 102.0, 1e-12);
    EXPECT_EQ(doc->modelspace().size(), 1u) << "nothing is added to the drawing";
}

TEST(BlockRefParts, AttributesFollowTheBlockPartsAsText) {
    auto doc = doc_with_block();
    const EntityPtr ins = reference(*doc, "B");
    attach(*doc, ins, "ROOM", "居間");
    attach(*doc, ins, "AREA", "12.5");
    const std::vector<EntityPtr> parts = block_ref_parts(*ins);
    // Two parts from the block come first, then one TEXT for each attribute, so the attributes
    // start at index 2.
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[2]->dxftype(), "TEXT");
    EXPECT_EQ(std::get<std::string>(parts[2]->get_or_default("text")), "居間");
    EXPECT_EQ(std::get<std::string>(parts[3]->get_or_default("text")), "12.5");
}

TEST(BlockRefParts, GridReferenceGivesEveryCell) {
    struct Case {
        std::int64_t rows, cols;
        std::size_t parts;
    };
    // Each cell repeats the line and the circle, so the count is rows * columns * 2: 2 x 3 cells
    // give 12 parts. A fresh document per case keeps the references apart.
    for (const Case& c : {Case{2, 3, 12}, Case{1, 1, 2}, Case{5, 5, 50}}) {
        auto doc = doc_with_block();
        const EntityPtr ins = reference(*doc, "B");
        ins->set("row_count", c.rows);
        ins->set("column_count", c.cols);
        ins->set("row_spacing", 10.0);
        ins->set("column_spacing", 10.0);
        const std::vector<EntityPtr> parts = block_ref_parts(*ins);
        EXPECT_EQ(parts.size(), c.parts) << c.rows << " x " << c.cols;
        EXPECT_EQ(count_types(parts)["CIRCLE"], static_cast<int>(c.rows * c.cols));
    }
}

TEST(BlockRefParts, UndefinedBlockIsRefusedEmptyBlockGivesOnlyItsAttributes) {
    auto doc = doc_with_block();
    // An undefined block raises an error, whereas a block that is defined but has no content is a
    // valid case and gives an empty list.
    EXPECT_THROW(block_ref_parts(*reference(*doc, "NOWHERE")), MissingBlockError);
    EXPECT_TRUE(block_ref_parts(*reference(*doc, "EMPTY")).empty());
    const EntityPtr labelled = reference(*doc, "EMPTY");
    attach(*doc, labelled, "NO", "1");
    EXPECT_EQ(count_types(block_ref_parts(*labelled)), (std::map<std::string, int>{{"TEXT", 1}}));
}

TEST(BlockRefParts, BlockInsertingItselfRaises) {
    auto doc = doc_with_block();
    EntityPtr inner = doc->new_entity("INSERT");
    inner->set("name", std::string("B"));
    // The block now holds a reference to itself. Expanding it without a stop would go on for ever,
    // so an error has to end it.
    doc->blocks().get("B")->add_entity(inner);
    EXPECT_THROW(block_ref_parts(*reference(*doc, "B")), dxf::DxfError);
}

TEST(DimensionParts, DrawnByBlockTakesTheDimensionLookWithoutDefinitionPoints) {
    auto doc = dxf::new_document(dxf::R2010);
    dxf::DimStyleOverride ovr =
        dxf::add_linear_dim(doc->modelspace(), Vec3{0, 100, 0}, Vec3{0, 0, 0}, Vec3{1000, 0, 0});
    // Rendering draws the dimension's picture, which is what gets exploded. The look is set only
    // afterwards, so the picture cannot already contain it and the parts have to pick it up during
    // the explosion.
    dxf::render(ovr);
    const EntityPtr dim = ovr.dimension();
    dim->set("layer", std::string("寸法"));
    dim->set("color", std::int64_t{5});
    dim->set("true_color", std::int64_t{0x102030});
    dim->set("lineweight", std::int64_t{35});
    // The two functions share a name, hence the qualifiers. The dxf one gives the picture with its
    // BYBLOCK values still in place, as the count below shows; the explode_parts one must have
    // resolved them.
    const std::vector<EntityPtr> picture = dxf::dimension_parts(*dim);
    const std::vector<EntityPtr> parts = explode_parts::dimension_parts(*dim);
    ASSERT_FALSE(parts.empty());
    int byblock_in_picture = 0;
    for (const EntityPtr& p : picture) byblock_in_picture += p->color() == 0 ? 1 : 0;
    // Without this check a picture with no BYBLOCK parts would let the final comparison pass as 0
    // == 0.
    EXPECT_GT(byblock_in_picture, 0) << "the fixture must draw by block";
    for (const EntityPtr& p : parts) {
        EXPECT_NE(p->dxftype(), "POINT") << "definition points are gone";
        EXPECT_EQ(p->layer(), "寸法") << p->dxftype();
        EXPECT_NE(p->color(), 0) << p->dxftype();
        // A lineweight of -2 means BYBLOCK, which has no meaning once the part stands outside a
        // block. A part without the attribute reads as -1 and passes.
        EXPECT_NE(p->get_int(dxf::AttrKey("lineweight"), -1), -2) << p->dxftype();
    }
    int took_colour = 0;
    for (const EntityPtr& p : parts) {
        if (p->color() != 5) continue;
        ++took_colour;
        // A true colour takes precedence over the colour index, so a part that takes index 5 from
        // the dimension must take the true colour with it.
        EXPECT_EQ(p->get_int(dxf::AttrKey("true_color"), -1), 0x102030) << p->dxftype();
    }
    // Exactly as many parts take the colour as were drawn by block: a lower number means one was
    // missed, a higher one that a part lost its own colour.
    EXPECT_EQ(took_colour, byblock_in_picture);
}

TEST(ExplodePartsCorpus, RealGridReferencesAndDimensionsFallApart) {
    PELMIO_REQUIRE_CORPUS();
    auto doc = dxf::test::read_corpus_drawing(pelmio::test::corpus_file("dxf/multi_insert_with_attribs.dxf"));
    ASSERT_TRUE(doc);
    int references = 0;
    for (const EntityPtr& e : doc->modelspace()) {
        if (e->dxftype() != "INSERT") continue;
        ++references;
        // A missing count reads as 1 and a zero is raised to 1, so a plain reference is one cell
        // and the remainder taken below cannot divide by zero.
        const std::int64_t cells = std::max<std::int64_t>(e->get_int(dxf::AttrKey("row_count"), 1), 1) *
                                   std::max<std::int64_t>(e->get_int(dxf::AttrKey("column_count"), 1), 1);
        const std::vector<EntityPtr> parts = block_ref_parts(*e);
        EXPECT_GE(static_cast<std::int64_t>(parts.size()), cells) << "every cell gives at least one part";
        // Attributes are repeated for every cell, so the number of texts must divide evenly by the
        // cells; a remainder would mean that some cells lack theirs.
        EXPECT_EQ(count_types(parts)["TEXT"] % cells, 0) << "each cell carries the same attributes";
    }
    // The loop also passes when it finds no INSERT at all, so the count proves that something was
    // exploded.
    EXPECT_GT(references, 0);

    auto dims = dxf::test::read_corpus_drawing(pelmio::test::corpus_file("dxf/uncommon.dxf"));
    ASSERT_TRUE(dims);
    int exploded = 0;
    for (const EntityPtr& e : dims->modelspace()) {
        if (e->dxftype() != "DIMENSION") continue;
        for (const EntityPtr& p : explode_parts::dimension_parts(*e)) {
            // Layer names in DXF ignore case, so they are compared by key. Points on other layers
            // are ordinary geometry and may remain.
            EXPECT_FALSE(p->dxftype() == "POINT" && dxf::same_name_key(p->layer(), "DEFPOINTS"));
            EXPECT_NE(p->color(), 0);
        }
        ++exploded;
    }
    EXPECT_GT(exploded, 0);
}

} // namespace
} // namespace pelmio::explode_parts
