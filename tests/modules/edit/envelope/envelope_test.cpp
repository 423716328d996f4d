// Wall junction clean-up: the L, T and cross cases, collinear merging, what
// the window leaves alone, chaining, refusals, the sorted strip search against
// the plain one, and the segments taken from entities.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "dxf/document/entity_types.h"
#include "dxf/model/entity.h"
#include "modules/edit/envelope/envelope.h"

namespace pelmio::envelope {
namespace {

using Pieces = std::vector<Piece>;

// Segments built without a key all share the same one, so they may be cleaned up together; the
// "cross in two groups" case passes different keys to keep them apart.
KeyedSegment seg(double x0, double y0, double x1, double y1, Source src, std::string key = {}) {
    return {{x0, y0}, {x1, y1}, src, std::move(key)};
}

/// Pieces with their ends in ascending order, sorted, so the tests do not
/// depend on which way a piece runs.
Pieces canon(Pieces p) {
    // Turns each piece so that its end with the smaller x comes first, or the smaller y when x is
    // equal. This has to happen before sorting, because the sort compares the ends in that order.
    for (auto& [a, b] : p)
        if (std::make_pair(b.x, b.y) < std::make_pair(a.x, a.y)) std::swap(a, b);
    std::sort(p.begin(), p.end(), [](const Piece& l, const Piece& r) {
        return std::make_tuple(l.a.x, l.a.y, l.b.x, l.b.y) <
               std::make_tuple(r.a.x, r.a.y, r.b.x, r.b.y);
    });
    return p;
}

// Compares one source's pieces with the expected ones, whatever their order or direction. The
// check on changed comes first so that pieces.at is not reached for a source that was left alone.
// A failed ASSERT leaves this helper only; the calling test carries on with its next check.
void expect_pieces(const EnvelopeResult& r, Source src, Pieces want, const std::string& what) {
    ASSERT_TRUE(r.changed.count(src)) << what << ": source " << src << " unchanged";
    const Pieces got = canon(r.pieces.at(src));
    want = canon(std::move(want));
    // The sizes must agree before the loop, which indexes both lists by the same i.
    ASSERT_EQ(got.size(), want.size()) << what << ": source " << src;
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(got[i].a.x, want[i].a.x, 1e-6) << what << " src " << src << " piece " << i;
        EXPECT_NEAR(got[i].a.y, want[i].a.y, 1e-6) << what << " src " << src << " piece " << i;
        EXPECT_NEAR(got[i].b.x, want[i].b.x, 1e-6) << what << " src " << src << " piece " << i;
        EXPECT_NEAR(got[i].b.y, want[i].b.y, 1e-6) << what << " src " << src << " piece " << i;
    }
}

// An empty piece list stands for a source that the clean-up removes altogether.
struct Expect {
    Source src;
    Pieces pieces;
};

// The window is given as x min, y min, x max, y max. Sources that must stay as they are do not
// appear in changed, and the test compares the number of changed sources to hold them to that.
struct Case {
    const char* name;
    std::vector<KeyedSegment> segs;
    std::array<double, 4> window;
    std::vector<Expect> changed;
};

TEST(Envelope, JunctionCases) {
    // The walls here are 150 thick, each drawn as two faces. In the short L the outer faces are
    // extended from 100 back to 0 and the inner ones cut back from 100 to 150, so both corners
    // close. In a T the near face opens between 0 and 150, the stem ends land on y = 0 whether
    // they stopped at -10 or ran in to 75, and the far face stays whole. A cross opens all four
    // faces, unless the walls carry different keys.
    const std::vector<Case> cases{
        {"short L",
         {seg(100, 0, 2000, 0, 1), seg(100, 150, 2000, 150, 2), seg(0, 100, 0, 2000, 3), seg(150, 100, 150, 2000, 4)},
         {-300, -300, 400, 400},
         {{1, {{{0, 0}, {2000, 0}}}},
          {2, {{{150, 150}, {2000, 150}}}},
          {3, {{{0, 0}, {0, 2000}}}},
          {4, {{{150, 150}, {150, 2000}}}}}},
        {"T, stem stops short",
         {seg(-2000, 0, 2000, 0, 1), seg(-2000, 150, 2000, 150, 2), seg(0, -2000, 0, -10, 3),
          seg(150, -2000, 150, -10, 4)},
         {-300, -300, 450, 400},
         {{1, {{{-2000, 0}, {0, 0}}, {{150, 0}, {2000, 0}}}},
          {3, {{{0, -2000}, {0, 0}}}},
          {4, {{{150, -2000}, {150, 0}}}}}},
        {"T, stem runs in to 75",
         {seg(-2000, 0, 2000, 0, 1), seg(-2000, 150, 2000, 150, 2), seg(0, -2000, 0, 75, 3),
          seg(150, -2000, 150, 75, 4)},
         {-300, -300, 450, 400},
         {{1, {{{-2000, 0}, {0, 0}}, {{150, 0}, {2000, 0}}}},
          {3, {{{0, -2000}, {0, 0}}}},
          {4, {{{150, -2000}, {150, 0}}}}}},
        {"T beside a very long line",
         {seg(-2000, 0, 2000, 0, 1), seg(-2000, 150, 2000, 150, 2), seg(0, -2000, 0, -10, 3),
          seg(150, -2000, 150, -10, 4), seg(-5e6, 390, 5e6, 390, 5)},
         {-300, -300, 450, 400},
         {{1, {{{-2000, 0}, {0, 0}}, {{150, 0}, {2000, 0}}}},
          {3, {{{0, -2000}, {0, 0}}}},
          {4, {{{150, -2000}, {150, 0}}}}}},
        {"cross",
         {seg(-2000, 0, 2000, 0, 1), seg(-2000, 150, 2000, 150, 2), seg(0, -2000, 0, 2000, 3),
          seg(150, -2000, 150, 2000, 4)},
         {-300, -300, 450, 450},
         {{1, {{{-2000, 0}, {0, 0}}, {{150, 0}, {2000, 0}}}},
          {2, {{{-2000, 150}, {0, 150}}, {{150, 150}, {2000, 150}}}},
          {3, {{{0, -2000}, {0, 0}}, {{0, 150}, {0, 2000}}}},
          {4, {{{150, -2000}, {150, 0}}, {{150, 150}, {150, 2000}}}}}},
        {"cross in two groups",
         {seg(-2000, 0, 2000, 0, 1, "A"), seg(-2000, 150, 2000, 150, 2, "A"), seg(0, -2000, 0, 2000, 3, "B"),
          seg(150, -2000, 150, 2000, 4, "B")},
         {-300, -300, 450, 450},
         {}},
        {"collinear",
         {seg(0, 0, 500, 0, 1), seg(400, 0, 1000, 0, 2)},
         {-100, -100, 1100, 100},
         {{2, {{{0, 0}, {1000, 0}}}}, {1, {}}}},
        {"overshoot trimmed",
         {seg(-100, 0, 2000, 0, 1), seg(150, 150, 2000, 150, 2), seg(0, 0, 0, 2000, 3), seg(150, 150, 150, 2000, 4)},
         {-300, -300, 400, 400},
         {{1, {{{0, 0}, {2000, 0}}}}}},
        {"line outside the window",
         {seg(0, 0, 500, 0, 1), seg(2000, 0, 2600, 0, 2), seg(400, 0, 800, 0, 3)},
         {-100, -100, 450, 100},
         {{1, {{{0, 0}, {800, 0}}}}, {3, {}}}},
    };
    for (const Case& c : cases) {
        // The thickness limit of 1000 is far above the 150 of the walls, so it does not decide any
        // of these cases.
        const EnvelopeResult r = envelope(c.segs, c.window, 1000.0);
        // Catches a source that changed without being listed, such as the far face of a T or the
        // long line at y = 390.
        EXPECT_EQ(r.changed.size(), c.changed.size()) << c.name;
        std::set<Source> removed;
        for (const Expect& e : c.changed) {
            expect_pieces(r, e.src, e.pieces, c.name);
            // A source merged into another still counts as changed but has no pieces, and
            // removed() must name exactly those. In "collinear" the 600 long source 2 takes over 0
            // to 1000 and the 500 long source 1 goes; in the last case source 1, 500 long,
            // outlasts source 3, 400 long.
            if (e.pieces.empty()) removed.insert(e.src);
        }
        EXPECT_EQ(r.removed(), removed) << c.name;
    }
}

TEST(Envelope, SegmentCrossingTheWindowIsCutButNotMoved) {
    // Wall B's faces run right through the window; A's lower face crosses it
    // with both ends outside, so it may be opened but never extended.
    const std::vector<KeyedSegment> segs{seg(-2000, 0, 2000, 0, 1), seg(0, -2000, 0, -10, 3), seg(150, -2000, 150, -10, 4)};
    const EnvelopeResult r = envelope(segs, {-300, -300, 450, 400}, 1000.0);
    EXPECT_EQ(r.targets, 3);
    // Source 1 may be left alone here; only if it is changed do its pieces have to stay on y = 0
    // and between -2000 and 2000, the reach of the original line. The min and max are needed
    // because a piece may run either way.
    if (r.changed.count(1)) {
        for (const Piece& p : r.pieces.at(1)) {
            EXPECT_NEAR(p.a.y, 0.0, 1e-9);
            EXPECT_GE(std::min(p.a.x, p.b.x), -2000.0 - 1e-9);
            EXPECT_LE(std::max(p.a.x, p.b.x), 2000.0 + 1e-9);
        }
    }
}

TEST(Envelope, InputAndLocalFrameDoNotLeak) {
    // The same T far from the origin: the local frame must give it back in place.
    const double ox = 1.0e6, oy = -2.5e6;
    // Lines and window are shifted by the same offset, so this is the T whose stem stops 10 short:
    // source 3 must grow from -10 + oy to oy.
    std::vector<KeyedSegment> segs{seg(-2000 + ox, oy, 2000 + ox, oy, 1), seg(-2000 + ox, 150 + oy, 2000 + ox, 150 + oy, 2),
                          seg(ox, -2000 + oy, ox, -10 + oy, 3), seg(150 + ox, -2000 + oy, 150 + ox, -10 + oy, 4)};
    const std::vector<KeyedSegment> before = segs;
    const EnvelopeResult r = envelope(segs, {-300 + ox, -300 + oy, 450 + ox, 400 + oy}, 1000.0);
    // Doubles near 2.5e6 are about 5e-10 apart, so the 1e-6 tolerance leaves room for the rounding
    // of moving there and back but not for a misplaced result.
    expect_pieces(r, 3, {{{ox, -2000 + oy}, {ox, oy}}}, "far T");
    // The start points are compared exactly with the copy taken before the call: working in a
    // local frame must not shift the caller's segments.
    for (std::size_t i = 0; i < segs.size(); ++i) EXPECT_EQ(segs[i].a, before[i].a);
}

TEST(Envelope, SkipsBadAndTinySegmentsSilently) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One segment has a NaN coordinate, one has no length and one lies outside the window. Only
    // source 3 remains to be counted as a target, and with no other line to meet it stays
    // unchanged.
    const std::vector<KeyedSegment> segs{seg(nan, 0, 1, 1, 1), seg(0, 0, 0, 0, 2), seg(0, 0, 10, 0, 3),
                                seg(5000, 5000, 6000, 5000, 4)};
    const EnvelopeResult r = envelope(segs, {-100, -100, 100, 100}, 100.0);
    EXPECT_EQ(r.targets, 1);
    EXPECT_TRUE(r.changed.empty());
}

