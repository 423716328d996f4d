// Both raster paths on a scanned copy of a real plan, measured against the
// vector conversion of the same page, where a wall is two parallel face
// lines: it should come back as one centre line (skeleton) and as its two
// faces (face lines).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "dxf/document/blocks.h"
#include "dxf/entities/attr_keys.h"
#include "modules/io/dxf_load/load_dxf.h"
#include "modules/pdf/pdf_vectorizer/pdf_vectorizer.h"
#include "modules/pdf/raster_vectorizer/post_merges.h"
#include "modules/pdf/raster_vectorizer/skeleton.h"
#include "modules/pdf/vellumix_pipeline/vellumix_pipeline.h"
#include "tests/corpus_dir.h"
#include "tests/modules/pdf/pdf_backend/scanned_plan.h"
#include "tests/modules/pdf/pdf_backend/vector_walls.h"
#include "tests/modules/pdf/pdf_backend/test_pdf.h"

using namespace pelmio;
using dxf::Segment;
using dxf::Vec2;
using test::Wall;

namespace {

constexpr const char* PLAN = "pdf/ajc_02_kanseikei_floor-plans.pdf";
constexpr int DPI = 300;
constexpr double SCALE = 100.0;
const double PX_TO_MM = 25.4 / DPI * SCALE;

/// The share of `line` covered by segments parallel to it (within 2°) whose
/// two ends lie at signed offsets across it within [lo, hi] pixels.
double coverage(const Segment& line, const std::vector<Segment>& found, double lo, double hi) {
    const double len = line.length();
    const Vec2 u = (line.b - line.a) / len;
    std::vector<std::pair<double, double>> spans;
    for (const Segment& s : found) {
        const Vec2 d = s.b - s.a;
        const double sl = d.magnitude();
        if (sl < 1e-9 || std::abs(u.det(d)) / sl > std::sin(2.0 * dxf::DEG)) continue;
        const double oa = u.det(s.a - line.a), ob = u.det(s.b - line.a);
        if (oa < lo || oa > hi || ob < lo || ob > hi) continue;
        const double ta = std::clamp(u.dot(s.a - line.a), 0.0, len), tb = std::clamp(u.dot(s.b - line.a), 0.0, len);
        if (std::abs(tb - ta) > 0) spans.push_back({std::min(ta, tb), std::max(ta, tb)});
    }
    std::sort(spans.begin(), spans.end());
    double covered = 0, end = 0;
    for (const auto& [s, e] : spans) {
        if (e <= end) continue;
        covered += e - std::max(s, end);
        end = e;
    }
    return covered / len;
}

std::vector<Segment> to_pixels(const std::vector<Segment>& mm, double px_to_mm, int image_h) {
    std::vector<Segment> out;
    for (const Segment& s : mm)
        out.push_back({{s.a.x / px_to_mm, image_h - s.a.y / px_to_mm}, {s.b.x / px_to_mm, image_h - s.b.y / px_to_mm}});
    return out;
}

void draw(cv::Mat& canvas, const std::vector<Segment>& lines, const cv::Scalar& colour, int thickness) {
    for (const Segment& s : lines)
        cv::line(canvas, {static_cast<int>(s.a.x), static_cast<int>(s.a.y)}, {static_cast<int>(s.b.x), static_cast<int>(s.b.y)},
                 colour, thickness, cv::LINE_AA);
}

struct Shares {
    double skeleton = 0, faceline = 0;
};

/// Runs both paths on one scan and measures them against the walls; with
/// PELMIO_TEST_SHOTS set, writes the overlays there.
Shares measure(const std::string& name, const cv::Mat& scan_colour, const std::vector<Wall>& walls,
               const test::TempDir& tmp) {
    cv::Mat gray;
    cv::cvtColor(scan_colour, gray, cv::COLOR_BGR2GRAY);
    auto [skeleton_mm, stats] = raster_vectorizer::skeleton_segments_from_image(gray, PX_TO_MM);
    skeleton_mm = raster_vectorizer::merge_duplicate_parallel_segments(skeleton_mm, PX_TO_MM).first;
    const std::vector<Segment> skeleton = to_pixels(skeleton_mm, PX_TO_MM, gray.rows);

    const std::string png = (tmp.dir / (name + ".png")).string();
    cv::imwrite(png, scan_colour);
    vellumix_pipeline::Scenario1Options options;  // as the faceline mode runs it
    options.dpi = DPI;
    options.enable_phase_d_clean = vellumix_pipeline::CleanSwitch::automatic;
    options.enable_text_mask = options.enable_border_mask = options.enable_curve_trace = true;
    options.px_to_mm = PX_TO_MM;
    const std::string dxf_path = (tmp.dir / (name + "_faceline.dxf")).string();
    const vellumix_types::PipelineResult r = vellumix_pipeline::run_scenario1(png, dxf_path, options);
    EXPECT_TRUE(r.success) << r.error.value_or("");
    std::vector<Segment> face_mm = raster_vectorizer::read_dxf_segments(dxf_path);
    const std::vector<Segment> faces = to_pixels(face_mm, PX_TO_MM, gray.rows);

    Shares shares;
    int skeleton_within_3 = 0;
    for (const Wall& w : walls) {
        if (coverage(w.centre, skeleton, -3.0, 3.0) >= 0.8) ++skeleton_within_3;
        if (coverage(w.centre, skeleton, -2.0, 2.0) >= 0.8) shares.skeleton += 1;
        if (coverage(w.face_a, faces, -2.0, 2.0) >= 0.8 && coverage(w.face_b, faces, -2.0, 2.0) >= 0.8)
            shares.faceline += 1;
    }
    shares.skeleton /= std::max<std::size_t>(1, walls.size());
    shares.faceline /= std::max<std::size_t>(1, walls.size());
    std::cout << "[real page] " << name << ": " << walls.size() << " walls, skeleton " << skeleton.size()
              << " segments (close " << stats["skeleton_wall_close_px"] << " px) matching " << shares.skeleton << " (within 3 px "
              << skeleton_within_3 / static_cast<double>(std::max<std::size_t>(1, walls.size())) << ")"
              << ", faceline " << faces.size() << " segments matching " << shares.faceline << "\n";

    if (const char* shots = std::getenv("PELMIO_TEST_SHOTS")) {
        std::filesystem::create_directories(shots);
        std::vector<Segment> centres, face_pairs;
        for (const Wall& w : walls) {
            centres.push_back(w.centre);
            face_pairs.push_back(w.face_a);
            face_pairs.push_back(w.face_b);
        }
        for (const auto& [path_name, found] : {std::pair{"skeleton", skeleton}, std::pair{"faceline", faces}}) {
            cv::Mat canvas = scan_colour.clone();
            canvas = canvas * 0.5 + cv::Scalar::all(127);  // the page faded under the lines
            draw(canvas, found == skeleton ? centres : face_pairs, cv::Scalar(0, 200, 0), 5);
            draw(canvas, found, cv::Scalar(0, 0, 255), 2);
            cv::imwrite((std::filesystem::path(shots) / (name + "_" + path_name + ".png")).string(), canvas);
        }
    }
    return shares;
}

} // namespace

