// The raster page conversion on small scanned pages made on the spot, with
// stand-in scale readers: the scale table as the conversion applies it, the
// assessment and its cancel, the modes, and pages it cannot read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include <opencv2/imgproc.hpp>

#include "modules/pdf/raster_convert/raster_convert.h"
#include "modules/pdf/raster_convert/vision_labels.h"
#include "modules/pdf/vellumix_pipeline/page_assessment.h"
#include "tests/modules/pdf/pdf_backend/scanned_plan.h"
#include "tests/modules/pdf/pdf_backend/test_pdf.h"
#include "tests/support/private_runtime.h"

namespace pelmio::raster_convert {
namespace {

using Denom = std::optional<double>;

/// A small plan at 300 dpi: two rooms of thick walls, margins clean.
cv::Mat small_plan() {
    // The outer wall is 600 by 400 px and the partition at x = 400 halves it into two 300-px
    // rooms. At 300 dpi and 1:100 the long side is 600 × 25.4 / 300 × 100 = 5080 mm.
    cv::Mat gray(600, 800, CV_8U, cv::Scalar(255));
    cv::rectangle(gray, {100, 100}, {700, 500}, 0, 8);
    cv::line(gray, {400, 100}, {400, 500}, 0, 8);
    return gray;
}

/// The same with dust: enough specks for the assessment to clean it.
cv::Mat dusty_plan() {
    // The fixed seed gives the same specks on each run, so the degradation score cannot drift
    // between runs. x runs from 20 to 779 and y from 20 to 579, so a 3-px speck ends at 782 and
    // 582 at the furthest and the Rect stays inside the 800 × 600 page.
    cv::Mat gray = small_plan();
    std::mt19937 random(4);
    for (int i = 0; i < 600; ++i) {
        const int x = 20 + static_cast<int>(random() % 760), y = 20 + static_cast<int>(random() % 560);
        gray(cv::Rect(x, y, 3, 3)) = 0;
    }
    return gray;
}

ScaleReaders readers(Denom title, Denom measured, nlohmann::json calib) {
    ScaleReaders r;
    r.title = [title](const cv::Mat&, double) { return std::pair{title, std::string("fake")}; };
    r.calibrate = [measured, calib](const cv::Mat&, double, const std::string&) { return std::pair{measured, calib}; };
    return r;
}

class RasterConvert : public ::testing::Test {
protected:
    // Declared before plan, whose initializer writes into this folder; members are initialised in
    // the order of declaration.
    test::TempDir tmp;
    std::string plan = tmp.write("plan.pdf", test::image_only_pdf(small_plan(), 300));
};

// Each row gives the title's scale, the scale measured from dimensions and the calibration
// statistics, then the expected outcome. A measured 120 against 100 still agrees and the title's
// value stays. 130 does not: with five inliers it replaces the title's scale, with four the
// title's scale is kept and a mismatch is reported. Both of the latter warn once.
TEST_F(RasterConvert, AppliesTheScaleTable) {
    const nlohmann::json strong = {{"n_inliers", 5}, {"spread", 0.05}, {"n_measured", 5}};
    const nlohmann::json weak = {{"n_inliers", 4}, {"spread", 0.05}, {"n_measured", 4}};
    struct Case {
        const char* name;
        Denom title, measured;
        nlohmann::json calib;
        Denom denom;
        const char* source;
        nlohmann::json verdict;
        std::size_t warnings;
    };
    // The last row expects a JSON null as the verdict: with neither reading there is nothing to
    // compare, and the one warning is about the missing scale.
    const Case cases[] = {
        {"agree", 100.0, 120.0, strong, 100.0, "ocr", "agree", 0},
        {"adopted", 100.0, 130.0, strong, 130.0, "dimension", "adopted", 1},
        {"mismatch", 100.0, 130.0, weak, 100.0, "ocr", "mismatch", 1},
        {"none", std::nullopt, std::nullopt, {{"reason", "no_tokens"}}, std::nullopt, "none", nullptr, 1},
    };
    for (const Case& c : cases) {
        ConvertOptions o;
        o.readers = readers(c.title, c.measured, c.calib);
        const RasterConvertResult r = convert_raster_page(plan, 0, o);
        ASSERT_TRUE(r.success) << c.name << ": " << r.error;
        EXPECT_EQ(r.scale_denom, c.denom) << c.name;
        EXPECT_EQ(r.scale_source, c.source) << c.name;
        EXPECT_EQ(r.stats["dim_calib"]["verdict"], c.verdict) << c.name;
        EXPECT_EQ(r.warnings.size(), c.warnings) << c.name;
        // The title reader's raw text is kept in the stats even when it gave no denominator.
        EXPECT_EQ(r.stats["scale_ocr_raw"], "fake") << c.name;
        // Without a scale the factor is 1, which leaves paper millimetres. At 1:100 a pixel is
        // 25.4 / 300 × 100 = 8.467 mm and the 800-px page 6773 mm wide; at the adopted 1:130 a
        // pixel is 11.007 mm.
        EXPECT_DOUBLE_EQ(r.px_to_mm, 25.4 / 300 * c.denom.value_or(1.0)) << c.name;
        EXPECT_DOUBLE_EQ(r.page_size_mm.first, 800 * r.px_to_mm) << c.name;
    }
}

TEST_F(RasterConvert, WithoutAScaleDrawsPaperMillimetres) {
    ConvertOptions o;
    o.readers = readers(std::nullopt, std::nullopt, {{"reason", "tesseract_unavailable"}});
    const RasterConvertResult r = convert_raster_page(plan, 0, o);
    ASSERT_TRUE(r.success) << r.error;
    EXPECT_NEAR(r.px_to_mm, 0.08467, 5e-6);
    EXPECT_FALSE(r.scale_denom);
    // An ASSERT, because the lines below index the first warning.
    ASSERT_EQ(r.warnings.size(), 1u);
    // A clean bottom edge: W5 without the cut hint.
    EXPECT_EQ(r.warnings[0].find("紙の下端"), std::string::npos);
    EXPECT_EQ(r.warnings[0].find("参考"), std::string::npos);
    // The walls come back as centre lines, the frame band left alone.
    EXPECT_GE(r.segments_mm.size(), 5u);
    // Five is the four outer walls and the partition; the count in the stats has to match the list
    // that is returned.
    EXPECT_EQ(r.stats["segments"], r.segments_mm.size());
    // The counters must be present even if there was nothing to drop, merge or join, so only their
    // presence is checked.
    for (const char* key : {"border_dropped", "dup_parallel_merged", "collinear_joined", "degradation_score"})
        EXPECT_TRUE(r.stats.contains(key)) << key;
    EXPECT_EQ(r.source_pdf, plan);
    EXPECT_EQ(r.source_mode, "skeleton");
    EXPECT_EQ(r.source_dpi, 300);
}

// The degradation score in the stats shows whether the page was assessed. Faceline and redraw2
// skip the assessment when the user gives a scale, while skeleton and graph run it anyway. A scale
// of 0 means none was given, and then faceline is assessed too.
TEST_F(RasterConvert, AssessmentFollowsTheModeAndAFixedScale) {
    struct Case {
        const char* mode;
        double scale;
        bool assessed;
    };
    for (const Case& c : {Case{"faceline", 100, false}, Case{"redraw2", 100, false}, Case{"skeleton", 100, true},
                          Case{"graph", 100, true}, Case{"faceline", 0, true}}) {
        ConvertOptions o;
        o.mode = c.mode;
        o.scale_denom = c.scale;
        o.readers = readers(std::nullopt, std::nullopt, nlohmann::json::object());
        const RasterConvertResult r = convert_raster_page(plan, 0, o);
        EXPECT_EQ(r.stats.contains("degradation_score"), c.assessed) << c.mode << " " << c.scale;
        if (c.scale > 0) {
            EXPECT_EQ(r.scale_source, "manual") << c.mode;
        }
    }
}

TEST_F(RasterConvert, CancelWhileCleaningKeepsTheScore) {
    const cv::Mat dusty = dusty_plan();
    // Guards the setup: on a page that scores too low the cleaning would not start, and the cancel
    // below would test something else.
    ASSERT_GE(vellumix_pipeline::estimate_degradation_at(dusty, 300), 0.1);
    const std::string pdf = tmp.write("dusty.pdf", test::image_only_pdf(dusty, 300));
    ConvertOptions o;
    o.readers = readers(std::nullopt, std::nullopt, nlohmann::json::object());
    std::vector<std::string> told;
    // The comma expression records the message and then returns true, which asks the conversion to
    // stop at its first report.
    o.progress_callback = [&told](const std::string& message, int) { return told.push_back(message), true; };
    const RasterConvertResult r = convert_raster_page(pdf, 0, o);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.error, "キャンセルされました");
    EXPECT_EQ(r.stats["cancelled"], true);
    // The score is taken before the cleaning starts, so a cancel there still reports it.
    EXPECT_TRUE(r.stats.contains("degradation_score"));
    // Exactly one message: cleaning is the first step to report, and nothing reports after the
    // cancel.
    EXPECT_EQ(told, std::vector<std::string>{"劣化画像をクリーニング中..."});
}

// The mode is judged only after the scale has been read, so a failed result still carries 1:100.
TEST_F(RasterConvert, ModesItCannotRunFailAfterTheScale) {
    struct Case {
        const char* mode;
        const char* error_start;
    };
    for (const Case& c : {Case{"redraw", "不明なmode: redraw"}, Case{"x", "不明なmode: x"}}) {
        ConvertOptions o;
        o.mode = c.mode;
        o.readers = readers(100.0, 100.0, {{"n_inliers", 5}, {"spread", 0.0}});
        const RasterConvertResult r = convert_raster_page(plan, 0, o);
        EXPECT_FALSE(r.success) << c.mode;
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(r.error.rfind(c.error_start, 0), 0u) << c.mode << ": " << r.error;
        EXPECT_EQ(r.scale_denom, Denom(100.0)) << c.mode;
        EXPECT_TRUE(r.segments_mm.empty());
    }
}

TEST_F(RasterConvert, FacelineLeavesNoTemporaryFile) {
    const test::PrivateRuntimeFolder own(tmp.dir / "runtime");
    const std::filesystem::path& runtime = own.path();
    // One page that converts and one that cannot be opened, since the temporary file has to go on
    // the failing path as well.
    for (const std::string& pdf : {plan, tmp.write("broken.pdf", "%PDF-1.4 broken")}) {
        ConvertOptions o;
        o.mode = "faceline";
        o.scale_denom = 100;
        const RasterConvertResult r = convert_raster_page(pdf, 0, o);
        if (pdf == plan) {
            EXPECT_TRUE(r.success) << r.error;
            EXPECT_FALSE(r.segments_mm.empty());
            EXPECT_TRUE(r.stats["faceline"].is_object());
        } else {
            EXPECT_FALSE(r.success);
        }
        EXPECT_TRUE(std::filesystem::is_empty(runtime)) << pdf;
    }
}

TEST_F(RasterConvert, PagesItCannotReadEndInTheError) {
    const std::string text_file = tmp.write("not.pdf", "not a pdf at all");
    // A sheet 200 inches wide: at 300 dpi far above the pixel bound.
    const std::string huge = tmp.write("huge.pdf", test::image_only_pdf(cv::Mat(300, 400, CV_8U, cv::Scalar(255)), 2));
    struct Case {
        const char* name;
        std::string path;
        int page;
    };
    // The plan has a single page, so both 3 and -1 lie outside it.
    for (const Case& c : {Case{"missing", (tmp.dir / "none.pdf").string(), 0}, Case{"not a PDF", text_file, 0},
                          Case{"page out of range", plan, 3}, Case{"negative page", plan, -1},
                          Case{"above the pixel bound", huge, 0}}) {
        const RasterConvertResult r = convert_raster_page(c.path, c.page);
        EXPECT_FALSE(r.success) << c.name;
        EXPECT_EQ(r.error.rfind("UserError: ", 0), 0u) << c.name << ": " << r.error;
        // The prefix alone is not enough; some message has to follow it.
        EXPECT_GT(r.error.size(), std::string("UserError: ").size()) << c.name;
        EXPECT_TRUE(r.segments_mm.empty()) << c.name;
    }
}

TEST(RasterVisionLabels, NoServerReadsNothingAndOcrGoesOn) {
    const char* before = std::getenv("OLLAMA_HOST");
    // Copied before setenv, which may invalidate the pointer from getenv; afterwards that pointer
    // serves only as a flag for "was set".
    const std::string saved = before ? before : "";
    setenv("OLLAMA_HOST", "127.0.0.1:9", 1);  // nothing listens on the discard port
    cv::Mat gray(600, 800, CV_8U, cv::Scalar(255));
    // One label box is passed, so the empty answer comes from the unreachable server and not from
    // having nothing to read.
    const raster_vectorizer::VisionLabelReads r = vision_label_reader()(gray, {cv::Rect(100, 100, 60, 20)}, 300, "auto");
    EXPECT_TRUE(r.model.empty());
    EXPECT_TRUE(r.values.empty());
    // An unset variable is removed again and not set to "", which programs may treat differently.
    if (before) setenv("OLLAMA_HOST", saved.c_str(), 1);
    else unsetenv("OLLAMA_HOST");
}

TEST_F(RasterConvert, BlankPageGivesNoSegmentsAndW5) {
    const std::string blank = tmp.write("blank.pdf", test::image_only_pdf(cv::Mat(400, 600, CV_8U, cv::Scalar(255)), 300));
    const RasterConvertResult r = convert_raster_page(blank, 0);
    ASSERT_TRUE(r.success) << r.error;
    EXPECT_TRUE(r.segments_mm.empty());
    EXPECT_EQ(r.scale_source, "none");
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0].rfind("縮尺を検出できませんでした。", 0), 0u);
}

} // namespace
} // namespace pelmio::raster_convert