TEST(Envelope, Refusals) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Bad {
        std::array<double, 4> window;
        double max_thickness;
        const char* message;
    };
    // Three kinds of refusal, each with its own text: a window value that is not finite, a window
    // with no width or no height, and a thickness limit that is zero, negative or infinite.
    const std::vector<Bad> bad{
        {{0, 0, inf, 1}, 100, "範囲が正しくありません"},
        {{0, nan, 1, 1}, 100, "範囲が正しくありません"},
        {{0, 0, 0, 10}, 100, "範囲に広さがありません (2 点を斜めにずらして囲んでください)"},
        {{0, 5, 10, 5}, 100, "範囲に広さがありません (2 点を斜めにずらして囲んでください)"},
        {{0, 0, 10, 10}, 0, "壁の厚さの上限は 0 より大きい数を入れてください"},
        {{0, 0, 10, 10}, -1, "壁の厚さの上限は 0 より大きい数を入れてください"},
        {{0, 0, 10, 10}, inf, "壁の厚さの上限は 0 より大きい数を入れてください"},
    };
    for (const Bad& b : bad) {
        try {
            // The segment itself is sound, so the refusal can come only from the window or the
            // limit.
            envelope({seg(0, 0, 5, 5, 1)}, b.window, b.max_thickness);
            ADD_FAILURE() << "accepted: " << b.message;
        } catch (const EnvelopeError& e) {
            EXPECT_STREQ(e.what(), b.message);
        }
    }
    // The error is one the window shows as it is.
    EXPECT_TRUE((std::is_base_of_v<UserError, EnvelopeError>));
}

