// The whole raster path on a scanned copy of a real plan, as the window and
// the batch run it: convert, write into a new R2010 drawing, save through
// the converted-drawing save, and open the file again with an independent
// reader. With PELMIO_TEST_SHOTS set the drawing is painted over its page,
// and the page and the drawing are kept there to be opened.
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
#include "dxf/entities/attr_keys.h"
#include "modules/io/dxf_load/load_dxf.h"
#include "modules/io/files/safe_write.h"
#include "modules/pdf/graph_dimensions/graph_dimensions.h"
#include "modules/pdf/raster_convert/raster_convert.h"
#include "modules/pdf/raster_convert/raster_writer.h"
#include "modules/pdf/region_closer/region_closer.h"
#include "tests/corpus_dir.h"
#include "tests/modules/pdf/pdf_backend/scanned_plan.h"
#include "tests/modules/pdf/pdf_backend/test_pdf.h"
#include "tests/modules/pdf/raster_convert/independent_check.h"

namespace pelmio::raster_convert {
namespace {

using dxf::Segment;
using dxf::Vec2;

constexpr int DPI = 300;

struct EndToEnd {
    RasterConvertResult result;
    std::string pdf_path;
    std::string dxf_path;
    std::vector<Segment> lines;  ///< the LINEs of the saved file, millimetres
};

EndToEnd run(const cv::Mat& scan, const std::string& name, const test::TempDir& tmp,
             const std::string& mode = "skeleton") {
    EndToEnd out;
    // To be looked at, the page and the drawing stay where the pictures go,
    // so that the drawing's source record finds its page.
    const char* shots = std::getenv("PELMIO_TEST_SHOTS");
    if (shots) std::filesystem::create_directories(shots);
    const std::filesystem::path where = shots ? std::filesystem::path(shots) : tmp.dir;
    out.pdf_path = (where / (name + ".pdf")).string();
    {
        std::ofstream file(std::filesystem::u8path(out.pdf_path), std::ios::binary | std::ios::trunc);
        file << test::image_only_pdf(scan, DPI);
    }
    ConvertOptions options;
    options.dpi = DPI;
    options.mode = mode;
    options.dim_vlm = "off";
    out.result = convert_raster_page(out.pdf_path, 0, options);
    auto doc = dxf::new_document(dxf::R2010);
    add_result_to_modelspace(*doc, out.result);
    out.dxf_path = (where / (name + ".dxf")).string();
    save_converted_dxf(out.dxf_path, [&](const std::string& temp) {
        std::ofstream file(std::filesystem::u8path(temp), std::ios::binary | std::ios::trunc);
        dxf::write(*doc, file);
    });
    const auto reopened = load_dxf(out.dxf_path);
    for (const dxf::EntityPtr& e : reopened->modelspace())
        if (e->dxftype() == "LINE")
            out.lines.push_back({e->get_point(dxf::keys::line.START).xy(), e->get_point(dxf::keys::line.END).xy()});
    const auto& calib = out.result.stats["dim_calib"];
    std::cout << "[raster e2e] " << name << ": " << out.result.error << " scale " << out.result.scale_denom.value_or(0)
              << " (" << out.result.scale_source << ") title '" << out.result.stats.value("scale_ocr_raw", "")
              << "' degradation " << out.result.stats.value("degradation_score", -1.0) << " cleaned "
              << out.result.stats.value("auto_clean_applied", false) << " labels " << calib.dump() << ", " << out.lines.size() << " lines\n";
    for (const std::string& w : out.result.warnings) std::cout << "  warning: " << w << "\n";

    if (shots) {
        cv::Mat canvas;
        if (scan.channels() == 1) cv::cvtColor(scan, canvas, cv::COLOR_GRAY2BGR);
        else canvas = scan.clone();
        canvas = canvas * 0.5 + cv::Scalar::all(127);
        const double k = out.result.px_to_mm;
        const auto px = [&](const Vec2& p) { return cv::Point(cvRound(p.x / k), cvRound(scan.rows - p.y / k)); };
        for (const Segment& s : out.lines) cv::line(canvas, px(s.a), px(s.b), cv::Scalar(0, 0, 255), 3, cv::LINE_AA);
        cv::imwrite((std::filesystem::path(shots) / ("e2e_" + name + ".png")).string(), canvas);
        cv::Mat small;
        cv::resize(canvas, small, cv::Size(), 0.3, 0.3, cv::INTER_AREA);
        cv::imwrite((std::filesystem::path(shots) / ("e2e_" + name + "_small.png")).string(), small);
        // The drawing itself, to be opened in the window.
        std::filesystem::copy_file(out.dxf_path, std::filesystem::path(shots) / ("e2e_" + name + ".dxf"),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    return out;
}

/// Of the pairs of long parallel lines (both at least `min_len` mm, running
/// side by side), vertical when `vertical`, the gap nearest `target`.
double nearest_gap(const std::vector<Segment>& lines, bool vertical, double min_len, double target) {
    struct Axis {
        double at, lo, hi;
    };
    std::vector<Axis> axes;
    for (const Segment& s : lines) {
        if (s.length() < min_len) continue;
        const double across = vertical ? std::abs(s.a.x - s.b.x) : std::abs(s.a.y - s.b.y);
        if (across > 0.02 * s.length()) continue;
        axes.push_back(vertical ? Axis{0.5 * (s.a.x + s.b.x), std::min(s.a.y, s.b.y), std::max(s.a.y, s.b.y)}
                                : Axis{0.5 * (s.a.y + s.b.y), std::min(s.a.x, s.b.x), std::max(s.a.x, s.b.x)});
    }
    double best = 0.0;
    for (const Axis& a : axes)
        for (const Axis& b : axes) {
            const double gap = b.at - a.at;
            if (gap <= 0 || std::min(a.hi, b.hi) - std::max(a.lo, b.lo) < 0.5 * min_len) continue;
            if (std::abs(gap - target) < std::abs(best - target)) best = gap;
        }
    return best;
}

/// Area of a ring in m², its points in millimetres.
double area_m2(const std::vector<Vec2>& ring) {
    double a = 0;
    for (std::size_t i = 0; i < ring.size(); ++i) a += ring[i].det(ring[(i + 1) % ring.size()]);
    return std::abs(a) / 2e6;
}

bool inside(const std::vector<Vec2>& ring, const Vec2& p) {
    bool in = false;
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++)
        if ((ring[i].y > p.y) != (ring[j].y > p.y) &&
            p.x < (ring[j].x - ring[i].x) * (p.y - ring[i].y) / (ring[j].y - ring[i].y) + ring[i].x)
            in = !in;
    return in;
}

/// The closed regions of the drawing's lines as the region closer makes
/// them for a traced page.
region_closer::RegionResult regions_of(const EndToEnd& e) {
    std::vector<region_closer::LineRecord> records;
    for (const Segment& s : e.lines) records.push_back({s.a, s.b, RASTER_LAYER, {}});
    region_closer::RegionOptions options;
    options.scale_factor = e.result.scale_denom.value_or(1.0);
    options.raster_px_to_mm = e.result.px_to_mm;
    return region_closer::RegionCloser().close_regions(records, options);
}

/// The smallest region holding the page pixel (x, y) of a scan `rows` high
/// traced at `px_to_mm`, or none.
const std::vector<Vec2>* region_at(const region_closer::RegionResult& regions, double px_to_mm, int rows, int x, int y) {
    const Vec2 p{x * px_to_mm, (rows - y) * px_to_mm};
    const std::vector<Vec2>* best = nullptr;
    for (const auto& ring : regions.polygons)
        if (inside(ring, p) && (!best || area_m2(ring) < area_m2(*best))) best = &ring;
    return best;
}

TEST(RasterRealPlan, ScannedA3EndToEnd) {
    PELMIO_REQUIRE_CORPUS();
    test::TempDir tmp;
    const cv::Mat& clean = test::clean_plan_scan(test::corpus_dir().string(), DPI);
    ASSERT_FALSE(clean.empty());
    const EndToEnd e = run(clean, "clean", tmp);
    ASSERT_TRUE(e.result.success) << e.result.error;
    // The title band states 1:100, the page is an A3 sheet at 1:100, and
    // the dimension labels measured on it agree.
    EXPECT_EQ(e.result.scale_denom, std::optional<double>(100.0));
    EXPECT_EQ(e.result.scale_source, "ocr");
    EXPECT_EQ(e.result.stats["dim_calib"].value("verdict", ""), "agree");
    const auto doc = load_dxf(e.dxf_path);
    EXPECT_EQ(doc->header().custom_get(RASTER_XFORM_VAR), "300|8.466667");
    EXPECT_EQ(doc->header().custom_get(RASTER_SRC_VAR), e.pdf_path + "|0|skeleton");
    // The ground floor's outer walls: 5,915 apart across, 9,100 along.
    EXPECT_NEAR(nearest_gap(e.lines, true, 1500, 5915), 5915, 59.15);
    EXPECT_NEAR(nearest_gap(e.lines, false, 1500, 9100), 9100, 91.0);
    // The rooms the traced walls close, each one region, beside their sizes
    // between wall centre lines read off the dimension chains (the bedroom
    // 4,095 under it by 1,820 + 1,365 beside it, the 6-mat room 2,730 by
    // 3,587.5). The traces run along the walls' middles, so a room's region
    // comes near its centre-line rectangle: a region leaking into the hall
    // grows past it, a room split by a stray trace shrinks well under it
    // (recorded: 13.13 m² for 13.04, 9.40 m² for 9.79). No region holds
    // two rooms.
    const region_closer::RegionResult regions = regions_of(e);
    ASSERT_TRUE(regions.success) << regions.error.value_or("");
    struct Room {
        const char* name;
        int x, y;             ///< a page pixel inside the room, by its name
        double width, depth;  ///< centre-line sizes in mm
    };
    const Room rooms[] = {
        {"2F 寝室", 2820, 1440, 4095, 3185},
        {"2F 洋室 (6帖)", 3140, 840, 2730, 3587.5},
    };
    std::vector<const std::vector<Vec2>*> found;
    for (const Room& room : rooms) {
        const std::vector<Vec2>* ring = region_at(regions, e.result.px_to_mm, clean.rows, room.x, room.y);
        const double nominal = room.width * room.depth / 1e6;
        std::cout << "[raster e2e] " << room.name << ": region " << (ring ? area_m2(*ring) : 0.0) << " m², centre lines "
                  << room.width << " × " << room.depth << " = " << nominal << " m²\n";
        ASSERT_NE(ring, nullptr) << room.name;
        EXPECT_GT(area_m2(*ring), 0.85 * nominal) << room.name;
        EXPECT_LT(area_m2(*ring), 1.02 * nominal) << room.name;
        EXPECT_EQ(std::count(found.begin(), found.end(), ring), 0) << room.name;
        found.push_back(ring);
    }
    const int status = test::independent_check(e.dxf_path, "assert len(doc.modelspace().query('LINE')) == " +
                                                               std::to_string(e.lines.size()) + "\n");
    EXPECT_TRUE(status == 0 || status == 77) << status;

    // Sensor noise: still a drawing, and still the title band's 1:100, not
    // a product size "H2200" read off the top band.
    const EndToEnd n = run(test::with_noise(clean, 8.0), "noisy", tmp);
    ASSERT_TRUE(n.result.success) << n.result.error;
    EXPECT_EQ(n.result.scale_denom, std::optional<double>(100.0));
    EXPECT_EQ(n.result.stats["dim_calib"].value("verdict", ""), "agree");
    EXPECT_GT(n.lines.size(), 500u);
}

/// The graph modes on the same scan: the scale from the title band, the
/// written dimensions checked against the traced plan, the texts read, and
/// what the output leaves unexplained boxed for review.
TEST(RasterRealPlan, GraphModesEndToEnd) {
    PELMIO_REQUIRE_CORPUS();
    test::TempDir tmp;
    const cv::Mat& clean = test::clean_plan_scan(test::corpus_dir().string(), DPI);
    ASSERT_FALSE(clean.empty());
    for (const char* mode : {"graph", "redraw2"}) {
        const EndToEnd e = run(clean, std::string("clean_") + mode, tmp, mode);
        ASSERT_TRUE(e.result.success) << mode << ": " << e.result.error;
        EXPECT_EQ(e.result.scale_denom, std::optional<double>(100.0)) << mode;
        const nlohmann::json& s = e.result.stats;
        std::cout << "[raster e2e] " << mode << ": coverage " << s.value("line_coverage", nlohmann::json()).dump()
                  << ", " << s.value("graph_total_sec", 0.0) << " s, degradation " << s.value("degradation_score", -1.0) << " cleaned " << s.value("auto_clean_applied", false) << "\n";
        ASSERT_TRUE(e.result.prims_mm);
        const auto& p = *e.result.prims_mm;
        EXPECT_GT(p.lines.size(), 300u) << mode;
        EXPECT_GT(s["line_coverage"]["ink_recall"].get<double>(), 0.8) << mode;
        EXPECT_GT(s["line_coverage"]["vec_precision"].get<double>(), 0.9) << mode;
        std::string asserts = "msp = doc.modelspace()\n"
                              "assert len(msp.query('LINE')) == " + std::to_string(e.lines.size()) + "\n";
        if (std::string(mode) == "graph") {
            EXPECT_FALSE(p.dims) << mode;
            EXPECT_FALSE(p.texts) << mode;
        } else {
            const int numeric = s.value("redraw2_dim_numeric", 0);
            const int confirmed = s.value("redraw2_dim_confirmed", 0), corrected = s.value("redraw2_dim_corrected", 0);
            std::cout << "[raster e2e] redraw2 labels: " << numeric << " numeric, " << confirmed << " confirmed, "
                      << corrected << " corrected, " << s.value("redraw2_dim_mismatch", 0) << " mismatch, "
                      << s.value("redraw2_dim_unpaired", 0) << " unpaired; share "
                      << (numeric ? 100.0 * (confirmed + corrected) / numeric : 0.0) << " %; corrections "
                      << s.value("redraw2_dim_corrections", nlohmann::json::array()).dump() << "; snap "
                      << s.value("redraw2_snap", "") << "; todo " << s.value("redraw2_todo_boxes", 0) << "\n";
            std::cout << "[raster e2e] redraw2 texts:";
            for (const auto& t : p.texts.value_or(std::vector<raster_vectorizer::PrimsMm::Text>{}))
                std::cout << " " << t.text << "(" << t.layer.substr(std::string("PELMIO_REDRAW_").size()) << ")";
            std::cout << "\n";
            // The page scores as degraded and is cleaned first, which takes
            // most of the faint one-pixel dimension lines with it: about
            // four labels in ten find their span.
            EXPECT_GT(numeric, 15);
            EXPECT_GE(4 * (confirmed + corrected), numeric);
            ASSERT_TRUE(p.dims);
            EXPECT_EQ(static_cast<int>(p.dims->size()), confirmed + corrected);
            // Every DIMENSION measures its label.
            for (const auto& d : *p.dims) {
                const std::optional<int> value = graph_dimensions::parse_dim_value(d.text);
                ASSERT_TRUE(value) << d.text;
                const double measured = d.angle == 0 ? std::abs(d.p2.x - d.p1.x) : std::abs(d.p2.y - d.p1.y);
                EXPECT_NEAR(measured, *value, 0.035 * *value) << d.text << " " << d.status;
            }
            ASSERT_TRUE(p.todo);
            EXPECT_LE(p.todo->size(), 12u);
            asserts += "assert len(msp.query('DIMENSION')) == " + std::to_string(p.dims->size()) + "\n";
            // The review of this drawing lists the plan's 5,915 span as a
            // dimension row, which a click on its label in the page selects;
            // the graph mode writes lines only, so its review has no such row.
            const auto span_5915 = std::find_if(p.dims->begin(), p.dims->end(),
                                                [](const auto& d) { return d.text == "5,915"; });
            EXPECT_NE(span_5915, p.dims->end());
            asserts += "assert any(d.dxf.text == '5,915' for d in msp.query('DIMENSION'))\n";
            asserts += "assert len(msp.query('TEXT[layer==\"PELMIO_REDRAW_TEXT\"]')) + "
                       "len(msp.query('TEXT[layer==\"PELMIO_REDRAW_DIM\"]')) + "
                       "len(msp.query('TEXT[layer==\"PELMIO_REDRAW_CHECK\"]')) >= " +
                       std::to_string(p.texts ? p.texts->size() : 0) + "\n";
        }
        const int status = test::independent_check(e.dxf_path, asserts);
        EXPECT_TRUE(status == 0 || status == 77) << mode << " " << status;
    }
}

TEST(RasterRealPlan, MechanicalSheetsGiveAScaleOrW5) {
    PELMIO_REQUIRE_CORPUS();
    test::TempDir tmp;
    for (const char* name : {"mech_edocr2_Aufspannung_Ecke.pdf", "mech_waterscope-cartridge_A3.pdf"}) {
        // Scanned at 150 dpi: the sheets' scale evidence is the same, the run a quarter.
        const cv::Mat scan = test::clean_scan(test::corpus_file(std::string("pdf/") + name).string(), 0, 150,
                                          test::Ink::Printed);
        const std::string pdf = tmp.write("mech.pdf", test::image_only_pdf(scan, 150));
        ConvertOptions options;
        options.dpi = 150;
        options.dim_vlm = "off";
        const RasterConvertResult r = convert_raster_page(pdf, 0, options);
        ASSERT_TRUE(r.success) << name << ": " << r.error;
        EXPECT_FALSE(r.segments_mm.empty()) << name;
        if (!r.scale_denom) {
            ASSERT_FALSE(r.warnings.empty()) << name;
            EXPECT_EQ(r.warnings.back().rfind("縮尺を検出できませんでした。", 0), 0u) << name;
        }
        std::cout << "[raster e2e] " << name << ": scale " << r.scale_denom.value_or(0) << " (" << r.scale_source
                  << "), " << r.segments_mm.size() << " segments\n";
    }
}

/// The variants the scale table is there for, looked at by hand (and run
/// only then: three more A3 pages): a copy reduced from A3 to A4, whose
/// labels measure 1:141.4 against the title's 1:100; a scan that cut the
/// title band off, left to the labels; a sheet fed in turned 1.5°.
TEST(RasterRealPlan, VariantsForTheEye) {
    PELMIO_REQUIRE_CORPUS();
    if (!std::getenv("PELMIO_TEST_SHOTS")) GTEST_SKIP() << "set PELMIO_TEST_SHOTS to look at the variants";
    test::TempDir tmp;
    const cv::Mat& clean = test::clean_plan_scan(test::corpus_dir().string(), DPI);
    cv::Mat reduced(clean.size(), CV_8U, cv::Scalar(255));
    cv::Mat small;
    cv::resize(clean, small, cv::Size(), 1 / std::sqrt(2.0), 1 / std::sqrt(2.0), cv::INTER_AREA);
    small.copyTo(reduced(cv::Rect(0, 0, small.cols, small.rows)));
    const cv::Mat cut = clean(cv::Rect(0, 0, clean.cols, clean.rows * 88 / 100)).clone();
    const EndToEnd r = run(reduced, "reduced", tmp);
    ASSERT_TRUE(r.result.success) << r.result.error;
    const std::string verdict = r.result.stats["dim_calib"].value("verdict", "");
    if (verdict == "adopted") {
        EXPECT_NEAR(r.result.scale_denom.value_or(0), 100 * std::sqrt(2.0), 3.0);
        ASSERT_FALSE(r.result.warnings.empty());
        EXPECT_NE(r.result.warnings.front().find("乖離しています (縮小/拡大コピーの疑い)。実測値を採用しました"),
                  std::string::npos);
    } else {
        EXPECT_EQ(verdict, "mismatch");
        EXPECT_EQ(r.result.scale_denom, std::optional<double>(100.0));
    }

    const EndToEnd c = run(cut, "cut", tmp);
    ASSERT_TRUE(c.result.success) << c.result.error;
    ASSERT_FALSE(c.result.warnings.empty());
    const std::string& said = c.result.warnings.back();
    EXPECT_TRUE(said.starts_with("表題の縮尺は読めませんでしたが、寸法ラベル") ||
                (said.starts_with("縮尺を検出できませんでした。") && said.find("切断されている可能性") != std::string::npos))
        << said;

    const EndToEnd t = run(test::turned_clockwise(clean, 1.5), "turned", tmp);
    ASSERT_TRUE(t.result.success) << t.result.error;
    EXPECT_EQ(t.result.scale_denom, std::optional<double>(100.0));

    // The graph redraw of the copies a drafter meets most: reduced, noisy, turned.
    for (const auto& [name, scan] : {std::pair{"redraw2_reduced", reduced},
                                     std::pair{"redraw2_noisy", test::with_noise(clean, 8.0)},
                                     std::pair{"redraw2_turned", test::turned_clockwise(clean, 1.5)}}) {
        const EndToEnd e = run(scan, name, tmp, "redraw2");
        EXPECT_TRUE(e.result.success) << name << ": " << e.result.error;
        // The reduced copy's labels measure 1:141.4; its "1/100" is the
        // original's and must not shrink the walls back.
        const double want = std::string(name) == "redraw2_reduced" ? 100 * std::sqrt(2.0) : 100.0;
        EXPECT_NEAR(e.result.scale_denom.value_or(0), want, want * 0.01) << name;
        const nlohmann::json& s = e.result.stats;
        std::cout << "[raster e2e] " << name << ": straightened " << s.value("redraw2_deskew_deg", 0.0) << "°, labels "
                  << s.value("redraw2_dim_numeric", 0) << " numeric, " << s.value("redraw2_dim_confirmed", 0)
                  << " confirmed, " << s.value("redraw2_dim_corrected", 0) << " corrected; cleaned first "
                  << s.value("auto_clean_applied", false) << "; coverage "
                  << s.value("line_coverage", nlohmann::json()).dump() << "; todo " << s.value("redraw2_todo_boxes", 0)
                  << "\n";
    }
}

} // namespace
} // namespace pelmio::raster_convert
