// The parametric stretch plan: which points move, how entities are counted,
// arcs rebuilt through their ends, dimensions following with their typed
// values rewritten, entities stored with extrusion −Z moved where they are
// seen, and the plan carried out and undone by its command.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "core/dims/dimension_drive.h"
#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/dim_render.h"
#include "dxf/document/document.h"
#include "dxf/entities/factories.h"
#include "dxf/entities/hatch.h"
#include "modules/edit/parametric/parametric.h"

namespace pelmio::parametric {
namespace {

using dxf::Vec3;

// The tests reach the modelspace by reference through the returned document, so each keeps the
// pointer alive until its end.
std::unique_ptr<dxf::Document> drawing() { return dxf::new_document(dxf::R2010, dxf::DocumentSetup::Minimal); }

// With this extrusion DXF's arbitrary axis rule turns the entity's own x axis to (−1, 0, 0) and
// leaves y alone. A stored x of 50 therefore stands at world x −50, and a move of +100 in the
// world is −100 in stored coordinates.
const dxf::DxfAttribs MINUS_Z{{"extrusion", Vec3{0, 0, -1}}};

// Meant for attributes known to be set: the result of get() is dereferenced unchecked, and
// std::get throws when the attribute holds another type.
Vec3 point(const dxf::EntityPtr& e, const char* name) { return std::get<Vec3>(*e->get(name)); }
double number(const dxf::EntityPtr& e, const char* name) { return std::get<double>(*e->get(name)); }

// retext() finds the number in a typed text that stands for the old value and writes the new one
// in its place, keeping the words and codes around it. No text comes back when the number can't be
// told.
TEST(Retext, RewritesOnlyTheNumberThatShowsTheValue) {
    struct Case {
        const char* text;
        double old_value, new_value;
        // nullopt means that nothing is rewritten, as when no number fits the old value (W1), when
        // two fit it equally (1800+1800), or when the new value is negative.
        std::optional<std::string> expected;
    };
    // The old value decides how a text is read: 12.000 is twelve thousand against 12000, but
    // twelve with three decimals against 12. Typed 12,000 over a measured 11990 becomes 13,000,
    // which is the typed number plus the change of 1000, not the measured 12990. Grouping by
    // commas or dots is kept, while grouping by a space is dropped and full-width digits become
    // ASCII. In \H2.5x;3600 the 2.5 belongs to the height code and must stay.
    const std::vector<Case> cases = {
        {"12,000", 12000, 13000, "13,000"},
        {"W=12000", 12000, 13000, "W=13000"},
        {"12000mm", 12000, 13000, "13000mm"},
        {"12 000", 12000, 13000, "13000"},
        {"W1", 12000, 13000, std::nullopt},
        {"12,000", 11990, 12990, "13,000"},
        {"12.000", 12000, 13000, "13.000"},
        {"12.000", 12, 13, "13.000"},
        {"１２０００", 12000, 13000, "13000"},
        {"\\H2.5x;3600", 3600, 4600, "\\H2.5x;4600"},
        {"%%c600", 600, 700, "%%c700"},
        {"1800+1800", 1800, 2000, std::nullopt},
        {"1,500", 1500, -100, std::nullopt},
        {"2.5", 2.5, 2.75, "2.8"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(retext(c.text, c.old_value, c.new_value).text, c.expected) << c.text;
    }
}

// Both neighbours of a half are tried, since 12.5 alone could not tell rounding to even from
// rounding down, nor 13.5 from rounding up.
TEST(Retext, HalvesRoundToEvenAndDigitsComeOutInAscii) {
    EXPECT_EQ(format_token(12.5, NumberStyle::plain, 0), "12");
    EXPECT_EQ(format_token(13.5, NumberStyle::plain, 0), "14");
    EXPECT_EQ(format_token(1234567.0, NumberStyle::comma, 0), "1,234,567");
    EXPECT_EQ(format_token(1234.5, NumberStyle::comma, 2), "1,234.50");
    // In the dot style the dots group thousands, so no decimals are written even though three are
    // asked for: 1234567.4 loses its fraction.
    EXPECT_EQ(format_token(1234567.4, NumberStyle::dot, 3), "1.234.567");
    EXPECT_EQ(format_token(0.05, NumberStyle::plain, 3), "0.050");
    // The resolution is the worth of the last written digit, so it depends on the same reading of
    // the dot: 1 when 12.000 means twelve thousand, 0.001 when it means twelve.
    EXPECT_DOUBLE_EQ(retext("12.000", 12000, 13000).resolution, 1.0);
    EXPECT_DOUBLE_EQ(retext("12.000", 12, 13).resolution, 0.001);
}

// An entity with all its defining points in the window counts as whole, one with some of them
// inside as partial. Here the short line is whole, while the long line and the polyline are
// partial.
TEST(PlanStretch, LinesPolylinesAndCirclesCountAsMovedOrStretched) {
    auto doc = drawing();
    auto& ms = doc->modelspace();
    const dxf::EntityPtr one_end = dxf::add_line(ms, {0, 0, 7}, {100, 0, 7});
    const dxf::EntityPtr both = dxf::add_line(ms, {90, 10, 0}, {95, 10, 0});
    // The format string gives the order x, y, start width, end width, bulge. The two vertices at x
    // 100 lie in the window and the two at x 0 outside; widths and bulges must come through the
    // move unchanged.
    const dxf::EntityPtr poly = dxf::add_lwpolyline(
        ms, {{0, 0, 0, 0, 0.5}, {100, 0, 0, 0, 0}, {100, 50, 1, 2, 0}, {0, 50, 0, 0, 0}}, "xyseb", true);
    // The circle reaches x 95, inside the window, but its centre at x 50 is outside. A circle goes
    // by its centre, so this one is neither moved nor counted.
    const dxf::EntityPtr crossing_circle = dxf::add_circle(ms, {50, 20, 0}, 45);
    // The corners are given in reverse order, from (120, 60) to (80, −10); the plan has to put
    // them in order itself.
    const Window win{120, 60, 80, -10};
    const EditPlan p = plan_stretch({one_end, both, poly, crossing_circle}, win, 10, 0);
    ASSERT_EQ(p.line_moves.size(), 2u);
    EXPECT_EQ(p.line_moves[0].new_start, (dxf::Vec2{0, 0}));
    EXPECT_EQ(p.line_moves[0].new_end, (dxf::Vec2{110, 0}));
    ASSERT_EQ(p.poly_moves.size(), 1u);
    const auto& v = p.poly_moves[0].new_vertices;
    EXPECT_EQ(v[0].x, 0);
    EXPECT_EQ(v[0].bulge, 0.5);
    EXPECT_EQ(v[1].x, 110);
    EXPECT_EQ(v[2].x, 110);
    EXPECT_EQ(v[2].end_width, 2);
    EXPECT_EQ(p.n_whole, 1);
    EXPECT_EQ(p.n_partial, 2);
    EXPECT_EQ(summary(p), "移動 1・伸縮 2");
    EXPECT_DOUBLE_EQ(p.max_shift, 10);
}

// A stretched arc is rebuilt from its two ends after the move, with its included angle kept. Those
// three facts fix the new centre and radius.
TEST(PlanStretch, ArcsAreRebuiltThroughTheirEndsOrLeftAlone) {
    auto doc = drawing();
    auto& ms = doc->modelspace();
    // Centre (0, 0), from 0° to 90°: ends (10, 0) and (0, 10).
    const dxf::EntityPtr arc = dxf::add_arc(ms, {0, 0, 3}, 10, 0, 90);
    // Holds the start (10, 0) and not the end (0, 10). The start goes to (20, 0); with 90° kept,
    // the centre becomes (5, −5) and the radius √250, about 15.81.
    const Window around_start{9, -1, 11, 1};
    const EditPlan stretched = plan_stretch({arc}, around_start, 10, 0);
    ASSERT_EQ(stretched.attr_moves.size(), 1u);
    const AttrMap& now = stretched.attr_moves[0].new_values;
    const Vec3 c = std::get<Vec3>(now.at("center"));
    const double r = std::get<double>(now.at("radius"));
    const double a0 = std::get<double>(now.at("start_angle")) * M_PI / 180, a1 = std::get<double>(now.at("end_angle")) * M_PI / 180;
    EXPECT_NEAR(c.x + r * std::cos(a0), 20, 1e-9);
    EXPECT_NEAR(c.y + r * std::sin(a0), 0, 1e-9);
    EXPECT_NEAR(c.x + r * std::cos(a1), 0, 1e-9);
    EXPECT_NEAR(c.y + r * std::sin(a1), 10, 1e-9);
    EXPECT_EQ(c.z, 3);
    // Adding 360 before fmod keeps the sweep positive when the end angle is numerically below the
    // start angle.
    EXPECT_NEAR(std::fmod(std::get<double>(now.at("end_angle")) - std::get<double>(now.at("start_angle")) + 360, 360), 90, 1e-9);
    EXPECT_EQ(summary(stretched), "伸縮 1");
    // The start moved onto the other end: no arc is left to draw.
    const EditPlan onto = plan_stretch({arc}, around_start, -10, 10);
    // (10, 0) moved by (−10, 10) falls on (0, 10), which leaves a chord of no length. The plan
    // holds no edit, yet the summary still reports the arc as left, so an empty plan can have
    // something to tell.
    EXPECT_TRUE(plan_is_empty(onto));
    EXPECT_EQ(summary(onto), "跨いだため動かさず 1");
    // Both ends inside: the arc moves whole.
    EXPECT_EQ(summary(plan_stretch({arc}, Window{-1, -1, 11, 11}, 5, 5)), "移動 1");
}

// A hatch is not stretched: it is translated whole when its extents lie within the window. One
// that straddles the border stays where it is and is counted so that the user hears of it.
TEST(PlanStretch, HatchesMoveWholeOrAreCountedAsLeft) {
    auto doc = drawing();
    auto& ms = doc->modelspace();
    auto hatch = dxf::add_hatch(ms);
    hatch->add_polyline_path({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}});
    const EditPlan in = plan_stretch({hatch}, Window{-1, -1, 11, 11}, 5, 0);
    ASSERT_EQ(in.translate_moves.size(), 1u);
    EXPECT_EQ(summary(in), "移動 1");
    const EditPlan across = plan_stretch({hatch}, Window{5, -1, 11, 11}, 5, 0);
    EXPECT_TRUE(plan_is_empty(across));
    EXPECT_EQ(summary(across), "跨いだため動かさず 1");
}

TEST(PlanStretch, NoDisplacementIsTheEmptyPlan) {
    auto doc = drawing();
    // The line lies wholly in the window, so it is the zero displacement alone that empties the
    // plan, and the line is not counted either.
    const EditPlan p = plan_stretch({dxf::add_line(doc->modelspace(), {0, 0, 0}, {1, 1, 0})}, Window{-5, -5, 5, 5}, 0, 0);
    EXPECT_TRUE(plan_is_empty(p));
    EXPECT_EQ(summary(p), "対象なし");
    EXPECT_EQ(p.max_shift, 0);
}

TEST(PlanStretch, MinusZEntitiesAreTestedAndMovedWhereTheyAreSeen) {
    auto doc = drawing();
    auto& ms = doc->modelspace();
    // Stored x 50 with −Z is seen at world x −50.
    const dxf::EntityPtr circle = dxf::add_circle(ms, {50, 0, 0}, 5, MINUS_Z);
    dxf::DxfAttribs text_attribs = MINUS_Z;
    text_attribs.emplace("insert", Vec3{50, 5, 0});
    const dxf::EntityPtr text = dxf::add_text(ms, "A", text_attribs);
    const dxf::EntityPtr poly = dxf::add_lwpolyline(ms, {{50, 0}, {-50, 0}}, "xy", false, MINUS_Z);
    // The window and the displacement are in world coordinates, while the plan's new points are in
    // stored ones. The polyline's first vertex, stored at x 50 and seen at −50, is caught and goes
    // to stored −50. Its second, stored at −50 and seen at 50, stays, so both end at the same x.
    const EditPlan p = plan_stretch({circle, text, poly}, Window{-60, -10, -40, 10}, 100, 0);
    ASSERT_EQ(p.point_moves.size(), 2u);
    EXPECT_EQ(p.point_moves[0].new_point, (dxf::Vec2{-50, 0}));  // seen at world x 50
    EXPECT_EQ(p.point_moves[1].new_point, (dxf::Vec2{-50, 5}));
    ASSERT_EQ(p.poly_moves.size(), 1u);
    EXPECT_EQ(p.poly_moves[0].new_vertices[0].x, -50);
    EXPECT_EQ(p.poly_moves[0].new_vertices[1].x, -50);
    // The window over the stored (not the seen) place catches nothing.
    EXPECT_TRUE(plan_is_empty(plan_stretch({circle, text}, Window{40, -10, 60, 10}, 100, 0)));
    // A tilted entity counts as any other type: moved whole by its extents.
    const dxf::EntityPtr tilted = dxf::add_circle(ms, {0, 0, 0}, 1, {{"extrusion", Vec3{0, 0.6, 0.8}}});
    // The extrusion (0, 0.6, 0.8) is neither +Z nor −Z, so this circle lands in translate_moves
    // instead of point_moves.
    EXPECT_EQ(plan_stretch({tilted}, Window{-5, -5, 5, 5}, 1, 0).translate_moves.size(), 1u);
}

/// A horizontal dimension from (0, 0) to (12000, 0) with `text`.
dxf::EntityPtr linear(dxf::BlockLayout& ms, const std::string& text, double x2 = 12000) {
    dxf::DimOptions options;
    options.text = text;
    // The dimension line runs 1000 below the measured points, so a small window about y 0 can
    // catch one measured point without the line or its text.
    auto ovr = dxf::add_linear_dim(ms, {0, -1000, 0}, {0, 0, 0}, {x2, 0, 0}, 0.0, options);
    dxf::render(ovr);
    return ovr.dimension();
}

TEST(PlanStretch, DimensionsFollowAndTypedValuesAreRewritten) {
    struct Case {
        std::string text;
        double measured;
        const char* summary;
        // nullopt here means that the update must carry no text key at all, not that it carries an
        // empty one.
        std::optional<std::string> new_text;
    };
    // "<>" shows the measurement itself, so its value counts as updated though no text is written.
    // A single blank shows no value, and the summary mentions none. W1 holds no number to rewrite:
    // the dimension is still stretched, and the summary warns that its text needs checking.
    const std::vector<Case> cases = {
        {"12,000", 12000, "伸縮 1・寸法値の更新 1", "13,000"},
        {"W=12000", 12000, "伸縮 1・寸法値の更新 1", "W=13000"},
        {"12 000", 12000, "伸縮 1・寸法値の更新 1", "13000"},
        {"W1", 12000, "伸縮 1・⚠寸法値を更新できず 1 (文字を確認してください)", std::nullopt},
        {"12,000", 11990, "伸縮 1・寸法値の更新 1", "13,000"},
        {"12.000", 12000, "伸縮 1・寸法値の更新 1", "13.000"},
        {"<>", 12000, "伸縮 1・寸法値の更新 1", std::nullopt},
        {"", 12000, "伸縮 1・寸法値の更新 1", std::nullopt},
        {" ", 12000, "伸縮 1", std::nullopt},
    };
    for (const Case& c : cases) {
        auto doc = drawing();
        const dxf::EntityPtr dim = linear(doc->modelspace(), c.text, c.measured);
        // Catches the second measured point, stored as defpoint3, and leaves the first at x 0, so
        // the measured length grows by 1000.
        const EditPlan p = plan_stretch({dim}, Window{c.measured - 10, -10, c.measured + 10, 10}, 1000, 0);
        EXPECT_EQ(summary(p), c.summary) << c.text;
        ASSERT_EQ(p.dim_updates.size(), 1u) << c.text;
        const AttrMap& now = p.dim_updates[0].new_values;
        EXPECT_EQ(std::get<Vec3>(now.at("defpoint3")).x, c.measured + 1000) << c.text;
        if (c.new_text) { EXPECT_EQ(std::get<std::string>(now.at("text")), *c.new_text) << c.text; }
        else EXPECT_FALSE(now.contains("text")) << c.text;
    }
}

TEST(PlanStretch, AlignedDimensionValuesGoThroughTheLengthFactor) {
    auto doc = drawing();
    dxf::DimOptions options;
    options.text = "12,000";
    // The typed 12,000 agrees with the drawn length only through the factor: 120 × 100 = 12000
    // before the stretch and 130 × 100 = 13000 after it.
    options.override = {{"dimlfac", 100.0}};
    auto ovr = dxf::add_aligned_dim(doc->modelspace(), {0, 0, 0}, {72, 96, 0}, 10, options);
    dxf::render(ovr);
    // 120 units long along (0.6, 0.8); stretched by 10 along it.
    const EditPlan p = plan_stretch({ovr.dimension()}, Window{70, 94, 74, 98}, 6, 8);
    ASSERT_EQ(p.dim_updates.size(), 1u);
    EXPECT_EQ(std::get<std::string>(p.dim_updates[0].new_values.at("text")), "13,000");
}

TEST(PlanStretch, ATextMovedAloneKeepsItsPlaceFlag) {
    auto doc = drawing();
    const dxf::EntityPtr dim = linear(doc->modelspace(), "<>");
    // Read from the rendered dimension, since the place of the text is the renderer's choice and a
    // fixed window could miss it.
    const Vec3 t = point(dim, "text_midpoint");
    const EditPlan p = plan_stretch({dim}, Window{t.x - 1, t.y - 1, t.x + 1, t.y + 1}, 0, 300);
    ASSERT_EQ(p.dim_updates.size(), 1u);
    const AttrMap& now = p.dim_updates[0].new_values;
    // Masked because dimtype also holds the kind of dimension and other flags. Without this bit
    // the text would count as placed by default, and drawing the dimension anew could put it back.
    EXPECT_EQ(std::get<std::int64_t>(now.at("dimtype")) & USER_TEXT_LOCATION, USER_TEXT_LOCATION);
    EXPECT_EQ(std::get<Vec3>(now.at("text_midpoint")).y, t.y + 300);
    // The measured points have not moved, so no value update is reported.
    EXPECT_EQ(summary(p), "伸縮 1");
}

TEST(PlanStretch, ARadiusDimensionFollowsItsCircle) {
    auto doc = drawing();
    auto& ms = doc->modelspace();
    const dxf::EntityPtr circle = dxf::add_circle(ms, {100, 100, 0}, 50);
    auto ovr = dxf::add_radius_dim(ms, {100, 100, 0}, 50, 45);
    dxf::render(ovr);
    // The window covers the shared centre but not defpoint4, which lies on the circle near (135.4,
    // 135.4). That point must still move by 20, or the dimension would show another radius.
    const EditPlan p = plan_stretch({circle, ovr.dimension()}, Window{90, 90, 110, 110}, 20, 0);
    EXPECT_EQ(summary(p), "移動 2");
    ASSERT_EQ(p.dim_updates.size(), 1u);
    const Vec3 before = point(ovr.dimension(), "defpoint4");
    EXPECT_EQ(std::get<Vec3>(p.dim_updates[0].new_values.at("defpoint4")).x, before.x + 20);
}

// A dimension is taken when one of its points is in the window, a hatch when its box meets the
// window. Being taken does not mean being moved: plan_stretch leaves a hatch that crosses the
// border. Other types give false even when they lie wholly inside, as the line does.
TEST(TakesByPoints, DimensionsByTheirPointsAndHatchesByTheirExtents) {
    auto doc = drawing();
    auto& ms = doc->modelspace();
    const dxf::EntityPtr dim = linear(ms, "<>");
    auto radius = dxf::add_radius_dim(ms, {500, 500, 0}, 50, 45);
    dxf::render(radius);
    auto hatch = dxf::add_hatch(ms);
    hatch->add_polyline_path({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}});
    const dxf::EntityPtr line = dxf::add_line(ms, {0, 0, 0}, {10, 10, 0});
    struct Case {
        const char* what;
        dxf::EntityPtr entity;
        Window window;
        bool taken;
    };
    for (const Case& c : {Case{"a measured point alone", dim, {11990, -5, 12010, 5}, true},
                          Case{"between the measured points", dim, {5000, -5, 7000, 5}, false},
                          Case{"the centre of a radius dimension", radius.dimension(), {499, 499, 501, 501}, true},
                          Case{"a hatch across the border", hatch, {5, 5, 20, 20}, true},
                          Case{"a hatch beside the window", hatch, {11, 0, 20, 20}, false},
                          Case{"a line is no such entity", line, {-5, -5, 20, 20}, false}})
        EXPECT_EQ(takes_by_points(*c.entity, c.window), c.taken) << c.what;
}

// straight_hatch_extents() answers from the vertices alone and gives nullopt where they don't
// settle the box. Where it does answer, it must equal quick_extents() exactly, or the same window
// could take a hatch by one and miss it by the other.
TEST(TakesByPoints, StraightHatchesAreBoxedAsTheLibraryBoxesThem) {
    auto doc = drawing();
    auto& ms = doc->modelspace();
    struct Case {
        const char* what;
        std::function<void(dxf::Hatch&)> paths;
        bool straight;
    };
    const std::vector<Case> cases = {
        {"a square", [](dxf::Hatch& h) { h.add_polyline_path({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}); }, true},
        {"an outer loop, a hole and an island far off",
         [](dxf::Hatch& h) {
             // All three loops count, the distant one too: the box runs from (−5, −70.25) to (310,
             // 25).
             h.add_polyline_path({{-5, -3, 0}, {40, -3, 0}, {40, 25, 0}, {-5, 25, 0}});
             h.add_polyline_path({{1, 1, 0}, {9, 1, 0}, {9, 9, 0}}, dxf::HatchPath::Polyline);
             h.add_polyline_path({{300.5, -70.25, 0}, {310, -60, 0}, {305, -50, 0}});
         },
         true},
        {"a loop of one vertex beside a square",
         [](dxf::Hatch& h) {
             // A loop of one vertex encloses nothing, so what it adds to the box is a matter of
             // convention; the comparison below holds both functions to the same one.
             h.add_polyline_path({{500, 500, 0}});
             h.add_polyline_path({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}});
         },
         true},
        {"a bulged edge", [](dxf::Hatch& h) { h.add_polyline_path({{0, 0, 0}, {10, 0, 1}, {10, 10, 0}}); }, false},
        {"edges",
         [](dxf::Hatch& h) {
             // The edges are straight and form a closed triangle, yet no box is expected: the
             // short way covers polyline paths and not edge paths.
             dxf::HatchPath& p = h.add_edge_path();
             for (const auto& [a, b] : {std::pair{dxf::Vec2{0, 0}, dxf::Vec2{10, 0}}, {{10, 0}, {0, 8}}, {{0, 8}, {0, 0}}}) {
                 dxf::HatchEdge edge;
                 edge.start = a;
                 edge.end = b;
                 p.edges.push_back(edge);
             }
         },
         false},
        {"a hatch seen from below",
         [](dxf::Hatch& h) {
             // The stored vertices span x 0 to 10, but the hatch is seen from −10 to 0, so a box
             // of the raw vertices would be in the wrong place.
             h.set("extrusion", Vec3{0, 0, -1});
             h.add_polyline_path({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}});
         },
         false},
        {"no path", [](dxf::Hatch&) {}, false},
    };
    for (const Case& c : cases) {
        const auto hatch = dxf::add_hatch(ms);
        c.paths(*hatch);
        const std::optional<Box> straight = straight_hatch_extents(*hatch);
        EXPECT_EQ(straight.has_value(), c.straight) << c.what;
        // May be empty too. The corners are compared only when the straight box exists, and then
        // the library must have one as well.
        const std::optional<Box> library = quick_extents(*hatch);
        if (straight) {
            ASSERT_TRUE(library) << c.what;
            EXPECT_EQ(straight->xmin, library->xmin) << c.what;
            EXPECT_EQ(straight->ymin, library->ymin) << c.what;
            EXPECT_EQ(straight->xmax, library->xmax) << c.what;
            EXPECT_EQ(straight->ymax, library->ymax) << c.what;
        }
        // The window takes the hatch by the library's box either way.
        for (const Window& win : {Window{9, 9, 20, 20}, Window{10.5, -100, 20, 100}, Window{305, -55, 400, 0}}) {
            // Touching counts as meeting, because the comparisons include equality. The window is
            // read as xmin, ymin, xmax, ymax, so its corners must be in order, as they are in
            // these three. A hatch without a box is not taken.
            const bool by_library = library && library->xmax >= win[0] && library->xmin <= win[2] &&
                                    library->ymax >= win[1] && library->ymin <= win[3];
            EXPECT_EQ(takes_by_points(*hatch, win), by_library) << c.what << " " << win[0];
        }
    }
}