TEST(Envelope, RefusesTooManySegmentsWithTheirCount) {
    std::vector<KeyedSegment> segs;
    // Running up to and including MAX_SEGMENTS makes one line too many. At 0.01 apart the 20,001
    // lines end at y = 200, below the window's top at 300, so all of them count.
    for (int i = 0; i <= MAX_SEGMENTS; ++i) segs.push_back(seg(0, i * 0.01, 100, i * 0.01, i));
    try {
        envelope(segs, {-10, -10, 110, 300}, 10.0);
        ADD_FAILURE() << "accepted " << segs.size() << " segments";
    } catch (const EnvelopeError& e) {
        EXPECT_STREQ(e.what(), "範囲の線が多すぎます (20,001 本) — 壁の交わりだけを囲んでください");
    }
    // Only segments that reach the window count: the same number with all
    // but a few far away is worked on.
    for (std::size_t i = 3; i < segs.size(); ++i) segs[i] = seg(5000, i * 0.01, 5100, i * 0.01, Source(i));
    // The list is as long as before, but only the lines at y = 0, 0.01 and 0.02 still reach the
    // window, hence three targets.
    const EnvelopeResult r = envelope(segs, {-10, -10, 110, 300}, 10.0);
    EXPECT_EQ(r.targets, 3);
}

