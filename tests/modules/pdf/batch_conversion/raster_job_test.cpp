// The raster job without a scanned page: the converter and the region closer
// are stand-ins that give what a real page would, so that the rejection of
// regions, the face-line fallback, the area floor, the axis correction, the
// cancel points and the save are each seen alone. The written drawing is
// opened by an independent reader.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <optional>

#include "modules/pdf/batch_conversion/raster_job.h"
#include "tests/modules/pdf/raster_convert/independent_check.h"

namespace pelmio::batch_conversion {
namespace {

using region_closer::LineRecord;
using region_closer::RegionOptions;
using region_closer::RegionResult;

// Corners run once round from (x, y) without repeating the first, so the closing edge is implied
// and the area is side².
std::vector<dxf::Vec2> square(double x, double y, double side) {
    return {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
}

// Gives the page a conversion would at 300 dpi. With `denom` 100 a pixel is 25.4 / 300 × 100 ≈
// 8.467 mm and the 420 × 297 sheet becomes 42000 × 29700 mm. Without one the factor is 1, so the
// sizes stay those of the paper.
RasterConvertResult page_result(const std::string& mode, int segments, std::optional<double> denom) {
    RasterConvertResult r;
    r.success = true;
    r.scale_denom = denom;
    r.scale_source = denom ? "ocr" : "none";
    r.px_to_mm = 25.4 / 300 * denom.value_or(1.0);
    r.page_size_mm = {420.0 * denom.value_or(1.0), 297.0 * denom.value_or(1.0)};
    for (int i = 0; i < segments; ++i) r.segments_mm.push_back({{i * 10.0, 0.0}, {i * 10.0, 500.0}});
    r.source_pdf = "/scans/elevation.pdf";
    r.source_page = 0;
    r.source_mode = mode;
    // The first warning differs by mode and the second does not, so a job that runs both modes
    // shows whether it merges repeated warnings.
    r.warnings = {mode + " の注意", "縮尺の注意"};
    return r;
}

struct Recorder {
    std::vector<std::string> modes;
    std::vector<RegionOptions> region_options;
    std::size_t region_lines = 0;
};

// `save` is left as it comes, so jobs run with these engines write a real file. `regions` and
// `denom` are copied into the lambdas and every call gives the same answer.
RasterJobEngines engines(Recorder& rec, RegionResult regions, std::optional<double> denom = 100.0) {
    RasterJobEngines e;
    e.convert = [&rec, denom](const std::string&, int, const raster_convert::ConvertOptions& o) {
        rec.modes.push_back(o.mode);
        // Seven segments for face lines and five for any other mode: the segment count alone tells
        // which run a result came from.
        return page_result(o.mode, o.mode == "faceline" ? 7 : 5, denom);
    };
    e.close_regions = [&rec, regions](const std::vector<LineRecord>& lines, const RegionOptions& o) {
        rec.region_options.push_back(o);
        rec.region_lines = lines.size();
        return regions;
    };
    return e;
}

/// `n` bridges, the last `openings` of them (all when not given) across wall openings.
RegionResult many_bridges(std::size_t n, std::optional<std::size_t> openings = std::nullopt) {
    RegionResult r;
    r.success = true;
    // Two separate rooms, hence a region count of 2 wherever the regions are accepted.
    r.polygons = {square(0, 0, 1000), square(2000, 0, 1000)};
    for (std::size_t i = 0; i < n; ++i) r.bridges.push_back({{i * 1.0, 0.0}, {i * 1.0, 600.0}});
    // Kept apart from the number of bridges, because the job judges a page by its openings:
    // `many_bridges(685, 3)` has 685 bridges and still passes.
    r.opening_bridges = openings.value_or(n);
    r.warnings = {"閉領域の注意"};
    return r;
}

class RasterJob : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // The folder is new for each test, so the file cannot exist before the job runs. The Japanese
    // name takes a non-ASCII path through the save and the reader.
    std::string out() const { return dir.filePath(QStringLiteral("平面図.dxf")).toStdString(); }
    RasterJobRequest request(const std::string& config, bool regions = true) const {
        RasterJobRequest r;
        r.pdf_path = "/scans/elevation.pdf";
        r.out_path = out();
        r.config = config;
        r.extract_regions = regions;
        r.bridge_openings = true;
        return r;
    }
};

TEST(RegionsLookPathological, CountsAndAreaSpreadDecide) {
    std::vector<std::vector<dxf::Vec2>> rooms_149(149, square(0, 0, 10));
    std::vector<dxf::Segment> bridges_299(299, dxf::Segment{{0, 0}, {1, 0}});
    // One polygon and one bridge short of the counts used below, 150 and 300, where rejection
    // becomes possible.
    EXPECT_FALSE(regions_look_pathological(rooms_149, bridges_299).pathological);

    std::vector<dxf::Segment> bridges_300(300, dxf::Segment{{0, 0}, {1, 0}});
    // No polygons at all: the number of bridges is enough by itself to reject.
    const Pathology bridged = regions_look_pathological({}, bridges_300);
    EXPECT_TRUE(bridged.pathological);
    EXPECT_EQ(bridged.reason,
              "閉領域/ブリッジ出力を省略: 開口ブリッジが異常多数 (300本) — 部屋の成立しない図面 (立面図・断面図等) "
              "とみられます。線画 (PELMIO_RASTER) はそのまま出力しています。");

    // 150 polygons: one large, the rest tiny with a 0.4 % median; one
    // degenerate polygon counts in the number but has no area.
    std::vector<std::vector<dxf::Vec2>> micro(148, square(0, 0, std::sqrt(0.4)));
    // Its area is 100 against 0.4 for each of the 148 small ones, and 0.4 / 100 is the 0.40% the
    // reason quotes.
    micro.push_back(square(0, 0, 10));
    // Brings the count to exactly 150. Whether or not its zero area enters the median, the middle
    // value stays 0.4.
    micro.push_back({{0, 0}, {5, 5}});
    const Pathology tiny = regions_look_pathological(micro, {});
    EXPECT_TRUE(tiny.pathological);
    EXPECT_NE(tiny.reason.find("ミクロ領域が異常多数 (150個・中央値は最大領域の0.40%)"), std::string::npos)
        << tiny.reason;

    // The same count with a 1 % median is a plan with many small rooms.
    std::vector<std::vector<dxf::Vec2>> rooms(149, square(0, 0, 1.0));
    // Small rooms of area 1 against a largest of 100 give 1%, and the page passes. With the case
    // above, the limit lies above 0.4% and no higher than 1%.
    rooms.push_back(square(0, 0, 10));
    EXPECT_FALSE(regions_look_pathological(rooms, {}).pathological);
    // All areas zero: no largest area to compare against.
    std::vector<std::vector<dxf::Vec2>> flat(150, std::vector<dxf::Vec2>{{0, 0}, {1, 0}, {2, 0}});
    EXPECT_FALSE(regions_look_pathological(flat, {}).pathological);
}

TEST(ApplyAxisCorrection, UnitFactorsKeepTheSegmentsOthersStretchEachAxis) {
    const std::vector<dxf::Segment> segments{{{10, 20}, {30, 40}}, {{-5, 0}, {0, 5}}};
    // A factor this close to 1 has to count as 1. Multiplying by it would move y = 5 by about
    // 5e-12, which the exact comparisons below would catch.
    const std::vector<dxf::Segment> same = apply_axis_correction(segments, 1.0, 1.0 + 1e-12);
    ASSERT_EQ(same.size(), 2u);
    EXPECT_EQ(same[0].a.x, 10.0);
    EXPECT_EQ(same[1].b.y, 5.0);
    // The first factor acts on x and the second on y, both about the origin: 10 × 1.02 = 10.2, 40
    // × 0.98 = 39.2, and the negative x goes outwards, -5 × 1.02 = -5.1.
    const std::vector<dxf::Segment> stretched = apply_axis_correction(segments, 1.02, 0.98);
    EXPECT_DOUBLE_EQ(stretched[0].a.x, 10.2);
    EXPECT_DOUBLE_EQ(stretched[0].b.y, 39.2);
    EXPECT_DOUBLE_EQ(stretched[1].a.x, -5.1);
}

TEST_F(RasterJob, SkeletonWithThreeHundredBridgesFallsBackToFaceLines) {
    Recorder rec;
    const std::optional<RasterJobResult> job =
        run_raster_job(request("skeleton"), {}, {}, engines(rec, many_bridges(300)));
    ASSERT_TRUE(job);
    EXPECT_EQ(rec.modes, (std::vector<std::string>{"skeleton", "faceline"}));
    EXPECT_TRUE(job->fell_back);
    EXPECT_TRUE(job->saved);
    // The closer did return two polygons and 300 bridges. Once rejected they must leave no trace
    // in the counts either.
    EXPECT_EQ(job->region_count, 0);
    EXPECT_EQ(job->bridge_count, 0);
    EXPECT_EQ(job->res.segments_mm.size(), 7u);
    // The warning both runs give is told once.
    const std::vector<std::string>& w = job->res.warnings;
    // The order is part of the check: the skeleton run's warnings, the reason for the rejection,
    // the closer's own warning, what the second run adds, and the fallback notice last.
    ASSERT_EQ(w.size(), 6u);
    EXPECT_EQ(w[0], "skeleton の注意");
    EXPECT_EQ(w[1], "縮尺の注意");
    EXPECT_NE(w[2].find("開口ブリッジが異常多数 (300本)"), std::string::npos);
    EXPECT_EQ(w[3], "閉領域の注意");
    EXPECT_EQ(w[4], "faceline の注意");
    EXPECT_EQ(w[5], FALLBACK_WARNING);
    // Seven lines on one layer show that the face-line result was written. The bridge layer must
    // be absent altogether, not just empty.
    const int checked = test::independent_check(out(),
                                                "kinds = [(e.dxftype(), e.dxf.layer) for e in doc.modelspace()]\n"
                                                "assert kinds == [('LINE', 'PELMIO_RASTER')] * 7, kinds\n"
                                                "assert 'PELMIO_BRIDGE' not in doc.layers, 'bridge layer'\n");
    // 77 is the status for a machine without the reader. It has to be handled before the
    // comparison with 0, which would otherwise fail there.
    if (checked == 77) GTEST_SKIP() << "independent DXF reader missing";
    EXPECT_EQ(checked, 0);
}

TEST_F(RasterJob, MendedLineBreaksDoNotCountAsOpenings) {
    // A traced floor plan: hundreds of bridges over broken line ends, three across door gaps.
    Recorder rec;
    const std::optional<RasterJobResult> job =
        run_raster_job(request("skeleton"), {}, {}, engines(rec, many_bridges(685, 3)));
    ASSERT_TRUE(job);
    EXPECT_EQ(rec.modes, (std::vector<std::string>{"skeleton"}));
    EXPECT_FALSE(job->fell_back);
    EXPECT_EQ(job->region_count, 2);
    // Bridges over line breaks stay in the result, so the count is that of all bridges and not of
    // the three openings.
    EXPECT_EQ(job->bridge_count, 685);
}

TEST_F(RasterJob, FacelinePageKeepsItsSingleRunWithoutRegions) {
    Recorder rec;
    const std::optional<RasterJobResult> job =
        run_raster_job(request("faceline"), {}, {}, engines(rec, many_bridges(300)));
    ASSERT_TRUE(job);
    EXPECT_EQ(rec.modes, (std::vector<std::string>{"faceline"}));
    EXPECT_FALSE(job->fell_back);
    EXPECT_EQ(job->region_count + job->bridge_count, 0);
    // The closer's warning being last shows that no fallback notice was added after it.
    EXPECT_EQ(job->res.warnings.back(), "閉領域の注意");
}

TEST_F(RasterJob, RegionsAndBridgesAreWrittenOnTheirLayers) {
    Recorder rec;
    const std::optional<RasterJobResult> job =
        run_raster_job(request("skeleton"), {}, {}, engines(rec, many_bridges(3)));
    ASSERT_TRUE(job);
    EXPECT_EQ(job->region_count, 2);
    EXPECT_EQ(job->bridge_count, 3);
    // Accepted regions mean one conversion and one call of the closer. The options checked below
    // are those of that call.
    ASSERT_EQ(rec.region_options.size(), 1u);
    const RegionOptions& o = rec.region_options[0];
    EXPECT_EQ(rec.region_lines, 5u);
    EXPECT_EQ(o.scale_factor, 100.0);
    // 25.4 / 300 × 100 is the same as 25.4 / 3, about 8.467 mm of building per pixel.
    EXPECT_DOUBLE_EQ(o.raster_px_to_mm, 25.4 / 3);
    EXPECT_TRUE(o.bridge_openings);
    EXPECT_FALSE(o.bridge_require_pair);
    EXPECT_FALSE(o.min_polygon_area_mm2) << "a scaled page keeps the closer's own floor";
    // Counting every entity by type and layer makes a stray or missing one fail as well as one on
    // the wrong layer.
    const int checked = test::independent_check(
        out(),
        "from collections import Counter\n"
        "c = Counter((e.dxftype(), e.dxf.layer) for e in doc.modelspace())\n"
        "assert c == Counter({('LINE', 'PELMIO_RASTER'): 5, ('LWPOLYLINE', 'PELMIO_REGION'): 2,"
        " ('LINE', 'PELMIO_BRIDGE'): 3}), c\n"
        "assert doc.layers.get('PELMIO_BRIDGE').dxf.color == 30\n");
    if (checked == 77) GTEST_SKIP() << "independent DXF reader missing";
    EXPECT_EQ(checked, 0);
}

TEST_F(RasterJob, WithoutScaleTheAreaFloorIsOneSquareMillimetre) {
    Recorder rec;
    // No denominator leaves a pixel at 25.4 / 300 ≈ 0.0847 mm. With no bridges the regions are
    // accepted, so the closer is asked once.
    ASSERT_TRUE(run_raster_job(request("skeleton"), {}, {}, engines(rec, many_bridges(0), std::nullopt)));
    ASSERT_EQ(rec.region_options.size(), 1u);
    // (6 × 0.0847)² ≈ 0.258 mm² is raised to the floor; the tolerances take 1:100.
    EXPECT_EQ(rec.region_options[0].min_polygon_area_mm2, 1.0);
    EXPECT_EQ(rec.region_options[0].scale_factor, 100.0);
}

TEST_F(RasterJob, AxisCorrectionStretchesTheWrittenLinesAndSaysSo) {
    Recorder rec;
    // With regions switched off the closer must not be called at all, which the empty
    // `region_options` shows.
    RasterJobRequest r = request("faceline", false);
    r.axis_correction = std::pair{1.05, 0.95};
    const std::optional<RasterJobResult> job = run_raster_job(r, {}, {}, engines(rec, {}));
    ASSERT_TRUE(job);
    EXPECT_TRUE(rec.region_options.empty());
    // Segment 1 goes from (10, 0) to (10, 500): 10 × 1.05 = 10.5 and 500 × 0.95 = 475.
    EXPECT_DOUBLE_EQ(job->res.segments_mm[1].a.x, 10.5);
    EXPECT_DOUBLE_EQ(job->res.segments_mm[1].b.y, 475.0);
    EXPECT_EQ(job->res.warnings.back(), "多点校正: 軸補正 適用 (横×1.0500 / 縦×0.9500 — 写真の遠近歪み対策)");
}

TEST_F(RasterJob, FailedConversionComesBackAloneAndWritesNothing) {
    RasterJobEngines e;
    e.convert = [](const std::string&, int, const raster_convert::ConvertOptions&) {
        // `success` is left at its default of false, and the error text is all this result
        // carries.
        RasterConvertResult r;
        r.error = "PDF を開けません";
        return r;
    };
    const std::optional<RasterJobResult> job = run_raster_job(request("skeleton"), {}, {}, e);
    // A failed conversion still comes back as a result. An empty optional is what a cancelled job
    // returns, so callers can tell the two apart.
    ASSERT_TRUE(job);
    EXPECT_FALSE(job->res.success);
    EXPECT_FALSE(job->saved);
    EXPECT_FALSE(std::filesystem::exists(out()));
}

TEST_F(RasterJob, CancelBeforeTheSaveWritesNothingAfterItKeepsTheFile) {
    // Cancelled inside the region closer: nothing comes back, nothing is written.
    {
        Recorder rec;
        std::atomic<bool> flag{false};
        RasterJobEngines e = engines(rec, many_bridges(3));
        e.close_regions = [&flag](const std::vector<LineRecord>&, const RegionOptions&) {
            // The flag goes up while the closer works, and the closer reports an error of its own.
            // The job has to look at the cancel before it treats that error as a page without
            // regions and goes on to save.
            flag = true;
            RegionResult r;
            r.error = "閉領域化がキャンセルされました";
            return r;
        };
        EXPECT_FALSE(run_raster_job(request("skeleton"), {}, [&flag] { return flag.load(); }, e));
        EXPECT_FALSE(std::filesystem::exists(out()));
    }
    // Cancelled while the save runs: the saved result wins.
    {
        Recorder rec;
        std::atomic<bool> flag{false};
        RasterJobEngines e = engines(rec, many_bridges(3));
        // The real writer finishes before the flag goes up, so a complete file is on disk when the
        // job could next see the cancel.
        e.save = [&flag](dxf::Document& doc, const std::string& path) {
            save_raster_dxf(doc, path);
            flag = true;
        };
        const std::optional<RasterJobResult> job =
            run_raster_job(request("skeleton"), {}, [&flag] { return flag.load(); }, e);
        // An empty optional here would tell the caller that nothing was written although the
        // drawing exists.
        ASSERT_TRUE(job);
        EXPECT_TRUE(job->saved);
        EXPECT_TRUE(std::filesystem::exists(out()));
    }
}

TEST_F(RasterJob, UnwritableFolderIsASaveErrorWithoutCounts) {
    Recorder rec;
    RasterJobRequest r = request("skeleton");
    // The folder `無い` is not created by anyone, so the save has to fail.
    r.out_path = dir.filePath(QStringLiteral("無い/平面図.dxf")).toStdString();
    const std::optional<RasterJobResult> job = run_raster_job(r, {}, {}, engines(rec, many_bridges(3)));
    ASSERT_TRUE(job);
    // A failed save is told in the result and neither thrown nor returned as a cancel. The two
    // regions and three bridges the closer gave are not counted, as they reached no file.
    ASSERT_TRUE(job->save_error);
    EXPECT_FALSE(job->save_error->empty());
    EXPECT_EQ(job->region_count, 0);
    EXPECT_FALSE(job->saved);
}

} // namespace
} // namespace pelmio::batch_conversion
