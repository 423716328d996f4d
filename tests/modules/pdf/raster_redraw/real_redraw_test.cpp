// The whole clean redraw over scanned copies of a real plan: clean and
// reduced from A3 to A4, and with PELMIO_HEAVY_REDRAW set also degraded
// and fed in turned by 3° (minutes: Tesseract reads the grain of the
// degraded page word by word). What every copy must give is asserted; the
// figures of each are printed for the record.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "dxf/document/blocks.h"
#include "dxf/document/writer.h"
#include "modules/pdf/ocr_jp/ocr_jp.h"
#include "modules/pdf/raster_redraw/final_passes.h"
#include "modules/pdf/raster_redraw/output.h"
#include "modules/pdf/raster_redraw/pipeline.h"
#include "tests/corpus_dir.h"
#include "tests/modules/pdf/pdf_backend/scanned_plan.h"
#include "tests/modules/pdf/pdf_backend/test_pdf.h"
#include "tests/modules/pdf/pdf_backend/vector_walls.h"
#include "tests/modules/pdf/raster_convert/independent_check.h"

namespace pelmio::raster_redraw {
namespace real_redraw_test {

namespace fs = std::filesystem;

/// The share of wall faces (at least 100 px long) with a redrawn line of
/// their axis within `tol_mm` of them over their middle. Faces closer than
/// the clustering tolerance count through their wall's centre line. The
/// sheet's border and title-band rules, which the redraw strips for its own
/// frame, are not asked for. `each`, when given, hears every face counted
/// and whether it was found.
double walls_found(const RedrawResult& res, const std::vector<test::Wall>& walls, double width_px, double height_px,
                   double tol_mm, const std::function<void(const dxf::Segment&, bool)>& each = {}) {
    const double s = res.scale_mm_per_px;
    const auto found = [&](const dxf::Segment& face) {
        const bool horizontal = std::abs(face.a.y - face.b.y) < 1e-6;
        const dxf::Vec2 mid = face.at(0.5) - dxf::Vec2{0.5, 0.5};
        const dxf::Vec2 m{mid.x * s, (height_px - mid.y) * s};
        for (const RedrawResult::Line& l : res.lines_mm) {
            const dxf::Segment& g = l.line;
            if (horizontal) {
                if (std::abs(g.a.y - g.b.y) > 1e-6 || std::abs(g.a.y - m.y) > tol_mm) continue;
                if (std::min(g.a.x, g.b.x) - tol_mm <= m.x && m.x <= std::max(g.a.x, g.b.x) + tol_mm) return true;
            } else {
                if (std::abs(g.a.x - g.b.x) > 1e-6 || std::abs(g.a.x - m.x) > tol_mm) continue;
                if (std::min(g.a.y, g.b.y) - tol_mm <= m.y && m.y <= std::max(g.a.y, g.b.y) + tol_mm) return true;
            }
        }
        return false;
    };
    const cv::Rect area = drawing_area_px(static_cast<int>(width_px), static_cast<int>(height_px));
    const auto in_frame = [&](const dxf::Segment& face) {
        const auto out = [&](const dxf::Vec2& p) { return !area.contains(cv::Point(cvRound(p.x), cvRound(p.y))); };
        return out(face.a) && out(face.b) && out(face.at(0.5));
    };
    int faces = 0, hit = 0;
    for (const test::Wall& w : walls) {
        const bool thin = w.face_a.a.distance(w.face_b.a) <= CLUSTER_POS_TOL_PX;
        for (const dxf::Segment& face : {w.face_a, w.face_b}) {
            if (face.length() < 100 || in_frame(face)) continue;
            ++faces;
            const bool here = found(face) || (thin && found(w.centre));
            hit += here;
            if (each) each(face, here);
        }
    }
    return static_cast<double>(hit) / std::max(1, faces);
}

/// The share of the redraw's own horizontal and vertical lines over 500 mm
/// (outside the frame zone) whose middle lies within `tol_mm` of a parallel
/// line of the vector conversion (`vector_px`, scan pixels): where the
/// redraw draws a wall, the drawing has one there. `each`, when given,
/// hears every line counted and whether it lies on the drawing.
double lines_on_drawing(const RedrawResult& res, const std::vector<dxf::Segment>& vector_px, double width_px,
                        double height_px, double tol_mm,
                        const std::function<void(const RedrawResult::Line&, bool)>& each = {}) {
    const double s = res.scale_mm_per_px;
    std::vector<dxf::Segment> vector_mm;
    for (const dxf::Segment& v : vector_px) {
        const auto mm = [&](const dxf::Vec2& p) { return dxf::Vec2{(p.x - 0.5) * s, (height_px - (p.y - 0.5)) * s}; };
        vector_mm.push_back({mm(v.a), mm(v.b)});
    }
    const cv::Rect area = drawing_area_px(static_cast<int>(width_px), static_cast<int>(height_px));
    int lines = 0, placed = 0;
    for (const RedrawResult::Line& l : res.lines_mm) {
        const dxf::Segment& g = l.line;
        const bool horizontal = std::abs(g.a.y - g.b.y) < 1e-6, vertical = std::abs(g.a.x - g.b.x) < 1e-6;
        if ((!horizontal && !vertical) || g.length() < 500.0) continue;
        const dxf::Vec2 m = g.at(0.5);
        if (!area.contains(cv::Point(cvRound(m.x / s), cvRound(height_px - m.y / s)))) continue;
        ++lines;
        const bool on = std::any_of(vector_mm.begin(), vector_mm.end(), [&](const dxf::Segment& v) {
            if (horizontal) {
                return std::abs(v.a.y - v.b.y) < 1e-6 && std::abs(v.a.y - m.y) <= tol_mm &&
                       std::min(v.a.x, v.b.x) - tol_mm <= m.x && m.x <= std::max(v.a.x, v.b.x) + tol_mm;
            }
            return std::abs(v.a.x - v.b.x) < 1e-6 && std::abs(v.a.x - m.x) <= tol_mm &&
                   std::min(v.a.y, v.b.y) - tol_mm <= m.y && m.y <= std::max(v.a.y, v.b.y) + tol_mm;
        });
        placed += on;
        if (each) each(l, on);
    }
    return static_cast<double>(placed) / std::max(1, lines);
}

/// The share of dimensions whose measured points lie at their written value (within 1 %).
double dims_true(const RedrawResult& res) {
    int ok = 0;
    for (const RedrawResult::Dim& d : res.dims_mm) ok += std::abs(d.p1.distance(d.p2) - d.value) <= 0.01 * d.value;
    return res.dims_mm.empty() ? 0.0 : static_cast<double>(ok) / res.dims_mm.size();
}

TEST(RedrawRealPlan, WholeRunOverScannedCopies) {
    PELMIO_REQUIRE_CORPUS();
    test::TempDir tmp;
    const std::string plan = test::corpus_file("pdf/ajc_02_kanseikei_floor-plans.pdf").string();
    const cv::Mat& clean = test::clean_plan_scan(test::corpus_dir().string(), test::WALLS_DPI);
    ASSERT_FALSE(clean.empty());
    const std::vector<test::Wall> walls = test::vector_walls(plan, tmp.dir.string());
    const std::vector<dxf::Segment> vector_lines =
        test::vector_axis_lines(plan, (tmp.dir / "vector.dxf").string(), 0.0);
    const bool ocr = !ocr_jp::select_backend().empty();

    // An A3 sheet copied onto A4: every length shrinks by √2.
    cv::Mat a4;
    cv::resize(clean, a4, cv::Size(cvRound(clean.cols / std::sqrt(2.0)), cvRound(clean.rows / std::sqrt(2.0))), 0, 0,
               cv::INTER_AREA);
    struct Copy { const char* name; cv::Mat page; };
    std::vector<Copy> copies = {{"clean", clean}, {"reduced to A4", a4}};
    if (std::getenv("PELMIO_HEAVY_REDRAW")) {
        copies.push_back({"degraded", test::degraded_plan(clean, test::WALLS_DPI)});
        copies.push_back({"turned 3°", test::turned_clockwise(clean, 3.0)});
    }
    const char* shots = std::getenv("PELMIO_TEST_SHOTS");
    for (const Copy& copy : copies) {
        const fs::path pdf = tmp.dir / "scan.pdf";
        std::ofstream(pdf, std::ios::binary) << test::image_only_pdf(copy.page, test::WALLS_DPI);
        const auto t0 = std::chrono::steady_clock::now();
        std::string stages;
        auto last = t0;
        const RedrawResult res = redraw_page(pdf.string(), 0, test::WALLS_DPI, 0, "off", [&](const std::string&, int p) {
            const auto now = std::chrono::steady_clock::now();
            stages += " " + std::to_string(p) + ":" +
                      std::to_string(static_cast<int>(std::chrono::duration<double, std::milli>(now - last).count()));
            last = now;
            return false;
        });
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ASSERT_TRUE(res.success) << copy.name << ": " << res.error;
        const double height = copy.page.rows;
        const double wall_share = std::string(copy.name) == "clean"
                                      ? walls_found(res, walls, copy.page.cols, height, 8.5)
                                      : -1.0;
        const double placed_share =
            wall_share >= 0 ? lines_on_drawing(res, vector_lines, copy.page.cols, height, 8.5) : -1.0;
        std::cout << "[redraw whole] " << copy.name << ": " << seconds << " s, scale " << res.scale_source << " 1:"
                  << res.scale_denom.value_or(0) << ", " << res.lines_mm.size() << " lines, " << res.dims_mm.size()
                  << " dims (share at their written value " << dims_true(res) << "), coverage "
                  << res.stats["verify"].value("coverage", -1.0) << ", walls within 8.5 mm " << wall_share << " (within 17 mm "
                  << (wall_share >= 0 ? walls_found(res, walls, copy.page.cols, height, 17.0) : -1.0) << ", within 5 px "
                  << (wall_share >= 0 ? walls_found(res, walls, copy.page.cols, height, 5 * res.scale_mm_per_px) : -1.0)
                  << ")"
                  << ", its long lines on a vector line within 8.5 mm " << placed_share
                  << ", check " << res.check_lines.size() << ", todo " << res.todo_regions.size() << "\n";
        std::cout << "    stage ms (time before each stage):" << stages << "\n    " << res.stats.dump() << "\n";
        for (const std::string& w : res.warnings) std::cout << "    " << w << "\n";

        // What holds for every copy.
        EXPECT_EQ(res.lines_mm.size(), res.lines_meta.size()) << copy.name;
        EXPECT_GT(res.lines_mm.size(), 100u) << copy.name;
        EXPECT_TRUE(res.frame && res.underlay_png) << copy.name;
        // 0.877 to 0.904 of the drawing's structure ink over the four copies.
        EXPECT_GE(res.stats["verify"].value("coverage", 0.0), 0.85) << copy.name;
        for (int k : res.check_lines) EXPECT_LT(k, static_cast<int>(res.lines_mm.size())) << copy.name;
        EXPECT_TRUE(res.scale_source == "dimension" || res.scale_source == "ocr" || !ocr) << copy.name;
        if (!res.dims_mm.empty()) {
            EXPECT_GE(dims_true(res), 0.9) << copy.name << ": the dimensions measure their written values";
        }
        const bool reduced = std::string(copy.name) == "reduced to A4";
        if (ocr) {
            ASSERT_TRUE(res.scale_denom) << copy.name;
            if (reduced) {
                EXPECT_NEAR(*res.scale_denom, 100.0 * std::sqrt(2.0), 1.414) << "within 1 %";
                EXPECT_TRUE(std::any_of(res.warnings.begin(), res.warnings.end(), [](const std::string& w) {
                    return w.find("表題縮尺 1:100") != std::string::npos;
                })) << "the title's 1:100 against the measured scale";
            } else {
                EXPECT_NEAR(*res.scale_denom, 100.0, 0.5) << copy.name << ": within 0.5 %";
            }
        }
        if (wall_share >= 0.0) {
            // 0.914 within a pixel, 0.937 within two and 0.988 within five
            // on the clean copy (0.697, 0.715 and 0.833 while the lettering
            // mask took the boxed window tags, every free-standing sash and
            // short wall, and the cleaner's closing the hairlines; the clean
            // page scores 0.107, just over the cleaning threshold). Most faces
            // still missed stand in a bundle a pixel or two from another
            // stroke.
            EXPECT_GE(wall_share, 0.89);
            EXPECT_GE(walls_found(res, walls, copy.page.cols, height, 17.0), 0.915);
            EXPECT_GE(walls_found(res, walls, copy.page.cols, height, 5 * res.scale_mm_per_px), 0.98);
            // 0.839 of the redraw's own long lines lie on a line of the
            // vector conversion (0.830 while the merge bridged any quarter-
            // inked gap and joined a wall of the ground floor to the upper
            // floor's across the sheet): the others are mostly the site's
            // boundary lines, the parked cars' curves, stair and tile lines
            // joined through their lettering and the strokes of bundles
            // (sashes, sills) the vector conversion draws as fewer lines.
            EXPECT_GE(placed_share, 0.835);
        }
        if (std::string(copy.name) == "clean") {
            if (shots) {
                // The lines over the page, in red, for a quick look beside the drawing.
                cv::Mat over;
                cv::cvtColor(copy.page, over, cv::COLOR_GRAY2BGR);
                const double s = res.scale_mm_per_px;
                const auto px = [&](const dxf::Vec2& p) { return cv::Point(cvRound(p.x / s), cvRound(height - p.y / s)); };
                for (const auto& l : res.lines_mm) cv::line(over, px(l.line.a), px(l.line.b), {0, 0, 255}, 3);
                cv::imwrite((fs::path(shots) / "ajc_02_whole_lines_over_page.png").string(), over);
                // The wall faces over the page and the thin redrawn lines, each
                // face coloured by how far its line stands: green within a
                // pixel, orange within two, red within five, magenta further.
                cv::cvtColor(copy.page, over, cv::COLOR_GRAY2BGR);
                for (const auto& l : res.lines_mm) cv::line(over, px(l.line.a), px(l.line.b), {255, 160, 0}, 1);
                std::vector<dxf::Segment> faces;
                std::vector<int> within;  // 0, 1, 2 for 1, 2, 5 px; 3 further
                walls_found(res, walls, copy.page.cols, height, 5 * 8.5, [&](const dxf::Segment& f, bool hit) {
                    faces.push_back(f);
                    within.push_back(hit ? 2 : 3);
                });
                for (const double tol : {2 * 8.5, 8.5}) {
                    std::size_t k = 0;
                    walls_found(res, walls, copy.page.cols, height, tol, [&](const dxf::Segment&, bool hit) {
                        if (hit) within[k] = tol > 10 ? 1 : 0;
                        ++k;
                    });
                }
                const cv::Scalar colours[] = {{0, 200, 0}, {0, 140, 255}, {0, 0, 255}, {255, 0, 255}};
                for (std::size_t k = 0; k < faces.size(); ++k) {
                    const dxf::Vec2 a = faces[k].a - dxf::Vec2{0.5, 0.5}, b = faces[k].b - dxf::Vec2{0.5, 0.5};
                    cv::line(over, cv::Point(cvRound(a.x), cvRound(a.y)), cv::Point(cvRound(b.x), cvRound(b.y)),
                             colours[within[k]], 1);
                }
                cv::imwrite((fs::path(shots) / "ajc_02_whole_faces_placed.png").string(), over);
                // The long lines and where the vector drawing has them: green on
                // a vector line, red on none (each listed with its pixels).
                cv::cvtColor(copy.page, over, cv::COLOR_GRAY2BGR);
                lines_on_drawing(res, vector_lines, copy.page.cols, height, 8.5, [&](const RedrawResult::Line& l, bool on) {
                    cv::line(over, px(l.line.a), px(l.line.b), on ? cv::Scalar(0, 200, 0) : cv::Scalar(0, 0, 255), 3);
                    if (!on) {
                        std::cout << "    off the drawing: " << l.style << " (" << px(l.line.a).x << ", " << px(l.line.a).y
                                  << ") - (" << px(l.line.b).x << ", " << px(l.line.b).y << ")\n";
                    }
                });
                cv::imwrite((fs::path(shots) / "ajc_02_whole_long_lines_placed.png").string(), over);
                // Written as the window writes it, for a look over its underlay.
                const fs::path out = fs::path(shots) / "ajc_02_whole_redraw.dxf";
                auto doc = dxf::new_document(dxf::R2010);
                attach_underlay(*doc, res, out.string());
                add_redraw_to_doc(*doc, res);
                std::ofstream file(out, std::ios::binary);
                dxf::write(*doc, file);
            }
        }
    }
}

} // namespace real_redraw_test
} // namespace pelmio::raster_redraw