TEST(Envelope, SortedStripSearchMatchesPlainSearch) {
    // The fixed seed repeats the same lines on every run with the same standard library, so a
    // failing round can be run again.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> coord(-500.0, 500.0);
    std::uniform_real_distribution<double> len(1.0, 600.0);
    std::uniform_int_distribution<int> dir(0, 5);
    std::uniform_real_distribution<double> jitter(-0.01, 0.01);
    // Directions in degrees. A line has no sense of direction, so 179.8 is only 0.2 away from 0: a
    // search that sorts by angle has to look across the wrap from 180 to 0 as well. The jitter
    // keeps lines that are nearly parallel from having identical angles.
    const double dirs[6] = {0.0, 90.0, 45.0, 179.8, 0.4, 30.0};
    for (int round = 0; round < 60; ++round) {
        std::vector<WallLine> lines;
        const int n = 5 + round * 3;
        for (int i = 0; i < n; ++i) {
            const double a = (dirs[dir(rng)] + jitter(rng)) * std::numbers::pi / 180.0;
            // Offsets on a coarse grid so that equal and neighbouring offsets occur.
            const Point p{std::round(coord(rng) / 50.0) * 50.0, std::round(coord(rng) / 50.0) * 50.0};
            // Every 17th line, starting with the first, has no length, so both searches have to
            // cope with degenerate input in the same way.
            const double l = i % 17 == 0 ? 0.0 : len(rng);
            const bool flip = i % 3 == 0;
            const Point q{p.x + l * std::cos(a), p.y + l * std::sin(a)};
            // Every third line is handed over end first, so partners drawn in opposite directions
            // occur as well.
            lines.push_back(flip ? make_line(q, p, i) : make_line(p, q, i));
        }
        // For lines along the axes the offsets are about 50 apart, so a limit of 60 admits just
        // the neighbouring offset, while 1000 spans the whole range of start points.
        for (double max_t : {60.0, 150.0, 1000.0}) {
            const auto fast = find_strips(lines, max_t, 1e-6);
            const auto plain = find_strips_plain(lines, max_t, 1e-6);
            ASSERT_EQ(fast.first.size(), plain.first.size()) << "round " << round << " max " << max_t;
            // Strips are matched index by index and without tolerance, so the sorted search must
            // yield the same strips in the same order and with the same arithmetic as the plain
            // one.
            for (std::size_t k = 0; k < plain.first.size(); ++k) {
                EXPECT_EQ(fast.first[k].members, plain.first[k].members) << "round " << round;
                EXPECT_EQ(fast.first[k].s0, plain.first[k].s0);
                EXPECT_EQ(fast.first[k].t1, plain.first[k].t1);
            }
            EXPECT_EQ(fast.second, plain.second) << "round " << round << " max " << max_t;
        }
    }
}

