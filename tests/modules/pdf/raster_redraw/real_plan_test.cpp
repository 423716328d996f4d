// The redraw's perception on a scanned copy of a real plan, measured against
// the vector conversion of the same page: the axis clusters should stand on
// the walls' face lines. The clusters' runs are then written as a drawing
// over the page's underlay, as the redraw will, and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "dxf/document/blocks.h"
#include "dxf/document/writer.h"
#include "modules/pdf/raster_redraw/final_passes.h"
#include "modules/pdf/raster_redraw/frame.h"
#include "modules/pdf/raster_redraw/objects.h"
#include "modules/pdf/raster_redraw/output.h"
#include "modules/pdf/raster_redraw/perception.h"
#include "tests/corpus_dir.h"
#include "tests/modules/pdf/pdf_backend/scanned_plan.h"
#include "tests/modules/pdf/pdf_backend/test_pdf.h"
#include "tests/modules/pdf/pdf_backend/vector_walls.h"
#include "tests/modules/pdf/raster_convert/independent_check.h"

namespace pelmio::raster_redraw {
namespace {

namespace fs = std::filesystem;

/// Whether a cluster of the face's axis lies within `tol` px of it and has a
/// run over the face's middle.
bool face_found(const dxf::Segment& face, const std::vector<AxisCluster>& hs, const std::vector<AxisCluster>& vs,
                double tol) {
    const bool horizontal = std::abs(face.a.y - face.b.y) < 1e-6;
    // The page's coordinates run over pixel edges, the clusters' over pixel centres.
    const double pos = (horizontal ? face.a.y : face.a.x) - 0.5;
    const double mid = (horizontal ? (face.a.x + face.b.x) / 2 : (face.a.y + face.b.y) / 2) - 0.5;
    for (const AxisCluster& c : horizontal ? hs : vs) {
        if (std::abs(c.pos_px - pos) > tol) continue;
        for (const AxisRun& r : c.runs)
            if (r.lo - 2 <= mid && mid <= r.hi + 2) return true;
    }
    return false;
}

/// The share of points along the segment (every 2 px) with ink next to them.
double inked(const cv::Mat& ink, const dxf::Segment& seg) {
    const int n = std::max(1, static_cast<int>(seg.length() / 2));
    int on = 0;
    for (int i = 0; i <= n; ++i) {
        const dxf::Vec2 p = seg.at(static_cast<double>(i) / n) - dxf::Vec2{0.5, 0.5};
        const int x = static_cast<int>(std::lround(p.x)), y = static_cast<int>(std::lround(p.y));
        if (x < 1 || y < 1 || x >= ink.cols - 1 || y >= ink.rows - 1) continue;
        on += cv::countNonZero(ink(cv::Rect(x - 1, y - 1, 3, 3))) > 0;
    }
    return static_cast<double>(on) / (n + 1);
}

/// Whether a line of the result's face axis lies within `tol` px of the
/// face (page pixels) and covers its middle.
bool face_kept(const dxf::Segment& face, const RedrawResult& r, double height, double tol) {
    const bool horizontal = std::abs(face.a.y - face.b.y) < 1e-6;
    const double s = r.scale_mm_per_px;
    const double pos = (horizontal ? face.a.y : face.a.x) - 0.5;
    const double mid = (horizontal ? (face.a.x + face.b.x) / 2 : (face.a.y + face.b.y) / 2) - 0.5;
    for (const RedrawResult::Line& item : r.lines_mm) {
        const dxf::Segment& l = item.line;
        const bool h = std::abs(l.a.y - l.b.y) < 1e-6, v = std::abs(l.a.x - l.b.x) < 1e-6;
        if (horizontal ? !h : !v) continue;
        const double p = horizontal ? height - l.a.y / s : l.a.x / s;
        const double lo = horizontal ? std::min(l.a.x, l.b.x) / s : height - std::max(l.a.y, l.b.y) / s;
        const double hi = horizontal ? std::max(l.a.x, l.b.x) / s : height - std::min(l.a.y, l.b.y) / s;
        if (std::abs(p - pos) <= tol && lo - 2 <= mid && mid <= hi + 2) return true;
    }
    return false;
}

TEST(RedrawRealPlan, ClustersStandOnTheWallsAndTheDrawingSitsOnItsUnderlay) {
    PELMIO_REQUIRE_CORPUS();
    test::TempDir tmp;
    const std::string pdf = test::corpus_file("pdf/ajc_02_kanseikei_floor-plans.pdf").string();
    const std::vector<test::Wall> walls = test::vector_walls(pdf, tmp.dir.string());
    ASSERT_GT(walls.size(), 20u);
    const cv::Mat& grey = test::clean_plan_scan(test::corpus_dir().string(), test::WALLS_DPI);
    ASSERT_FALSE(grey.empty());

    cv::Mat ink;
    cv::compare(grey, 160, ink, cv::CMP_LT);
    ink /= 255;
    const double f = 1.0;
    const cv::Mat kept = despeckle(ink, f, 25);
    const cv::Mat structure = structure_ink(kept, f);
    const auto [h, v, diag] = bucket_segments(hough_segments(structure, f));
    std::vector<AxisCluster> hs = cluster_positions(h, "h", f), vs = cluster_positions(v, "v", f);
    for (AxisCluster& c : hs) scan_cluster_runs(structure, c, f);
    for (AxisCluster& c : vs) scan_cluster_runs(structure, c, f);
    hs = merge_split_clusters(hs, f);
    vs = merge_split_clusters(vs, f);
    const std::vector<DashChain> dashes = find_dash_chains(kept, f);
    const std::vector<dxf::Segment> diagonals = merge_diag_segments(diag, f);
    const std::vector<dxf::Circle> circles = detect_circles(kept, f, hs, vs);

    // A face counts as found when a cluster stands within 2 px of it, or of
    // its wall's centre line where the faces lie within the clustering
    // tolerance and become one cluster. Faces the lettering mask takes out
    // of the structure ink (short isolated strokes) are not asked for.
    int found = 0, faces = 0;
    for (const test::Wall& w : walls) {
        const double gap = w.face_a.a.distance(w.face_b.a);
        const bool centre = gap <= CLUSTER_POS_TOL_PX * f && face_found(w.centre, hs, vs, 2.0);
        for (const dxf::Segment& face : {w.face_a, w.face_b}) {
            if (face.length() < 100 || inked(structure, face) < 0.9) continue;
            ++faces;
            found += centre || face_found(face, hs, vs, 2.0);
        }
    }
    const double share = static_cast<double>(found) / std::max(1, faces);
    std::cout << "[redraw real] " << hs.size() << " h and " << vs.size() << " v clusters, " << dashes.size()
              << " dash chains, " << diagonals.size() << " diagonals, " << circles.size() << " circles; " << found
              << " of " << faces << " wall faces within 2 px (" << share << ")\n";
    EXPECT_GT(faces, 100);
    // Measured 0.78 (211 of 270) when built: the faces missed stand in
    // bundles of lines 4 to 7 px apart (steps, sashes, a triple border)
    // that cluster into one position between them.
    EXPECT_GT(share, 0.75);
    EXPECT_GT(hs.size(), 50u);
    EXPECT_GT(vs.size(), 50u);

    // Written as the redraw will: the underlay first, then the geometry.
    RedrawResult r;
    r.scale_denom = test::WALLS_SCALE;
    r.scale_mm_per_px = 25.4 / test::WALLS_DPI * test::WALLS_SCALE;
    const double s = r.scale_mm_per_px, height = grey.rows;
    r.page_size_mm = {grey.cols * s, grey.rows * s};
    for (const AxisCluster& c : hs)
        for (const AxisRun& run : c.runs)
            r.lines_mm.push_back({{page_point_mm(run.lo, c.pos_px, height, s), page_point_mm(run.hi, c.pos_px, height, s)}});
    for (const AxisCluster& c : vs)
        for (const AxisRun& run : c.runs)
            r.lines_mm.push_back({{page_point_mm(c.pos_px, run.lo, height, s), page_point_mm(c.pos_px, run.hi, height, s)}});
    for (const DashChain& d : dashes)
        r.lines_mm.push_back({d.axis == "h" ? dxf::Segment{page_point_mm(d.lo, d.pos, height, s), page_point_mm(d.hi, d.pos, height, s)}
                                            : dxf::Segment{page_point_mm(d.pos, d.lo, height, s), page_point_mm(d.pos, d.hi, height, s)},
                              "dashed"});
    for (const dxf::Segment& d : diagonals)
        r.lines_mm.push_back({{page_point_mm(d.a.x, d.a.y, height, s), page_point_mm(d.b.x, d.b.y, height, s)}});
    for (const dxf::Circle& c : circles)
        r.circles_mm.push_back({page_point_mm(c.center.x, c.center.y, height, s), c.radius * s});
    // The final passes and the symbol recognisers keep the walls: of the
    // faces a cluster stood on, nearly all still have a line on them (or on
    // their wall's centre line where the faces became one).
    {
        RedrawResult passed = r;
        snap_near_ortho_diags(passed, f, height);
        refit_axis_lines(passed, kept, f);
        merge_collinear_lines_mm(passed, f, kept);
        close_junctions_mm(passed, f);
        strip_frame_geometry(passed, grey.cols, height, f);
        assemble_stadiums(passed, kept, f);
        hatch_circles(passed, kept, f);
        hatch_diag_clusters(passed, f, kept);
        assemble_dispensers(passed, kept, f);
        passed.check_lines = line_support(passed, structure, kept, f);
        trim_low_support_lines(passed, kept, f);
        ASSERT_EQ(passed.lines_meta.size(), passed.lines_mm.size());
        // The sheet's own border and title band lines are meant to go.
        auto in_frame = [&](const dxf::Segment& face) {
            auto zone = [&](dxf::Vec2 p) {
                return p.x < FRAME_EDGE_FRAC * grey.cols || p.x > (1 - FRAME_EDGE_FRAC) * grey.cols ||
                       p.y < FRAME_EDGE_FRAC * height || p.y > (1 - FRAME_TITLE_FRAC) * height;
            };
            return zone(face.a) && zone(face.b) && zone(face.at(0.5));
        };
        int before = 0, after = 0;
        for (const test::Wall& w : walls) {
            const double gap = w.face_a.a.distance(w.face_b.a);
            for (const dxf::Segment& face : {w.face_a, w.face_b}) {
                if (face.length() < 100 || inked(structure, face) < 0.9 || in_frame(face)) continue;
                const bool centre_before = gap <= CLUSTER_POS_TOL_PX * f && face_found(w.centre, hs, vs, 2.0);
                if (!centre_before && !face_found(face, hs, vs, 2.0)) continue;
                ++before;
                after += face_kept(face, passed, height, 2.0) || face_kept(w.centre, passed, height, 2.0);
            }
        }
        std::cout << "[redraw real] after the final passes " << passed.lines_mm.size() << " of " << r.lines_mm.size()
                  << " lines, " << passed.check_lines.size() << " to check; " << after << " of " << before
                  << " found faces kept\n";
        EXPECT_GT(before, 100);
        // 240 of 253 on the plan printed a pen wide (192 of 197 drawn with
        // hairlines): the refit's band reaches the other face of the
        // thinnest walls. A pass that loses walls falls far below this.
        EXPECT_GE(after, 0.9 * before);
    }
    r.frame = build_frame_template(r);
    r.underlay_png = encode_underlay_png(build_underlay_png(grey, kept, f));
    ASSERT_FALSE(r.underlay_png->empty());

    const char* shots = std::getenv("PELMIO_TEST_SHOTS");
    const fs::path folder = shots ? fs::path(shots) : tmp.dir;
    const fs::path dxf_path = folder / "ajc_02_redraw.dxf";
    auto doc = dxf::new_document(dxf::R2010);
    ASSERT_TRUE(attach_underlay(*doc, r, dxf_path.string()));
    const int count = add_redraw_to_doc(*doc, r);
    EXPECT_EQ(count, static_cast<int>(r.lines_mm.size() + r.circles_mm.size() + 14 + 11));
    {
        std::ofstream out(dxf_path, std::ios::binary);
        dxf::write(*doc, out);
    }
    const int status = test::independent_check(
        dxf_path, "msp = doc.modelspace()\n"
                  "assert msp[0].dxftype() == 'IMAGE'\n"
                  "assert len(msp.query('LINE')) == " + std::to_string(r.lines_mm.size() + 14) + "\n");
    if (status == 77) GTEST_SKIP() << "no independent reader";
    EXPECT_EQ(status, 0);
}

} // namespace
} // namespace pelmio::raster_redraw
