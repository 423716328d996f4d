// The centreline graph and its primitives on real scanned plans, judged
// against the vector page the scan was made from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "dxf/math/angles.h"
#include "dxf/math/circles.h"
#include "modules/pdf/centerline_graph/centerline_graph.h"
#include "modules/pdf/graph_primitives/graph_primitives.h"
#include "modules/pdf/graph_redraw/regularize.h"
#include "modules/pdf/graph_redraw/straighten.h"
#include "modules/pdf/raster_vectorizer/skeleton.h"
#include "tests/corpus_dir.h"
#include "tests/modules/pdf/pdf_backend/scanned_plan.h"

using namespace pelmio;
using graph_primitives::GraphPrims;
using graph_primitives::Point2;

namespace {

// Both the scans and the truth's pixel scale are made with this value. They must agree, or the
// truth would not lie on the scanned strokes.
constexpr int DPI = 300;

/// The vector page's geometry in the pixels of its A3 scan: stroked straight
/// pieces (dashed or not) and the circles its curve runs fit.
struct Truth {
    struct Line {
        Point2 a, b;
        bool dashed = false;
    };
    struct Circle {
        // `span_deg` is the angle swept along the run, without sign: near 90 for a quarter circle,
        // near 360 for a whole one.
        double cx = 0, cy = 0, r = 0, span_deg = 0;
    };
    std::vector<Line> lines;
    std::vector<Circle> circles;
    double px_per_pt = 1.0;
};

// A cubic Bézier in its Bernstein form. It gives p0 at t = 0 and p3 at t = 1, so connected curves
// share their end points.
Point2 bezier(const Point2& p0, const Point2& p1, const Point2& p2, const Point2& p3, double t) {
    const double u = 1.0 - t;
    return p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t);
}

// Reads the first page and carries its points into scan pixels by the page's rotation, one zoom
// and the offset of the centred page. Connected pieces are gathered into a run; when a run ends,
// it is tested for being a circle.
Truth page_truth(const std::string& pdf) {
    Truth truth;
    pdf_backend::PdfDocument doc = pdf_backend::open(pdf);
    const pdf_backend::PdfPage page = doc.load_page(0);
    const pdf_backend::Rect r = page.rect();
    const cv::Size sheet = test::a3_pixels(DPI);
    // The smaller of the two ratios lets the whole page fit on the sheet without distortion.
    const double zoom = std::min(sheet.width / r.width(), sheet.height / r.height());
    // The scan centres the rendered page on the sheet (whole pixels).
    const int w = std::min(static_cast<int>(std::ceil(r.width() * zoom)), sheet.width);
    // Rounding up could pass the sheet's edge by a pixel, so the size is capped there. The
    // division by 2 below is done in integers: 5 spare pixels give an offset of 2, not 2.5.
    const int h = std::min(static_cast<int>(std::ceil(r.height() * zoom)), sheet.height);
    const Point2 offset{static_cast<double>((sheet.width - w) / 2), static_cast<double>((sheet.height - h) / 2)};
    const pdf_backend::Matrix turn = page.rotation_matrix();
    const auto px = [&](const pdf_backend::PagePoint& p) {
        const pdf_backend::PagePoint d = p * turn;
        return Point2{offset.x + d.x * zoom, offset.y + d.y * zoom};
    };
    truth.px_per_pt = zoom;
    for (const pdf_backend::Drawing& d : page.get_drawings()) {
        // Only stroked drawings with a colour count; a shape that is merely filled has no line to
        // compare with.
        if (!d.color || d.type.find('s') == std::string::npos) continue;
        const bool dashed = d.dashes && !d.dashes->empty();
        std::vector<Point2> run;
        const auto close_run = [&] {
            // Eight points are the least a run needs. A single curve brings 9 and can be a circle
            // by itself, while straight pieces need seven in a row.
            if (run.size() >= 8) {
                // The worst point may lie 1 % of the radius off the circle, which is 1 px at a
                // radius of 100.
                if (const auto fit = dxf::fit_circle_kasa(run); fit && fit->max_residual <= 0.01 * fit->r) {
                    double span = 0.0;
                    for (std::size_t i = 1; i < run.size(); ++i) {
                        const double a0 = std::atan2(run[i - 1].y - fit->cy, run[i - 1].x - fit->cx);
                        const double a1 = std::atan2(run[i].y - fit->cy, run[i].x - fit->cx);
                        // Each step is wrapped to at most half a turn, so going from 179° to -179°
                        // adds 2° and not -358°. The sum can therefore reach a full 360°, and its
                        // absolute value makes the drawing direction irrelevant.
                        span += std::remainder(a1 - a0, 2 * dxf::PI);
                    }
                    truth.circles.push_back({fit->cx, fit->cy, fit->r, std::abs(span) * 180 / dxf::PI});
                }
            }
            // The run is emptied whether or not it was a circle, so the next one starts afresh.
            run.clear();
        };
        for (const pdf_backend::PathItem& item : d.items) {
            if (item.kind == pdf_backend::PathItem::Kind::line) {
                // Connected straight pieces are a polyline; a long enough one
                // that fits a circle is an arc (door swings are drawn so).
                const Point2 a = px(item.p[0]), b = px(item.p[1]);
                // A jump of more than half a pixel means that this piece does not continue the
                // last one.
                if (!run.empty() && (run.back() - a).magnitude() > 0.5) close_run();
                if (run.empty()) run.push_back(a);
                run.push_back(b);
                // A straight piece is recorded as a line even when its run later turns out to be
                // an arc.
                truth.lines.push_back({a, b, dashed});
            } else if (item.kind == pdf_backend::PathItem::Kind::curve) {
                const Point2 p0 = px(item.p[0]), p1 = px(item.p[1]), p2 = px(item.p[2]), p3 = px(item.p[3]);
                if (!run.empty() && (run.back() - p0).magnitude() > 0.5) close_run();
                // A curve that continues a run skips k = 0, because that point is already the
                // run's last.
                for (int k = run.empty() ? 0 : 1; k <= 8; ++k) run.push_back(bezier(p0, p1, p2, p3, k / 8.0));
            } else {
                close_run();
            }
        }
        // The last run of a drawing has no following piece to end it, so it is closed here. No run
        // goes on into the next drawing.
        close_run();
    }
    return truth;
}