TEST(Envelope, ThreeParallelLinesGiveTwoStrips) {
    const std::vector<WallLine> lines{make_line({0, 0}, {100, 0}, 1), make_line({0, 20}, {100, 20}, 2),
                                make_line({0, 50}, {100, 50}, 3)};
    const auto [strips, thick] = find_strips(lines, 1000.0, 1e-6);
    ASSERT_EQ(strips.size(), 2u);
    EXPECT_EQ(thick, (std::vector<double>{20.0, 20.0, 30.0}));
}

TEST(Chain, JoinsAtBothEndsAndClosesRings) {
    // The second piece fits the end of the first only when turned round, and the third joins at
    // its start, so the chain has to grow both ways and begins at (0, 1).
    const auto open = chain({{{0, 0}, {1, 0}}, {{1, 1}, {1, 0}}, {{0, 0}, {0, 1}}});
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0], (std::vector<Point>{{0, 1}, {0, 0}, {1, 0}, {1, 1}}));
    // A closed ring repeats its first point at the end: four sides give five points.
    const auto ring = chain({{{0, 0}, {1, 0}}, {{1, 0}, {1, 1}}, {{0, 1}, {1, 1}}, {{0, 1}, {0, 0}}});
    ASSERT_EQ(ring.size(), 1u);
    ASSERT_EQ(ring[0].size(), 5u);
    EXPECT_EQ(ring[0].front(), ring[0].back());
    // Pieces without a common end stay separate chains, and no pieces give no chains.
    EXPECT_EQ(chain({{{0, 0}, {1, 0}}, {{5, 5}, {6, 5}}}).size(), 2u);
    EXPECT_TRUE(chain({}).empty());
}

