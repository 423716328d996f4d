/*
 * Drives RegionCloser from line and rectangle records through selection, welding of free ends,
 * optional bridging and polygonizing to polygons, warnings and statistics, then checks how
 * add_regions_to_modelspace writes polygons into a drawing. Many tests share one square with a 12
 * mm gap at scale 100, and smaller ones pin the tolerance table, the layer keywords and the
 * selection. A cancel, an error thrown by the callback and a failed library probe each come back
 * as a result with success false, not as an exception. The probe override outlasts the call that
 * sets it, so the test using it must put it back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/factories.h"
#include "dxf/named/table_rows.h"
#include "modules/pdf/region_closer/region_closer.h"
#include "tests/modules/pdf/region_closer/fixtures.h"

namespace pelmio::region_closer {
namespace {

using test::ring_area;

// Puts every segment on one layer. The default name counts as a boundary layer, so the segments
// take part unless a test passes an auxiliary name.
std::vector<LineRecord> records(const std::vector<Segment>& segments, const std::string& layer = "PDF_000000_018") {
    std::vector<LineRecord> out;
    for (const Segment& s : segments) out.push_back({s.a, s.b, layer, {0, 0, 0}});
    return out;
}

// The self-test drawing: a square of side 100 whose left side stops 12 short.
std::vector<LineRecord> square_with_gap() {
    return records({{{0, 0}, {100, 0}}, {{100, 0}, {100, 100}}, {{100, 100}, {0, 100}}, {{0, 100}, {0, 12}}});
}

RegionOptions at_scale(double scale) {
    RegionOptions o;
    o.scale_factor = scale;
    return o;
}

// Compares the whole text, so a warning that merely contains it does not count.
bool has_warning(const RegionResult& r, const std::string& text) {
    return std::find(r.warnings.begin(), r.warnings.end(), text) != r.warnings.end();
}

TEST(RegionCloser, SelfTestSquareWeldsIntoOneMinimumSizedRegion) {
    // The 12 mm gap is wider than the 8 mm snap but within the 18 mm extension, so it takes the
    // weld to close it. The full area of 10,000 shows that the weld restores the corner.
    const RegionResult r = RegionCloser().close_regions(square_with_gap(), at_scale(100));
    ASSERT_TRUE(r.success) << r.error.value_or("");
    ASSERT_EQ(r.polygons.size(), 1u);
    EXPECT_NEAR(ring_area(r.polygons[0]), 10000.0, 1e-6);
    EXPECT_EQ(r.stats["free_end_welds"], 1);
    EXPECT_EQ(r.stats["extend_dist_mm"], 18.0);
    EXPECT_EQ(r.stats["snap_tol_mm"], 8.0);
    EXPECT_TRUE(r.bridges.empty()) << "welds are no bridges";
    EXPECT_FALSE(r.error);
}

TEST(RegionCloser, ToleranceTableFollowsTheScaleWithinItsClamps) {
    struct Row {
        double scale, snap, extend;
    };
    // The rows fit 0.08 mm per unit of scale held between 3 and 40 for the snap, and 0.18 held
    // between 8 and 30 for the extension. Scale 37 gives 2.96 and 6.66, both raised to the floor;
    // scale 200 gives 16 and 36, of which the second is cut to 30.
    for (const Row& row : {Row{1, 3, 8}, Row{0.2, 3, 8}, Row{37, 3, 8}, Row{50, 4, 9}, Row{100, 8, 18},
                           Row{150, 12, 27}, Row{200, 16, 30}, Row{500, 40, 30}, Row{2000, 40, 30}}) {
        EXPECT_NEAR(compute_snap_tol_mm(row.scale), row.snap, 1e-9) << row.scale;
        EXPECT_NEAR(compute_extend_dist_mm(row.scale), row.extend, 1e-9) << row.scale;
    }
    // a known pitch is accepted and leaves the scale's tolerance as it is
    EXPECT_NEAR(compute_snap_tol_mm(100, 910.0), 8.0, 1e-9);
    EXPECT_NEAR(compute_snap_tol_mm(100, 100000.0), 8.0, 1e-9);
}

TEST(RegionCloser, RasterModeTolerancesFollowThePixelUnclamped) {
    RegionOptions o = at_scale(100);
    o.raster_px_to_mm = 25.4 / 300 * 100;  // 300 dpi at 1:100
    const RegionResult r = RegionCloser().close_regions(records(test::box(0, 0, 5000, 5000)), o);
    ASSERT_TRUE(r.success) << r.error.value_or("");
    // A pixel is 25.4 / 300 × 100 = 8.467 mm, so the snap is 5 pixels and the extension 12. Both
    // lie above the 40 and 30 mm ceilings of the scale table, which do not apply here.
    EXPECT_NEAR(r.stats["snap_tol_mm"].get<double>(), 42.333, 1e-3);
    EXPECT_NEAR(r.stats["extend_dist_mm"].get<double>(), 101.6, 1e-3);
    EXPECT_EQ(r.polygons.size(), 1u);
}

TEST(RegionCloser, BoundaryLayersByKeyword) {
    struct Case {
        const char* layer;
        bool boundary;
    };
    // Keywords match in either letter case and anywhere in the name. A name without one, even the
    // empty name, is a boundary, so lines on unknown layers are kept.
    for (const Case& c : {Case{"", true}, Case{"PDF_000000_018", true}, Case{"WALL", true}, Case{"center", false},
                          Case{"Center_Line", false}, Case{"DIMENSIONS", false}, Case{"A-寸法線", false},
                          Case{"GRID-1", false}, Case{"通り芯", false}, Case{"Defpoints", false},
                          Case{"note", false}, Case{"text", false}, Case{"ハッチ", false}})
        EXPECT_EQ(is_boundary_layer(c.layer), c.boundary) << c.layer;
}

TEST(RegionCloser, OnlyAuxiliaryLayersGiveTheZeroSegmentWarning) {
    std::vector<LineRecord> lines = records(test::box(0, 0, 1000, 1000), "A-寸法");
    for (const LineRecord& l : records(test::box(2000, 0, 3000, 1000), "GRID")) lines.push_back(l);
    const RegionResult r = RegionCloser().close_regions(lines, at_scale(100));
    // Having nothing to close is a warning, not a failure.
    EXPECT_TRUE(r.success);
    EXPECT_TRUE(r.polygons.empty());
    EXPECT_TRUE(has_warning(r, "境界候補の線分が0件 (閉領域なし)"));
    EXPECT_EQ(r.stats["excluded_aux_entities"], 8);
    EXPECT_EQ(r.stats["boundary_segments"], 0);
}

TEST(RegionCloser, SelectionDropsRepeatedVerticesAndAuxiliaryRecords) {
    const std::vector<LineRecord> lines = {{{0, 0}, {0, 0}, "", {}},  // a point: dropped, not counted
                                           {{0, 0}, {10, 0}, "", {}},
                                           {{0, 0}, {10, 0}, "DIM", {}}};
    const std::vector<RectRecord> rects = {{{{0, 0}, {50, 0}, {50, 50}, {0, 50}, {0, 0}}, "PDF_0000FF_035"},
                                           {{{0, 0}, {5, 0}, {5, 5}}, "TEXT"}};
    const Selection sel = select_boundary_segments(lines, rects);
    // One line and four rectangle edges are left. Exclusions count records, not edges: the DIM
    // line and the TEXT triangle make 2, although the triangle has three sides.
    EXPECT_EQ(sel.segments.size(), 5u);
    EXPECT_EQ(sel.rect_edges_added, 4u) << "the repeated first vertex adds no edge";
    EXPECT_EQ(sel.excluded_aux_entities, 2u);
    for (const Segment& s : sel.segments) EXPECT_FALSE(s.a.is_close(s.b, 0.0));
}

TEST(RegionCloser, SelectionJudgesEveryRunOfLinesByItsOwnLayer) {
    // runs of one layer, a layer coming back after another, and names that
    // differ only in letter case or by a keyword inside them
    const std::vector<std::string> layers = {"WALL", "WALL", "dim", "dim", "WALL", "", "", "通り芯", "WALL",
                                             "Wall", "X_TEXT", "X_TEXT", "x_text", "", "DIM"};
    std::vector<LineRecord> lines;
    for (std::size_t i = 0; i < layers.size(); ++i)
        lines.push_back({{0, double(i)}, {10, double(i)}, layers[i], {}});
    const Selection sel = select_boundary_segments(lines, {});
    // Each line's y is its index in the layer list, so the values kept name the records that
    // survived. A verdict wrongly carried over from the run before would show up here as an extra
    // or missing index.
    std::vector<double> kept;
    for (const Segment& s : sel.segments) kept.push_back(s.a.y);
    EXPECT_EQ(kept, (std::vector<double>{0, 1, 4, 5, 6, 8, 9, 13}));
    EXPECT_EQ(sel.excluded_aux_entities, 7u);
}

TEST(RegionCloser, OneSegmentOverTheLimitSkipsWithBothNumbers) {
    RegionOptions o = at_scale(100);
    // The square has four segments, one more than this limit. The limit itself is still allowed,
    // as the rerun with 4 shows.
    o.max_segments = 3;
    // Bridging is asked for so that the empty bridge list proves the skip comes before it.
    o.bridge_openings = true;
    const RegionResult r = RegionCloser().close_regions(square_with_gap(), o);
    EXPECT_TRUE(r.success);
    EXPECT_TRUE(r.polygons.empty());
    EXPECT_TRUE(r.bridges.empty());
    EXPECT_TRUE(has_warning(r, "境界線分が 4 本で上限 3 を超過。閉領域化をスキップ (重すぎる図面)"));
    // A skipped run carries only the selection counts and the polygon count; readers must not
    // expect the tolerance or weld keys.
    EXPECT_EQ(test::keys(r.stats),
              (std::vector<std::string>{"boundary_segments", "excluded_aux_entities", "rect_edges_added", "polygons"}));
    o.max_segments = 4;
    EXPECT_EQ(RegionCloser().close_regions(square_with_gap(), o).polygons.size(), 1u) << "at the limit it runs";
}

TEST(RegionCloser, CancelAtTheFirstReportStopsWithOneCall) {
    int calls = 0;
    RegionOptions o = at_scale(100);
    // Returning true asks the run to stop. The final count of one proves that no stage reports
    // again after that.
    o.progress_callback = [&](const std::string& message, int percent) {
        ++calls;
        EXPECT_EQ(message, "閉領域: 境界線を選別中...");
        EXPECT_EQ(percent, 58);
        return true;
    };
    const RegionResult r = RegionCloser().close_regions(square_with_gap(), o);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.error, "閉領域化がキャンセルされました");
    EXPECT_TRUE(has_warning(r, "閉領域化がキャンセルされました"));
    EXPECT_TRUE(r.polygons.empty());
    EXPECT_EQ(calls, 1);
}

TEST(RegionCloser, CancelInsideALaterStageStillEndsAsCancelled) {
    RegionOptions o = at_scale(100);
    o.bridge_openings = true;
    std::vector<std::string> seen;
    o.progress_callback = [&](const std::string& message, int) {
        seen.push_back(message);
        // Only the bridging report answers true, so earlier stages have already run when the stop
        // comes. The result must still hold no bridges, and no later message may follow.
        return message == "閉領域: 開口部をブリッジ中...";
    };
    const RegionResult r = RegionCloser().close_regions(square_with_gap(), o);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.error, "閉領域化がキャンセルされました");
    EXPECT_TRUE(r.bridges.empty());
    EXPECT_EQ(seen.back(), "閉領域: 開口部をブリッジ中...");
}

TEST(RegionCloser, AnyOtherFailureBecomesTheFailureResult) {
    RegionOptions o = at_scale(100);
    o.progress_callback = [](const std::string&, int percent) -> bool {
        // Any exception from the callback ends up here as a failure: its text follows a fixed
        // prefix in the error. Unlike a cancel, it adds no warning.
        if (percent == 76) throw std::runtime_error("disk gone");
        return false;
    };
    const RegionResult r = RegionCloser().close_regions(square_with_gap(), o);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.error, "閉領域化に失敗: disk gone");
    EXPECT_TRUE(r.warnings.empty());
}

TEST(RegionCloser, MissingGeometryLibraryIsAnErrorAndAWarning) {
    set_geos_probe_error_for_tests("libgeos_c.so: cannot open shared object file");
    const bool available = geos_available();
    const RegionResult r = RegionCloser().close_regions(square_with_gap(), at_scale(100));
    // Put back before the first check, because a failing ASSERT returns from the test at once and
    // would leave the probe broken for the tests that run after it.
    set_geos_probe_error_for_tests(std::nullopt);
    EXPECT_FALSE(available);
    EXPECT_FALSE(r.success);
    ASSERT_TRUE(r.error);
    // The loader's own text must reach the user, in brackets inside the longer message.
    EXPECT_NE(r.error->find("(libgeos_c.so: cannot open shared object file)"), std::string::npos) << *r.error;
    EXPECT_TRUE(has_warning(r, *r.error));
    EXPECT_TRUE(geos_available()) << "the seam put back";
    EXPECT_TRUE(geos_load_error().empty());
}

TEST(RegionCloser, GeosProbeIsSettledOnceAcrossThreads) {
    std::vector<std::thread> threads;
    // One int per thread, since neighbouring elements of a vector<bool> share storage and could
    // not be written at the same time. The -1 shows up a thread that never stored an answer. The
    // index is captured by value because the loop moves on while the threads run.
    std::vector<int> answers(8, -1);
    for (std::size_t i = 0; i < answers.size(); ++i)
        threads.emplace_back([&, i] { answers[i] = geos_available() ? 1 : 0; });
    for (std::thread& t : threads) t.join();
    for (int a : answers) EXPECT_EQ(a, 1);
    EXPECT_FALSE(geos_version().empty());
}

TEST(RegionCloser, StatisticsOfACompleteRunInTheirOrder) {
    RegionOptions o = at_scale(100);
    o.bridge_openings = true;
    o.measure_before = true;
    const RegionResult r = RegionCloser().close_regions(square_with_gap(), o);
    ASSERT_TRUE(r.success);
    // Comparing lists pins the order of the keys as well as their names, so a new statistic needs
    // an entry here in its own place.
    EXPECT_EQ(test::keys(r.stats),
              (std::vector<std::string>{"boundary_segments", "excluded_aux_entities", "rect_edges_added", "polygons",
                                        "total_area_mm2", "total_area_m2", "snap_applied", "snap_skipped",
                                        "snap_tol_seglen_frac", "snap_tol_mm", "extend_dist_mm", "free_ends",
                                        "free_end_welds", "free_end_tees", "extension_segments_added",
                                        "bridge_free_ends", "bridge_candidates", "bridges_added",
                                        "bridges_dropped_unpaired", "polygons_before_extend",
                                        "polygons_after_extend"}));
    // The open square bounds no face until the weld closes it, hence 0 before and 1 after.
    EXPECT_EQ(r.stats["polygons_before_extend"], 0);
    EXPECT_EQ(r.stats["polygons_after_extend"], 1);
}

TEST(RegionCloser, WithoutExtensionTheGapStaysOpen) {
    RegionOptions o = at_scale(100);
    // Only the 8 mm snap is left, too short for the 12 mm gap. The weld count is still reported,
    // as 0.
    o.enable_extend = false;
    const RegionResult r = RegionCloser().close_regions(square_with_gap(), o);
    ASSERT_TRUE(r.success);
    EXPECT_TRUE(r.polygons.empty());
    EXPECT_EQ(r.stats["free_end_welds"], 0);
}

TEST(RegionCloser, RectangleEdgesAreBoundariesAndTheCallersListsStay) {
    RegionOptions o = at_scale(100);
    // The four vertices do not repeat the first, so the closing side has to be supplied. The line
    // at x = 2000 ends in the middle of two sides and splits the rectangle into two faces of 2000
    // × 3000 = 6e6 mm².
    o.rect_buffer = {{{{0, 0}, {4000, 0}, {4000, 3000}, {0, 3000}}, "PDF_000000_018"}};
    const std::vector<LineRecord> lines = records({{{2000, 0}, {2000, 3000}}});
    const std::vector<LineRecord> before = lines;
    const RegionResult r = RegionCloser().close_regions(lines, o);
    ASSERT_TRUE(r.success);
    ASSERT_EQ(r.polygons.size(), 2u);
    for (const auto& p : r.polygons) EXPECT_NEAR(ring_area(p), 6e6, 1e-3);
    EXPECT_EQ(lines.size(), before.size());
    // Still four: no closing vertex was added to the caller's rectangle.
    EXPECT_EQ(o.rect_buffer.front().vertices.size(), 4u);
}

// Two 3,490 mm rooms in 150 mm double-line walls whose partition has a
// 900 mm opening without jambs in both faces.
std::vector<Segment> two_rooms_with_door() {
    std::vector<Segment> s;
    const double t = 150, w = 3490;
    // This gives x1 = 3640, x2 = 7430 and y1 = 3790, with the partition's faces at x = 3640 and x
    // = 3790.
    const double x0 = 0, x1 = t + w, x2 = x1 + t + w + t, y1 = t + w + t;
    auto add = [&](std::vector<Segment> more) { s.insert(s.end(), more.begin(), more.end()); };
    add(test::box(x0, 0, x2, y1));             // outer face
    add(test::box(t, t, x1, t + w));           // left room inner face... with a gap cut below
    add(test::box(x1 + t, t, x2 - t, t + w));  // right room inner face
    // cut a 900 mm opening in both faces of the partition, 1200 mm up
    std::vector<Segment> out;
    // The opening runs from y = 1350 to y = 2250.
    const double g0 = t + 1200, g1 = g0 + 900;
    for (const Segment& seg : s) {
        // Comparing doubles for equality works here because the coordinates are whole numbers
        // built from the same expressions as the boxes.
        const bool partition_face = seg.a.x == seg.b.x && (seg.a.x == x1 || seg.a.x == x1 + t);
        if (!partition_face) {
            out.push_back(seg);
            continue;
        }
        // The two partition sides may run up or down, so their ends are sorted first. Each then
        // leaves a piece from 150 to 1350 and one from 2250 to 3640, which makes four free ends at
        // the opening.
        const double lo = std::min(seg.a.y, seg.b.y), hi = std::max(seg.a.y, seg.b.y);
        out.push_back({{seg.a.x, lo}, {seg.a.x, g0}});
        out.push_back({{seg.a.x, g1}, {seg.a.x, hi}});
    }
    return out;
}

TEST(RegionCloser, OpeningBridgesSplitTheRoomsThatTheDoorJoins) {
    RegionOptions o = at_scale(100);
    const RegionResult joined = RegionCloser().close_regions(records(two_rooms_with_door()), o);
    ASSERT_TRUE(joined.success);
    o.bridge_openings = true;
    const RegionResult split = RegionCloser().close_regions(records(two_rooms_with_door()), o);
    ASSERT_TRUE(split.success);
    // One bridge for each face of the partition.
    EXPECT_EQ(split.bridges.size(), 2u);
    EXPECT_EQ(split.opening_bridges, 2u);
    EXPECT_EQ(joined.opening_bridges, 0u);
    std::vector<double> areas;
    for (const auto& p : split.polygons) areas.push_back(ring_area(p) / 1e6);
    std::sort(areas.begin(), areas.end());
    // Guards the two reads below. After sorting, the rooms come first at 3.49 × 3.49 = 12.18 m²;
    // the ring around the walls, 7.43 × 3.79 = 28.16 m², is larger.
    ASSERT_GE(areas.size(), 2u);
    EXPECT_NEAR(areas[0], 3.49 * 3.49, 1e-6);
    EXPECT_NEAR(areas[1], 3.49 * 3.49, 1e-6);
    EXPECT_LT(split.polygons.size(), joined.polygons.size() + 3);
    std::size_t room_sized = 0;
    // Each comparison adds 1 for a face within 0.1 m² of a single room.
    for (const auto& p : joined.polygons) room_sized += std::abs(ring_area(p) / 1e6 - 12.18) < 0.1;
    EXPECT_EQ(room_sized, 0u) << "without bridges the rooms are one face";
}

// A traced page: a 6 × 4 m room whose partition is a dashed string of
// short pieces too far apart to weld; raster mode straightens it and gives
// two rooms.
TEST(RegionCloser, RasterModeStraightensADashedPartitionIntoTwoRooms) {
    const double px = 25.4 / 300 * 100;
    std::vector<Segment> s = test::box(0, 0, 6000, 4000);
    // Dash and gap are each 354.5 mm, about 41.9 pixels. The raster extension reaches only 101.6
    // mm, so welding cannot cross a gap, whereas the 50 mm left at either wall is within its
    // reach.
    const double dash = 3900.0 / 11;  // six dashes and five equal gaps from y = 50 to 3950
    for (int i = 0; i < 6; ++i) s.push_back({{3000, 50 + 2 * i * dash}, {3000, 50 + (2 * i + 1) * dash}});
    RegionOptions o = at_scale(100);
    o.raster_px_to_mm = px;
    const RegionResult r = RegionCloser().close_regions(records(s), o);
    ASSERT_TRUE(r.success) << r.error.value_or("");
    EXPECT_EQ(r.stats["dash_runs"], 1);
    EXPECT_EQ(r.stats["wavy_consumed"], 6);
    // Opening bridges were not asked for, so these come from the raster stages.
    EXPECT_FALSE(r.bridges.empty());
    EXPECT_TRUE(r.stats.contains("looptip_candidates"));
    EXPECT_TRUE(r.stats.contains("cbridge_added"));
    ASSERT_EQ(r.polygons.size(), 2u);
    for (const auto& p : r.polygons) EXPECT_NEAR(ring_area(p) / 1e6, 12.0, 0.3);

    o.raster_collinear_bridge = false;
    const RegionResult plain = RegionCloser().close_regions(records(s), o);
    // With the stage switched off its keys are missing, not zero.
    EXPECT_FALSE(plain.stats.contains("wavy_runs"));
    EXPECT_EQ(plain.polygons.size(), 1u) << "without straightening the rooms stay one";
}

std::unique_ptr<dxf::Document> drawing() { return dxf::new_document(dxf::R2010); }

TEST(AddRegionsToModelspace, EmptyListMakesNoLayer) {
    auto doc = drawing();
    const std::size_t layers = doc->layers().size();
    EXPECT_EQ(add_regions_to_modelspace(doc->modelspace(), *doc, {}), 0);
    EXPECT_EQ(doc->layers().size(), layers);
    EXPECT_FALSE(doc->layers().has(REGION_LAYER));
}

TEST(AddRegionsToModelspace, ClosedGreenPolylinesOnTheRegionLayer) {
    auto doc = drawing();
    const std::vector<std::vector<Vec2>> polygons = {
        {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{0, 0}, {5, 5}}, {{20, 0}, {30, 0}, {25, 8}}};
    // The second polygon has only two points and encloses nothing, so it is left out and the count
    // returned is 2, not 3.
    EXPECT_EQ(add_regions_to_modelspace(doc->modelspace(), *doc, polygons), 2);
    ASSERT_TRUE(doc->layers().has(REGION_LAYER));
    EXPECT_EQ(dxf::Layer(doc->layers().get(REGION_LAYER)).true_color(), 0x00C878);
    const auto polys = doc->modelspace().query_type("LWPOLYLINE");
    ASSERT_EQ(polys.size(), 2u);
    for (const dxf::EntityPtr& e : polys) {
        EXPECT_EQ(e->layer(), REGION_LAYER);
        // Bit 1 of the LWPOLYLINE flags marks a closed polyline; the ring itself does not repeat
        // its first vertex.
        EXPECT_EQ(std::get<std::int64_t>(*e->get("flags")) & 1, 1);
        EXPECT_EQ(std::get<std::int64_t>(*e->get("true_color")), 0x00C878);
    }
    // The second polyline is the triangle, third in the list, so the input order is kept.
    const auto& v = dynamic_cast<dxf::LWPolyline&>(*polys[1]).vertices();
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[2].x, 25);
    EXPECT_EQ(v[2].y, 8);
    EXPECT_EQ(v[2].bulge, 0);
}

TEST(AddRegionsToModelspace, ExistingLayerInOtherCaseIsReused) {
    auto doc = drawing();
    // Layer names are compared without regard to case, so this layer must be found and used. Its
    // colour differs from the region colour, which would show up any overwriting.
    dxf::Layer(doc->layers().add("pelmio_region")).set_true_color(0x112233);
    const std::size_t layers = doc->layers().size();
    dxf::add_line(doc->modelspace(), {0, 0, 0}, {1, 1, 0});
    EXPECT_EQ(add_regions_to_modelspace(doc->modelspace(), *doc, {{{0, 0}, {10, 0}, {10, 10}}}), 1);
    EXPECT_EQ(doc->layers().size(), layers);
    EXPECT_EQ(dxf::Layer(doc->layers().get("pelmio_region")).true_color(), 0x112233) << "its properties stay";
    const auto polys = doc->modelspace().query_type("LWPOLYLINE");
    ASSERT_EQ(polys.size(), 1u);
    // The new polyline takes the spelling of the layer already there.
    EXPECT_EQ(polys[0]->layer(), "pelmio_region");
    EXPECT_EQ(doc->modelspace().query_type("LINE").size(), 1u);
}

} // namespace
} // namespace pelmio::region_closer
