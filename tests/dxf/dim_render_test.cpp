/*
 * Renders dimensions of several kinds and inspects the geometry they produce. Each test makes a
 * dimension with chosen overrides, calls render(), which returns the name of a new anonymous
 * block, and looks that block up in the document. The helpers then pick out its MTEXT, SOLID and
 * LINE entities to compare texts, arrow sizes and line positions. Rendering also changes the
 * dimension entity itself: its block name, its text midpoint and the flag for a user-placed text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/dim_render.h"
#include "dxf/dimensions/measurement.h"
#include "dxf/document/blocks.h"
#include "dxf/document/document.h"
#include "dxf/entities/types.h"
#include "dxf/text/mtext_layout.h"
#include "dxf/text/mtext_parser.h"
#include "entity_reads.h"

using namespace pelmio::dxf;

namespace {

using test::pt_or_origin;
using test::str_or_empty;

// The order of the block is kept, so index 0 is the first entity of that type that was drawn.
std::vector<EntityPtr> entities_of_type(const BlockLayout& b, const char* type) {
    std::vector<EntityPtr> out;
    for (const EntityPtr& e : b)
        if (e->dxftype() == type) out.push_back(e);
    return out;
}

// Gives the raw text with its MTEXT codes. A block without MTEXT gives an empty string, which then
// fails against the expected text.
std::string mtext_of(const BlockLayout& b) {
    auto m = entities_of_type(b, "MTEXT");
    return m.empty() ? std::string() : str_or_empty(m[0], "text");
}

/// Size of the first SOLID (the closed filled arrow): its length along the line.
double arrow_length(const BlockLayout& b) {
    auto s = entities_of_type(b, "SOLID");
    if (s.empty()) return 0;
    // vtx0 is the tip, and the middle of vtx1 and vtx2 is the foot of the arrow. With the tip at x
    // = 0 and both base corners at x = 2.5, the length is 2.5, whatever the width.
    return pt_or_origin(s[0], "vtx0").distance(pt_or_origin(s[0], "vtx1").lerp(pt_or_origin(s[0], "vtx2"), 0.5));
}

} // namespace

TEST(DimRender, RerenderAfterScalingDrawsNewBlockAndKeepsOld) {
    auto doc = new_document(R2010);
    auto& msp = doc->modelspace();
    DimOptions o;
    o.override = {{"dimdec", std::int64_t{0}}};
    DimStyleOverride dim = add_linear_dim(msp, {0, 100, 0}, {0, 0, 0}, {1000, 0, 0}, 0.0, o);
    const std::string first = render(dim);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // name begins with "*D".
    EXPECT_EQ(first.rfind("*D", 0), 0u);
    // The first block is held so that it can be read again after the second rendering.
    auto b1 = doc->blocks().get(first);
    EXPECT_EQ(mtext_of(*b1), "1000");
    EXPECT_NEAR(get_measurement(*dim.dimension()), 1000.0, 1e-9);
    const double size1 = arrow_length(*b1);
    EXPECT_NEAR(size1, 2.5, 1e-9);

    // All three points are scaled from the origin, so the measured span grows from 1000 to 2000.
    // The variables stay as they were.
    for (const char* name : {"defpoint", "defpoint2", "defpoint3"})
        dim.dimension()->set(name, pt_or_origin(dim.dimension(), name) * 2.0);
    const std::string second = render(dim);
    // The second rendering makes a block of its own and points the dimension's "geometry" at it.
    // The first block must survive unchanged, because its text is compared again below.
    EXPECT_NE(first, second);
    EXPECT_EQ(str_or_empty(dim.dimension(), "geometry"), second);
    EXPECT_TRUE(doc->blocks().exists(first));
    auto b2 = doc->blocks().get(second);
    EXPECT_EQ(mtext_of(*b2), "2000");
    EXPECT_EQ(mtext_of(*b1), "1000");
    // Arrow size comes from the variables and not from the points, so doubling the geometry must
    // not double the arrow.
    EXPECT_NEAR(arrow_length(*b2), size1, 1e-9);
    // Definition points are on "Defpoints", which exists now.
    EXPECT_TRUE(doc->layers().has("Defpoints"));
    for (const EntityPtr& p : entities_of_type(*b2, "POINT")) EXPECT_EQ(p->layer(), "Defpoints");
}

TEST(DimRender, UserLocationKeepsTextMidpointAndFlag) {
    auto doc = new_document(R2010);
    DimStyleOverride dim = add_linear_dim(doc->modelspace(), {0, 10, 0}, {0, 0, 0}, {100, 0, 0});
    render(dim, Vec3{70, 40, 0});
    EXPECT_TRUE(pt_or_origin(dim.dimension(), "text_midpoint").is_close({70, 40, 0}));
    // Bit 128 of dimtype marks a text placed by the user. The mask is needed because the same
    // number also holds the dimension's kind and other flags.
    EXPECT_EQ(std::get<std::int64_t>(dim.dimension()->get_or("dimtype", std::int64_t{0})) & 128, 128);
    auto mt = entities_of_type(*doc->blocks().get(str_or_empty(dim.dimension(), "geometry")), "MTEXT");
    ASSERT_EQ(mt.size(), 1u);
    EXPECT_TRUE(pt_or_origin(mt[0], "insert").is_close({70, 40, 0}));
    // Without a location the text goes back to its default place and the flag goes.
    render(dim);
    EXPECT_EQ(std::get<std::int64_t>(dim.dimension()->get_or("dimtype", std::int64_t{0})) & 128, 0);
    // The default place is the middle of the measured span: (0 + 100) / 2 = 50.
    EXPECT_NEAR(pt_or_origin(dim.dimension(), "text_midpoint").x, 50.0, 1e-9);
}

TEST(DimRender, TickSizeDrawsTicksInsteadOfArrows) {
    auto doc = new_document(R2010);
    DimOptions o;
    o.override = {{"dimtsz", 1.0}};
    DimStyleOverride dim = add_linear_dim(doc->modelspace(), {0, 10, 0}, {0, 0, 0}, {100, 0, 0}, 0.0, o);
    auto b = doc->blocks().get(render(dim));
    EXPECT_TRUE(entities_of_type(*b, "SOLID").empty());
    int ticks = 0;
    for (const EntityPtr& l : entities_of_type(*b, "LINE")) {
        const Vec3 d = pt_or_origin(l, "end") - pt_or_origin(l, "start");
        // A tick is a slanted line with equal x and y extents. The dimension line and the
        // extension lines here run along an axis, so one extent is zero and they do not match. The
        // second test keeps out lines of zero length, whose extents are equal as well.
        if (std::abs(std::abs(d.x) - std::abs(d.y)) < 1e-9 && std::abs(d.x) > 0) ++ticks;
    }
    EXPECT_EQ(ticks, 2);
}

TEST(DimRender, TextHeightFollowsDimtxtTimesDimscale) {
    auto doc = new_document(R2010);
    DimOptions o;
    o.override = {{"dimtxt", 3.0}, {"dimscale", 100.0}};
    DimStyleOverride dim = add_aligned_dim(doc->modelspace(), {0, 0, 0}, {3000, 4000, 0}, 500, o);
    auto b = doc->blocks().get(render(dim));
    auto mt = entities_of_type(*b, "MTEXT");
    ASSERT_EQ(mt.size(), 1u);
    // The height is dimtxt times dimscale: 3.0 * 100 = 300. The measured length is not scaled with
    // it: the sides 3000 and 4000 give 5000.
    EXPECT_NEAR(std::get<double>(mt[0]->get_or("char_height", 0.0)), 300.0, 1e-9);
    EXPECT_EQ(str_or_empty(mt[0], "text"), "5000");
}

TEST(DimRender, EveryKindRenders) {
    auto doc = new_document(R2010);
    auto& msp = doc->modelspace();
    // The order must match the expected texts below, as both lists are walked with the same index.
    std::vector<DimStyleOverride> dims = {
        add_radius_dim(msp, {0, 0, 0}, 10, 45), add_diameter_dim(msp, {0, 0, 0}, 10, 0),
        add_ordinate_dim(msp, {250, 40, 0}, {0, 30, 0}, "X"),
        add_angular_dim_2l(msp, {5, 5, 0}, {{0, 0, 0}, {10, 0, 0}}, {{0, 0, 0}, {0, 10, 0}}),
        add_angular_dim_3p(msp, {5, 5, 0}, {0, 0, 0}, {10, 0, 0}, {0, 10, 0}),
        add_arc_dim_3p(msp, {0, 1100, 0}, {0, 0, 0}, {1000, 0, 0}, {0, 1000, 0})};
    // The diameter is twice the radius of 10, written with the control code %%c. The arc text is a
    // length and not an angle: a quarter circle of radius 1000 is 1000 * pi / 2 = 1570.796, shown
    // with one decimal as 1570.8.
    const char* expected[] = {"R10", "%%c20", "250", "90°", "90°", "⌒1570.8"};
    for (std::size_t k = 0; k < dims.size(); ++k) {
        dims[k].set("dimdec", std::int64_t{1});
        dims[k].set("dimdsep", std::int64_t{'.'});
        auto b = doc->blocks().get(render(dims[k]));
        EXPECT_EQ(mtext_of(*b), expected[k]) << k;
    }
}

namespace {

/// The LINEs of a block that lie on the horizontal line y, as (x from, x to) sorted.
std::vector<std::pair<double, double>> pieces_on(const BlockLayout& b, double y) {
    // Both ends must have the given y, which leaves out extension lines that only touch or cross
    // it. Each pair is put in ascending order and the pairs are then sorted, so that pieces[0] is
    // the left piece whichever way the lines were drawn.
    std::vector<std::pair<double, double>> out;
    for (const EntityPtr& l : entities_of_type(b, "LINE")) {
        const Vec3 s = pt_or_origin(l, "start"), e = pt_or_origin(l, "end");
        if (std::abs(s.y - y) < 1e-9 && std::abs(e.y - y) < 1e-9) out.emplace_back(std::min(s.x, e.x), std::max(s.x, e.x));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Measures the text with the same layout code that serves MTEXT, so that the expected gap does not
// depend on a fixed font width. Several lines would give the widest one.
double layout_width(const std::string& text, double height) {
    MTextParams params;
    params.text = text;
    params.char_height = height;
    double w = 0;
    for (const TextLine& line : layout_mtext(params).lines) w = std::max(w, line.advance);
    return w;
}

} // namespace

TEST(DimRender, TextOnTheLineBreaksTheDimensionLine) {
    auto doc = new_document(R2010);
    // The values of dimtad compare a text centred on the line (0) with one standing above it (1).
    for (std::int64_t tad : {0, 1}) {
        SCOPED_TRACE(tad);
        DimOptions o;
        o.override = {{"dimtad", tad}, {"dimtxt", 25.0}, {"dimasz", 10.0}, {"dimdec", std::int64_t{0}}};
        DimStyleOverride dim = add_linear_dim(doc->modelspace(), {0, 100, 0}, {0, 0, 0}, {1000, 0, 0}, 0.0, o);
        auto b = doc->blocks().get(render(dim));
        const auto pieces = pieces_on(*b, 100.0);
        // The line is drawn in two pieces in both cases, so the count alone does not tell whether
        // it is broken. Only the distance between the pieces does.
        ASSERT_EQ(pieces.size(), 2u);
        const double gap = pieces[1].first - pieces[0].second;
        if (tad == 0) {
            // The gap holds the text and dimgap on both sides.
            const double w = layout_width("1000", 25.0);
            EXPECT_GT(w, 0.0);
            EXPECT_GT(gap, w);
            // The gap is the text width plus 0.625 on either side, that is w + 1.25.
            EXPECT_NEAR(gap, w + 2 * 0.625, 1e-9);
            const Vec3 c = pt_or_origin(entities_of_type(*b, "MTEXT")[0], "insert");
            EXPECT_NEAR(c.y, 100.0, 1e-9);
            EXPECT_NEAR(c.x, (pieces[0].second + pieces[1].first) / 2, 1e-9);
        } else {
            EXPECT_NEAR(gap, 0.0, 1e-9); // the text stands above: the line is whole
        }
    }
}

TEST(DimRender, JustificationThreeAndFourStandTheTextAlongAnExtensionLine) {
    auto doc = new_document(R2010);
    struct Case { std::int64_t just; double ext_x; };
    for (const Case& c : {Case{3, 0.0}, Case{4, 1000.0}}) {
        SCOPED_TRACE(c.just);
        DimOptions o;
        o.override = {{"dimjust", c.just}, {"dimtxt", 25.0}, {"dimasz", 10.0}};
        DimStyleOverride dim = add_linear_dim(doc->modelspace(), {0, 100, 0}, {0, 0, 0}, {1000, 0, 0}, 0.0, o);
        auto b = doc->blocks().get(render(dim));
        auto mt = entities_of_type(*b, "MTEXT");
        ASSERT_EQ(mt.size(), 1u);
        const Vec3 at = pt_or_origin(mt[0], "insert");
        // Beside the extension line (above it by half the height and the gap), beyond the dimension line.
        EXPECT_NEAR(std::abs(at.x - c.ext_x), 25.0 / 2 + 0.625, 1e-9);
        EXPECT_GT(at.y, 100.0);
        EXPECT_TRUE(pt_or_origin(mt[0], "text_direction").is_close({0, 1, 0}, 1e-9)); // along the extension line
        EXPECT_TRUE(pt_or_origin(dim.dimension(), "text_midpoint").is_close(at));
        // The dimension line stays whole.
        EXPECT_EQ(pieces_on(*b, 100.0).size(), 2u);
    }
}

TEST(DimRender, TolerancesLimitsAndAlternateUnits) {
    auto doc = new_document(R2010);
    struct Case { DimOverrideMap over; const char* text; const char* plain; };
    // Deviations are stacked with \S and ^, while equal ones shrink to a single %%p. dimtfac wraps
    // the stack in braces so that the height of 0.7 does not reach past it. Limits replace the
    // main number: 1000 + 0.1 = 1000.1 and 1000 - 0.05 = 999.95. Alternate units multiply: 1000 *
    // 0.03937 = 39.37, with dimapost applied inside the brackets.
    const Case cases[] = {
        {{{"dimtol", std::int64_t{1}}, {"dimtp", 0.1}, {"dimtm", 0.05}}, "1000\\S+0.1^-0.05;", "1000+0.1/-0.05"},
        {{{"dimtol", std::int64_t{1}}, {"dimtp", 0.1}, {"dimtm", 0.1}}, "1000%%p0.1", "1000±0.1"},
        {{{"dimtol", std::int64_t{1}}, {"dimtp", 0.1}, {"dimtm", 0.05}, {"dimtfac", 0.7}},
         "1000{\\H0.7x;\\S+0.1^-0.05;}", "1000+0.1/-0.05"},
        {{{"dimlim", std::int64_t{1}}, {"dimtp", 0.1}, {"dimtm", 0.05}}, "\\S1000.1^999.95;", "1000.1/999.95"},
        {{{"dimtol", std::int64_t{1}}, {"dimtp", 0.0}, {"dimtm", 0.05}}, "1000\\S0^-0.05;", "10000/-0.05"},
        {{{"dimalt", std::int64_t{1}}, {"dimaltf", 0.03937}, {"dimaltd", std::int64_t{2}}}, "1000 [39.37]", "1000 [39.37]"},
        {{{"dimalt", std::int64_t{1}}, {"dimaltf", 0.03937}, {"dimaltd", std::int64_t{2}}, {"dimapost", std::string("<>in")}},
         "1000 [39.37in]", "1000 [39.37in]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DimOptions o;
        o.override = c.over;
        DimStyleOverride dim = add_linear_dim(doc->modelspace(), {0, 100, 0}, {0, 0, 0}, {1000, 0, 0}, 0.0, o);
        auto b = doc->blocks().get(render(dim));
        EXPECT_EQ(mtext_of(*b), c.text);
        // The plain form writes a stack with a slash and adds no space before it. That is how 1000
        // followed by an upper deviation of 0 reads "10000/-0.05".
        EXPECT_EQ(mtext_plain_text(mtext_of(*b)), c.plain);
    }
}

TEST(DimRender, JoggedRadiusRunsFromTheArcToTheShownCentre) {
    auto doc = new_document(R2010);
    EntityPtr e = doc->new_entity("LARGE_RADIAL_DIMENSION");
    const double r = 1000.0;
    // A point on the arc at 45 degrees, about (707.1, 707.1), so its distance from the true centre
    // at the origin is exactly r.
    const Vec3 chord{r * std::sqrt(0.5), r * std::sqrt(0.5), 0};
    e->set("defpoint", Vec3{0, 0, 0});
    e->set("chord_point", chord);
    e->set("override_center", Vec3{500, 400, 0});
    e->set("jog_point", Vec3{560, 500, 0});
    e->set("jog_angle", std::numbers::pi / 4);
    doc->modelspace().add_entity(e);
    DimStyleOverride dim = dim_override(e);
    dim.set("dimdec", std::int64_t{0});
    // The measurement runs from the true centre to the arc. From the shown centre (500, 400) it
    // would be only about 370.
    EXPECT_NEAR(get_measurement(*e), r, 1e-9);
    auto b = doc->blocks().get(render(dim));
    EXPECT_EQ(mtext_of(*b), "R1000");
    const Vec3 u = chord.normalized();
    // n is perpendicular to the radial direction u, so the dot product with n tells how far a
    // point lies to the side of the true radius. For the shown centre that is (400 - 500) *
    // 0.7071, about -70.7.
    const Vec3 n{-u.y, u.x, 0};
    const double offset = Vec3{500, 400, 0}.dot(n);
    int on_radial = 0, jogs = 0, on_shown = 0;
    for (const EntityPtr& l : entities_of_type(*b, "LINE")) {
        const Vec3 s = pt_or_origin(l, "start"), t = pt_or_origin(l, "end");
        const Vec3 d = (t - s).normalized();
        // Lines are sorted into three kinds: both ends on the true radius, both ends on the
        // parallel through the shown centre, or a line at 45 degrees to the radius, which is the
        // jog. The positions are tested first, so the angle decides only for what is left.
        if (std::abs(s.dot(n)) < 1e-6 && std::abs(t.dot(n)) < 1e-6) ++on_radial;
        else if (std::abs(s.dot(n) - offset) < 1e-6 && std::abs(t.dot(n) - offset) < 1e-6) {
            ++on_shown;
            EXPECT_TRUE(s.is_close({500, 400, 0}, 1e-6) || t.is_close({500, 400, 0}, 1e-6)); // ends at the shown centre
        } else if (std::abs(std::abs(d.dot(u)) - std::cos(std::numbers::pi / 4)) < 1e-9) {
            ++jogs;
        }
    }
    // The part on the true radius may be drawn in several pieces, so only a minimum is asked here.
    // The jog and the part at the shown centre must each occur once.
    EXPECT_GE(on_radial, 1);
    EXPECT_EQ(jogs, 1);
    EXPECT_EQ(on_shown, 1);
    // The arrow sits on the arc.
    auto solids = entities_of_type(*b, "SOLID");
    ASSERT_FALSE(solids.empty());
    EXPECT_TRUE(pt_or_origin(solids[0], "vtx0").is_close(chord, 1e-9));
}

// An arc dimension with no points yet (a fresh entity, a damaged file) has
// nothing to draw before its arc; drawing its picture must not crash.
TEST(DimRender, ArcDimensionWithoutPointsDrawsItsArc) {
    auto doc = new_document(R2010);
    EntityPtr e = doc->new_entity("ARC_DIMENSION");
    doc->modelspace().add_entity(e);
    DimStyleOverride dim = dim_override(e);
    // The picture is taken as a plain list of entities, which lets the test look at the order in
    // which they were made.
    const std::vector<EntityPtr> picture = dimension_picture(dim);
    // front() on an empty list is undefined, so the test has to stop here if nothing was drawn.
    ASSERT_FALSE(picture.empty());
    EXPECT_EQ(picture.front()->dxftype(), "ARC");
}