TEST(ChainAlong, KeepsTheVertexOrderAndStartsAnOpenedRingAtItsOpening) {
    const std::vector<Point> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // The top edge (10,10)-(0,10) opened between x = 6 and 4; pieces come
    // scrambled and some reversed, as the clean-up may hand them back.
    const Pieces opened{
        {{0, 10}, {0, 0}}, {{10, 10}, {10, 0}}, {{4, 10}, {0, 10}}, {{0, 0}, {10, 0}}, {{10, 10}, {6, 10}}};
    // The original vertices set the order and direction of the result, not the order of the
    // pieces. The run starts behind the gap at (4, 10), passes the first vertex (0, 0) on the way
    // and ends at (6, 10).
    const auto ring = chain_along(square, true, opened);
    ASSERT_EQ(ring.size(), 1u);
    EXPECT_EQ(ring[0], (std::vector<Point>{{4, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 10}, {6, 10}}));

    // The same ring left whole keeps its start and repeats it at the end.
    const Pieces whole{{{0, 10}, {0, 0}}, {{10, 0}, {10, 10}}, {{0, 0}, {10, 0}}, {{10, 10}, {0, 10}}};
    const auto closed = chain_along(square, true, whole);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0], (std::vector<Point>{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}));

    // An open polyline cut in its middle gives two runs, each in vertex order.
    const auto two =
        chain_along(square, false, {{{10, 10}, {10, 3}}, {{0, 0}, {10, 0}}, {{6, 10}, {10, 10}}, {{10, 2}, {10, 0}}});
    // The gap from (10, 2) to (10, 3) separates the runs. Both follow the polyline from its first
    // vertex on, although the pieces next to the gap were passed in reversed.
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0], (std::vector<Point>{{0, 0}, {10, 0}, {10, 2}}));
    EXPECT_EQ(two[1], (std::vector<Point>{{10, 3}, {10, 10}, {6, 10}}));
}

TEST(EntitySegments, LinesStraightPolylinesAndWhatIsLeftOut) {
    auto lw = [](std::vector<dxf::LwVertex> v, bool closed) {
        auto e = std::make_shared<dxf::LWPolyline>();
        e->set_vertices(std::move(v));
        // Bit 1 of the flags marks a polyline as closed. The key is resolved against the entity's
        // own schema before it can be set.
        if (closed) e->attribs().set_int(dxf::AttrKey{"flags"}.in(e->schema()).value(), 1);
        return e;
    };
    const auto square = lw({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
    const auto got = entity_segments(*square);
    ASSERT_TRUE(got);
    // The closing side counts too: four vertices give four segments, and the last one returns to
    // the first vertex.
    ASSERT_EQ(got->size(), 4u);
    EXPECT_EQ(got->front().a, (Point{0, 0}));
    EXPECT_EQ(got->back().b, (Point{0, 0}));

    dxf::LwVertex arc{0, 0};
    arc.bulge = 0.5;
    // One curved side rules out the whole polyline; its straight sides are not returned on their
    // own.
    EXPECT_FALSE(entity_segments(*lw({arc, {10, 0}}, false)));
    // A bulge on an open polyline's last vertex draws nothing.
    EXPECT_TRUE(entity_segments(*lw({{0, 0}, {10, 0, 0, 0, 0.5}}, false)));
    // Widths of 2 and 3 on a side that is drawn rule the polyline out in the same way as a bulge.
    dxf::LwVertex wide{0, 0, 2, 3};
    EXPECT_FALSE(entity_segments(*lw({wide, {10, 0}}, false)));

    // Extrusion −Z mirrors x.
    const auto mirrored = lw({{3, 4}, {10, 4}}, false);
    mirrored->attribs().set_point(dxf::AttrKey{"extrusion"}.in(mirrored->schema()).value(), {0, 0, -1});
    // The segments come back in world coordinates, so the stored vertex (3, 4) is reported as (-3,
    // 4).
    const auto m = entity_segments(*mirrored);
    ASSERT_TRUE(m);
    EXPECT_NEAR(m->front().a.x, -3.0, 1e-12);
    EXPECT_NEAR(m->front().a.y, 4.0, 1e-12);
}

} // namespace
} // namespace pelmio::envelope