double segment_distance(const Point2& p, const Point2& a, const Point2& b) {
    const Point2 d = b - a;
    const double len2 = d.dot(d);
    // Limiting t to 0..1 measures to the nearer end when the foot of the perpendicular falls
    // outside the segment. A segment of no length is treated as the point `a`.
    const double t = len2 > 0 ? std::clamp((p - a).dot(d) / len2, 0.0, 1.0) : 0.0;
    return (p - (a + d * t)).magnitude();
}

double angle_between_deg(const Point2& u, const Point2& v) {
    // The remainder by half a turn ignores which way a line is drawn: 179° and 1° differ by 2°,
    // not 178°. The result lies between 0° and 90°.
    const double a = std::abs(std::remainder(std::atan2(u.y, u.x) - std::atan2(v.y, v.x), dxf::PI));
    return a * 180 / dxf::PI;
}

// Both ends of the true line must lie near the same fitted line. A wall that came back in two
// pieces is therefore not matched, while a fitted line that runs on past the wall's ends is.
bool matched(const Truth::Line& t, const GraphPrims& prims, double tol_px, bool need_dashed) {
    return std::any_of(prims.lines.begin(), prims.lines.end(), [&](const graph_primitives::LinePrim& l) {
        if (need_dashed && l.linetype != "DASHED") return false;
        return angle_between_deg(t.b - t.a, l.p1 - l.p0) <= 1.0 && segment_distance(t.a, l.p0, l.p1) <= tol_px &&
               segment_distance(t.b, l.p0, l.p1) <= tol_px;
    });
}

