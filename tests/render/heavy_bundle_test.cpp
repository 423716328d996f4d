#include <gtest/gtest.h>

#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>

#include "render/heavy_scene/bundle.h"

using namespace pelmio;

TEST(HeavyTiles, TileCountFollowsEntitiesPerTile) {
    struct Case { std::int64_t n; int tiles; };
    for (const Case& c : {Case{0, 8}, Case{1, 8}, Case{24299, 8}, Case{24300, 9}, Case{691199, 47},
                          Case{691200, 48}, Case{50000000, 48}, Case{-5, 8}})
        EXPECT_EQ(tiles_for(c.n), c.tiles) << c.n;
}

TEST(HeavyTiles, TileGridIsAnchoredAtTheOrigin) {
    EXPECT_EQ(tile_of(-1e-9, -1e-9, 10.0), (Tile{-1, -1}));
    EXPECT_EQ(tile_of(0.0, 0.0, 10.0), (Tile{0, 0}));
    EXPECT_EQ(tile_of(25.0, -10.0, 10.0), (Tile{2, -1}));
    EXPECT_EQ(tile_of(1e6, -1e6, 0.0), (Tile{0, 0})) << "size 0 puts everything in one tile";
    EXPECT_EQ(tile_of(std::nan(""), 5.0, 10.0), (Tile{0, 0}));
}

TEST(HeavyDashes, PatternRestartsAtTheLineAndIsCutAtItsEnd) {
    EXPECT_EQ(dash_segments(0, 0, 10, 0, {3, 1}), (std::vector<double>{0, 0, 3, 0, 4, 0, 7, 0, 8, 0, 10, 0}));
    EXPECT_EQ(dash_segments(5, 5, 5, 5, {3, 1}), std::vector<double>{});
    // A vertical line walks along its own direction.
    EXPECT_EQ(dash_segments(0, 0, 0, -5, {2, 2}), (std::vector<double>{0, 0, 0, -2, 0, -4, 0, -5}));
}

TEST(HeavyDashes, TooManyDashesDrawTheLineSolid) {
    // A site line kilometres away under a tiny pattern would make billions of dashes.
    const std::vector<double> run = dash_segments(0, 0, 1e12, 0, {0.05, 0.05});
    EXPECT_EQ(run, (std::vector<double>{0, 0, 1e12, 0}));
    EXPECT_EQ(dash_segments(0, 0, 100, 0, {1, 1}, 10), (std::vector<double>{0, 0, 100, 0}));
    EXPECT_EQ(dash_segments(0, 0, 100, 0, {1, 1}, 100).size(), 50u * 4);
}

TEST(HeavyBundle, MembersKeepTheirOrderAcrossRemoval) {
    const auto* a = reinterpret_cast<const dxf::Entity*>(0x10);
    const auto* b = reinterpret_cast<const dxf::Entity*>(0x20);
    const auto* c = reinterpret_cast<const dxf::Entity*>(0x30);
    Bundle points(BundleKey{"0", {}, BundleKind::POINTS, "#ffffff", 0.25, 0}, QPen(), std::nullopt, 0.0, 0);
    points.add(a, QPointF(1, 1));
    points.add(b, QPointF(2, 2));
    points.add(a, QPointF(3, 3));
    points.add(c, QPointF(4, 4));
    EXPECT_EQ(points.points(), (QPolygonF{{1, 1}, {3, 3}, {2, 2}, {4, 4}}));
    EXPECT_TRUE(points.remove(a));
    EXPECT_FALSE(points.remove(a));
    points.add(a, QPointF(5, 5));
    EXPECT_EQ(points.points(), (QPolygonF{{2, 2}, {4, 4}, {5, 5}})) << "a drawn again joins the end";
    EXPECT_EQ(points.member_count(), 3u);
}

TEST(HeavyBundle, BoundsGrowWithFragmentsAndShrinkWhenOneGoes) {
    const auto* a = reinterpret_cast<const dxf::Entity*>(0x10);
    const auto* b = reinterpret_cast<const dxf::Entity*>(0x20);
    Bundle stroke(BundleKey{"0", {}, BundleKind::STROKE, "#ffffff", 0.25, 0}, QPen(), std::nullopt, 0.0, 0);
    EXPECT_TRUE(stroke.bounds().isNull());
    stroke.add(a, std::vector<double>{0, 0, 1, 1});
    QPainterPath far;
    far.moveTo(50, -5);
    far.lineTo(60, 5);
    stroke.add(b, far);
    EXPECT_EQ(stroke.bounds(), QRectF(QPointF(0, -5), QPointF(60, 5)));
    stroke.add(a, std::vector<double>{-3, 2, 0, 2}); // a again, after b
    EXPECT_EQ(stroke.bounds(), QRectF(QPointF(-3, -5), QPointF(60, 5)));
    ASSERT_TRUE(stroke.remove(b));
    EXPECT_EQ(stroke.bounds(), QRectF(QPointF(-3, 0), QPointF(1, 2))) << "the far path went with b";
    ASSERT_TRUE(stroke.remove(a));
    EXPECT_TRUE(stroke.bounds().isNull());
}

