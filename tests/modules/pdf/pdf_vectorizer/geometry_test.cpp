// The page-to-world mapping, the colour word, curve flattening and the
// circle and arc fits of the vector conversion.
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "modules/pdf/pdf_backend/page_geometry.h"
#include "modules/pdf/pdf_vectorizer/geometry.h"

namespace pelmio::pdf_vectorizer {
namespace {

using Curve = std::array<Point, 4>;

// The usual four-piece Bézier circle of a PDF, starting at angle 0 and
// running counter-clockwise in world terms (y up) unless `clockwise`.
std::vector<Curve> bezier_circle_pieces(Point c, double r, bool clockwise, int pieces = 4) {
    const double k = 0.5522847498307936 * r;
    std::vector<Curve> out;
    const double step = (clockwise ? -1.0 : 1.0) * std::numbers::pi / 2;
    for (int i = 0; i < pieces; ++i) {
        const double a0 = i * step, a1 = (i + 1) * step;
        const double sign = clockwise ? -1.0 : 1.0;
        const Point p0{c.x + r * std::cos(a0), c.y + r * std::sin(a0)};
        const Point p3{c.x + r * std::cos(a1), c.y + r * std::sin(a1)};
        const Point t0{-std::sin(a0) * sign, std::cos(a0) * sign};
        const Point t1{-std::sin(a1) * sign, std::cos(a1) * sign};
        out.push_back({p0, Point{p0.x + k * t0.x, p0.y + k * t0.y}, Point{p3.x - k * t1.x, p3.y - k * t1.y}, p3});
    }
    return out;
}

/// The same curves as control points on the page, where `identity_world` reads them.
std::vector<std::array<PagePoint, 4>> on_page(const std::vector<Curve>& curves) {
    std::vector<std::array<PagePoint, 4>> out;
    for (const Curve& c : curves) out.push_back({{{c[0].x, c[0].y}, {c[1].x, c[1].y}, {c[2].x, c[2].y}, {c[3].x, c[3].y}}});
    return out;
}

// A world mapping that leaves coordinates as they are: no rotation, y not
// flipped (the identity flip is folded into a mirrored matrix), 1 pt = 1 mm.
ToWorld identity_world() {
    // y' = H − y after the flip; a matrix with d = −1 and f = H undoes it.
    const double h = 1000.0;
    return ToWorld{Matrix{1, 0, 0, -1, 0, h}, h, 1.0 / PT_TO_MM};
}

TEST(PdfGeometryWorld, MapsPagePointsThroughRotationToMillimetres) {
    // A 200 × 100 pt page; the same unrotated point seen unrotated and with /Rotate 90.
    struct Case {
        int rotation;
        PagePoint page;
        Point world;  // at 1:100
    };
    const double mm = PT_TO_MM * 100;
    for (const Case& c : {Case{0, {0, 0}, {0, 100 * mm}}, Case{0, {200, 100}, {200 * mm, 0}},
                          Case{0, {50, 25}, {50 * mm, 75 * mm}},
                          // Rotated 90 clockwise the page shows 100 wide, 200 tall; the top-left
                          // corner of the unrotated page becomes the top-right corner.
                          Case{90, {0, 0}, {100 * mm, 200 * mm}}, Case{90, {200, 100}, {0, 0}},
                          Case{90, {50, 25}, {75 * mm, 150 * mm}}}) {
        const auto display = pdf_backend::display_rect(c.rotation, 200, 100);
        const ToWorld to_world{pdf_backend::rotation_matrix(c.rotation, 200, 100), display.height(), 100};
        const Point w = to_world(c.page);
        EXPECT_NEAR(w.x, c.world.x, 1e-9) << c.rotation << " " << c.page.x << "," << c.page.y;
        EXPECT_NEAR(w.y, c.world.y, 1e-9) << c.rotation << " " << c.page.x << "," << c.page.y;
    }
    const Point p = pt_to_mm_world(72, 0, 72, 1);
    EXPECT_NEAR(p.x, 25.4, 1e-12);
    EXPECT_NEAR(p.y, 25.4, 1e-12);
}

TEST(PdfGeometryColour, PacksComponentsWithHalvesToEven) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::optional<Rgb> colour;
        int word;
    };
    for (const Case& c : {Case{std::nullopt, 0}, Case{Rgb{0, 0, 0}, 0}, Case{Rgb{1, 1, 1}, 0xFFFFFF},
                          Case{Rgb{1.0, 0.5, 0.0}, 0xFF8000},  // 127.5 → 128
                          Case{Rgb{126.5 / 255, 0, 2.5 / 255}, 0x7E0002},  // 126.5 → 126, 2.5 → 2
                          Case{Rgb{1.2, -0.1, nan}, 0xFF0000}}) {
        EXPECT_EQ(color_rgb_to_int(c.colour), c.word) << std::hex << c.word;
    }
}