bool circle_matched(const Truth::Circle& c, const GraphPrims& prims, bool full) {
    return std::any_of(prims.arcs.begin(), prims.arcs.end(), [&](const graph_primitives::ArcPrim& a) {
        // For a radius of 100 px the radius may be 3 px off and the centre 5 px. The fixed 2 px
        // keep the centre's tolerance from vanishing on small circles.
        return a.full == full && std::abs(a.r - c.r) <= 0.03 * c.r && std::hypot(a.cx - c.cx, a.cy - c.cy) <= 0.03 * c.r + 2.0;
    });
}

/// The fitted primitives, and the same with their polylines straightened
/// into lines as the regularisation's first pass does.
GraphPrims straightened(GraphPrims prims) {
    // The primitives were taken by value, so the caller's set keeps its polylines and can be
    // judged beside this one.
    graph_redraw::PolysToLines cut = graph_redraw::polys_to_lines(prims.polys);
    prims.lines.insert(prims.lines.end(), cut.lines.begin(), cut.lines.end());
    prims.polys = std::move(cut.kept);
    return prims;
}

// Tracing runs on the masked ink, while the fitting gets the ink from before the masking as its
// evidence for arcs and gaps.
GraphPrims trace_and_fit(const cv::Mat& grey) {
    const raster_vectorizer::StructureInk ink = raster_vectorizer::masked_structure_ink(grey);
    const centerline_graph::TraceResult traced = centerline_graph::trace_centerline_graph(ink.ink);
    graph_primitives::FitOptions options;
    options.image_diag_px = std::hypot(grey.cols, grey.rows);
    options.ink_raw = ink.ink_before;
    return graph_primitives::fit_primitives(traced.paths, options);
}

struct Shares {
    double walls = 0, swings = 0, dashed = 0;
    std::size_t n_walls = 0, n_swings = 0, n_dashed = 0;
};

/// Wall lines: horizontal or vertical, over 500 mm at the plan's 1:100.
Shares judge(const Truth& truth, const GraphPrims& prims) {
    Shares s;
    // 500 mm at 1:100 are 5 mm on paper, or 14.17 pt. At 300 dpi and full size, 4.17 px per point,
    // that is about 59 px.
    const double min_wall_px = 500.0 / 100.0 / 25.4 * 72.0 * truth.px_per_pt;
    int walls = 0, dashed = 0, swings = 0;
    for (const Truth::Line& t : truth.lines) {
        const Point2 d = t.b - t.a;
        const double len = d.magnitude();
        // The smaller component may be what a 0.5° slope gives, 0.87 px over a length of 100 px.
        const bool axis = std::min(std::abs(d.x), std::abs(d.y)) <= len * std::tan(0.5 * dxf::PI / 180);
        // Dashed lines count in any direction, but only from the extent at which dashes are
        // chained. They are allowed 4 px where walls get 2. A shorter dashed line is not counted
        // as a wall either.
        if (t.dashed && len >= graph_primitives::DASH_MIN_EXTENT_PX) {
            ++s.n_dashed;
            dashed += matched(t, prims, 4.0, true);
        } else if (!t.dashed && axis && len >= min_wall_px) {
            ++s.n_walls;
            walls += matched(t, prims, 2.0, false);
        }
    }
    for (const Truth::Circle& c : truth.circles) {
        // Door swings are roughly quarter circles, so spans from 60° to 120° count; radii under 20
        // px are left out.
        if (c.span_deg < 60 || c.span_deg > 120 || c.r < 20) continue;
        ++s.n_swings;
        swings += circle_matched(c, prims, false);
    }
    // With nothing to judge, a share is 0 and there is no division by zero.
    s.walls = s.n_walls ? static_cast<double>(walls) / s.n_walls : 0;
    s.swings = s.n_swings ? static_cast<double>(swings) / s.n_swings : 0;
    s.dashed = s.n_dashed ? static_cast<double>(dashed) / s.n_dashed : 0;
    return s;
}

} // namespace

