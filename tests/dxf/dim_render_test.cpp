#include <gtest/gtest.h>

#include <cmath>

#include "dxf/blocks.h"
#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/dim_render.h"
#include "dxf/dimensions/measurement.h"
#include "dxf/document.h"
#include "dxf/entities/types.h"

using namespace pelmio::dxf;

namespace {

std::string str(const EntityPtr& e, const char* name) { return std::get<std::string>(e->get_or(name, std::string())); }
Vec3 pt(const EntityPtr& e, const char* name) { return std::get<Vec3>(e->get_or(name, Vec3{})); }

std::vector<EntityPtr> of_type(const BlockLayout& b, const char* type) {
    std::vector<EntityPtr> out;
    for (const EntityPtr& e : b)
        if (e->dxftype() == type) out.push_back(e);
    return out;
}

std::string mtext_of(const BlockLayout& b) {
    auto m = of_type(b, "MTEXT");
    return m.empty() ? std::string() : str(m[0], "text");
}

/// Size of the first SOLID (the closed filled arrow): its length along the line.
double arrow_length(const BlockLayout& b) {
    auto s = of_type(b, "SOLID");
    if (s.empty()) return 0;
    return pt(s[0], "vtx0").distance(pt(s[0], "vtx1").lerp(pt(s[0], "vtx2"), 0.5));
}

} // namespace

TEST(DimRender, RerenderAfterScalingDrawsNewBlockAndKeepsOld) {
    auto doc = new_document(R2010);
    auto& msp = doc->modelspace();
    DimOptions o;
    o.override = {{"dimdec", std::int64_t{0}}};
    DimStyleOverride dim = add_linear_dim(msp, {0, 100, 0}, {0, 0, 0}, {1000, 0, 0}, 0.0, o);
    const std::string first = render(dim);
    EXPECT_EQ(first.rfind("*D", 0), 0u);
    auto b1 = doc->blocks().get(first);
    EXPECT_EQ(mtext_of(*b1), "1000");
    EXPECT_NEAR(get_measurement(*dim.dimension()), 1000.0, 1e-9);
    const double size1 = arrow_length(*b1);
    EXPECT_NEAR(size1, 2.5, 1e-9);

    for (const char* name : {"defpoint", "defpoint2", "defpoint3"})
        dim.dimension()->set(name, pt(dim.dimension(), name) * 2.0);
    const std::string second = render(dim);
    EXPECT_NE(first, second);
    EXPECT_EQ(str(dim.dimension(), "geometry"), second);
    EXPECT_TRUE(doc->blocks().exists(first));
    auto b2 = doc->blocks().get(second);
    EXPECT_EQ(mtext_of(*b2), "2000");
    EXPECT_EQ(mtext_of(*b1), "1000");
    EXPECT_NEAR(arrow_length(*b2), size1, 1e-9);
    // Definition points are on "Defpoints", which exists now.
    EXPECT_TRUE(doc->layers().has("Defpoints"));
    for (const EntityPtr& p : of_type(*b2, "POINT")) EXPECT_EQ(p->layer(), "Defpoints");
}

TEST(DimRender, UserLocationKeepsTextMidpointAndFlag) {
    auto doc = new_document(R2010);
    DimStyleOverride dim = add_linear_dim(doc->modelspace(), {0, 10, 0}, {0, 0, 0}, {100, 0, 0});
    render(dim, Vec3{70, 40, 0});
    EXPECT_TRUE(pt(dim.dimension(), "text_midpoint").is_close({70, 40, 0}));
    EXPECT_EQ(std::get<std::int64_t>(dim.dimension()->get_or("dimtype", std::int64_t{0})) & 128, 128);
    auto mt = of_type(*doc->blocks().get(str(dim.dimension(), "geometry")), "MTEXT");
    ASSERT_EQ(mt.size(), 1u);
    EXPECT_TRUE(pt(mt[0], "insert").is_close({70, 40, 0}));
    // Without a location the text goes back to its default place and the flag goes.
    render(dim);
    EXPECT_EQ(std::get<std::int64_t>(dim.dimension()->get_or("dimtype", std::int64_t{0})) & 128, 0);
    EXPECT_NEAR(pt(dim.dimension(), "text_midpoint").x, 50.0, 1e-9);
}

TEST(DimRender, TickSizeDrawsTicksInsteadOfArrows) {
    auto doc = new_document(R2010);
    DimOptions o;
    o.override = {{"dimtsz", 1.0}};
    DimStyleOverride dim = add_linear_dim(doc->modelspace(), {0, 10, 0}, {0, 0, 0}, {100, 0, 0}, 0.0, o);
    auto b = doc->blocks().get(render(dim));
    EXPECT_TRUE(of_type(*b, "SOLID").empty());
    int ticks = 0;
    for (const EntityPtr& l : of_type(*b, "LINE")) {
        const Vec3 d = pt(l, "end") - pt(l, "start");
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
    auto mt = of_type(*b, "MTEXT");
    ASSERT_EQ(mt.size(), 1u);
    EXPECT_NEAR(std::get<double>(mt[0]->get_or("char_height", 0.0)), 300.0, 1e-9);
    EXPECT_EQ(str(mt[0], "text"), "5000");
}

TEST(DimRender, EveryKindRenders) {
    auto doc = new_document(R2010);
    auto& msp = doc->modelspace();
    std::vector<DimStyleOverride> dims = {
        add_radius_dim(msp, {0, 0, 0}, 10, 45), add_diameter_dim(msp, {0, 0, 0}, 10, 0),
        add_ordinate_dim(msp, {250, 40, 0}, {0, 30, 0}, "X"),
        add_angular_dim_2l(msp, {5, 5, 0}, {{0, 0, 0}, {10, 0, 0}}, {{0, 0, 0}, {0, 10, 0}}),
        add_angular_dim_3p(msp, {5, 5, 0}, {0, 0, 0}, {10, 0, 0}, {0, 10, 0}),
        add_arc_dim_3p(msp, {0, 1100, 0}, {0, 0, 0}, {1000, 0, 0}, {0, 1000, 0})};
    const char* expected[] = {"R10", "%%c20", "250", "90°", "90°", "⌒1570.8"};
    for (std::size_t k = 0; k < dims.size(); ++k) {
        dims[k].set("dimdec", std::int64_t{1});
        dims[k].set("dimdsep", std::int64_t{'.'});
        auto b = doc->blocks().get(render(dims[k]));
        EXPECT_EQ(mtext_of(*b), expected[k]) << k;
    }
}
