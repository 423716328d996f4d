/*
 * Follows the drawn picture of a dimension through copying, transforming, binding and saving. A
 * drawn dimension names a block that holds its lines and text; a copy drops that name and carries
 * its own parts instead, and these move with it under a transform. Once the copy is stored in a
 * drawing, bind_geometry_block turns the parts into a new block and the copy stops carrying them.
 * So the order is copy, transform, add to the layout, bind, then write. dimension_parts gives the
 * parts at any of these stages, and can render them on demand when nothing has been drawn.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/dim_render.h"
#include "dxf/document/document.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/entities/types.h"
#include "dxf/geometry/copies.h"
#include "dxf/geometry/explode.h"
#include "dxf/geometry/transform.h"

using namespace pelmio::dxf;

namespace {

// Keeps the source dimension together with its document and block name, so a test can check
// afterwards that the source still points at the same block.
struct Drawn {
    std::unique_ptr<Document> doc;
    EntityPtr dim;
    std::string block;
};

/// A linear dimension of 0 -> 1000 drawn into its block.
Drawn drawn_dimension() {
    Drawn d;
    d.doc = new_document(R2010);
    DimStyleOverride ovr = add_linear_dim(d.doc->modelspace(), Vec3{0, 100, 0}, Vec3{0, 0, 0}, Vec3{1000, 0, 0});
    // Rendering creates the block and returns its name. Without this step the dimension has no
    // geometry to copy, the state that AMissingPictureIsRenderedOnDemandWithoutChangingTheDrawing
    // starts from.
    d.block = render(ovr);
    d.dim = ovr.dimension();
    return d;
}

// Returns an empty string when the attribute is not set, so an undrawn dimension compares unequal
// to any real block name.
std::string geometry_of(const Entity& dim) {
    auto v = dim.get("geometry");
    return v ? std::get<std::string>(*v) : std::string();
}

/// The lowest y of the LINE parts.
double lowest_line_y(const std::vector<EntityPtr>& parts) {
    // Starts above any real coordinate, so the first LINE replaces it. Parts without a LINE give
    // 1e300 back.
    double y = 1e300;
    for (const EntityPtr& p : parts) {
        if (p->dxftype() != "LINE") continue;
        y = std::min({y, std::get<Vec3>(*p->get("start")).y, std::get<Vec3>(*p->get("end")).y});
    }
    return y;
}

// Takes the first MTEXT only, which holds the measurement; parts without one give an empty string.
std::string text_of_parts(const std::vector<EntityPtr>& parts) {
    for (const EntityPtr& p : parts) {
        if (p->dxftype() == "MTEXT") return static_cast<const MText&>(*p).plain_text();
    }
    return {};
}

} // namespace

TEST(DimensionCopy, HoldsAPrivatePictureInsteadOfTheSourceBlock) {
    Drawn d = drawn_dimension();
    // The size of the source block is the yardstick for the copy's picture, and it must not be
    // zero or the comparisons below would prove nothing.
    const std::size_t parts = d.doc->blocks().get(d.block)->size();
    ASSERT_GT(parts, 0u);
    EntityPtr c = copy(*d.dim);
    auto* dim = dynamic_cast<Dimension*>(c.get());
    ASSERT_TRUE(dim);
    EXPECT_FALSE(c->has("geometry")) << "a copy never shares its source's block";
    ASSERT_EQ(dim->picture().size(), parts);
    // The text is the measured length between the points 0 and 1000.
    EXPECT_EQ(text_of_parts(dim->picture()), "1000");
    // the parts are the copy's own: a copy of the copy does not share them
    EntityPtr cc = copy(*c);
    const auto& again = static_cast<const Dimension&>(*cc).picture();
    ASSERT_EQ(again.size(), parts);
    // Compares addresses, not contents: shared parts would let a transform of one copy move the
    // picture of the other.
    for (std::size_t i = 0; i < parts; ++i) EXPECT_NE(again[i].get(), dim->picture()[i].get());
    // the source is untouched
    EXPECT_EQ(geometry_of(*d.dim), d.block);
    EXPECT_FALSE(static_cast<const Dimension&>(*d.dim).has_picture());
}

TEST(DimensionCopy, TransformCarriesThePictureAndBindingMakesANewBlock) {
    Drawn d = drawn_dimension();
    // Taken before the copy exists, so these values describe the untouched source and serve as the
    // reference to the end of the test.
    const std::vector<EntityPtr> source_parts = dimension_parts(*d.dim);
    const double source_y = lowest_line_y(source_parts);
    EntityPtr c = copy(*d.dim);
    transform(*c, Matrix44::translate(0, 500, 0));
    const auto& picture = static_cast<const Dimension&>(*c).picture();
    EXPECT_NEAR(lowest_line_y(picture), source_y + 500, 1e-9);
    // The definition point moves with the picture, from y 0 to 500. If only one of them moved, a
    // later redraw would land somewhere else than the stored picture.
    EXPECT_NEAR(std::get<Vec3>(*c->get("defpoint2")).y, 500, 1e-9);

    // before it is bound, its parts are the picture
    EXPECT_EQ(bind_geometry_block(*c), "") << "not stored in a drawing yet";
    d.doc->modelspace().add_entity(c);
    EXPECT_NEAR(lowest_line_y(dimension_parts(*c)), source_y + 500, 1e-9);

    const std::size_t blocks = d.doc->blocks().size();
    const std::string bound = bind_geometry_block(*c);
    ASSERT_FALSE(bound.empty());
    EXPECT_NE(bound, d.block);
    // A match at position 0 is a prefix test: `*D` begins the names of anonymous dimension blocks.
    EXPECT_EQ(bound.rfind("*D", 0), 0u);
    EXPECT_EQ(d.doc->blocks().size(), blocks + 1);
    EXPECT_EQ(geometry_of(*c), bound);
    // After binding the block is the only holder of the parts, so the two cannot drift apart.
    EXPECT_FALSE(static_cast<const Dimension&>(*c).has_picture());
    EXPECT_EQ(d.doc->blocks().get(bound)->size(), source_parts.size());
    EXPECT_NEAR(lowest_line_y(dimension_parts(*c)), source_y + 500, 1e-9);
    // the source keeps its own block and place
    EXPECT_EQ(geometry_of(*d.dim), d.block);
    EXPECT_NEAR(lowest_line_y(dimension_parts(*d.dim)), source_y, 1e-9);
    // nothing more to bind
    EXPECT_EQ(bind_geometry_block(*c), "");
    EXPECT_EQ(bind_geometry_blocks(*d.doc), 0);
}

TEST(DimensionCopy, ArcDimensionsCarryTheirPictureAndPointsThroughATransform) {
    auto doc = new_document(R2010);
    DimStyleOverride ovr =
        add_arc_dim_3p(doc->modelspace(), Vec3{0, 1200, 0}, Vec3{0, 0, 0}, Vec3{1000, 0, 0}, Vec3{0, 1000, 0});
    render(ovr);
    EntityPtr c = copy(*ovr.dimension());
    // An arc dimension has its own type name but is still a Dimension, so the same picture
    // handling applies to it.
    ASSERT_EQ(c->dxftype(), "ARC_DIMENSION");
    auto* dim = dynamic_cast<Dimension*>(c.get());
    ASSERT_TRUE(dim);
    ASSERT_TRUE(dim->has_picture());
    const double y = lowest_line_y(dim->picture());
    transform(*c, Matrix44::translate(0, 500, 0));
    EXPECT_NEAR(lowest_line_y(dim->picture()), y + 500, 1e-9);
    // every point stored in WCS moves, the arc's centre included
    for (const char* name : {"defpoint", "defpoint2", "defpoint3", "defpoint4"}) {
        SCOPED_TRACE(name);
        // The difference to the source is checked, so the test does not depend on where the
        // factory puts each point.
        EXPECT_NEAR(std::get<Vec3>(*c->get(name)).y - std::get<Vec3>(*ovr.dimension()->get(name)).y, 500, 1e-9);
    }
}

TEST(DimensionCopy, ScaledAndMirroredPicturesFollowTheMatrix) {
    Drawn d = drawn_dimension();
    const std::vector<EntityPtr> source = dimension_parts(*d.dim);
    // scaled about the origin: every line part scales with the dimension
    EntityPtr scaled = copy(*d.dim);
    transform(*scaled, Matrix44::scale(2));
    // Scaling about the origin multiplies each coordinate by 2, so the lowest y doubles too.
    EXPECT_NEAR(lowest_line_y(static_cast<const Dimension&>(*scaled).picture()), 2 * lowest_line_y(source), 1e-9);
    // mirrored about the x axis: the parts lie below it
    EntityPtr mirrored = copy(*d.dim);
    transform(*mirrored, Matrix44::scale(1, -1, 1));
    // Counts the lines checked, because the loop would also pass with no LINE in the picture at
    // all.
    int lines = 0;
    for (const EntityPtr& p : static_cast<const Dimension&>(*mirrored).picture()) {
        if (p->dxftype() != "LINE") continue;
        ++lines;
        EXPECT_LE(std::get<Vec3>(*p->get("start")).y, 1e-9);
        EXPECT_LE(std::get<Vec3>(*p->get("end")).y, 1e-9);
    }
    EXPECT_GT(lines, 0);
}

TEST(DimensionCopy, BindingKeepsThePlacementOfDimensionsWithAnInsertPoint) {
    Drawn d = drawn_dimension();
    // a block placed at `insert` (as some writers draw them)
    d.dim->set("insert", Vec3{50, 20, 0});
    const std::vector<EntityPtr> placed = dimension_parts(*d.dim);
    EntityPtr c = copy(*d.dim);
    d.doc->modelspace().add_entity(c);
    const std::string bound = bind_geometry_block(*c);
    ASSERT_FALSE(bound.empty());
    const std::vector<EntityPtr> again = dimension_parts(*c);
    ASSERT_EQ(again.size(), placed.size());
    // The copy keeps its insert point, so the new block must hold the parts without that offset.
    // If the shift of 20 were also written into the block, it would apply twice and put the parts
    // 40 higher instead of 20.
    EXPECT_NEAR(lowest_line_y(again), lowest_line_y(placed), 1e-9);
    // the block holds the parts where the source's block holds them
    EXPECT_NEAR(lowest_line_y(d.doc->blocks().get(bound)->space().entities()),
                lowest_line_y(d.doc->blocks().get(d.block)->space().entities()), 1e-9);
}

TEST(DimensionCopy, AMissingPictureIsRenderedOnDemandWithoutChangingTheDrawing) {
    auto doc = new_document(R2010);
    DimStyleOverride ovr = add_linear_dim(doc->modelspace(), Vec3{0, 100, 0}, Vec3{0, 0, 0}, Vec3{2500, 0, 0});
    const EntityPtr dim = ovr.dimension();
    // The factory only stores the definition; no block exists because render was not called.
    ASSERT_FALSE(dim->has("geometry"));
    const std::size_t blocks = doc->blocks().size();
    const bool had_midpoint = dim->has("text_midpoint");

    EXPECT_TRUE(virtual_entities(*dim).empty()) << "explode keeps to stored pictures";
    // The second argument switches off rendering on demand, so only stored parts are returned, and
    // here there are none.
    EXPECT_TRUE(dimension_parts(*dim, false).empty());
    const std::vector<EntityPtr> parts = dimension_parts(*dim);
    ASSERT_FALSE(parts.empty());
    EXPECT_EQ(text_of_parts(parts), "2500");
    // Rendering on demand must leave no trace: no new block, and no text position written back to
    // the dimension.
    EXPECT_EQ(doc->blocks().size(), blocks);
    EXPECT_EQ(dim->has("text_midpoint"), had_midpoint);
    for (const EntityPtr& p : parts) EXPECT_EQ(p->handle_value(), 0u) << "virtual parts are not stored";

    // a user-placed text stays where it is
    dim->set("text_midpoint", Vec3{700, 300, 0});
    // Bit 128 of dimtype marks the text as placed by the user. It is added with OR so that the
    // dimension kind in the low bits survives.
    dim->set("dimtype", std::get<std::int64_t>(dim->get_or("dimtype", std::int64_t{0})) | 128);
    bool found = false;
    for (const EntityPtr& p : dimension_parts(*dim)) {
        if (p->dxftype() != "MTEXT") continue;
        found = true;
        EXPECT_NEAR(std::get<Vec3>(*p->get("insert")).x, 700, 1e-6);
        EXPECT_NEAR(std::get<Vec3>(*p->get("insert")).y, 300, 1e-6);
    }
    EXPECT_TRUE(found);

    // a copy of it gets the rendered picture and can be bound
    EntityPtr c = copy(*dim);
    EXPECT_TRUE(static_cast<const Dimension&>(*c).has_picture());
    doc->modelspace().add_entity(c);
    // One is bound, the copy. The source has neither a block nor a carried picture, so it is
    // passed over and stays undrawn.
    EXPECT_EQ(bind_geometry_blocks(*doc), 1);
    EXPECT_EQ(doc->blocks().size(), blocks + 1);
}

TEST(DimensionCopy, APictureDrawnOverIsDroppedNotBound) {
    Drawn d = drawn_dimension();
    EntityPtr c = copy(*d.dim);
    d.doc->modelspace().add_entity(c);
    // the adding command draws the copy anew
    DimStyleOverride ovr(c);
    // Drawing the copy gives it a block of its own, which makes the carried picture out of date.
    // Binding that picture would replace the fresh drawing with the old one.
    const std::string drawn = render(ovr);
    // Counted after the render, so that a block added by the binding call alone would show up.
    const std::size_t blocks = d.doc->blocks().size();
    EXPECT_EQ(bind_geometry_block(*c), "");
    EXPECT_EQ(geometry_of(*c), drawn);
    EXPECT_EQ(d.doc->blocks().size(), blocks);
    EXPECT_FALSE(static_cast<const Dimension&>(*c).has_picture());
}

TEST(DimensionCopy, ABoundCopySavesAndReopensWithItsGeometry) {
    for (DxfVersion v : {R12, R2010}) {
        SCOPED_TRACE(version_code(v));
        auto doc = new_document(v);
        DimStyleOverride ovr = add_linear_dim(doc->modelspace(), Vec3{0, 100, 0}, Vec3{0, 0, 0}, Vec3{1000, 0, 0});
        render(ovr);
        EntityPtr c = copy(*ovr.dimension());
        transform(*c, Matrix44::translate(0, 2000, 0));
        doc->modelspace().add_entity(c);
        // Binding comes before writing, since the file stores a dimension's picture as a block and
        // the copy has only loose parts until then.
        ASSERT_EQ(bind_geometry_blocks(*doc), 1);
        auto back = read_bytes(write_string(*doc));
        std::vector<EntityPtr> dims = back->modelspace().query_type("DIMENSION");
        ASSERT_EQ(dims.size(), 2u);
        // The dimensions come back in the order they were added, so index 1 is the copy. Passing
        // false keeps dimension_parts from rendering a substitute, which would hide a lost block.
        const std::vector<EntityPtr> parts = dimension_parts(*dims[1], false);
        ASSERT_FALSE(parts.empty());
        EXPECT_NEAR(lowest_line_y(parts), lowest_line_y(dimension_parts(*dims[0], false)) + 2000, 1e-9);
    }
}
