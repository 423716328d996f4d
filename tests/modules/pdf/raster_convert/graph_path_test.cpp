// The graph path on small pages drawn on the spot: the frame drop, the
// scale decisions (text vote, ladder, correction after the path), the
// dimension summary and the axis correction of the primitives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

#include "modules/pdf/raster_convert/graph_modes.h"
#include "modules/pdf/raster_convert/graph_path.h"
#include "modules/pdf/raster_convert/raster_convert.h"
#include "tests/modules/pdf/pdf_backend/scanned_plan.h"
#include "tests/modules/pdf/pdf_backend/test_pdf.h"

namespace pelmio::raster_convert {
namespace {

namespace rv = raster_vectorizer;
using graph_dimensions::Pairing;

// Millimetres per pixel at 300 dpi and 1:100, about 8.467. The tests of the path start from this
// scale.
constexpr double PX_TO_MM = 25.4 / 300 * 100;

/// A 1200 × 900 page with the sheet frame 20 px inside its edges (the
/// border band is 45 px wide).
cv::Mat framed_page() {
    cv::Mat gray(900, 1200, CV_8U, cv::Scalar(255));
    // The 4-px stroke reaches from about 18 to 22 px on the left and top, and as far in on the
    // other sides, so the whole frame lies within the 45-px band.
    cv::rectangle(gray, {20, 20}, {1179, 879}, 0, 4);
    return gray;
}

// Only the two counts the ladder decides on: how many labels were read as numbers and how many of
// them a dimension line confirmed.
Pairing pairing_with(int numeric, int confirmed) {
    Pairing p;
    p.stats = {{"dim_numeric", numeric}, {"dim_confirmed", confirmed}};
    return p;
}

} // namespace

// Both variants, with and without regularizing, must return an empty set of primitives and not a
// missing one; a missing set is what a cancelled run gives.
TEST(GraphPath, AFrameOrABlankPageGivesNoSegments) {
    for (const cv::Mat& page : {framed_page(), cv::Mat(900, 1200, CV_8U, cv::Scalar(255))}) {
        for (const bool redraw2 : {false, true}) {
            GraphPathOptions o;
            o.regularize = redraw2;
            const GraphPathResult r = graph_segments_from_image(page, PX_TO_MM, o);
            EXPECT_TRUE(r.segments.empty()) << redraw2;
            ASSERT_TRUE(r.prims_mm);
            EXPECT_TRUE(r.prims_mm->lines.empty());
            EXPECT_TRUE(r.prims_mm->polys.empty());
            EXPECT_TRUE(r.stats.contains("graph_total_sec"));
        }
    }
    GraphPathOptions o;
    const GraphPathResult framed = graph_segments_from_image(framed_page(), PX_TO_MM, o);
    // Shows that the frame was traced and then dropped. Without this check, a path that never
    // found the frame would pass the loop above as well.
    EXPECT_GT(framed.stats["graph_border_dropped"].get<int>(), 0);
}

TEST(GraphPath, AWallFromBandToBandStays) {
    // The wall's two ends lie in the left and right border bands, its middle
    // in the drawing: only a primitive wholly in the band is frame.
    cv::Mat page = framed_page();
    // The ends at x = 25 and 1174 lie inside the bands, which end at 45 and begin again at 1155. A
    // rule that looked only at the end points would take this wall for frame.
    cv::line(page, {25, 450}, {1174, 450}, 0, 8);
    const GraphPathResult r = graph_segments_from_image(page, PX_TO_MM, {});
    ASSERT_TRUE(r.prims_mm);
    ASSERT_FALSE(r.prims_mm->lines.empty());
    double longest = 0;
    // Measures horizontal extent only, so no vertical line can pass for the wall. The wall is 1149
    // px long; the bound of 1000 px leaves room for ends that come back shortened.
    for (const auto& l : r.prims_mm->lines) longest = std::max(longest, std::abs(l.end.x - l.start.x));
    EXPECT_GT(longest, 1000 * PX_TO_MM);
    // A line along the top edge stays in the band over its whole length. The next one has its ends
    // at the same x but crosses the sheet at mid height, so it is not frame.
    EXPECT_TRUE(line_in_border_band({5, 10}, {1190, 12}, 1200, 900));
    EXPECT_FALSE(line_in_border_band({5, 450}, {1190, 450}, 1200, 900));
}

TEST(GraphPath, WithoutAnOcrEngineTheRestConverts) {
    // The pinned built-in engine is not in this build: no engine at all.
    const char* before = std::getenv("PELMIO_OCR_BACKEND");
    // Copied before setenv, which may invalidate the pointer from getenv.
    const std::string saved = before ? before : "";
    setenv("PELMIO_OCR_BACKEND", "builtin", 1);
    cv::Mat page = framed_page();
    cv::rectangle(page, {200, 200}, {900, 700}, 0, 8);
    // The notation says 1:200 while the path starts at 1:100. With no engine to read it, the scale
    // below has to stay at 100.
    cv::putText(page, "S=1:200", {400, 450}, cv::FONT_HERSHEY_SIMPLEX, 2.0, 0, 4);
    GraphPathOptions o;
    o.regularize = true;
    o.scale_source = "none";
    const GraphPathResult r = graph_segments_from_image(page, PX_TO_MM, o);
    // Put back before the first ASSERT, which would leave the function on failure and pass the
    // pinned engine on to later tests.
    if (before) setenv("PELMIO_OCR_BACKEND", saved.c_str(), 1);
    else unsetenv("PELMIO_OCR_BACKEND");
    ASSERT_TRUE(r.prims_mm);
    // No engine means no text list at all, which differs from an engine that ran and found
    // nothing.
    EXPECT_FALSE(r.prims_mm->texts);
    EXPECT_EQ(r.stats["redraw2_ocr"], "unavailable");
    EXPECT_EQ(r.stats["redraw2_dim_numeric"], 0);
    EXPECT_DOUBLE_EQ(r.stats["redraw2_scale_denom"].get<double>(), 100.0);
    EXPECT_FALSE(r.segments.empty());
}

TEST(GraphPath, CancelGivesNothing) {
    GraphPathOptions o;
    o.regularize = true;
    // Returning true cancels. This callback lets earlier steps pass and stops the run at the
    // message for removing the text, so work has already been done when the cancel comes.
    o.progress_callback = [](const std::string& message, int) { return message == "文字を除去中..."; };
    const GraphPathResult r = graph_segments_from_image(framed_page(), PX_TO_MM, o);
    EXPECT_TRUE(r.segments.empty());
    EXPECT_FALSE(r.prims_mm);
    // Compares the whole object: figures gathered before the cancel must not be left in the stats.
    EXPECT_EQ(r.stats, (nlohmann::json{{"cancelled", true}}));
}

TEST(GraphPath, TextHeightsAndArcDirections) {
    // A vertical label 30 px wide: (30 − 6) × 25.4 / 300 × 0.62.
    EXPECT_NEAR(text_paper_height_mm({100, 100, 130, 200}, 90, 300), 24 * 25.4 / 300 * 0.62, 1e-12);
    // The estimate is held between 1.2 and 4.0 mm. A box 5 px high gives (5 − 6), a negative
    // height, and is raised to 1.2. The next box, 300 px high, would give 294 × 25.4 / 300 × 0.62
    // = 15.4 and is cut to 4.0. At angle 0 the box's height counts, at 90 its width.
    EXPECT_NEAR(text_paper_height_mm({100, 100, 200, 105}, 0, 300), 1.2, 1e-12);
    EXPECT_NEAR(text_paper_height_mm({100, 100, 200, 400}, 0, 300), 4.0, 1e-12);
    // Counter-clockwise from 0 through 45 to 90; a middle point at 270 lies
    // clockwise, so the arc is stored from 90 round to 0.
    EXPECT_EQ(ccw_arc_angles(0, 45, 90), (std::pair<double, double>{0, 90}));
    EXPECT_EQ(ccw_arc_angles(0, 270, 90), (std::pair<double, double>{90, 0}));
    // An arc across the ±180 seam: −175 is 185 and −150 is 210, so going counter-clockwise from
    // 170 the middle point comes before the end. The angles are returned as given, not brought
    // into 0 to 360.
    EXPECT_EQ(ccw_arc_angles(170, -175, -150), (std::pair<double, double>{170, -150}));
}

// The first argument is the scale read from the text, the second the current one. 200 against 195
// is about 2.5 % apart and leaves the scale alone; 200 against 180 is over 10 % and moves it.
// Without a reading there is no vote, and a current scale of 0 gives way to the text.
TEST(GraphPath, TextVoteMovesOnlyAFarScale) {
    EXPECT_EQ(text_vote_denom(200.0, 195.0), std::nullopt);
    EXPECT_EQ(text_vote_denom(200.0, 180.0), 200.0);
    EXPECT_EQ(text_vote_denom(std::nullopt, 180.0), std::nullopt);
    EXPECT_EQ(text_vote_denom(100.0, 0.0), 100.0);
}

TEST(GraphPath, LadderNeedsFourOfTenAndTwiceTheFirst) {
    const Pairing first = pairing_with(10, 2);
    // Two confirmed out of ten is poor enough to try other scales. The ladder stays off for a
    // manual scale, when the last argument is true, with only three numeric labels, or with three
    // of ten confirmed.
    EXPECT_TRUE(ladder_wanted(first, "none", false));
    EXPECT_FALSE(ladder_wanted(first, "manual", false));
    EXPECT_FALSE(ladder_wanted(first, "none", true));
    EXPECT_FALSE(ladder_wanted(pairing_with(3, 0), "none", false));
    EXPECT_FALSE(ladder_wanted(pairing_with(10, 3), "none", false));
    // Against the first pairing's 2 of 10, a best of 4 meets both conditions, four tenths and
    // twice the first; a best of 3 meets neither.
    for (const auto& [best, adopted] : std::vector<std::pair<int, bool>>{{4, true}, {3, false}}) {
        std::vector<double> tried;
        // The init-capture is needed because C++17 does not let a lambda capture a structured
        // binding directly.
        const auto pair_at = [&, best = best](double denom) {
            tried.push_back(denom);
            return pairing_with(10, denom == 150 || denom == 300 ? best : 1);
        };
        const std::optional<LadderChoice> pick = scale_ladder(first, 100.5, pair_at);
        // 100 lies within 2 % of the current 100.5 and is not tried again.
        EXPECT_EQ(std::count(tried.begin(), tried.end(), 100.0), 0);
        // With 100 skipped, each other step of the ladder is tried once: a good result at 150 does
        // not end the search early.
        EXPECT_EQ(tried.size(), LADDER_DENOMS.size() - 1);
        ASSERT_EQ(pick.has_value(), adopted) << best;
        if (adopted) {
            // 150 and 300 both confirm four, and a later step with an equal count does not replace
            // the earlier one.
            EXPECT_EQ(pick->denom, 150);  // the first of equals
        }
    }
}

// The path reports the scale it ended with, and the result follows only if that differs by more
// than one percent. 100.5 against 100 is half a percent, so scale, source and warnings stay. 200
// and 141.4 replace the scale and warn once.
TEST(GraphModes, ScaleCorrectionOverOnePercent) {
    struct Case {
        double reported;
        bool from_text;
        double denom;
        const char* source;
        const char* warning;
    };
    for (const Case& c : {Case{100.5, false, 100, "ocr", nullptr},
                          Case{200, true, 200, "text", "縮尺を 1:100 → 1:200 に是正しました (図面内の縮尺表記に基づく)。"},
                          Case{141.4, false, 141.4, "dimension",
                               "縮尺を 1:100 → 1:141.4 に是正しました (寸法値の検算に基づく)。"}}) {
        rv::RasterConvertResult r;
        r.scale_denom = 100;
        r.scale_source = "ocr";
        r.px_to_mm = 25.4 / 300 * 100;
        r.page_size_mm = {1000 * r.px_to_mm, 500 * r.px_to_mm};
        r.stats["redraw2_scale_denom"] = c.reported;
        // The presence of this key decides the source: with it the correction is credited to the
        // notation in the drawing, without it to the dimension values.
        if (c.from_text) r.stats["redraw2_scale_from_text"] = c.reported;
        correct_graph_scale(r, 300, {1000, 500});
        EXPECT_EQ(r.scale_denom, c.denom);
        EXPECT_EQ(r.scale_source, c.source);
        EXPECT_DOUBLE_EQ(r.px_to_mm, 25.4 / 300 * c.denom);
        // The page size has to move with the scale. At 1:200 a pixel is 16.93 mm, so the 500-px
        // side grows from 4233 to 8467 mm.
        EXPECT_DOUBLE_EQ(r.page_size_mm.second, 500 * r.px_to_mm);
        if (c.warning) {
            EXPECT_EQ(r.warnings, std::vector<std::string>{c.warning});
        } else {
            EXPECT_TRUE(r.warnings.empty());
        }
    }
    // A "graph" run reports no denominator: nothing changes.
    rv::RasterConvertResult plain;
    plain.scale_denom = 50;
    correct_graph_scale(plain, 300, {10, 10});
    EXPECT_EQ(plain.scale_denom, 50);
    EXPECT_TRUE(plain.warnings.empty());
}

TEST(GraphModes, DimensionSummaryWarnings) {
    rv::RasterConvertResult r;
    // With no numeric label on the page there is nothing to sum up, so no warning is added.
    r.stats = {{"redraw2_dim_numeric", 0}};
    add_dimension_summary(r);
    EXPECT_TRUE(r.warnings.empty());
    // The counts add up: 8 confirmed, 1 corrected, 2 mismatched and 1 unpaired make the 12 numeric
    // labels.
    r.stats = {{"redraw2_dim_numeric", 12},
               {"redraw2_dim_confirmed", 8},
               {"redraw2_dim_corrected", 1},
               {"redraw2_dim_mismatch", 2},
               {"redraw2_dim_unpaired", 1},
               {"redraw2_dim_corrections", {"1,000→1,060"}},
               {"redraw2_snap", "applied"},
               {"redraw2_snap_constraints", 9},
               {"redraw2_snap_max_shift_px", 1.25},
               {"redraw2_snap_inconsistent", {"a: 残差 +3mm", "b: 残差 -4mm"}}};
    add_dimension_summary(r);
    // One warning each for the check of the dimensions, the redrawing to them and the
    // contradictions, in that order. The shift of 1.25 px lies exactly between two one-decimal
    // values and is shown as 1.2.
    EXPECT_EQ(r.warnings, (std::vector<std::string>{
                              "寸法の実測検算: 8本を確定 (DIMENSION実体化)・1本を実測補正・2本は実測と不一致 "
                              "(CHECKレイヤ・要確認)・1本は寸法線に対応付かず文字のまま 補正: 1,000→1,060",
                              "寸法どおりに引き直し: 拘束9本・最大移動1.2px",
                              "⚠ 記載寸法の矛盾 (チェーン和≠総寸法など・図面側の要確認): a: 残差 +3mm; b: 残差 -4mm"}));
}

TEST(GraphPath, AxisCorrectionScalesEveryKey) {
    // One primitive of each kind, so that a list left out of the scaling shows up in the checks
    // below.
    rv::PrimsMm p;
    p.lines.push_back({{10, 20}, {30, 40}, 0.5, "DASHED"});
    p.arcs.push_back({{100, 100}, 10, 0, 90, 0.3});
    p.circles.push_back({{50, 50}, 5, 0.3});
    p.polys.push_back({{{0, 0}, {10, 10}}, 0.2, false});
    p.texts = std::vector<rv::PrimsMm::Text>{{{5, 6}, 2.5, "LDK", 0, "PELMIO_REDRAW_TEXT"}};
    p.dims = std::vector<rv::PrimsMm::Dim>{{{0, 0}, {100, 0}, {0, 0}, 0, "1,000", "confirmed", ""}};
    p.todo = std::vector<dxf::Box>{{10, 10, 20, 30}};
    p.check_lines = std::vector<rv::PrimsMm::CheckLine>{{{1, 1}, {2, 2}, 0.1}};

    // With equal factors a circle stays a circle: arcs and circles keep their kind, and centre and
    // radius are scaled. The radius of 10 becomes 10.2, the centre at 100 becomes 102.
    const rv::PrimsMm same = apply_axis_correction_to_prims(p, 1.02, 1.02);
    ASSERT_EQ(same.arcs.size(), 1u);
    ASSERT_EQ(same.circles.size(), 1u);
    EXPECT_DOUBLE_EQ(same.arcs[0].radius, 10.2);
    EXPECT_DOUBLE_EQ(same.arcs[0].centre.x, 102);
    EXPECT_DOUBLE_EQ(same.circles[0].radius, 5.1);
    EXPECT_EQ(same.polys.size(), 1u);
    EXPECT_EQ(same.lines[0].linetype, "DASHED");
    EXPECT_DOUBLE_EQ(same.lines[0].end.y, 40.8);

    // Unequal factors turn a circle into an ellipse, which a centre and one radius cannot
    // describe. The arc and the circle therefore become polylines, added after the existing one:
    // index 1 is the arc, index 2 the circle.
    const rv::PrimsMm skew = apply_axis_correction_to_prims(p, 1.01, 0.99);
    EXPECT_TRUE(skew.arcs.empty());
    EXPECT_TRUE(skew.circles.empty());
    ASSERT_EQ(skew.polys.size(), 3u);
    const auto& arc = skew.polys[1];
    EXPECT_EQ(arc.points.size(), 48u);
    EXPECT_FALSE(arc.closed);
    // The arc starts at angle 0, at x = 100 + 10 = 110, which becomes 111.1; it ends at 90
    // degrees, at y = 110, which becomes 108.9.
    EXPECT_NEAR(arc.points.front().x, 110 * 1.01, 1e-9);
    EXPECT_NEAR(arc.points.back().y, 110 * 0.99, 1e-9);
    const auto& circle = skew.polys[2];
    EXPECT_EQ(circle.points.size(), 64u);
    EXPECT_TRUE(circle.closed);
    // The circle's polyline repeats its first point at the end besides being marked closed, so the
    // 64 points hold 63 different positions.
    EXPECT_EQ(circle.points.front(), circle.points.back());
    EXPECT_NEAR(circle.points[0].x, 55 * 1.01, 1e-9);
    EXPECT_DOUBLE_EQ(skew.texts->at(0).insert.y, 6 * 0.99);
    EXPECT_DOUBLE_EQ(skew.dims->at(0).p2.x, 101);
    // The first factor applies to x and the second to y, at both corners of the box: 30 × 0.99 =
    // 29.7.
    EXPECT_EQ(skew.todo->at(0), (dxf::Box{10.1, 9.9, 20.2, 29.7}));
    EXPECT_DOUBLE_EQ(skew.check_lines->at(0).end.y, 1.98);
    // The input is not changed.
    EXPECT_EQ(p.arcs.size(), 1u);
    EXPECT_DOUBLE_EQ(p.lines[0].end.y, 40);
}

TEST(GraphModes, ConversionRunsBothModesAtAManualScale) {
    test::TempDir tmp;
    cv::Mat gray(600, 800, CV_8U, cv::Scalar(255));
    cv::rectangle(gray, {100, 100}, {700, 500}, 0, 8);
    cv::line(gray, {400, 100}, {400, 500}, 0, 8);
    // The circle lies in the middle of the left room, clear of the walls by 90 px at the sides, so
    // it should come back as a single circle primitive.
    cv::circle(gray, {250, 300}, 60, 0, 3);
    const std::string pdf = tmp.write("plan.pdf", test::image_only_pdf(gray, 300));
    for (const char* mode : {"graph", "redraw2"}) {
        ConvertOptions o;
        o.mode = mode;
        o.scale_denom = 100;
        const rv::RasterConvertResult r = convert_raster_page(pdf, 0, o);
        ASSERT_TRUE(r.success) << mode << ": " << r.error;
        EXPECT_EQ(r.scale_denom, 100) << mode;
        EXPECT_EQ(r.scale_source, "manual") << mode;
        ASSERT_TRUE(r.prims_mm) << mode;
        EXPECT_FALSE(r.prims_mm->lines.empty()) << mode;
        EXPECT_EQ(r.prims_mm->circles.size(), 1u) << mode;
        EXPECT_EQ(r.stats["segments"], r.segments_mm.size());
        EXPECT_TRUE(r.stats.contains("line_coverage")) << mode;
        EXPECT_GT(r.stats["line_coverage"]["ink_recall"].get<double>(), 0.9) << mode;
        // Only redraw2 reports a denominator of its own; a graph run leaves the key out, and the
        // scale correction then has nothing to act on.
        EXPECT_EQ(r.stats.contains("redraw2_scale_denom"), std::string(mode) == "redraw2");
        // The walls of a 600-px room at 1:100 and 300 dpi measure 5080 mm.
        double x0 = 1e9, x1 = -1e9;
        // Takes the extent over all segments, since a wall may come back in several pieces. The
        // tolerance of 60 mm below is about 7 px at this scale.
        for (const dxf::Segment& seg : r.segments_mm) {
            x0 = std::min({x0, seg.a.x, seg.b.x});
            x1 = std::max({x1, seg.a.x, seg.b.x});
        }
        const double widest = x1 - x0;
        EXPECT_NEAR(widest, 600 * 25.4 / 300 * 100, 60) << mode;
    }
}


TEST(GraphModes, ScaleNotationInTheDrawingMovesAnOpenScaleOnly) {
    // 0: the title band's 1:100 is open to the drawing's notation; 100: the
    // user's scale; -1: the labels measured 1:141.4 on a copy reduced from
    // A3 to A4 (its notation still says what the original was drawn at).
    test::TempDir tmp;
    cv::Mat gray(900, 1200, CV_8U, cv::Scalar(255));
    cv::rectangle(gray, {150, 150}, {1050, 600}, 0, 8);
    cv::putText(gray, "S=1:200", {420, 760}, cv::FONT_HERSHEY_SIMPLEX, 2.0, 0, 4);
    const std::string pdf = tmp.write("plan.pdf", test::image_only_pdf(gray, 300));
    for (const double manual : {100.0, 0.0, -1.0}) {
        ConvertOptions o;
        o.mode = "redraw2";
        // Both 0 and -1 reach the conversion as "no scale given"; the sign only selects the
        // calibration reader below.
        o.scale_denom = std::max(manual, 0.0);
        o.readers.title = [](const cv::Mat&, double) { return std::pair{std::optional<double>(100.0), std::string()}; };
        if (manual < 0) {
            // Five inliers without spread make 141.4 strong enough to replace the title's 1:100.
            // It is 100 × √2, the reduction from A3 to A4.
            o.readers.calibrate = [](const cv::Mat&, double, const std::string&) {
                return std::pair{std::optional<double>(141.4),
                                 nlohmann::json{{"n_inliers", 5}, {"spread", 0.0}, {"n_values", 8}}};
            };
        } else {
            o.readers.calibrate = [](const cv::Mat&, double, const std::string&) {
                return std::pair{std::optional<double>(), nlohmann::json{{"reason", "no_tokens"}}};
            };
        }
        const rv::RasterConvertResult r = convert_raster_page(pdf, 0, o);
        ASSERT_TRUE(r.success) << r.error;
        if (manual < 0) {
            // A scale measured on the sheet itself is not moved by the notation, although 200 is
            // far from 141.4.
            EXPECT_EQ(r.scale_source, "dimension");
            EXPECT_NEAR(r.scale_denom.value_or(0), 141.4, 0.01);
            EXPECT_FALSE(r.stats.contains("redraw2_scale_from_text"));
        } else if (manual > 0) {
            EXPECT_EQ(r.scale_denom, 100);
            EXPECT_EQ(r.scale_source, "manual");
            EXPECT_FALSE(r.stats.contains("redraw2_scale_from_text"));
        } else {
            // The title band said 1:100; the drawing's own notation wins.
            EXPECT_EQ(r.scale_denom, 200);
            EXPECT_EQ(r.scale_source, "text");
            EXPECT_EQ(r.stats["redraw2_scale_from_text"], 200);
            // back() on an empty vector is undefined, hence the ASSERT. Only the last warning is
            // compared, as other steps may have added theirs before it.
            ASSERT_FALSE(r.warnings.empty());
            EXPECT_EQ(r.warnings.back(), "縮尺を 1:100 → 1:200 に是正しました (図面内の縮尺表記に基づく)。");
        }
    }
}

} // namespace pelmio::raster_convert
