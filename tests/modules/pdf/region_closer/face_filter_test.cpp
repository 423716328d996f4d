#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "modules/geom/geos_handle/geos_handle.h"
#include "modules/pdf/region_closer/face_filter.h"
#include "tests/modules/pdf/region_closer/fixtures.h"

namespace pelmio::region_closer {
namespace {

const std::vector<Vec2> ROOM = {{0, 0}, {5000, 0}, {5000, 5000}, {0, 5000}};

std::vector<Segment> along_x(double x, std::vector<std::pair<double, double>> spans) {
    std::vector<Segment> out;
    for (auto [y0, y1] : spans) out.push_back({{x, y0}, {x, y1}});
    return out;
}

TEST(FilterBridgesByClosedFaces, NothingToProtectKeepsEveryBridge) {
    const std::vector<Segment> bridges = {{{2000, 2500}, {3000, 2500}}, {{100, 100}, {400, 400}}};
    const std::vector<std::vector<Vec2>> small = {{{1000, 1000}, {1900, 1000}, {1900, 1900}, {1000, 1900}}};
    for (const auto& faces : {std::vector<std::vector<Vec2>>{}, small}) {
        const FaceFilterResult r = filter_bridges_by_closed_faces(bridges, faces);
        EXPECT_EQ(r.retained, bridges);
        EXPECT_EQ(r.refused, 0u);
    }
    EXPECT_TRUE(filter_bridges_by_closed_faces({}, {ROOM}).retained.empty());
}

TEST(FilterBridgesByClosedFaces, ABridgeAcrossAClosedRoomIsRefused) {
    const std::vector<Segment> lonely;
    const FaceFilterResult r = filter_bridges_by_closed_faces({{{2000, 2500}, {3000, 2500}}}, {ROOM}, std::nullopt,
                                                              std::nullopt, std::nullopt, &lonely);
    EXPECT_TRUE(r.retained.empty());
    EXPECT_EQ(r.refused, 1u);
    // without chain evidence nothing can be exempt either
    EXPECT_EQ(filter_bridges_by_closed_faces({{{2000, 2500}, {3000, 2500}}}, {ROOM}).refused, 1u);
}

TEST(FilterBridgesByClosedFaces, BridgesInTheErodedBandOrBarelyInsideAreKept) {
    struct Case {
        const char* what;
        Segment bridge;
    };
    for (const Case& c : {Case{"along the outline, 30 mm inside", {{1000, 30}, {3000, 30}}},
                          Case{"3 mm into the eroded room", {{-500, 2500}, {43, 2500}}},
                          Case{"outside the room", {{6000, 0}, {7000, 0}}}}) {
        const FaceFilterResult r = filter_bridges_by_closed_faces({c.bridge}, {ROOM});
        EXPECT_EQ(r.retained.size(), 1u) << c.what;
        EXPECT_EQ(r.refused, 0u) << c.what;
    }
    EXPECT_EQ(filter_bridges_by_closed_faces({{{-500, 2500}, {50, 2500}}}, {ROOM}).refused, 1u) << "10 mm in";
}

TEST(FilterBridgesByClosedFaces, APartitionChainThatReachesTheOutlineIsKept) {
    // a broken partition: hops of at most 450 mm, ends 200 mm from the outline
    const std::vector<Segment> work = along_x(2500, {{200, 1000}, {1300, 2000}, {3000, 4400}, {4600, 4800}});
    const Segment bridge{{2500, 2000}, {2500, 3000}};
    const FaceFilterResult r =
        filter_bridges_by_closed_faces({bridge}, {ROOM}, std::nullopt, std::nullopt, std::nullopt, &work);
    EXPECT_EQ(r.retained.size(), 1u);
    // the same chain stopping 500 mm short of the outline is no partition
    const std::vector<Segment> shorter = along_x(2500, {{500, 1000}, {1300, 2000}, {3000, 4400}, {4600, 4800}});
    EXPECT_EQ(filter_bridges_by_closed_faces({bridge}, {ROOM}, std::nullopt, std::nullopt, std::nullopt, &shorter)
                  .refused,
              1u);
}

TEST(FilterBridgesByClosedFaces, TheOtherFaceOfADoubleLineWallCarriesTheChain) {
    // own pieces stop 500 mm short; the companion line 120 mm beside them crosses the outline
    const Segment bridge{{2500, 2000}, {2500, 3000}};
    std::vector<Segment> work = along_x(2500, {{500, 2000}, {3000, 4500}});
    const std::vector<Segment> companion = along_x(2620, {{-100, 1500}, {3500, 5100}});
    EXPECT_EQ(filter_bridges_by_closed_faces({bridge}, {ROOM}, std::nullopt, std::nullopt, std::nullopt, &work).refused,
              1u);
    work.insert(work.end(), companion.begin(), companion.end());
    EXPECT_EQ(filter_bridges_by_closed_faces({bridge}, {ROOM}, std::nullopt, std::nullopt, std::nullopt, &work)
                  .retained.size(),
              1u);
    // a companion that covers too little of the reach does not count
    std::vector<Segment> thin = along_x(2500, {{500, 2000}, {3000, 4500}});
    for (const Segment& s : along_x(2620, {{-100, 200}, {4800, 5100}})) thin.push_back(s);
    EXPECT_EQ(filter_bridges_by_closed_faces({bridge}, {ROOM}, std::nullopt, std::nullopt, std::nullopt, &thin).refused,
              1u);
}

// Whether the bridge cuts the face, eroded by 40 mm, by more than 5 mm, as
// GEOS measures the cut.
bool geos_says_cuts(const Segment& bridge, const std::vector<Vec2>& face) {
    geos::GeosContext ctx;
    GEOSContextHandle_t h = ctx.handle();
    std::string wkt = "POLYGON((";
    for (std::size_t i = 0; i <= face.size(); ++i)
        wkt += (i ? "," : "") + std::to_string(face[i % face.size()].x) + " " + std::to_string(face[i % face.size()].y);
    wkt += "))";
    const geos::GeomPtr poly = geos::own(ctx, GEOSGeomFromWKT_r(h, wkt.c_str()), "GEOSGeomFromWKT_r");
    const geos::GeomPtr eroded =
        geos::own(ctx, GEOSBuffer_r(h, poly.get(), -RASTER_LOOPTIP_PROTECT_SHRINK_MM, 8), "GEOSBuffer_r");
    const geos::GeomPtr line = geos::make_linestring(ctx, {bridge.a, bridge.b});
    const geos::GeomPtr inside = geos::own(ctx, GEOSIntersection_r(h, line.get(), eroded.get()), "GEOSIntersection_r");
    double cut = 0;
    EXPECT_EQ(GEOSLength_r(h, inside.get(), &cut), 1);
    return cut > RASTER_LOOPTIP_PROTECT_CUT_MM;
}

TEST(FilterBridgesByClosedFaces, CutsAreMeasuredAsGeosMeasuresThem) {
    // a plain room, an L whose erosion keeps a reflex corner, and two rooms
    // joined by a 60 mm neck that the erosion parts in two
    const std::vector<std::vector<Vec2>> faces = {
        ROOM,
        {{6000, 0}, {11000, 0}, {11000, 2000}, {8000, 2000}, {8000, 5000}, {6000, 5000}},
        {{12000, 0}, {15000, 0}, {15000, 2470}, {16000, 2470}, {16000, 0}, {19000, 0}, {19000, 5000}, {16000, 5000},
         {16000, 2530}, {15000, 2530}, {15000, 5000}, {12000, 5000}}};
    std::vector<Segment> bridges = {
        {{-100, 2500}, {45, 2500}},      // 5 mm into the eroded room: not more than the tolerance
        {{-100, 2500}, {45.02, 2500}},   // just over it
        {{1000, 40}, {4000, 40}},        // along the eroded outline
        {{1000, 40}, {1000, 4000}},      // from the eroded outline inwards
        {{0, 0}, {5000, 5000}},          // through two eroded corners
        {{7000, 1960}, {9000, 1960}},    // along the L's eroded inner edge
        {{8040, 3000}, {8040, 1000}},    // along its other side, round the reflex corner
        {{14000, 2500}, {17000, 2500}},  // through the parted neck
        {{15030, 2500}, {15980, 2500}},  // within the neck only
    };
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> x(-500, 19500), y(-500, 5500), step(-900, 900);
    for (int i = 0; i < 400; ++i) {
        const Vec2 a{x(rng), y(rng)};
        bridges.push_back({a, {a.x + step(rng), a.y + step(rng)}});
    }
    std::vector<Segment> want;
    for (const Segment& b : bridges)
        if (std::none_of(faces.begin(), faces.end(), [&](const auto& f) { return geos_says_cuts(b, f); }))
            want.push_back(b);
    ASSERT_GT(want.size(), 40u);
    ASSERT_LT(want.size(), bridges.size() - 100);
    const FaceFilterResult r = filter_bridges_by_closed_faces(bridges, faces);
    EXPECT_EQ(r.retained, want);
    EXPECT_EQ(r.refused, bridges.size() - want.size());
}

// The filter as its rules read, bridge by bridge: each one decided on its
// own against the given line work and the bridges accepted before it, in
// order, and the refused ones again in up to two more passes while a pass
// accepts any. A lone bridge with accepted ones appended to the line work
// sees exactly the evidence the whole filter gives it.
FaceFilterResult filter_by_the_rules(const std::vector<Segment>& bridges, const std::vector<std::vector<Vec2>>& faces,
                                     const std::vector<Segment>& work) {
    FaceFilterResult out;
    std::vector<Segment> pending = bridges;
    for (int pass = 0; pass < 3 && !pending.empty(); ++pass) {
        std::vector<Segment> still;
        bool any = false;
        for (const Segment& b : pending) {
            std::vector<Segment> evidence = work;
            evidence.insert(evidence.end(), out.retained.begin(), out.retained.end());
            if (filter_bridges_by_closed_faces({b}, faces, std::nullopt, std::nullopt, std::nullopt, &evidence)
                    .retained.empty()) {
                still.push_back(b);
            } else {
                out.retained.push_back(b);
                any = true;
            }
        }
        pending = std::move(still);
        if (!any) break;
    }
    out.refused = pending.size();
    return out;
}

TEST(FilterBridgesByClosedFaces, AgreesWithThePlainReadingOfItsRules) {
    // Rooms of 5 m in a row of four, broken partitions across them with
    // companion lines beside some, and bridges along the partitions, across
    // them and at random: some pass on their own, some only once another is
    // accepted, most are refused.
    std::mt19937 rng(4242);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<std::vector<Vec2>> faces;
    std::vector<Segment> work;
    for (int room = 0; room < 4; ++room) {
        const double x0 = room * 5000.0;
        faces.push_back({{x0, 0}, {x0 + 5000, 0}, {x0 + 5000, 5000}, {x0, 5000}});
        for (int line = 0; line < 3; ++line) {
            const double x = x0 + 800 + line * 1600 + unit(rng) * 400;
            for (double y = -100 + unit(rng) * 600; y < 5100; y += 700 + unit(rng) * 900)
                work.push_back({{x, y}, {x, y + 200 + unit(rng) * 500}});
            if (line == 1)
                for (double y = -100; y < 5100; y += 1200 + unit(rng) * 1500)
                    work.push_back({{x + 120, y}, {x + 120, y + 300 + unit(rng) * 400}});
        }
    }
    std::vector<Segment> bridges;
    for (const Segment& w : std::vector<Segment>(work)) {
        if (unit(rng) < 0.5) bridges.push_back({w.b, {w.b.x, w.b.y + 300 + unit(rng) * 900}});
        if (unit(rng) < 0.15) bridges.push_back({{w.a.x, 200}, {w.a.x, 4800}});
    }
    for (int i = 0; i < 60; ++i) {
        const Vec2 a{unit(rng) * 20000, unit(rng) * 5000};
        bridges.push_back({a, {a.x + (unit(rng) - 0.5) * 3000, a.y + (unit(rng) - 0.5) * 3000}});
    }
    std::shuffle(bridges.begin(), bridges.end(), rng);
    // the same plan turned a quarter, so that the partitions run along x
    const auto turned = [](Vec2 p) { return Vec2{p.y, p.x}; };
    for (const bool turn : {false, true}) {
        SCOPED_TRACE(turn ? "partitions along x" : "partitions along y");
        if (turn) {
            for (std::vector<Vec2>& face : faces)
                for (Vec2& p : face) p = turned(p);
            for (std::vector<Segment>* list : {&work, &bridges})
                for (Segment& s : *list) s = {turned(s.a), turned(s.b)};
        }
        const FaceFilterResult got =
            filter_bridges_by_closed_faces(bridges, faces, std::nullopt, std::nullopt, std::nullopt, &work);
        const FaceFilterResult want = filter_by_the_rules(bridges, faces, work);
        EXPECT_GT(want.retained.size(), 10u);
        EXPECT_GT(want.refused, 10u);
        EXPECT_EQ(got.refused, want.refused);
        EXPECT_EQ(got.retained, want.retained);
        // the lines read ahead against the given line work alone: bridges
        // accepted near a line make the filter read it again
        const BridgeLineReadings ahead(bridges, work);
        const FaceFilterResult read = filter_bridges_by_closed_faces(bridges, faces, std::nullopt, std::nullopt,
                                                                     std::nullopt, &work, &ahead);
        EXPECT_EQ(read.refused, want.refused);
        EXPECT_EQ(read.retained, want.retained);
    }
}

TEST(FilterBridgesByClosedFaces, ALaterBridgeFreesAnEarlierOneInTheNextPass) {
    // A's companion covers too little until B, which spans the room on its
    // own line, is accepted after it and joins the evidence.
    const Segment a{{2500, 2000}, {2500, 3000}};
    const Segment b{{2620, 200}, {2620, 4800}};
    std::vector<Segment> work = along_x(2500, {{500, 2000}, {3000, 4500}});
    for (const Segment& s : along_x(2620, {{-100, 200}, {4800, 5100}})) work.push_back(s);
    const FaceFilterResult r =
        filter_bridges_by_closed_faces({a, b}, {ROOM}, std::nullopt, std::nullopt, std::nullopt, &work);
    EXPECT_EQ(r.refused, 0u);
    ASSERT_EQ(r.retained.size(), 2u);
    EXPECT_EQ(r.retained[0], b) << "in order of acceptance";
    EXPECT_EQ(r.retained[1], a);
}

TEST(FilterBridgesByClosedFaces, LinesReadAheadNeverChangeTheAnswer) {
    // A is refused on the line work alone and freed once B is accepted; its
    // line read ahead says the former. C, outside the room, is kept.
    const Segment a{{2500, 2000}, {2500, 3000}};
    const Segment b{{2620, 200}, {2620, 4800}};
    const Segment c{{6000, 0}, {7000, 0}};
    std::vector<Segment> work = along_x(2500, {{500, 2000}, {3000, 4500}});
    for (const Segment& s : along_x(2620, {{-100, 200}, {4800, 5100}})) work.push_back(s);
    const std::vector<Segment> bridges = {a, b, c};
    const auto filter = [&](const std::vector<Segment>& list, const std::vector<Segment>& given,
                            const BridgeLineReadings* ahead) {
        return filter_bridges_by_closed_faces(list, {ROOM}, std::nullopt, std::nullopt, std::nullopt, &given, ahead);
    };
    const std::vector<Segment> want = {b, c, a};
    EXPECT_EQ(filter(bridges, work, nullptr).retained, want);
    const BridgeLineReadings ahead(bridges, work);
    EXPECT_EQ(filter(bridges, work, &ahead).retained, want);

    // readings of other line work or other bridges are passed over: a
    // partition chain read without its pieces would refuse its bridge
    const std::vector<Segment> chain = along_x(2500, {{200, 1000}, {1300, 2000}, {3000, 4400}, {4600, 4800}});
    const std::vector<Segment> lone = {a};
    EXPECT_EQ(filter(lone, chain, nullptr).retained, lone);
    const BridgeLineReadings of_other_work(lone, work);
    EXPECT_EQ(filter(lone, chain, &of_other_work).retained, lone);
    const std::vector<Segment> elsewhere = {{{4000, 2000}, {4000, 3000}}};
    const BridgeLineReadings of_other_bridges(elsewhere, chain);
    EXPECT_EQ(filter(lone, chain, &of_other_bridges).retained, lone);

    // more bridges accepted before A than are worth checking one by one
    std::vector<Segment> many;
    for (int i = 0; i < 600; ++i) many.push_back({{6000.0 + i, 100}, {6000.0 + i, 900}});
    many.insert(many.end(), {a, b});
    const BridgeLineReadings many_ahead(many, work);
    const FaceFilterResult r = filter(many, work, &many_ahead);
    EXPECT_EQ(r.retained, filter(many, work, nullptr).retained);
    EXPECT_EQ(r.refused, 0u);
}

} // namespace
} // namespace pelmio::region_closer
