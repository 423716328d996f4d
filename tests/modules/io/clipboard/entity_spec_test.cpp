// Entity recipes: which entities become recipes and which travel as copies,
// what a recipe keeps, how a recipe moves, and the base of a paste.
#include <gtest/gtest.h>

#include "core/commands/recipe.h"
#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/factories.h"
#include "dxf/entities/types.h"
#include "modules/io/clipboard/entity_spec.h"

namespace pelmio::clipboard {
namespace {

// Checks how a drawing entity becomes a clipboard spec, which is either a recipe (a factory method
// name with arguments and attributes) or a detached copy, and how specs behave before they are
// pasted. Each test draws into the modelspace of a fresh R2010 document and hands the entities to
// serialize_clipboard_geometry. The resulting specs are then compared with the expected kind,
// replayed into a second document with run_recipe, shifted with translate_spec or measured with
// specs_lower_left. The tests share no drawing, so they can run in any order.
std::unique_ptr<dxf::Document> spec_drawing() { return dxf::new_document(dxf::R2010); }

// Throws when the argument is missing or is not a point, so a changed argument layout fails the
// test instead of yielding a wrong coordinate.
dxf::Vec3 point_arg(const EntitySpec& s, std::size_t i) { return std::get<dxf::Vec3>(s.args.at(i)); }

TEST(EntitySpec, RecipeOrCopyByKindAndPlane) {
    auto doc = spec_drawing();
    dxf::BlockLayout& msp = doc->modelspace();
    doc->blocks().new_block("B");
    // Both directions have length 1; for tilted that is 0.36 + 0.64 = 1.
    const dxf::Vec3 down{0, 0, -1}, tilted{0, 0.6, 0.8};
    auto attributed = dxf::add_blockref(msp, "B", {0, 0});
    dxf::add_attrib(*attributed, "TAG", "v", {0, 0});
    auto grid = dxf::add_blockref(msp, "B", {0, 0}, {{"row_count", std::int64_t{2}}});
    struct Case {
        const char* name;
        dxf::EntityPtr entity;
        // Without a value, no spec at all is expected for the entity; "_copy" expects a whole copy
        // instead of a recipe.
        std::optional<std::string> method;
    };
    // The same kind can land in different groups: a circle is a recipe when upright and a copy
    // when its extrusion points down. An insert has no copy form here, so with attributes, a row
    // count of 2 or a mirrored plane it yields nothing.
    const std::vector<Case> cases = {
        {"line", dxf::add_line(msp, {0, 0}, {1, 1}), "add_line"},
        {"upright circle", dxf::add_circle(msp, {0, 0}, 5), "add_circle"},
        {"mirrored circle", dxf::add_circle(msp, {0, 0}, 5, {{"extrusion", down}}), "_copy"},
        {"tilted arc", dxf::add_arc(msp, {0, 0}, 5, 0, 90, true, {{"extrusion", tilted}}), "_copy"},
        {"mirrored text", dxf::add_text(msp, "A", {{"extrusion", down}}), "_copy"},
        {"tilted mtext", dxf::add_mtext(msp, "A", {{"extrusion", tilted}}), "_copy"},
        {"upright text", dxf::add_text(msp, "A"), "add_text"},
        {"ellipse", dxf::add_ellipse(msp, {0, 0}, {10, 0}, 0.5), "_copy"},
        {"point", dxf::add_point(msp, {1, 2}), "add_point"},
        {"plain insert", dxf::add_blockref(msp, "B", {1, 2}), "add_blockref"},
        {"attributed insert", attributed, std::nullopt},
        {"multiple insert", grid, std::nullopt},
        {"mirrored insert", dxf::add_blockref(msp, "B", {0, 0}, {{"extrusion", down}}), std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<EntitySpec> spec = serialize_clipboard_geometry(*c.entity);
        // Both sides must agree before either optional is dereferenced below.
        ASSERT_EQ(spec.has_value(), c.method.has_value()) << c.name;
        if (!spec) continue;
        EXPECT_EQ(spec->method, *c.method) << c.name;
        if (spec->is_copy()) {
            ASSERT_TRUE(spec->copy) << c.name;
            EXPECT_NE(spec->copy.get(), c.entity.get()) << c.name << ": the copy is detached";
            EXPECT_EQ(spec->attributes.size(), 1u) << c.name << ": only the layer";
        }
    }
}

TEST(EntitySpec, RecipesRebuildTheSameEntity) {
    auto doc = spec_drawing();
    dxf::BlockLayout& msp = doc->modelspace();
    // With "xyseb" the five numbers of a vertex are x, y, start width, end width and bulge, so the
    // first vertex widens from 1 to 2 and has a bulge of 0.5.
    auto pline = dxf::add_lwpolyline(msp, {{0, 0, 1, 2, 0.5}, {10, 0, 0, 0, 0}, {10, 5, 0, 0, 0}}, "xyseb", true,
                                     {{"layer", std::string("壁")}, {"color", std::int64_t{3}}});
    auto text = dxf::add_text(msp, "寸", {{"insert", dxf::Vec3{1, 2}}, {"halign", std::int64_t{2}},
                                          {"align_point", dxf::Vec3{5, 6}}, {"style", std::string("S")}});
    auto bare = dxf::add_text(msp, "");
    // Without a height of its own, the text shows which height the recipe fills in; 250 is
    // expected below.
    bare->discard("height");

    const EntitySpec p = *serialize_clipboard_geometry(*pline);
    EXPECT_EQ(p.close, true);
    EXPECT_EQ(std::get<std::string>(p.attributes.at("layer")), "壁");
    auto target = spec_drawing();
    // The recipe runs in a different document, so nothing of the source polyline can be reused.
    // The static cast relies on the recipe building an LWPolyline.
    auto rebuilt = std::static_pointer_cast<dxf::LWPolyline>(
        run_recipe(target->modelspace(), p.method, p.args, spec_keywords(p)));
    EXPECT_EQ(rebuilt->vertices().size(), 3u);
    EXPECT_DOUBLE_EQ(rebuilt->vertices()[0].bulge, 0.5);
    EXPECT_DOUBLE_EQ(rebuilt->vertices()[0].end_width, 2.0);
    // Bit 1 of the flags marks a closed polyline; it gets there from the spec's close value
    // through spec_keywords.
    EXPECT_EQ(rebuilt->get_int(rebuilt->schema().index_of("flags"), 0) & 1, 1);
    EXPECT_EQ(rebuilt->color(), 3);

    const EntitySpec t = *serialize_clipboard_geometry(*text);
    EXPECT_EQ(std::get<std::int64_t>(t.attributes.at("halign")), 2);
    EXPECT_EQ(std::get<dxf::Vec3>(t.attributes.at("align_point")).x, 5.0);
    EXPECT_EQ(std::get<std::string>(t.attributes.at("style")), "S");

    const EntitySpec b = *serialize_clipboard_geometry(*bare);
    EXPECT_EQ(std::get<std::string>(b.args.at(0)), "");
    EXPECT_DOUBLE_EQ(std::get<double>(b.attributes.at("height")), 250.0);
    EXPECT_FALSE(b.attributes.count("halign")) << "no alignment keys for a left-aligned text";
}

TEST(EntitySpec, TranslationMovesPointsOnlyAndLeavesTheSourceSpec) {
    auto doc = spec_drawing();
    dxf::BlockLayout& msp = doc->modelspace();
    const EntitySpec line = *serialize_clipboard_geometry(*dxf::add_line(msp, {0, 0}, {1, 1}));
    const EntitySpec pline =
        *serialize_clipboard_geometry(*dxf::add_lwpolyline(msp, {{0, 0, 1, 1, 0.3}, {4, 0, 0, 0, 0}}));
    const EntitySpec text = *serialize_clipboard_geometry(
        *dxf::add_text(msp, "A", {{"insert", dxf::Vec3{1, 1}}, {"valign", std::int64_t{1}}, {"align_point", dxf::Vec3{2, 2}}}));
    const EntitySpec copy = *serialize_clipboard_geometry(*dxf::add_ellipse(msp, {0, 0}, {10, 0}, 0.5));

    // The end point (1, 1) moves to (11, 21), while the spec passed in keeps its 1.
    const EntitySpec l2 = translate_spec(line, 10, 20);
    EXPECT_EQ(point_arg(l2, 1).x, 11.0);
    EXPECT_EQ(point_arg(l2, 1).y, 21.0);
    EXPECT_EQ(point_arg(line, 1).x, 1.0);

    // Just the first two numbers of a vertex are a position. Widths and bulge must stay, so {0, 0,
    // 1, 1, 0.3} becomes {10, 20, 1, 1, 0.3}.
    const dxf::PointList v = std::get<dxf::PointList>(translate_spec(pline, 10, 20).args[0]);
    EXPECT_EQ(v[0], (std::vector<double>{10, 20, 1, 1, 0.3}));

    // An aligned text has two points among its attributes, and both must move together: insert x
    // goes from 1 to 0, align_point y from 2 to 1.
    const EntitySpec t2 = translate_spec(text, -1, -1);
    EXPECT_EQ(std::get<dxf::Vec3>(t2.attributes.at("insert")).x, 0.0);
    EXPECT_EQ(std::get<dxf::Vec3>(t2.attributes.at("align_point")).y, 1.0);

    // Shifts of a copy add up, 1 + 3 = 4 and 2 + 4 = 6, while every translated spec points to the
    // same copied entity.
    const EntitySpec c2 = translate_spec(translate_spec(copy, 1, 2), 3, 4);
    EXPECT_EQ(c2.dx, 4.0);
    EXPECT_EQ(c2.dy, 6.0);
    EXPECT_EQ(c2.copy, copy.copy) << "the copy itself is moved only when pasted";
}

TEST(EntitySpec, LowerLeftOfReferencePoints) {
    auto doc = spec_drawing();
    dxf::BlockLayout& msp = doc->modelspace();
    // An empty list is allowed and gives 0 instead of failing.
    EXPECT_EQ(specs_lower_left({}).x, 0.0);
    // A circle counts with its centre, not its edge.
    const EntitySpec circle = *serialize_clipboard_geometry(*dxf::add_circle(msp, {100, 50}, 30));
    EXPECT_EQ(specs_lower_left({circle}).x, 100.0);
    EXPECT_EQ(specs_lower_left({circle}).y, 50.0);
    const EntitySpec line = *serialize_clipboard_geometry(*dxf::add_line(msp, {120, 80}, {90, 70}));
    // The corner is taken per axis and need not be a point of one entity: x is 90 from the line's
    // end, y is 50 from the circle's centre.
    EXPECT_EQ(specs_lower_left({circle, line}).x, 90.0);
    EXPECT_EQ(specs_lower_left({circle, line}).y, 50.0);
    // A copy counts with its box corner plus its pending shift.
    const EntitySpec ellipse =
        translate_spec(*serialize_clipboard_geometry(*dxf::add_ellipse(msp, {0, 0}, {10, 0}, 0.5)), 5, 5);
    // The half axes are 10 and 10 * 0.5 = 5, so the box starts at (-10, -5), and the pending shift
    // of (5, 5) makes that (-5, 0).
    EXPECT_NEAR(specs_lower_left({ellipse}).x, -5.0, 1e-6);
    EXPECT_NEAR(specs_lower_left({ellipse}).y, 0.0, 1e-6);
}

} // namespace
} // namespace pelmio::clipboard
