// A block made fit for R12: what the version save replaces, and beyond it
// leaders and hatches without a fill R12 can draw as outlines.
#include <gtest/gtest.h>

#include <cmath>
#include "dxf/math/angles.h"
#include <string>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/entities/factories.h"
#include "dxf/entities/hatch.h"
#include "modules/io/clipboard/resource_hooks.h"

namespace {

using namespace pelmio;
using dxf::Vec3;

std::vector<std::string> legacy_kinds(const dxf::BlockLayout& block) {
    std::vector<std::string> out;
    for (const dxf::EntityPtr& e : block) out.push_back(e->dxftype());
    return out;
}

// Bit 1 of the flags means closed; a polyline without flags counts as 0 and therefore as open.
bool closed_polyline(const dxf::Entity& e) {
    return e.dxftype() == "POLYLINE" && (std::get<std::int64_t>(e.get_or("flags", std::int64_t{0})) & 1) != 0;
}

TEST(LegacyBlockDowngrade, LeadersAndUnfilledHatchesBecomeOutlinesTheRestLeaves) {
    auto doc = dxf::new_document(dxf::R12);
    dxf::BlockLayoutPtr block = doc->blocks().new_block("B");
    const std::vector<Vec3> square = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    dxf::add_leader(*block, {{0, 0, 0}, {5, 5, 0}, {9, 5, 0}}, {{"layer", std::string("引出")}, {"color", std::int64_t{3}}});
    auto pattern = dxf::add_hatch(*block, 1);
    pattern->set_pattern_fill("ANSI31", 1.0, 0.0, {dxf::PatternLine{45, {0, 0}, {-2.245, 2.245}, {}}});
    pattern->add_polyline_path(square);
    // A second boundary path, so this one hatch has to become two outlines.
    pattern->add_polyline_path({{2, 2, 0}, {4, 2, 0}, {4, 4, 0}}, dxf::HatchPath::Outermost);
    auto gradient = dxf::add_hatch(*block, 1);
    gradient->gradient = {dxf::Tag(450, "1"), dxf::Tag(451, "0"), dxf::Tag(470, "LINEAR")};
    gradient->add_polyline_path(square);
    std::vector<Vec3> many;
    for (int i = 0; i < 4100; ++i) {
        // Spreads 4100 points evenly over a full turn, giving a boundary of radius 1000 with very
        // many vertices.
        const double t = dxf::TAU * i / 4100;
        many.push_back({1000 * std::cos(t), 1000 * std::sin(t), 0});
    }
    dxf::add_hatch(*block, 1)->add_polyline_path(many);
    // A plain three-cornered hatch, the one that becomes a SOLID instead of an outline.
    dxf::add_hatch(*block, 1)->add_polyline_path({{20, 0, 0}, {30, 0, 0}, {30, 10, 0}});
    dxf::add_xline(*block, {0, 0, 0}, {1, 0, 0});
    dxf::add_line(*block, {0, 0, 0}, {1, 1, 0});

    EXPECT_EQ(clipboard::downgrade_layout_for_legacy(*doc, *block), 1) << "only the XLINE has no stand-in";
    // The five polylines are one leader, two paths of the pattern hatch, one gradient boundary and
    // the large circle: 1 + 2 + 1 + 1 = 5. The XLINE leaves no gap in the order.
    EXPECT_EQ(legacy_kinds(*block), (std::vector<std::string>{"POLYLINE", "POLYLINE", "POLYLINE", "POLYLINE", "POLYLINE",
                                                              "SOLID", "LINE"}));
    // The leader stays an open line through its three points and keeps its layer and colour.
    const dxf::Entity& leader = *(*block)[0];
    EXPECT_FALSE(closed_polyline(leader));
    EXPECT_EQ(leader.sub_entities().size(), 3u);
    EXPECT_EQ(std::get<std::string>(*leader.get("layer")), "引出");
    EXPECT_EQ(std::get<std::int64_t>(*leader.get("color")), 3);
    for (std::size_t i = 1; i <= 4; ++i) EXPECT_TRUE(closed_polyline(*(*block)[i])) << i;
    // Index 4 is the circle of 4100 points. Its outline may have fewer vertices, but not fewer
    // than 400.
    EXPECT_GE((*block)[4]->sub_entities().size(), 400u) << "the large circle stays round";
    auto reread = dxf::read_bytes(dxf::write_string(*doc));
    EXPECT_EQ(reread->blocks().get("B")->size(), block->size());
}

} // namespace