TEST(HeavyBundle, StrokePathHasOneSubPathPerSegment) {
    const auto* a = reinterpret_cast<const dxf::Entity*>(0x10);
    Bundle stroke(BundleKey{"0", {}, BundleKind::STROKE, "#ffffff", 0.25, 0}, QPen(), std::nullopt, 0.0, 0);
    stroke.add(a, std::vector<double>{0, 0, 1, 0, 2, 0, 3, 0});
    QPainterPath circle;
    circle.addEllipse(QPointF(0, 0), 1, 1);
    stroke.add(a, circle);
    const QPainterPath path = stroke.build_path();
    int moves = 0;
    for (int i = 0; i < path.elementCount(); ++i) moves += path.elementAt(i).isMoveTo();
    EXPECT_EQ(moves, 3);
    EXPECT_EQ(path.elementAt(2), QPointF(2, 0));
}

// A hatch boundary may run either way round: a hole drawn in the same
// direction as its outer outline must stay empty once the fill joins a
// bundle filled by the winding rule, and an island in the hole filled.
TEST(HeavyBundle, WindingOutlinesKeepHolesWhateverTheirDirection) {
    const auto square = [](double x0, double y0, double side, bool reversed) {
        QPolygonF p{{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}};
        if (reversed) std::reverse(p.begin(), p.end());
        return p;
    };
    for (bool hole_reversed : {false, true}) {
        SCOPED_TRACE(hole_reversed ? "hole drawn the other way" : "hole drawn the same way");
        QPainterPath hatch;
        hatch.setFillRule(Qt::OddEvenFill);
        hatch.addPolygon(square(0, 0, 10, false));
        hatch.addPolygon(square(2, 2, 6, hole_reversed));
        hatch.addPolygon(square(4, 4, 2, false)); // an island in the hole
        QPainterPath bundle;
        bundle.setFillRule(Qt::WindingFill);
        bundle.addPath(winding_outlines(hatch));
        struct Probe { QPointF at; bool filled; };
        for (const Probe p : {Probe{{1, 1}, true}, Probe{{3, 3}, false}, Probe{{5, 5}, true}, Probe{{11, 11}, false}})
            EXPECT_EQ(bundle.contains(p.at), p.filled) << p.at.x() << ", " << p.at.y();
    }
}

// A glyph keeps its curves when its outlines only need turning, and a hole
// drawn the same way round as its outer outline comes out empty under the
// winding rule, as the even-odd rule shows it.
TEST(HeavyBundle, OrientedOutlinesKeepCurvesAndHoles) {
    QPainterPath glyph;
    glyph.addEllipse(QRectF(0, 0, 10, 10)); // cubic curves
    glyph.addEllipse(QRectF(3, 3, 4, 4));   // the hole, drawn the same way round
    const QPainterPath ready = oriented_outlines(glyph);
    EXPECT_EQ(ready.elementCount(), glyph.elementCount()) << "curves kept";
    EXPECT_EQ(ready.fillRule(), Qt::WindingFill);
    EXPECT_TRUE(ready.contains(QPointF(1.5, 5)));
    EXPECT_FALSE(ready.contains(QPointF(5, 5)));
    // Turned the other way round it covers the same area.
    const QPainterPath back = reversed_outlines(ready);
    for (const QPointF p : {QPointF(1.5, 5), QPointF(5, 5), QPointF(11, 5)})
        EXPECT_EQ(back.contains(p), ready.contains(p)) << p.x() << ", " << p.y();
}

// A font may draw a glyph from overlapping strokes, meant for the winding
// rule: made ready, the overlap stays filled under either rule.
TEST(HeavyBundle, GlyphOfOverlappingStrokesStaysFilledWhereTheyCross) {
    QPainterPath cross;
    cross.addRect(QRectF(0, 4, 10, 2));
    cross.addRect(QRectF(4, 0, 2, 10));
    QPainterPath ready = glyph_outlines(cross);
    for (Qt::FillRule rule : {Qt::WindingFill, Qt::OddEvenFill}) {
        ready.setFillRule(rule);
        EXPECT_TRUE(ready.contains(QPointF(5, 5))) << rule;
        EXPECT_TRUE(ready.contains(QPointF(1, 5))) << rule;
        EXPECT_FALSE(ready.contains(QPointF(1, 1))) << rule;
    }
}