TEST(PdfGeometryFlatten, SplitsUntilEachPieceIsWithinTolerance) {
    // Control points on the chord: one segment.
    EXPECT_EQ(flatten_cubic_bezier({0, 0}, {1, 0}, {2, 0}, {3, 0}, 0.01), (std::vector<Point>{{0, 0}, {3, 0}}));
    // Ends that coincide: the end alone, however far the handles reach.
    EXPECT_EQ(flatten_cubic_bezier({5, 5}, {9, 0}, {0, 9}, {5, 5}, 0.01), (std::vector<Point>{{5, 5}}));
    // A tolerance of 0 stops at the depth limit: 8192 pieces.
    EXPECT_EQ(flatten_cubic_bezier({0, 0}, {0, 1}, {1, 1}, {1, 0}, 0.0).size(), 8193u);

    // A quarter of a 100 mm circle at 0.05 mm: every curve point lies within
    // the tolerance of the polyline, and halving the tolerance adds points.
    const Curve q = bezier_circle_pieces({0, 0}, 100, false, 1).front();
    const auto coarse = flatten_cubic_bezier(q[0], q[1], q[2], q[3], 0.05);
    const auto fine = flatten_cubic_bezier(q[0], q[1], q[2], q[3], 0.01);
    EXPECT_EQ(coarse.front(), q[0]);
    EXPECT_EQ(coarse.back(), q[3]);
    EXPECT_GT(fine.size(), coarse.size());
    for (int s = 0; s <= 400; ++s) {
        const Point p = cubic_point(q[0], q[1], q[2], q[3], s / 400.0);
        double nearest = 1e9;
        for (std::size_t i = 1; i < coarse.size(); ++i) {
            const Point a = coarse[i - 1], b = coarse[i];
            const double dx = b.x - a.x, dy = b.y - a.y;
            const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
            nearest = std::min(nearest, std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y));
        }
        EXPECT_LE(nearest, 0.05) << s;
    }
}

TEST(PdfGeometryCircleFit, FitsExactPointsAndRefusesDegenerateSets) {
    std::vector<Point> ring;
    for (int i = 0; i < 12; ++i) {
        const double a = i * std::numbers::pi / 6;
        ring.push_back({30 + 7 * std::cos(a), -4 + 7 * std::sin(a)});
    }
    const auto fit = fit_circle_kasa(ring);
    ASSERT_TRUE(fit);
    EXPECT_NEAR(fit->cx, 30, 1e-9);
    EXPECT_NEAR(fit->cy, -4, 1e-9);
    EXPECT_NEAR(fit->r, 7, 1e-9);
    EXPECT_LT(fit->max_residual, 1e-9);

    const std::vector<Point> two{{0, 0}, {1, 1}};
    const std::vector<Point> collinear{{0, 0}, {1, 1}, {2, 2}, {3, 3}};
    EXPECT_FALSE(fit_circle_kasa(two));
    EXPECT_FALSE(fit_circle_kasa(collinear));
}