TEST(RealPlan, WallsComeBackAsCentreLinesAndAsTheirTwoFaces) {
    PELMIO_REQUIRE_CORPUS();
    test::TempDir tmp;
    const std::string pdf = test::corpus_file(PLAN).string();
    const std::vector<Wall> walls = test::vector_walls(pdf, tmp.dir.string());
    ASSERT_GT(walls.size(), 20u);
    const cv::Mat clean = test::clean_scan_colour(pdf, 0, DPI);
    const Shares c = measure("clean", clean, walls, tmp);
    // Floors under the shares measured (0.129 and 0.023 of 341 wall pairs):
    // most pairs are window labels, stair treads and deck boards, and the
    // face-line mode's grid removal takes this plan's thin wall lines for a
    // faint grid. The face-line share moves by a few walls either way with
    // the cleaner's closing (0.032 while it shifted the page a pixel; now
    // 0.023 clean, 0.032 noisy, 0.021 yellowed).
    EXPECT_GT(c.skeleton, 0.11);
    EXPECT_GT(c.faceline, 0.018);
    if (std::getenv("PELMIO_TEST_SHOTS")) {
        measure("noisy", test::with_noise(clean, 8.0), walls, tmp);
        measure("yellowed", test::yellowed(clean, 20), walls, tmp);
    }
}