// One edit of geometry and one of a dimension with its typed text go through the command together,
// then both are taken back.
TEST(ParametricCommand, CarriesOutAndUndoesAStretch) {
    auto doc = drawing();
    auto& ms = doc->modelspace();
    const dxf::EntityPtr line = dxf::add_line(ms, {0, 0, 4}, {100, 0, 4});
    const dxf::EntityPtr arc = dxf::add_arc(ms, {0, 0, 0}, 10, 0, 90);
    const dxf::EntityPtr dim = linear(ms, "12,000");
    // Holds the line's end at x 100 and the dimension's second point at x 12000. Both ends of the
    // arc, (10, 0) and (0, 10), lie outside, so it is handed to the plan but must come through
    // untouched.
    const EditPlan p = plan_stretch({line, arc, dim}, Window{95, -5, 12010, 5}, 1000, 0);
    // The command gets a plain pointer to the document, so the document has to outlive it;
    // declared first, it is destroyed last.
    ParametricCommand command(doc.get(), p);
    command.execute();
    // The plan gives the line's new ends in x and y alone, so the height of 4 has to come from the
    // line itself.
    EXPECT_EQ(point(line, "end"), (Vec3{1100, 0, 4}));
    EXPECT_EQ(point(dim, "defpoint3").x, 13000);
    EXPECT_EQ(std::get<std::string>(*dim->get("text")), "13,000");
    EXPECT_EQ(command.description(), "パラメトリック変形");
    command.undo();
    EXPECT_EQ(point(line, "end"), (Vec3{100, 0, 4}));
    EXPECT_EQ(point(dim, "defpoint3").x, 12000);
    EXPECT_EQ(std::get<std::string>(*dim->get("text")), "12,000");
    EXPECT_EQ(number(arc, "radius"), 10);
}

} // namespace
} // namespace pelmio::parametric