TEST(GraphPrimitivesOnPlan, ScannedFloorPlanComesBackAsItsVectorPage) {
    PELMIO_REQUIRE_CORPUS();
    const std::string pdf = test::corpus_file("pdf/ajc_02_kanseikei_floor-plans.pdf").string();
    const Truth truth = page_truth(pdf);
    const cv::Mat& clean = test::clean_plan_scan(test::corpus_dir().string(), DPI);
    ASSERT_FALSE(clean.empty());
    const cv::Mat noisy = test::with_specks(test::with_noise(clean, 12.0), 0.0005);
    for (const auto& [name, grey] : {std::pair<const char*, cv::Mat>{"clean", clean}, {"noisy", noisy}}) {
        const GraphPrims prims = trace_and_fit(grey);
        const Shares s = judge(truth, prims);
        // The figures are printed in passing runs too, so a drift in them can be seen before a
        // floor is reached.
        std::printf("[plan %s] walls %.3f of %zu, swings %.3f of %zu, dashed %.3f of %zu; %s\n", name, s.walls, s.n_walls,
                    s.swings, s.n_swings, s.dashed, s.n_dashed, prims.stats.dump().c_str());
        const Shares t = judge(truth, straightened(prims));
        std::printf("[plan %s straightened] walls %.3f of %zu\n", name, t.walls, t.n_walls);
        const graph_redraw::Regularized reg = graph_redraw::regularize_prims(prims);
        const Shares g = judge(truth, reg.prims);
        std::printf("[plan %s regularised] walls %.3f, swings %.3f, dashed %.3f; %s\n", name, g.walls, g.swings,
                    g.dashed, reg.stats.dump().c_str());
        // Many walls come out of the fitting as polylines that turn their
        // corners; straightened, about half the page's long walls are one
        // line within 2 px and 1° (0.52 clean, 0.48 noisy when written).
        EXPECT_GT(s.n_walls, 400u) << name;
        // The floors lie below the measured shares, here 0.42 against 0.48 on the noisy scan, to
        // leave room for small changes. The counts of walls and swings come from the vector page
        // and are the same in both rounds.
        EXPECT_GE(s.walls, 0.15) << name;
        EXPECT_GE(t.walls, 0.42) << name;
        EXPECT_EQ(s.n_swings, 6u) << name;
        // Regularised, more of them are one line (0.569 clean, 0.509 noisy
        // when written): merges, snaps and closed junctions only help.
        EXPECT_GE(g.walls, t.walls) << name;
        // The regularised swings are held against this run's own fitted ones, so the passes may
        // not lose an arc that the fitting had found.
        EXPECT_GE(g.swings, s.swings) << name;
    }
}

TEST(GraphPrimitivesOnPlan, ThreadCirclesOfTheScannedPartComeBackWhole) {
    PELMIO_REQUIRE_CORPUS();
    const std::string pdf = test::corpus_file("pdf/mech_waterscope-cartridge_A3.pdf").string();
    const Truth truth = page_truth(pdf);
    const cv::Mat grey = test::clean_scan(pdf, 0, DPI);
    const GraphPrims prims = trace_and_fit(grey);
    int full = 0, found = 0;
    for (const Truth::Circle& c : truth.circles) {
        // The span is summed from sampled points, so a circle counts as whole from 350° on.
        if (c.span_deg < 350) continue;
        ++full;
        found += circle_matched(c, prims, true);
    }
    std::printf("[part] %d of %d circles whole; %s\n", found, full, prims.stats.dump().c_str());
    // The M16 threads' circles stand free of other strokes and come back
    // whole; circles crossed by leaders or tangent to edges, and those
    // printed light grey (not ink), do not.
    for (const Point2 centre : {Point2{1315, 2359}, Point2{1315, 2129}}) {
        // The centres are pixel positions on the 300 dpi scan and hold only for that DPI. The
        // radius bounds keep another circle about the same centre from passing for the thread's.
        const bool whole = std::any_of(prims.arcs.begin(), prims.arcs.end(), [&](const graph_primitives::ArcPrim& a) {
            return a.full && std::hypot(a.cx - centre.x, a.cy - centre.y) < 3.0 && a.r > 60 && a.r < 90;
        });
        EXPECT_TRUE(whole) << centre.x << "," << centre.y;
    }
    EXPECT_GE(found, 6);
}