// Runs kept by a store stay where they were put while later runs fill more
// blocks, a run longer than any block included, and while another store's
// runs join it; what one copied in is what it reads back.
TEST(HeavyRunStore, KeptRunsStayPutAcrossBlocksAndJoinedStores) {
    struct Kept {
        const double* at;
        std::vector<double> numbers;
    };
    auto numbers_of = [](std::size_t n, double seed) {
        std::vector<double> v(n);
        for (std::size_t i = 0; i < n; ++i) v[i] = seed + static_cast<double>(i) * 0.5;
        return v;
    };
    std::vector<Kept> kept;
    RunStore store, other;
    // Many short runs (several blocks' worth), one run longer than the largest block, more short ones.
    for (std::size_t n : {std::size_t{4}, std::size_t{80}, std::size_t{1} << 20, std::size_t{4}}) {
        const std::size_t times = n > 1000 ? 1 : 40000;
        for (std::size_t t = 0; t < times; ++t) {
            std::vector<double> v = numbers_of(n, static_cast<double>(kept.size()));
            kept.push_back({store.keep(v.data(), v.size()), std::move(v)});
        }
    }
    ASSERT_GT(store.reserved_bytes(), std::size_t{8} << 20) << "the runs needed several blocks";
    std::vector<double> late = numbers_of(12, -7.0);
    kept.push_back({other.keep(late.data(), late.size()), late});
    const std::size_t both = store.reserved_bytes() + other.reserved_bytes();
    store.absorb(other);
    EXPECT_EQ(store.reserved_bytes(), both);
    EXPECT_EQ(other.reserved_bytes(), 0u);
    std::vector<double> after = numbers_of(8, 3.0);
    kept.push_back({store.keep(after.data(), after.size()), after});
    for (const Kept& k : kept)
        ASSERT_TRUE(std::equal(k.numbers.begin(), k.numbers.end(), k.at)) << k.numbers.size() << " numbers";
}

// A run reads the same whether a store keeps its numbers or it holds its own,
// and compares by its numbers wherever they lie.
TEST(HeavyRunStore, KeptAndOwnRunsCompareByTheirNumbers) {
    RunStore store;
    const std::vector<double> numbers{1, 2, 3, 4, 5, 6, 7, 8};
    const FlatRun kept = FlatRun::kept(store, numbers.data(), numbers.size());
    FlatRun own(numbers);
    EXPECT_EQ(kept, own);
    EXPECT_NE(kept.data(), own.data()) << "the own run made its copy";
    EXPECT_EQ(std::vector<double>(own.begin(), own.end()), numbers);
    FlatRun moved = std::move(own);
    EXPECT_EQ(moved, kept);
    EXPECT_NE(kept, FlatRun(std::vector<double>{1, 2, 3, 4}));
    EXPECT_NE(kept, FlatRun(std::vector<double>{1, 2, 3, 4, 5, 6, 7, 9}));
    EXPECT_EQ(FlatRun(), FlatRun(std::vector<double>{}));
}

// Bundles of one key joined after room was made for all of them hold every
// member in order and every fragment where it was, whether the joining
// bundle was empty or held members of its own.
TEST(HeavyBundle, JoiningAfterReservingKeepsMembersInOrder) {
    const BundleKey key{"0", {}, BundleKind::STROKE, "#ffffff", 0.25, 0};
    auto entity = [](std::uintptr_t n) { return reinterpret_cast<const dxf::Entity*>(n * 0x10); };
    for (bool starts_empty : {true, false}) {
        SCOPED_TRACE(starts_empty ? "empty" : "with members of its own");
        Bundle into(key, QPen(), std::nullopt, 0.0, 0);
        std::vector<std::vector<double>> want;
        auto add = [&want](Bundle& b, const dxf::Entity* e, double x) {
            want.push_back({x, 0, x + 1, 0});
            b.add(e, want.back());
        };
        if (!starts_empty) add(into, entity(1), 0);
        Bundle first(key, QPen(), std::nullopt, 0.0, 0), second(key, QPen(), std::nullopt, 0.0, 0);
        add(first, entity(2), 10);
        add(first, entity(2), 11);
        add(first, entity(3), 12);
        add(second, entity(4), 20);
        Bundle::Spent spent;
        into.reserve(first.fragment_slots() + second.fragment_slots(),
                     first.member_slots() + second.member_slots(), &spent);
        into.absorb(first);
        into.absorb(second);
        EXPECT_TRUE(first.empty());
        EXPECT_TRUE(second.empty());
        std::vector<std::vector<double>> got;
        into.for_each_fragment([&got](const Fragment& f) {
            const FlatRun& run = std::get<FlatRun>(f);
            got.emplace_back(run.begin(), run.end());
        });
        EXPECT_EQ(got, want);
        EXPECT_EQ(into.member_count(), starts_empty ? 3u : 4u);
        EXPECT_EQ(into.bounds(), QRectF(QPointF(starts_empty ? 10 : 0, 0), QPointF(21, 0)));
        ASSERT_TRUE(into.remove(entity(2)));
        EXPECT_EQ(into.fragment_count(), starts_empty ? 2u : 3u) << "entity 2's two fragments went together";
    }
}
