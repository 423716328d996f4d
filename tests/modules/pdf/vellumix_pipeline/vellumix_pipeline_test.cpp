/*
 * Draws plans with OpenCV, runs them through run_scenario1 to a DXF file and loads that file again
 * to check its lines, layer and header. Single stages are tried alone as well: the degradation
 * score, the masking of lettering, the tracing of curves and the writing of the DXF. Segments
 * travel between stages in image pixels with y downwards, and bundle_to_dxf scales them and turns
 * y upwards at the end. A failed run is reported in the result's `error`, so `success` is checked
 * before the output is read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "dxf/document/blocks.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/named/table_rows.h"
#include "modules/io/dxf_load/load_dxf.h"
#include "modules/pdf/vellumix_pipeline/page_assessment.h"
#include "modules/pdf/vellumix_pipeline/vellumix_pipeline.h"
#include "tests/corpus_dir.h"
#include "tests/modules/pdf/pdf_backend/scanned_plan.h"
#include "tests/modules/pdf/pdf_backend/test_pdf.h"

using namespace pelmio;
using namespace pelmio::vellumix_pipeline;
using vellumix_types::LineSegmentBundle;

namespace {

/// A white page with a few black walls, a door swing and a line of lettering.
cv::Mat small_plan(int w = 900, int h = 600) {
    // cv::Mat takes rows before columns, so the height comes first here, while the points below
    // are x before y.
    cv::Mat page(h, w, CV_8UC3, cv::Scalar::all(255));
    cv::rectangle(page, {100, 100}, {800, 500}, cv::Scalar::all(0), 6);
    cv::line(page, {450, 100}, {450, 500}, cv::Scalar::all(0), 6);
    // Image y points down, so the sweep from 0 to 90 degrees runs from the right of the centre to
    // below it. The centre lies on the inner wall, where a door would hang.
    cv::ellipse(page, {450, 300}, {80, 80}, 0, 0, 90, cv::Scalar::all(0), 2);
    cv::putText(page, "PLAN 1", {150, 160}, cv::FONT_HERSHEY_SIMPLEX, 1.0, cv::Scalar::all(0), 2);
    return page;
}

/// A blueprint of a grey page: white becomes a strongly tinted paper
/// (saturation 74 of 255), black a dark blue.
cv::Mat tinted_blueprint(const cv::Mat& grey) {
    cv::Mat out(grey.size(), CV_8UC3);
    const cv::Vec3d paper(240, 200, 170), ink(120, 40, 10);  // blue, green, red
    for (int r = 0; r < grey.rows; ++r)
        for (int c = 0; c < grey.cols; ++c) {
            // `t` is 0 for black and 1 for white, and each channel runs from ink to paper. A grey
            // of 128 gives t of about 0.502 and a blue of 120 + 120 × 0.502, about 180. The input
            // must be single-channel 8-bit, as at<std::uint8_t> does not convert.
            const double t = grey.at<std::uint8_t>(r, c) / 255.0;
            for (int k = 0; k < 3; ++k)
                out.at<cv::Vec3b>(r, c)[k] = cv::saturate_cast<std::uint8_t>(ink[k] + (paper[k] - ink[k]) * t);
        }
    return out;
}

std::string write_png(const test::TempDir& tmp, const std::string& name, const cv::Mat& image) {
    // imwrite chooses the format by the extension, so `name` has to end in .png. PNG is lossless,
    // so the pipeline reads exactly the pixels that were drawn.
    const std::string path = (tmp.dir / name).string();
    cv::imwrite(path, image);
    return path;
}

} // namespace

TEST(RunScenario1, BadInputSaysWhichAndWritesNothing) {
    test::TempDir tmp;
    const std::string gif = tmp.write("page.gif", "GIF89a");
    // The extension is a supported one, so this input gets past the extension check and fails only
    // when it is decoded.
    const std::string broken = tmp.write("page.png", "not a picture at all");
    const std::string one_page = tmp.write("one.pdf", test::image_only_pdf(cv::Mat(50, 80, CV_8UC1, cv::Scalar(255)), 150));
    // A plain file stands where the output path needs a folder, so creating that folder has to
    // fail. The input used with it is a good picture, which leaves the output as the only cause.
    const std::string blocker = tmp.write("blocker", "a file where a folder should be");
    const std::string good = write_png(tmp, "good.png", small_plan());
    struct Case {
        const char* name;
        std::string input;
        std::string output;
        int page;
        std::string error_start;
    };
    const Case cases[] = {
        {"a missing path", (tmp.dir / "nowhere.png").string(), (tmp.dir / "a.dxf").string(), 0,
         "NotFound: input not found: " + (tmp.dir / "nowhere.png").string()},
        {"an unsupported extension", gif, (tmp.dir / "b.dxf").string(), 0, "Unsupported: unsupported file extension: .gif"},
        {"a picture that does not decode", broken, (tmp.dir / "c.dxf").string(), 0,
         "DecodeFailed: failed to read image: " + broken},
        {"a page out of range", one_page, (tmp.dir / "d.dxf").string(), 3, "UserError: "},
        {"an output folder that cannot be made", good, (std::filesystem::path(blocker) / "sub" / "e.dxf").string(), 0,
         "FilesystemError: "},
    };
    for (const Case& c : cases) {
        Scenario1Options options;
        options.page = c.page;
        const vellumix_types::PipelineResult r = run_scenario1(c.input, c.output, options);
        EXPECT_FALSE(r.success) << c.name;
        ASSERT_TRUE(r.error.has_value()) << c.name;
        // rfind with position 0 matches only at the start of the string, so this is a prefix test.
        // The last two cases give just the error kind, leaving the rest of the message open.
        EXPECT_EQ(r.error->rfind(c.error_start, 0), 0u) << c.name << ": " << *r.error;
        EXPECT_FALSE(r.output_path.has_value()) << c.name;
        // In the blocked case the path leads through a plain file; exists() treats that as not
        // found and returns false instead of throwing.
        EXPECT_FALSE(std::filesystem::exists(c.output)) << c.name;
        // The time is recorded on failures too, so a caller can read it without looking at
        // `success` first.
        EXPECT_TRUE(r.stats.contains("total_time_sec")) << c.name;
    }
    // the extension is named in lower case
    const std::string upper = tmp.write("PAGE.GIF", "GIF89a");
    EXPECT_EQ(*run_scenario1(upper, (tmp.dir / "f.dxf").string()).error, "Unsupported: unsupported file extension: .gif");
}

TEST(RunScenario1, ABlankPageGivesAnEmptyVellumixDrawing) {
    test::TempDir tmp;
    const std::string png = write_png(tmp, "blank.png", cv::Mat(400, 600, CV_8UC3, cv::Scalar::all(255)));
    // The folder "new" does not exist yet, so the run has to create it before writing.
    const std::string out = (tmp.dir / "new" / "blank.dxf").string();
    const vellumix_types::PipelineResult r = run_scenario1(png, out);
    ASSERT_TRUE(r.success) << r.error.value_or("");
    EXPECT_EQ(r.output_path, out);
    EXPECT_EQ(r.stats["lines_detected"], 0);
    EXPECT_EQ(r.stats["endpoint_snap_merges"], 0);
    // The size is reported as width, then height, the reverse of the rows and columns the picture
    // was made with.
    EXPECT_EQ(r.stats["image_size"], (nlohmann::json{600, 400}));
    // A page without lines is a success with a warning, not an error, and a drawing is still
    // written with its layer and code page set.
    EXPECT_EQ(r.warnings, (std::vector<std::string>{"No lines detected. Check input quality and parameters."}));
    const auto doc = load_dxf(out);
    ASSERT_TRUE(doc->layers().has("VELLUMIX"));
    EXPECT_EQ(dxf::Layer(doc->layers().get("VELLUMIX")).color(), 7);
    EXPECT_EQ(doc->modelspace().size(), 0u);
    EXPECT_EQ(std::get<std::string>(*doc->header().get("$DWGCODEPAGE")), "ANSI_932");
}

TEST(RunScenario1, CleansAutomaticallyOnlyADegradedPage) {
    test::TempDir tmp;
    const cv::Mat plan = small_plan();
    cv::Mat grey;
    cv::cvtColor(plan, grey, cv::COLOR_BGR2GRAY);
    struct Case {
        const char* name;
        cv::Mat page;
        double min_score, max_score;
        bool cleaned;
    };
    const Case cases[] = {
        {"a clean black-and-white scan", plan, 0.0, 0.05, false},
        {"a blueprint", tinted_blueprint(grey), 0.6, 1.0, true},
    };
    for (const Case& c : cases) {
        Scenario1Options options;
        options.enable_phase_d_clean = CleanSwitch::automatic;
        const auto r = run_scenario1(write_png(tmp, std::string(c.name) + ".png", c.page),
                                     (tmp.dir / (std::string(c.name) + ".dxf")).string(), options);
        ASSERT_TRUE(r.success) << c.name << ": " << r.error.value_or("");
        // The blueprint's paper has a saturation of 74, above the 60 at which that part of the
        // score is full, so tint alone brings 0.6 × 1 = 0.6.
        EXPECT_GE(r.stats["degradation_score"].get<double>(), c.min_score) << c.name;
        EXPECT_LE(r.stats["degradation_score"].get<double>(), c.max_score) << c.name;
        EXPECT_EQ(r.stats["auto_clean_applied"], c.cleaned) << c.name;
        // Both pages must still give lines, so a cleaning that wiped out the walls together with
        // the tint would fail here.
        EXPECT_GT(r.stats["lines_detected"].get<int>(), 4) << c.name;
    }
}

TEST(EstimateDegradation, PaperlessImagesScoreOneAndSpecksCount) {
    // At grey 100 no pixel is light enough to count as paper, so there is nothing to judge the
    // page by and it gets the worst score. Pure white has neither tint nor specks and gets 0.
    EXPECT_EQ(estimate_degradation(cv::Mat(100, 100, CV_8UC3, cv::Scalar::all(100))), 1.0);
    EXPECT_EQ(estimate_degradation(cv::Mat(100, 100, CV_8UC1, cv::Scalar(255))), 0.0);
    // 1,000 specks on one megapixel of white paper: 0.4 × min(1, 1000 / 800)
    cv::Mat specked(1000, 1000, CV_8UC1, cv::Scalar(255));
    // Forty specks to a row, 24 px apart, and 25 rows 30 px apart: none touch, so each counts as a
    // speck of its own, and the last one, at x 946 and y 730, is still on the page.
    for (int k = 0; k < 1000; ++k) specked.at<std::uint8_t>(10 + (k / 40) * 30, 10 + (k % 40) * 24) = 0;
    EXPECT_NEAR(estimate_degradation(specked), 0.4, 1e-9);
    // the assessment of a 300-dpi page runs on a 150-dpi copy, where specks merge into paper
    EXPECT_LT(estimate_degradation_at(specked, 300), 0.4);
}

TEST(MaskTextComponents, MasksSmallDenseInkAndTheTitleBandsRules) {
    cv::Mat page(1000, 1000, CV_8UC1, cv::Scalar(255));
    page(cv::Rect(200, 500, 100, 10)).setTo(0);             // a word: masked
    // The quarter arc fills a box of about 100 × 100 px with roughly 310 px of ink, some 3 %,
    // where the word fills its box completely. Density is what tells them apart, since their
    // widths are alike.
    cv::ellipse(page, {600, 500}, {99, 99}, 0, 180, 270, cv::Scalar(0), 2);  // a thin arc: sparse, stays
    page(cv::Rect(100, 30, 400, 3)).setTo(0);               // a rule in the title band: masked
    page(cv::Rect(100, 800, 400, 3)).setTo(0);              // the same rule lower down: too long, stays
    const auto [masked, removed] = mask_text_components(page);
    // The count is of connected components, not pixels: the word and the upper rule.
    EXPECT_EQ(removed, 2);
    EXPECT_EQ(cv::countNonZero(masked(cv::Rect(200, 500, 100, 10)) < 160), 0);
    EXPECT_EQ(cv::countNonZero(masked(cv::Rect(100, 30, 400, 3)) < 160), 0);
    // All 400 × 3 = 1200 pixels of the lower rule must remain, so even a partly whitened rule
    // fails.
    EXPECT_EQ(cv::countNonZero(masked(cv::Rect(100, 800, 400, 3)) < 160), 1200);
    EXPECT_GT(cv::countNonZero(masked(cv::Rect(500, 400, 110, 110)) < 160), 200);
    // colour stays colour
    cv::Mat colour;
    cv::cvtColor(page, colour, cv::COLOR_GRAY2BGR);
    EXPECT_EQ(mask_text_components(colour).first.type(), CV_8UC3);
    // whitening in place changes the page itself as the copy is changed
    cv::Mat in_place = page.clone();
    // `page` must still hold all its ink here, which also shows that mask_text_components worked
    // on a copy. A maximum difference of 0 then means the two results agree in each pixel.
    EXPECT_EQ(whiten_text_components(in_place), 2);
    EXPECT_EQ(cv::norm(in_place, masked, cv::NORM_INF), 0.0);
}

TEST(BundleToDxf, TurnsTheImagesYAxisUpwards) {
    test::TempDir tmp;
    LineSegmentBundle bundle;
    // The pair is width, then height. The height is needed to turn y, so it has to be set before
    // the bundle is written.
    bundle.image_size = std::make_pair(2000, 1000);
    bundle.segments.push_back({10, 0, 10, 1000});
    const std::string path = (tmp.dir / "out.dxf").string();
    bundle_to_dxf(bundle, path, 0.5);
    const auto doc = load_dxf(path);
    ASSERT_EQ(doc->modelspace().size(), 1u);
    const dxf::EntityPtr& line = doc->modelspace()[0];
    // With 0.5 mm to the pixel, (10, 0) at the top becomes (10 × 0.5, (1000 - 0) × 0.5) = (5,
    // 500), and (10, 1000) at the bottom becomes (5, 0).
    EXPECT_EQ(line->get_point(dxf::keys::line.START).xy(), (dxf::Vec2{5, 500}));
    EXPECT_EQ(line->get_point(dxf::keys::line.END).xy(), (dxf::Vec2{5, 0}));
    EXPECT_EQ(line->layer(), "VELLUMIX");
}

TEST(TraceResidualCurves, TracesTheInkTheLinesLeaveOut) {
    cv::Mat page(400, 400, CV_8UC1, cv::Scalar(255));
    cv::line(page, {50, 50}, {350, 50}, cv::Scalar(0), 3);
    cv::ellipse(page, {200, 250}, {100, 100}, 0, 0, 180, cv::Scalar(0), 3);
    LineSegmentBundle bundle;
    bundle.image_size = std::make_pair(400, 400);
    // This segment covers the straight line just drawn. Ink under known segments is erased before
    // tracing, so only the arc should be left to follow.
    bundle.segments.push_back({50, 50, 350, 50});
    const auto [added, polylines] = trace_residual_curves(page, bundle);
    EXPECT_EQ(polylines, 1);  // the arc's outline; the line was erased
    EXPECT_GT(added, 10);
    // Traced pieces are appended after the segments already there, which keep their places; the
    // loop therefore starts at 1.
    ASSERT_EQ(bundle.size(), 1u + static_cast<std::size_t>(added));
    for (std::size_t i = 1; i < bundle.size(); ++i) {
        EXPECT_EQ(bundle.segments[i].line_type, "curve");
        EXPECT_EQ(bundle.segments[i].confidence, 0.5);
        EXPECT_GE(bundle.segments[i].length(), 6.0);
        // The half circle hangs below y = 250 and the straight line is at y = 50, so a piece above
        // 240 would be a remnant of the erased line.
        EXPECT_GT(std::min(bundle.segments[i].y1, bundle.segments[i].y2), 240.0);
    }
    LineSegmentBundle capped = {{}, std::make_pair(400, 400), {}};
    // Nothing is erased for this empty bundle, so there is more than enough ink to trace, and the
    // last argument stops it at three segments.
    EXPECT_EQ(trace_residual_curves(page, capped, 30.0, 2.0, 5, 3).first, 3);
}

TEST(RunScenario1, TheBorderDropKeepsWallsThatCrossTheSheet) {
    test::TempDir tmp;
    // 1000 × 700: the band is 35 px. A frame 10 px in from the edge, and a
    // wall from the left band to the right one.
    cv::Mat page(700, 1000, CV_8UC3, cv::Scalar::all(255));
    cv::rectangle(page, {10, 10}, {989, 689}, cv::Scalar::all(0), 3);
    // The wall starts at x = 20 and ends at x = 980, so both ends lie inside the 35 px bands, as
    // the frame does. Only its run across the sheet sets it apart, and a rule looking at the ends
    // alone would drop it.
    cv::line(page, {20, 350}, {980, 350}, cv::Scalar::all(0), 4);
    Scenario1Options options;
    options.enable_border_mask = true;
    options.enable_deskew = false;
    options.enable_phase_d_clean = CleanSwitch::off;
    // At 1 mm to the pixel, and with no deskew to turn the page, DXF coordinates are pixel
    // positions with y flipped. The wall is at half height, so it stays at 700 - 350 = 350.
    options.px_to_mm = 1.0;
    const std::string out = (tmp.dir / "border.dxf").string();
    const auto r = run_scenario1(write_png(tmp, "border.png", page), out, options);
    ASSERT_TRUE(r.success) << r.error.value_or("");
    EXPECT_GT(r.stats["border_segments_dropped"].get<int>(), 0);
    const auto doc = load_dxf(out);
    int crossing = 0;
    for (const dxf::EntityPtr& e : doc->modelspace()) {
        const dxf::Vec2 a = e->get_point(dxf::keys::line.START).xy(), b = e->get_point(dxf::keys::line.END).xy();
        // nothing of the frame survives
        EXPECT_FALSE(std::min(a.y, b.y) > 650 || std::max(a.y, b.y) < 50) << a.x << "," << a.y;
        // More than 900 of the wall's 960 px must come out as one line, so a wall broken into
        // short pieces does not count.
        if (std::abs(a.y - 350) < 5 && std::abs(b.y - 350) < 5 && std::abs(a.x - b.x) > 900) ++crossing;
    }
    // A stroke 4 px thick may yield more than one line, so the number is only bounded from below.
    EXPECT_GE(crossing, 1);
}

TEST(ExtractPageLines, LeavesTheCallersPictureAsItWas) {
    // Steps change a page where it lies only when a step before made it:
    // with no turn and no cleaning the page (and a grey picture's grey) is
    // still the caller's. Faint thin lines for the grid removal, lettering
    // for the mask.
    cv::Mat colour = small_plan();
    // At grey 170 this line is lighter than the level of 160 that these tests take as ink, which
    // makes it a candidate for grid removal and not a wall.
    cv::line(colour, {150, 400}, {700, 400}, cv::Scalar::all(170), 1);
    cv::Mat grey;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    struct Case {
        const char* name;
        bool deskew, grid;
        CleanSwitch clean;
    };
    const Case cases[] = {
        {"level page, no cleaning", true, true, CleanSwitch::off},
        {"no deskew, no cleaning", false, true, CleanSwitch::off},
        {"no deskew, no grid removal, no cleaning", false, false, CleanSwitch::off},
        {"no deskew, cleaned", false, true, CleanSwitch::on},
    };
    // Copying a cv::Mat into the list shares its pixels, so a stage writing to `picture` would
    // really change `colour` or `grey`.
    for (const cv::Mat& picture : {colour, grey})
        for (const Case& c : cases) {
            Scenario1Options options;
            options.enable_deskew = c.deskew;
            options.enable_grid_remove = c.grid;
            options.enable_phase_d_clean = c.clean;
            options.enable_text_mask = true;
            // clone() copies the pixels. A plain assignment would share them with `picture`, and
            // the comparison below would then pass whatever the stages did.
            const cv::Mat before = picture.clone();
            vellumix_types::PipelineResult result;
            const LineSegmentBundle lines = extract_page_lines(picture, options, result);
            EXPECT_GT(lines.size(), 4u) << c.name;
            // Something must have been masked, or an unchanged picture would prove nothing about
            // the step that whitens.
            EXPECT_GT(result.stats["text_cc_removed"].get<int>(), 0) << c.name;
            EXPECT_EQ(cv::norm(before, picture, cv::NORM_INF), 0.0) << c.name << ", " << picture.channels() << " channels";
        }
}

TEST(RunScenario1, AScanWrappedAsPdfAndThePictureGiveTheSameLines) {
    PELMIO_REQUIRE_CORPUS();
    test::TempDir tmp;
    // The same resolution is used to render the page, to wrap it as a PDF and to read it in the
    // pipeline. Were they to differ, the PDF would be rasterised at another size and its lines
    // could not equal those of the picture.
    const int dpi = 150;
    const cv::Mat page =
        test::clean_scan_colour(test::corpus_file("pdf/ajc_02_kanseikei_floor-plans.pdf").string(), 0, dpi);
    const std::string pdf = tmp.write("scan.pdf", test::image_only_pdf(page, dpi));
    const std::string png = write_png(tmp, "scan.png", page);
    Scenario1Options options;
    options.dpi = dpi;
    options.enable_phase_d_clean = CleanSwitch::automatic;
    const auto lines_of = [&](const std::string& input, const std::string& name) {
        const auto r = run_scenario1(input, (tmp.dir / name).string(), options);
        // EXPECT is used because ASSERT returns without a value on failure, which does not compile
        // in a lambda that returns the lines.
        EXPECT_TRUE(r.success) << r.error.value_or("");
        std::vector<std::pair<dxf::Vec2, dxf::Vec2>> lines;
        const auto doc = load_dxf((tmp.dir / name).string());
        for (const dxf::EntityPtr& e : doc->modelspace())
            lines.emplace_back(e->get_point(dxf::keys::line.START).xy(), e->get_point(dxf::keys::line.END).xy());
        return lines;
    };
    const auto from_pdf = lines_of(pdf, "from_pdf.dxf");
    EXPECT_GT(from_pdf.size(), 50u);
    // Coordinates and order are compared exactly, with no tolerance, so the PDF route has to
    // deliver the same pixels as the PNG. The count above keeps two empty results from passing as
    // equal.
    EXPECT_EQ(from_pdf, lines_of(png, "from_png.dxf"));
}

TEST(EstimateDegradation, ReadsThePapersSaturationAsTheHsvConversionGivesIt) {
    // random light colours (no ink, no specks): the score is 0.6 × the median
    // saturation over 60, capped at 1
    cv::Mat page(200, 301, CV_8UC3);
    cv::RNG rng(5);
    // The upper bound is exclusive, so channels run from 165 to 255, and the fixed seed gives the
    // same page on each run.
    rng.fill(page, cv::RNG::UNIFORM, 165, 256);
    cv::Mat hsv;
    cv::cvtColor(page, hsv, cv::COLOR_BGR2HSV);
    std::vector<int> sat;
    for (int r = 0; r < hsv.rows; ++r)
        for (int c = 0; c < hsv.cols; ++c)
            if (hsv.at<cv::Vec3b>(r, c)[2] >= 160) sat.push_back(hsv.at<cv::Vec3b>(r, c)[1]);
    std::sort(sat.begin(), sat.end());
    const std::size_t n = sat.size();
    // The page has 200 × 301 = 60,200 pixels, an even number, so the median is the mean of the two
    // middle values and can end in .5.
    const double median = n % 2 ? sat[n / 2] : (sat[n / 2 - 1] + sat[n / 2]) / 2.0;
    cv::Mat grey;
    cv::cvtColor(page, grey, cv::COLOR_BGR2GRAY);
    // Grey is a weighted mean of the three channels, so it cannot fall below their minimum of 165.
    // This confirms that no pixel counts as ink and that tint alone makes the score.
    ASSERT_EQ(cv::countNonZero(grey < 160), 0);
    EXPECT_DOUBLE_EQ(estimate_degradation(page), 0.6 * std::min(1.0, median / 60.0));
}
