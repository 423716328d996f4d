/*
 * Feeds small hand-made paths, whose right answer follows from their construction, to the code
 * that turns traced centrelines into lines, arcs and polylines. Some tests run the whole of
 * fit_primitives and read its primitives and counters; others call one stage alone, such as
 * classifying a path, linking ends at a node, merging linked paths or chaining dashes. The helpers
 * at the top build the paths. Raw ink is optional evidence: an empty image stands for none, and
 * several tests compare the result with and without it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "modules/pdf/graph_primitives/graph_primitives.h"

using namespace pelmio::graph_primitives;
using pelmio::centerline_graph::PointF;

namespace {

constexpr double DEG = 3.14159265358979323846 / 180.0;

// The ids `u` and `v` name the nodes at the first and last point. Paths that carry the same id at
// an end meet there; ends left at -1 are not linked by the junction step, even when several of
// them have that value.
TracedPath open_path(std::vector<PointF> pts, int u = -1, int v = -1, double width = 2.0) {
    return {std::move(pts), width, u, v, false};
}

/// Points on a circle from a0 to a1 degrees in `n` steps.
std::vector<PointF> arc_pts(double cx, double cy, double r, double a0, double a1, int n) {
    // Both ends are included, so `n` steps give n + 1 points. With a1 below a0 the points run
    // backwards, which the back-and-forth case below uses.
    std::vector<PointF> out;
    for (int i = 0; i <= n; ++i) {
        const double a = (a0 + (a1 - a0) * i / n) * DEG;
        out.push_back({static_cast<float>(cx + r * std::cos(a)), static_cast<float>(cy + r * std::sin(a))});
    }
    return out;
}

/// A closed ring of 48 points whose points at 0° and 180° stand `bump` px
/// outside and at 90° and 270° `bump` px inside, so the fit's residual is about `bump`.
TracedPath bumpy_ring(double r, double bump) {
    TracedPath p;
    p.closed = true;
    for (int i = 0; i < 48; ++i) {
        const double rr = i % 24 == 0 ? r + bump : (i % 24 == 12 ? r - bump : r);
        const double a = i * 7.5 * DEG;
        p.pts.push_back({static_cast<float>(100 + rr * std::cos(a)), static_cast<float>(100 + rr * std::sin(a))});
    }
    // A closed path repeats its first point at the end, so the ring holds 49 points for its 48
    // vertices.
    p.pts.push_back(p.pts.front());
    return p;
}

TracedPath square(float side) {
    TracedPath p;
    p.closed = true;
    p.pts = {{50, 50}, {50 + side, 50}, {50 + side, 50 + side}, {50, 50 + side}, {50, 50}};
    return p;
}

// Without an ink image the options carry an empty Mat, which the fitting takes as having no raw
// ink to check against.
GraphPrims fit(const std::vector<TracedPath>& paths, cv::Mat ink = {}) {
    FitOptions opt;
    opt.ink_raw = ink;
    return fit_primitives(paths, opt);
}

LinePrim dash(double x0, double x1, double y = 50, double width = 2.0) { return {{x0, y}, {x1, y}, width, "CONTINUOUS"}; }

} // namespace

TEST(FitPrimitives, EmptyListAndOnePointPathsGiveNothing) {
    const GraphPrims empty = fit_primitives({});
    EXPECT_TRUE(empty.lines.empty() && empty.arcs.empty() && empty.polys.empty());
    // An empty list leaves the counters empty too. Paths that yield nothing, as just below, still
    // get their counters, with n_lines at 0.
    EXPECT_TRUE(empty.stats.empty());
    const GraphPrims speck = fit({open_path({{3, 4}}), open_path({{5, 5}, {5, 5}})});
    EXPECT_TRUE(speck.lines.empty() && speck.arcs.empty() && speck.polys.empty());
    EXPECT_EQ(speck.stats["n_lines"], 0);
}

TEST(FitPrimitives, TwoPointPathIsThatLine) {
    const GraphPrims r = fit({open_path({{3, 4}, {40, 9}})});
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.lines[0].p0, (Point2{3, 4}));
    EXPECT_EQ(r.lines[0].p1, (Point2{40, 9}));
    EXPECT_EQ(r.lines[0].linetype, "CONTINUOUS");
}

TEST(ClassifyPath, ClosedShapesAsCircleOrPolyline) {
    struct Case { const char* name; TracedPath path; bool circle; double r; };
    // The residual is judged against the radius: 2.5 px is 12.5 % of 20 and passes, but 25 % of 10
    // and fails. A square's four corners lie on one circle, so the distance at its vertices cannot
    // tell it from a ring. The two squares differ in size alone: half the diagonal is 8.49 px for
    // side 12, which stays a polyline, and 5.66 px for side 8, which becomes a circle.
    const Case cases[] = {
        {"residual 2.5 at r 20", bumpy_ring(20, 2.5), true, 20.0},
        {"residual 2.5 at r 10", bumpy_ring(10, 2.5), false, 0},
        {"square of 12", square(12), false, 0},
        {"square of 8", square(8), true, 4 * std::sqrt(2.0)},
    };
    for (const Case& c : cases) {
        const Classified k = classify_path(c.path, 1e5);
        EXPECT_EQ(k.kind == Classified::Kind::arc, c.circle) << c.name;
        if (c.circle) {
            EXPECT_TRUE(k.arc.full) << c.name;
            EXPECT_NEAR(k.arc.r, c.r, 0.3) << c.name;
            EXPECT_EQ(k.arc.p_start, k.arc.p_end) << c.name;
        } else {
            // A refused shape keeps its points unchanged, the repeated closing point included.
            EXPECT_EQ(k.poly.pts, c.path.pts) << c.name;
        }
    }
}

TEST(ClassifyPath, OpenArcsNeedSpanAndOneTurningSense) {
    // The three sweeps run 0° to 60°, back from 55° to 5°, then 10° to 70°. All their points lie
    // on one circle and together span 70°, so a circle fit alone would accept them; the changes of
    // direction are what rules the path out.
    std::vector<PointF> back_and_forth = arc_pts(100, 100, 50, 0, 60, 12);
    for (const PointF& p : arc_pts(100, 100, 50, 55, 5, 10)) back_and_forth.push_back(p);
    for (const PointF& p : arc_pts(100, 100, 50, 10, 70, 12)) back_and_forth.push_back(p);
    struct Case { const char* name; std::vector<PointF> pts; bool arc; };
    // The 15° piece also lies exactly on its circle, but it bows only about 0.43 px away from its
    // chord, so it could as well be a straight line.
    const Case cases[] = {
        {"quarter of r 50", arc_pts(100, 100, 50, 0, 90, 30), true},
        {"15 degrees", arc_pts(100, 100, 50, 0, 15, 10), false},
        {"back and forth", back_and_forth, false},
    };
    for (const Case& c : cases) {
        const Classified k = classify_path(open_path(c.pts), 1e5);
        EXPECT_EQ(k.kind == Classified::Kind::arc, c.arc) << c.name;
        if (c.arc) {
            EXPECT_NEAR(k.arc.r, 50.0, 0.1) << c.name;
            EXPECT_FALSE(k.arc.full) << c.name;
        }
    }
}

TEST(FitPrimitives, ArcsOffTheInkAreDemotedAndCounted) {
    cv::Mat ink(200, 200, CV_8UC1, cv::Scalar(0));
    const std::vector<PointF> on_ink = arc_pts(100, 100, 50, 0, 54, 40);  // 60 % of the quarter
    // Neighbouring points are joined by drawn segments, rounded to whole pixels, so that the inked
    // part of the arc has no holes.
    for (std::size_t i = 1; i < on_ink.size(); ++i)
        cv::line(ink, cv::Point(std::lrint(on_ink[i - 1][0]), std::lrint(on_ink[i - 1][1])),
                 cv::Point(std::lrint(on_ink[i][0]), std::lrint(on_ink[i][1])), cv::Scalar(1));
    const std::vector<TracedPath> quarter{open_path(arc_pts(100, 100, 50, 0, 90, 30))};
    const GraphPrims demoted = fit(quarter, ink);
    EXPECT_TRUE(demoted.arcs.empty());
    // A demoted arc is not lost: the same path comes back as one polyline.
    EXPECT_EQ(demoted.polys.size(), 1u);
    EXPECT_EQ(demoted.stats["arc_demoted"], 1);
    EXPECT_EQ(fit(quarter).arcs.size(), 1u) << "without raw ink no arc is demoted";
}

TEST(FitPrimitives, GapsAreBridgedOnlyOverInkExceptMicroGaps) {
    // The ends face each other across 20 px, from x = 40 to x = 60, on one level. Neither has a
    // node id, so only bridging can bring the two lines together.
    const std::vector<TracedPath> facing{open_path({{0, 50}, {40, 50}}), open_path({{60, 50}, {100, 50}})};
    struct Case { const char* name; int ink_to; std::size_t lines; };
    for (const Case c : {Case{"ink fills a third", 50, 1}, Case{"ink fills an eighth", 45, 2}, Case{"no raw ink", -1, 2}}) {
        cv::Mat ink;
        // A negative `ink_to` leaves the image empty, the case of no raw ink. Otherwise both
        // strokes are drawn, and the ink then runs on into the gap up to `ink_to`: 10 of the 20 px
        // are enough for a bridge, 5 are not.
        if (c.ink_to >= 0) {
            ink = cv::Mat(100, 120, CV_8UC1, cv::Scalar(0));
            cv::line(ink, {0, 50}, {40, 50}, cv::Scalar(1));
            cv::line(ink, {60, 50}, {100, 50}, cv::Scalar(1));
            cv::line(ink, {40, 50}, {c.ink_to, 50}, cv::Scalar(1));
        }
        const GraphPrims r = fit(facing, ink);
        EXPECT_EQ(r.lines.size(), c.lines) << c.name;
        EXPECT_EQ(r.stats["gap_bridged"], c.lines == 1 ? 1 : 0) << c.name;
    }
    // Two pixels apart, at a right angle: joined all the same.
    const GraphPrims micro = fit({open_path({{0, 50}, {40, 50}}), open_path({{42, 50}, {42, 90}})});
    EXPECT_EQ(micro.stats["gap_bridged"], 1);
    EXPECT_EQ(micro.stats["junction_joined"], 1);
}

TEST(GapInkFill, SkipsTheStrokeBlurNextToEachTip) {
    cv::Mat ink(20, 40, CV_8UC1, cv::Scalar(0));
    // A gap of no length counts as filled, so there is no division by zero.
    EXPECT_DOUBLE_EQ(gap_ink_fill({5, 10}, {5, 10}, ink), 1.0);
    EXPECT_DOUBLE_EQ(gap_ink_fill({5, 10}, {25, 10}, ink), 0.0);
    // The ink starts 3 px after one tip and ends 3 px before the other, yet the fill is 1.0: the
    // stretches next to the tips are not sampled.
    cv::line(ink, {8, 11}, {22, 11}, cv::Scalar(1));  // one pixel beside the gap counts
    EXPECT_DOUBLE_EQ(gap_ink_fill({5, 10}, {25, 10}, ink), 1.0);
}

TEST(FitPrimitives, TwoEndNodesJoinUnlessTwoStraightPathsMakeACorner) {
    // The first path runs 50 px along +x into node 1. The second leaves that node turned by
    // `turn_deg`, so the turn is the angle between the two directions.
    const auto bend = [](double turn_deg, double second_len) {
        const float x = static_cast<float>(50 + second_len * std::cos(turn_deg * DEG));
        const float y = static_cast<float>(50 + second_len * std::sin(turn_deg * DEG));
        return std::vector<TracedPath>{open_path({{0, 50}, {50, 50}}, -1, 1), open_path({{50, 50}, {x, y}}, 1, -1)};
    };
    struct Case { const char* name; double turn, len; int joined; };
    // The same 40° turn is a corner between two 50 px paths but is joined when the second is only
    // 8 px long. A corner needs both sides long enough to have a direction of their own.
    for (const Case c : {Case{"40 degrees", 40, 50, 0}, Case{"30 degrees", 30, 50, 1}, Case{"40, short", 40, 8, 1}}) {
        FitOptions opt;
        // With bridging off, only the junction step can join the touching ends, so the counter
        // shows its decision alone.
        opt.bridge_gaps = false;
        const GraphPrims r = fit_primitives(bend(c.turn, c.len), opt);
        EXPECT_EQ(r.stats["junction_joined"], c.joined) << c.name;
    }
}

TEST(AddJunctionLinks, OneArrivingEndJoinsTheStraighterOfTwoLeaving) {
    // Arriving along +x at node 1; one path leaves 8° off, the other 3° off.
    const auto leaving = [](double deg) {
        return open_path({{50, 50}, {static_cast<float>(50 + 40 * std::cos(deg * DEG)), static_cast<float>(50 + 40 * std::sin(deg * DEG))}}, 1, -1);
    };
    const std::vector<TracedPath> paths{open_path({{0, 50}, {50, 50}}, -1, 1), leaving(8), leaving(-3)};
    LinkMap links;
    add_junction_links(paths, links);
    // One join makes two entries, one from each side. In a PathEnd, true means the last point of
    // the path and false the first, so path 0's tail is linked to path 2's head; the path leaving
    // at 8° stays free.
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links.at({0, true}), (PathEnd{2, false}));
    EXPECT_FALSE(links.count({1, false}));
}

TEST(FitPrimitives, CrossingIsTwoLinesThrough) {
    // All four arms start at the centre and point outwards, so opposite arms must be joined head
    // to head. Two lines of 100 px show that each arm was paired with the one opposite and not
    // with a neighbour at a right angle.
    const std::vector<TracedPath> arms{open_path({{50, 50}, {100, 50}}, 1, 2), open_path({{50, 50}, {0, 50}}, 1, 3),
                                       open_path({{50, 50}, {50, 0}}, 1, 4), open_path({{50, 50}, {50, 100}}, 1, 5)};
    const GraphPrims r = fit(arms);
    ASSERT_EQ(r.lines.size(), 2u);
    for (const LinePrim& l : r.lines) EXPECT_NEAR((l.p1 - l.p0).magnitude(), 100.0, 1e-9);
}

TEST(MergePaths, ThreePathsLinkedInACycleCloseIntoOneRing) {
    const std::vector<TracedPath> paths{open_path({{0, 0}, {10, 0}}), open_path({{10, 0}, {5, 8}}),
                                        open_path({{5, 8}, {0, 0}})};
    // Each of the three joins is listed from both of its ends. No end is left free, so the merging
    // has no loose end to start from and must stop once it comes round to the path it began with.
    const LinkMap links{{{0, true}, {1, false}}, {{1, false}, {0, true}}, {{1, true}, {2, false}},
                        {{2, false}, {1, true}}, {{2, true}, {0, false}}, {{0, false}, {2, true}}};
    const std::vector<TracedPath> merged = merge_paths(paths, links);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_TRUE(merged[0].closed);
    EXPECT_EQ(merged[0].pts.size(), 5u);
    EXPECT_EQ(merged[0].pts.front(), merged[0].pts.back());
}

TEST(FitCircle, RefusesDegenerateSetsWithoutNaN) {
    // A straight row has no finite circle, equal points fix no radius, and two points lie on
    // endless circles. Each set must give an empty result and not a circle with NaN in it.
    const std::vector<PointF> collinear{{0, 0}, {1, 1}, {2, 2}, {3, 3}};
    const std::vector<PointF> same{{4, 4}, {4, 4}, {4, 4}};
    const std::vector<PointF> two{{0, 0}, {5, 5}};
    EXPECT_FALSE(fit_circle(collinear));
    EXPECT_FALSE(fit_circle(same));
    EXPECT_FALSE(fit_circle(two));
    const auto ok = fit_circle(arc_pts(10, 20, 5, 0, 300, 20));
    ASSERT_TRUE(ok);
    EXPECT_NEAR(ok->r, 5.0, 1e-4);
    EXPECT_LT(ok->residual, 1e-4);
}

TEST(ChainDashes, RegularRowsBecomeOneDashedLine) {
    const auto row = [](std::vector<double> starts, double len = 20, double y = 50) {
        std::vector<LinePrim> out;
        for (const double s : starts) out.push_back(dash(s, s + len, y));
        return out;
    };
    std::vector<LinePrim> hatched = row({0, 30, 60, 90, 120, 150});
    for (const double y : {60.0, 70.0, 80.0}) {
        for (const LinePrim& l : row({5, 40}, 20, y)) hatched.push_back(l);
    }
    struct Case { const char* name; std::vector<LinePrim> lines; int chains; };
    const Case cases[] = {
        {"six dashes", row({0, 30, 60, 90, 120, 150}), 1},
        {"one 40 gap", row({0, 30, 60, 120, 150, 180}), 0},
        {"extent 70", row({0, 25, 50}), 0},
        {"two alone", row({0, 30}), 0},
        {"hatch beside", hatched, 0},
    };
    for (const Case& c : cases) {
        const auto [out, chains] = chain_dashes(c.lines);
        EXPECT_EQ(chains, c.chains) << c.name;
        if (chains == 1) {
            ASSERT_EQ(out.size(), 1u) << c.name;
            EXPECT_EQ(out[0].linetype, "DASHED");
            EXPECT_DOUBLE_EQ((out[0].p1 - out[0].p0).magnitude(), 170.0);
        } else {
            // Where nothing is chained, the lines come back unchanged and in their order.
            EXPECT_EQ(out, c.lines) << c.name;
        }
    }
    std::vector<LinePrim> widths = row({0, 30, 60, 90});
    for (std::size_t i = 0; i < widths.size(); ++i) widths[i].width_px = 2.0 + static_cast<double>(i);
    widths.push_back({{0, 0}, {100, 0}, 1.0, "CONTINUOUS"});
    const auto [out, chains] = chain_dashes(widths);
    ASSERT_EQ(chains, 1);
    // The widths are 2, 3, 4 and 5. Their mean would be 3.5; the chain takes 4, the upper of the
    // two middle values.
    EXPECT_DOUBLE_EQ(out[0].width_px, 4.0);
    EXPECT_EQ(out.back(), widths.back()) << "long lines follow the chains unchanged";
}