TEST(PdfGeometryArcs, CurvePathsBecomeCirclesArcsOrNothing) {
    const ToWorld world = identity_world();
    struct Case {
        const char* what;
        std::vector<Curve> curves;
        std::optional<CircleOrArc> expected;
    };
    const auto circle = [](double cx, double cy, double r) {
        return CircleOrArc{CircleOrArc::Kind::circle, cx, cy, r, 0, 0};
    };
    const auto arc = [](double cx, double cy, double r, double s, double e) {
        return CircleOrArc{CircleOrArc::Kind::arc, cx, cy, r, s, e};
    };
    std::vector<Curve> half_cw = bezier_circle_pieces({0, 0}, 50, true, 2);  // 0° → −90° → −180°
    const Curve s_first = bezier_circle_pieces({0, 0}, 20, false, 1).front();
    // The mirror of the first quarter about its end point turns the other way: an S.
    const Curve s_second{s_first[3], Point{2 * s_first[3].x - s_first[2].x, 2 * s_first[3].y - s_first[2].y},
                         Point{2 * s_first[3].x - s_first[1].x, 2 * s_first[3].y - s_first[1].y},
                         Point{2 * s_first[3].x - s_first[0].x, 2 * s_first[3].y - s_first[0].y}};
    const Case cases[] = {
        {"four pieces counter-clockwise", bezier_circle_pieces({100, 200}, 9, false), circle(100, 200, 9)},
        {"four pieces clockwise", bezier_circle_pieces({100, 200}, 9, true), circle(100, 200, 9)},
        // Drawn from 0° clockwise to −180°: the arc runs counter-clockwise from −180 (180) to 0.
        {"clockwise half", half_cw, arc(0, 0, 50, 180, 0)},
        {"counter-clockwise quarter", bezier_circle_pieces({0, 0}, 50, false, 1), arc(0, 0, 50, 0, 90)},
        {"S curve", {s_first, s_second}, std::nullopt},
        {"radius 0.4", bezier_circle_pieces({10, 10}, 0.4, false), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = curves_as_circle_or_arc(on_page(c.curves), world);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.what;
        if (!got) continue;
        EXPECT_EQ(got->kind, c.expected->kind) << c.what;
        // Bézier circles are within 0.03 % of the radius.
        const double tol = 5e-4 * c.expected->r;
        EXPECT_NEAR(got->cx, c.expected->cx, tol) << c.what;
        EXPECT_NEAR(got->cy, c.expected->cy, tol) << c.what;
        EXPECT_NEAR(got->r, c.expected->r, tol) << c.what;
        if (got->kind == CircleOrArc::Kind::arc) {
            EXPECT_NEAR(std::abs(got->start_deg), std::abs(c.expected->start_deg), 0.05) << c.what;
            EXPECT_NEAR(got->end_deg, c.expected->end_deg, 0.05) << c.what;
        }
    }
}

TEST(PdfGeometryArcs, SmallQuarterArcIsResampledBeforeTheFit) {
    // 2 mm at the 0.5 mm fit tolerance flattens into three points, too few to fit.
    const Curve q = bezier_circle_pieces({0, 0}, 2, false, 1).front();
    ASSERT_LT(flatten_cubic_bezier(q[0], q[1], q[2], q[3], 0.5).size(), 7u);
    const std::vector<Curve> one{q};
    const auto got = curves_as_circle_or_arc(on_page(one), identity_world());
    ASSERT_TRUE(got);
    EXPECT_EQ(got->kind, CircleOrArc::Kind::arc);
    EXPECT_NEAR(got->r, 2, 0.002);
    EXPECT_NEAR(got->start_deg, 0, 0.05);
    EXPECT_NEAR(got->end_deg, 90, 0.05);
}

TEST(PdfGeometryArcs, DetectionRules) {
    const auto points_on = [](double r, double from_deg, double to_deg, int n, double wobble = 0) {
        std::vector<Point> out;
        for (int i = 0; i < n; ++i) {
            const double a = (from_deg + (to_deg - from_deg) * i / (n - 1)) * std::numbers::pi / 180;
            const double rr = r + (i % 2 == 0 ? wobble : -wobble);
            out.push_back({rr * std::cos(a), rr * std::sin(a)});
        }
        return out;
    };
    struct Case {
        const char* what;
        std::vector<Point> points;
        std::optional<CircleOrArc::Kind> kind;
    };
    const Case cases[] = {
        {"four points", points_on(10, 0, 90, 4), std::nullopt},
        {"20° span of 6 points is below 30°", points_on(100, 0, 20, 6), std::nullopt},
        {"20° span of 8 tight points is above 12°", points_on(100, 0, 20, 8), CircleOrArc::Kind::arc},
        {"residual above 3 % of the radius", points_on(10, 0, 180, 12, 0.4), std::nullopt},
        {"a closed ring", points_on(10, 0, 360, 13), CircleOrArc::Kind::circle},
        {"three quarters, open", points_on(10, 0, 270, 13), CircleOrArc::Kind::arc},
        {"radius above ten kilometres", points_on(2e7, 0, 1, 9), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = detect_circle_or_arc(c.points, 1.0);
        ASSERT_EQ(got.has_value(), c.kind.has_value()) << c.what;
        if (got) {
            EXPECT_EQ(got->kind, *c.kind) << c.what;
        }
    }
    // Clockwise points give the same arc as counter-clockwise ones.
    auto ccw = points_on(10, 10, 120, 9);
    auto cw = ccw;
    std::reverse(cw.begin(), cw.end());
    const auto a = detect_circle_or_arc(ccw, 1.0), b = detect_circle_or_arc(cw, 1.0);
    ASSERT_TRUE(a && b);
    EXPECT_NEAR(a->start_deg, 10, 1e-6);
    EXPECT_NEAR(a->end_deg, 120, 1e-6);
    EXPECT_NEAR(b->start_deg, a->start_deg, 1e-9);
    EXPECT_NEAR(b->end_deg, a->end_deg, 1e-9);
}

TEST(PdfGeometryMerge, ToleranceFactorFollowsTheScale) {
    struct Case {
        double scale;
        bool found;
        double k;
    };
    for (const Case& c : {Case{1, false, 0.01}, Case{1, true, 0.05}, Case{10, true, 0.5}, Case{20, true, 1},
                          Case{100, true, 1}, Case{100, false, 1}, Case{0.5, true, 0.05}, Case{10, false, 0.1},
                          Case{std::numeric_limits<double>::quiet_NaN(), true, 1}}) {
        EXPECT_DOUBLE_EQ(merge_tol_scale(c.scale, c.found), c.k) << c.scale << " " << c.found;
    }
    // The tolerances of the 1:1 row without a scale: snap 0.02, gap 5, small gap 0.01.
    const double k = merge_tol_scale(1, false);
    EXPECT_DOUBLE_EQ(GLOBAL_SNAP_MM_REAL * k, 0.02);
    EXPECT_DOUBLE_EQ(GAP_MERGE_MAX_MM * k, 5);
    EXPECT_DOUBLE_EQ(GAP_MERGE_SMALL_ABS_MM * k, 0.01);
}

TEST(PdfGeometryMerge, DirectionsCompareModuloHalfATurn) {
    const double pi = std::numbers::pi, deg = pi / 180;
    EXPECT_NEAR(line_angle(Segment{{0, 0}, {-1, 0}}), 0, 1e-12);
    EXPECT_NEAR(line_angle(Segment{{0, 0}, {0, -1}}), pi / 2, 1e-12);
    EXPECT_NEAR(line_angle(Segment{{0, 0}, {-1, -1}}), pi / 4, 1e-12);
    EXPECT_LT(line_angle(Segment{{0, 0}, {1, -1e-18}}), pi);
    struct Case {
        double a, b, tol;
        bool collinear;
    };
    for (const Case& c : {Case{0, pi - 0.5 * deg, 1, true}, Case{0, 0.5 * deg, 1, true},
                          Case{0, 1 * deg, 1, false},  // strictly below
                          Case{10 * deg, 12 * deg, 1, false}, Case{pi / 2, pi / 2, 1, true}}) {
        EXPECT_EQ(angles_collinear(c.a, c.b, c.tol), c.collinear) << c.a << " " << c.b;
    }
}

} // namespace
} // namespace pelmio::pdf_vectorizer
