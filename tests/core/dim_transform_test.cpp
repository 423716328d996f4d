/*
 * Tests how dimensions are turned, scaled, mirrored and copied, where the defining points, the
 * written text and the drawn picture block have to stay in step. Helpers build a rendered linear
 * dimension and measure the text in its picture; the tests then transform it through history
 * commands or by calling the edit functions directly. Many checks count the blocks of the drawing,
 * because a redraw gives the dimension a new picture block, which undo must take away again.
 * Transforms that the point-based route declines must leave the dimension's attributes as they
 * were.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/history/command_history.h"
#include "core/commands/transform_commands.h"
#include "core/edit/dim_transform.h"
#include "core/edit/transforms.h"
#include "core_fixtures.h"
#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/dim_override.h"
#include "dxf/dimensions/dim_render.h"
#include "dxf/document/blocks.h"
#include "dxf/document/loader.h"
#include "dxf/entities/factories.h"
#include "dxf/entities/types.h"
#include "dxf/geometry/copies.h"
#include "dxf/model/type_ids.h"
#include "tests/corpus_dir.h"

namespace pelmio {
namespace {

using dxf::Matrix44;
using dxf::Vec3;
using testing::make_drawing;

using testing::point;
using testing::number;
using testing::text;

/// A rotated dimension of p1–p2 along `angle`, reading `written`, drawn by another program.
EntityPtr drawn_linear_dim(dxf::Document& doc, Vec3 base, Vec3 p1, Vec3 p2, const std::string& written = "<>",
                     double angle = 0.0, const dxf::DimOverrideMap& overrides = {}) {
    dxf::DimOptions options;
    options.text = written;
    options.override = overrides;
    dxf::DimStyleOverride dim = dxf::add_linear_dim(doc.modelspace(), base, p1, p2, angle, options);
    // Draws the picture block, which the "geometry" attribute names and picture_text_height
    // searches.
    dxf::render(dim);
    return dim.dimension();
}

/// The height of the text in the dimension's picture.
double picture_text_height(const EntityPtr& dim) {
    dxf::BlockLayoutPtr block = dim->doc()->blocks().find(text(dim, "geometry"));
    // A missing block and a picture without text both give 0, so a caller has to check for a
    // positive height before comparing two of them.
    if (!block) return 0.0;
    for (const EntityPtr& part : *block) {
        // The two text types keep their height under different attribute names; other parts of the
        // picture are skipped, and the first height found is returned.
        const char* name = part->dxftype() == "MTEXT" ? "char_height" : part->dxftype() == "TEXT" ? "height" : nullptr;
        if (!name) continue;
        const dxf::DxfValue v = part->get_or_default(name);
        if (const auto* d = std::get_if<double>(&v)) return *d;
    }
    return 0.0;
}

TEST(ReadableDeg, TurnsDirectionsThatWouldReadUpsideDown) {
    // Pairs of input and expected result in degrees. 200 would read upside down and becomes 20,
    // and 270 becomes 90, while 90 itself stays. A hair above 90 is still left alone, -30 is
    // brought into range as 330, and a value just below 360 comes out as 0.
    const std::pair<double, double> cases[] = {{180, 0},  {270, 90},  {90, 90},      {-30, 330},
                                               {200, 20}, {720, 0},   {90.0000005, 90.0000005}, {359.9999999999, 0}};
    for (const auto& [in, out] : cases) EXPECT_NEAR(readable_deg(in), out, 1e-9) << in;
}

TEST(DimTextAfterScale, RescalesAWrittenValueThatIsTheMeasurement) {
    auto doc = make_drawing();
    // An empty `after` means that the written text is to be left as it is.
    struct Case {
        std::string written;
        double length;
        double k;
        std::optional<std::string> after;
    };
    // A text changes only when its one number is the measurement at the precision written. Thus
    // "1,001" and "999.96" do not match 1000, and a text with two numbers is left alone. Commas,
    // decimals and surrounding text are kept, as in "W=1,000mm" to "W=500mm". The new value comes
    // from the measurement, not from the rounded text: 2350.4 × 2 = 4700.8 gives "4,701", where
    // doubling "2,350" would give "4,700". A factor of 1 changes nothing.
    const Case cases[] = {
        {"1,000", 1000, 2, "2,000"},      {"500", 500, 6, "3,000"},     {"12000", 12000, 0.5, "6000"},
        {"<>", 1000, 2, std::nullopt},    {"1,001", 1000, 2, std::nullopt}, {"1,000", 1000, 1, std::nullopt},
        {"W=1,000mm", 1000, 0.5, "W=500mm"}, {"1000.0", 1000, 0.5, "500.0"}, {"999.96", 1000, 2, std::nullopt},
        {"2,350", 2350.4, 2, "4,701"},    {"幅", 1000, 2, std::nullopt},  {"1,000 - 2,000", 1000, 2, std::nullopt},
    };
    for (const Case& c : cases) {
        EntityPtr dim = drawn_linear_dim(*doc, {0, 10, 0}, {0, 0, 0}, {c.length, 0, 0}, c.written);
        EXPECT_EQ(dim_text_after_scale(dim, c.k), c.after) << c.written << " × " << c.k;
    }
    // The measurement factor counts: 100 drawn at a factor of 10 reads 1,000.
    EntityPtr scaled = drawn_linear_dim(*doc, {0, 10, 0}, {0, 0, 0}, {100, 0, 0}, "1,000", 0, {{"dimlfac", 10.0}});
    EXPECT_EQ(dim_text_after_scale(scaled, 3), "3,000");
}

TEST(DimensionTransform, ScalingRewritesTheValueAndKeepsTextSize) {
    auto doc = make_drawing();
    EntityPtr dim = drawn_linear_dim(*doc, {0, 100, 0}, {0, 0, 0}, {1000, 0, 0}, "1,000");
    const double height = picture_text_height(dim);
    ASSERT_GT(height, 0.0);
    CommandHistory history;
    // The second matrix is the inverse of the first, as scaling by 0.5 takes back scaling by 2.
    history.execute(std::make_shared<TransformEntityCommand>(dim, Matrix44::scale(2), Matrix44::scale(0.5)));
    EXPECT_EQ(text(dim, "text"), "2,000");
    EXPECT_NEAR(*dim_length_value(*dim), 2000, 1e-9);
    // The length doubles but the text height does not, so the picture must not simply be scaled
    // along with the points.
    EXPECT_DOUBLE_EQ(picture_text_height(dim), height);
    // The extrusion may be absent, but if it is stored it must still be +Z.
    EXPECT_TRUE(!dim->has("extrusion") || point(dim, "extrusion") == Vec3(0, 0, 1));
}

TEST(DimensionTransform, HalfScaleAboutTheOriginHalvesCircleAndValue) {
    auto doc = make_drawing();
    EntityPtr circle = dxf::add_circle(doc->modelspace(), {200, 0, 0}, 100);
    EntityPtr dim = drawn_linear_dim(*doc, {0, 100, 0}, {0, 0, 0}, {1000, 0, 0}, "1,000");
    CommandHistory history;
    for (const EntityPtr& e : {circle, dim})
        history.execute(std::make_shared<TransformEntityCommand>(e, Matrix44::scale(0.5), Matrix44::scale(2)));
    EXPECT_DOUBLE_EQ(number(circle, "radius"), 50);
    EXPECT_EQ(point(circle, "center"), Vec3(100, 0, 0));
    // The text and the point at x = 1000 are halved together, so the written value still agrees
    // with the geometry.
    EXPECT_EQ(text(dim, "text"), "500");
    EXPECT_EQ(point(dim, "defpoint3"), Vec3(500, 0, 0));
}

TEST(DimensionTransform, HalfTurnKeepsTheAngleAndExchangesSidesWithTheirFlags) {
    auto doc = make_drawing();
    // dimse1 suppresses the first extension line, the one at defpoint2.
    EntityPtr dim = drawn_linear_dim(*doc, {0, 20, 0}, {0, 0, 0}, {40, 0, 0}, "<>", 0, {{"dimse1", std::int64_t{1}}});
    ASSERT_TRUE(rotate_entity(dim, 0, 0, 180) == RotateResult::DimensionRedrawn);
    // A plain half turn would leave the angle at 180 and the text upside down. The angle goes back
    // to 0 and the two points change places: (40, 0) turns to (-40, 0) and becomes defpoint2,
    // while (0, 0) becomes defpoint3.
    EXPECT_NEAR(number(dim, "angle"), 0.0, 1e-9);
    EXPECT_TRUE(point(dim, "defpoint2").is_close({-40, 0, 0}, 1e-9));
    EXPECT_TRUE(point(dim, "defpoint3").is_close({0, 0, 0}, 1e-9));
    const dxf::DimStyleOverride ovr = dxf::dim_override(dim);
    // The flag moves to the other side with its point; otherwise the wrong extension line would
    // disappear.
    EXPECT_EQ(ovr.get_int("dimse1"), 0);
    EXPECT_EQ(ovr.get_int("dimse2"), 1);
}

TEST(DimensionTransform, QuarterTurnOfALinearDimensionWithoutAngleKeepsItsValue) {
    auto doc = make_drawing();
    EntityPtr dim = drawn_linear_dim(*doc, {50, 20, 0}, {0, 0, 0}, {100, 0, 0}, "100");
    // Without the attribute the angle counts as 0, so the quarter turn has to write 90 itself or
    // the dimension would measure along the wrong axis.
    dim->discard("angle");
    ASSERT_TRUE(rotate_entity(dim, 50, 0, 90) == RotateResult::DimensionRedrawn);
    EXPECT_NEAR(number(dim, "angle"), 90, 1e-9);
    EXPECT_NEAR(*dim_length_value(*dim), 100, 1e-9);
    EXPECT_EQ(text(dim, "text"), "100");
    // (100, 0) turned by 90 degrees about (50, 0) lands on (50, 50). Either of the two points may
    // hold it, as the sides can be exchanged.
    EXPECT_TRUE(point(dim, "defpoint3").is_close({50, 50, 0}, 1e-9) || point(dim, "defpoint2").is_close({50, 50, 0}, 1e-9));
}

TEST(DimensionTransform, MirrorOfAOneSidedDimensionKeepsTheSuppressedLineAtItsImage) {
    auto doc = make_drawing();
    EntityPtr dim = drawn_linear_dim(*doc, {0, 20, 0}, {0, 0, 0}, {40, 0, 0}, "<>", 0, {{"dimse1", std::int64_t{1}}});
    // A dimension with one suppressed side is reported as not mirrorable, yet apply_matrix below
    // still handles it.
    EXPECT_FALSE(dimension_mirrorable(dim));
    // Reflects in the line x = 50, which takes x to 100 - x.
    const Matrix44 mirror = Matrix44::reflection({50, 0}, {50, 10});
    ASSERT_TRUE(apply_matrix(dim, mirror));
    // The old first point (0, 0) lies at (100, 0) now, on the suppressed side.
    const dxf::DimStyleOverride ovr = dxf::dim_override(dim);
    const char* suppressed = ovr.get_int("dimse1") ? "defpoint2" : "defpoint3";
    // Exactly one side stays suppressed, whichever of the two it is after the mirror.
    EXPECT_EQ(ovr.get_int("dimse1") + ovr.get_int("dimse2"), 1);
    EXPECT_TRUE(point(dim, suppressed).is_close({100, 0, 0}, 1e-9));
    EXPECT_NEAR(*dim_length_value(*dim), 40, 1e-9);
}

TEST(DimensionTransform, LeavesWhatItCannotRedrawToTheLibrary) {
    auto doc = make_drawing();
    EntityPtr dim = drawn_linear_dim(*doc, {0, 20, 0}, {0, 0, 0}, {40, 0, 0});
    EntityPtr flipped = drawn_linear_dim(*doc, {0, 20, 0}, {0, 0, 0}, {40, 0, 0});
    flipped->set("extrusion", Vec3{0, 0, -1});
    Matrix44 shear;
    shear.set(1, 0, 0.5);
    // A plain shift, an unequal scale, a shear and a turn out of the drawing plane: the function
    // declines each of them by returning false.
    const Matrix44 cases[] = {Matrix44::translate(5, 5), Matrix44::scale(2, 1, 1), shear, Matrix44::x_rotate(0.3)};
    for (const Matrix44& m : cases) {
        // The snapshot shows that a declined transform has not changed some attributes before
        // giving up.
        const dxf::Snapshot before = dxf::snapshot(*dim);
        EXPECT_FALSE(dimension_transform_by_points(dim, m));
        EXPECT_EQ(dim->attribs(), before.attribs);
    }
    // Even an equal scale is declined when the extrusion points to -Z.
    EXPECT_FALSE(dimension_transform_by_points(flipped, Matrix44::scale(2)));
    EXPECT_FALSE(dim_matrix_ok(*flipped));
}

TEST(DimensionTransform, MirrorOfAnAngularDimensionExchangesItsLines) {
    auto doc = make_drawing();
    dxf::DimStyleOverride made =
        dxf::add_angular_dim_2l(doc->modelspace(), {30, 10, 0}, {{0, 0, 0}, {50, 0, 0}}, {{0, 0, 0}, {40, 30, 0}});
    dxf::render(made);
    EntityPtr dim = made.dimension();
    // Copied before the mirror, because apply_matrix overwrites these attributes.
    const Vec3 p = point(dim, "defpoint"), p2 = point(dim, "defpoint2"), p3 = point(dim, "defpoint3"),
               p4 = point(dim, "defpoint4");
    const Matrix44 mirror = Matrix44::reflection({0, 0}, {0, 10});
    ASSERT_TRUE(apply_matrix(dim, mirror));
    // The line from defpoint2 to defpoint3 takes the image of the one from defpoint4 to defpoint,
    // and the other way round. Each keeps its direction; only their order changes, since a mirror
    // reverses the sense in which the angle runs.
    EXPECT_TRUE(point(dim, "defpoint2").is_close(mirror.transform(p4), 1e-9));
    EXPECT_TRUE(point(dim, "defpoint3").is_close(mirror.transform(p), 1e-9));
    EXPECT_TRUE(point(dim, "defpoint4").is_close(mirror.transform(p2), 1e-9));
    EXPECT_TRUE(point(dim, "defpoint").is_close(mirror.transform(p3), 1e-9));
}

TEST(DimensionTransform, UndoOfTransformsOfARealDrawingPointsBackAtTheFirstPictures) {
    PELMIO_REQUIRE_CORPUS();
    auto doc = dxf::read_file(test::corpus_file("dxf/uncommon.dxf"));
    std::vector<std::pair<EntityPtr, std::string>> dims;
    // Keeps each dimension that the matrix check accepts, together with the name of its first
    // picture block.
    for (const EntityPtr& e : doc->modelspace())
        if (e->type_id() == dxf::type_ids::DIMENSION && dim_matrix_ok(*e)) dims.emplace_back(e, text(e, "geometry"));
    ASSERT_GE(dims.size(), 10u);
    const std::size_t blocks = doc->blocks().size();
    const Matrix44 turn = rotation_matrix_about(100, 50, 30);
    const Matrix44 back = rotation_matrix_about(100, 50, -30);
    for (const auto& [dim, first] : dims) {
        // Empty when the dimension has no length value, in which case the length check below is
        // skipped.
        const std::optional<double> length = dim_length_value(*dim);
        CommandHistory history;
        history.execute(std::make_shared<TransformEntityCommand>(dim, turn, back));
        ASSERT_NE(text(dim, "geometry"), first) << dim->handle();
        // A turn keeps every length the dimension measures.
        if (length) {
            EXPECT_NEAR(dim_length_value(*dim).value_or(-1), *length, 1e-6) << dim->handle();
        }
        // Repeated undo and redo must not pile up picture blocks: after ten rounds there is one
        // more than at the start, and the last undo takes that one away. This also makes `blocks`
        // the right count for the next dimension.
        for (int k = 0; k < 10; ++k) {
            history.undo();
            EXPECT_EQ(text(dim, "geometry"), first);
            history.redo();
        }
        EXPECT_EQ(doc->blocks().size(), blocks + 1) << dim->handle();
        history.undo();
        EXPECT_EQ(text(dim, "geometry"), first);
        EXPECT_TRUE(doc->blocks().exists(first));
        EXPECT_EQ(doc->blocks().size(), blocks) << dim->handle();
    }
}

TEST(DimensionTransform, ADetachedCopyHasItsPictureTransformedAndIsDrawnWhenAdded) {
    auto doc = make_drawing();
    EntityPtr dim = drawn_linear_dim(*doc, {0, 20, 0}, {0, 0, 0}, {40, 0, 0});
    EntityPtr copy = dxf::copy(*dim);
    auto& d = dynamic_cast<dxf::Dimension&>(*copy);
    ASSERT_TRUE(d.has_picture());
    const std::size_t blocks = doc->blocks().size();
    EXPECT_TRUE(dimension_transform_by_points(copy, Matrix44::translate(0, 0) * Matrix44::z_rotate(std::numbers::pi / 2)));
    // The copy is not in the drawing and carries its picture itself, so turning it must not add a
    // block there.
    EXPECT_EQ(doc->blocks().size(), blocks);
    ASSERT_TRUE(d.has_picture());
    EXPECT_TRUE(point(copy, "defpoint3").is_close({0, 40, 0}, 1e-9) || point(copy, "defpoint2").is_close({0, 40, 0}, 1e-9));
}

TEST(DimensionTransform, ATurnedCopyIsDrawnAnewWhenAdded) {
    auto doc = make_drawing();
    EntityPtr dim = drawn_linear_dim(*doc, {0, 20, 0}, {0, 0, 0}, {40, 0, 0}, "40");
    const std::size_t blocks = doc->blocks().size();
    CommandHistory history;
    // The angle is in radians here, while rotate_entity takes degrees.
    auto cmd = std::make_shared<PolarArrayCopyCommand>(doc.get(), dim, 0, 0, std::numbers::pi);
    history.execute(cmd);
    ASSERT_TRUE(cmd->copied);
    // Turned half round, it reads upright again: angle 0, sides exchanged.
    EXPECT_NEAR(number(cmd->copied, "angle"), 0, 1e-9);
    EXPECT_TRUE(point(cmd->copied, "defpoint2").is_close({-40, 0, 0}, 1e-9));
    EXPECT_EQ(text(cmd->copied, "text"), "40");
    const std::string drawn = text(cmd->copied, "geometry");
    // The copy has a new picture of its own, listed among the redrawn ones, and the block count
    // grows by exactly that one.
    EXPECT_TRUE(redrawn_dim_blocks(*doc).contains(drawn));
    EXPECT_EQ(doc->blocks().size(), blocks + 1);
}

TEST(DimensionMirror, ALinearDimensionKeepsItsValueWithItsPointsExchanged) {
    auto doc = make_drawing();
    EntityPtr dim = drawn_linear_dim(*doc, {0, 20, 0}, {0, 0, 0}, {40, 0, 0}, "40");
    // About the vertical line x = 50: a = cos 180° = −1, b = 0.
    const auto attrs = mirrored_dimension_attrs(dim, 50, 0, -1, 0);
    ASSERT_TRUE(attrs);
    // The images are 100 - 40 = 60 and 100 - 0 = 100. The point from x = 40 becomes defpoint2, so
    // the dimension still runs from left to right at angle 0.
    EXPECT_TRUE(std::get<Vec3>(attrs->at("defpoint2")).is_close({60, 0, 0}, 1e-12));
    EXPECT_TRUE(std::get<Vec3>(attrs->at("defpoint3")).is_close({100, 0, 0}, 1e-12));
    EXPECT_NEAR(std::get<double>(attrs->at("angle")), 0, 1e-9);
    // The new attributes have only been returned so far; the dimension keeps its old points until
    // the loop below writes them.
    const std::vector<Vec3> before = dimension_anchor_points(*dim);
    for (const auto& [name, value] : *attrs) dim->set(name, value);
    EXPECT_NEAR(*dim_length_value(*dim), 40, 1e-12);
    // The anchors are the mirror images of the anchors before, as a set.
    const std::vector<Vec3> after = dimension_anchor_points(*dim);
    // Each image is looked for among all the new anchors, since the exchange of points changes
    // their order.
    for (const Vec3& p : before) {
        const Vec3 image{100 - p.x, p.y, p.z};
        EXPECT_TRUE(std::any_of(after.begin(), after.end(), [&](const Vec3& q) { return q.is_close(image, 1e-9); }));
    }
    // A −Z one is not mirrored this way, nor redrawn.
    dim->set("extrusion", Vec3{0, 0, -1});
    EXPECT_FALSE(mirrored_dimension_attrs(dim, 50, 0, -1, 0));
}

TEST(DimensionMirror, ACopyGetsAPictureOfItsOwnAndUndoTakesBoth) {
    auto doc = make_drawing();
    EntityPtr dim = drawn_linear_dim(*doc, {0, 20, 0}, {0, 0, 0}, {40, 0, 0}, "40");
    const dxf::Snapshot source = dxf::snapshot(*dim);
    const auto attrs = mirrored_dimension_attrs(dim, 50, 0, -1, 0);
    ASSERT_TRUE(attrs);
    const std::size_t blocks = doc->blocks().size();
    CommandHistory history;
    auto cmd = std::make_shared<MirrorDimensionCopyCommand>(doc.get(), dim, *attrs);
    history.execute(cmd);
    ASSERT_TRUE(cmd->copied);
    const std::string block = text(cmd->copied, "geometry");
    // The copy must not share the picture of its source, or removing the block on undo would take
    // the source's picture too.
    EXPECT_NE(block, text(dim, "geometry"));
    EXPECT_TRUE(doc->blocks().exists(block));
    EXPECT_EQ(doc->blocks().size(), blocks + 1);
    EXPECT_TRUE(point(cmd->copied, "defpoint3").is_close({100, 0, 0}, 1e-9));
    EXPECT_EQ(cmd->description(), "MirrorCopy");
    // Mirroring a copy leaves the attributes of the source dimension untouched.
    EXPECT_EQ(dim->attribs(), source.attribs);
    history.undo();
    EXPECT_FALSE(doc->blocks().exists(block));
    EXPECT_EQ(doc->blocks().size(), blocks);
}

TEST(DimAxisPoints, FollowTheKindOfDimension) {
    auto doc = make_drawing();
    EntityPtr linear = drawn_linear_dim(*doc, {0, 20, 0}, {0, 0, 0}, {40, 5, 0});
    const auto pts = dim_axis_points(*linear);
    ASSERT_EQ(pts.size(), 4u);
    // The measured points lie at y = 0 and y = 5, but these two lie on the dimension line at y =
    // 20, straight above x = 0 and x = 40.
    EXPECT_TRUE(pts[2].is_close({0, 20}, 1e-12));
    EXPECT_TRUE(pts[3].is_close({40, 20}, 1e-12));
    dxf::DimStyleOverride radius = dxf::add_radius_dim(doc->modelspace(), {0, 0, 0}, 50, 45);
    EXPECT_EQ(dim_axis_points(*radius.dimension()).size(), 2u);
}

} // namespace
} // namespace pelmio
