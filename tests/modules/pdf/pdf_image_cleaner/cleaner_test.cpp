#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "modules/pdf/pdf_image_cleaner/pdf_image_cleaner.h"
#include "modules/pdf/pdf_image_cleaner/restoration_model.h"
#include "tests/corpus_dir.h"
#include "tests/modules/pdf/pdf_backend/scanned_plan.h"

using namespace pelmio;
using namespace pelmio::pdf_image_cleaner;

namespace {

const char* const PLAN = "pdf/ajc_02_kanseikei_floor-plans.pdf";

/// A room-sized piece of the real plan at 300 dpi, yellowed, noisy and specked.
cv::Mat degraded_piece() {
    const cv::Mat scan = test::clean_scan(test::corpus_file(PLAN).string(), 0, 300);
    const cv::Mat piece = scan(cv::Rect(1400, 900, 1600, 1200)).clone();
    return test::with_specks(test::with_noise(test::yellowed(piece, 20), 8.0), 0.002);
}

bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) return false;
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    return cv::countNonZero(diff.reshape(1)) == 0;
}

cv::Mat grey_of(const cv::Mat& image) {
    if (image.channels() == 1) return image;
    cv::Mat grey;
    cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    return grey;
}

double share_below(const cv::Mat& image, int level) {
    return cv::countNonZero(grey_of(image) < level) / static_cast<double>(image.total());
}

bool only_black_and_white(const cv::Mat& image) {
    return image.channels() == 1 && cv::countNonZero((image != 0) & (image != 255)) == 0;
}

/// A small plan, black on white, turned `degrees` clockwise.
cv::Mat turned_plan(double degrees) {
    cv::Mat img(900, 1200, CV_8UC1, cv::Scalar(255));
    cv::rectangle(img, {80, 80}, {1120, 820}, cv::Scalar(0), 3);
    for (int i = 1; i <= 6; ++i) {
        cv::line(img, {80 + i * 150, 80}, {80 + i * 150, 820}, cv::Scalar(0), 2);
        cv::line(img, {80, 80 + i * 110}, {1120, 80 + i * 110}, cv::Scalar(0), 2);
    }
    return test::turned_clockwise(img, degrees);
}

} // namespace

TEST(CleaningPresets, LabelsAndTheRowsThatSetThemApart) {
    EXPECT_EQ(preset_label(CleaningPreset::LIGHT), "軽度");
    EXPECT_EQ(preset_label(CleaningPreset::BLUEPRINT), "青焼き専用");
    EXPECT_EQ(preset_label(CleaningPreset::PRESERVE_LINES_RECOVER), "線色保持(線復旧)");
    EXPECT_EQ(preset_label(CleaningPreset::DL_RESTORE), "DL復元(実験的)");
    struct Case {
        CleaningPreset preset;
        double gamma;
        int kernel, adaptive_C;
        double dark_factor;  ///< 0 when the row leaves it out
        bool blue_gate, reconstruct;
    };
    const std::vector<Case> cases = {
        {CleaningPreset::STANDARD, 1.5, 35, 10, 0, false, false},
        {CleaningPreset::STRONG, 1.8, 51, 10, 0, false, false},
        {CleaningPreset::PRESERVE_LINES, 1.0, 35, 10, 0.85, false, false},
        {CleaningPreset::PRESERVE_LINES_STRONG, 1.0, 35, 7, 0.55, false, false},
        {CleaningPreset::PRESERVE_LINES_FILL, 1.0, 35, 8, 0.7, false, false},
        {CleaningPreset::PRESERVE_LINES_RECOVER, 1.0, 35, 7, 0.55, true, false},
        {CleaningPreset::PRESERVE_LINES_RECONSTRUCT, 1.0, 35, 7, 0.55, true, true},
    };
    for (const Case& c : cases) {
        const PresetParams& p = preset_params(c.preset);
        EXPECT_EQ(p.gamma, c.gamma) << preset_name(c.preset);
        EXPECT_EQ(p.kernel_size, c.kernel) << preset_name(c.preset);
        EXPECT_EQ(p.adaptive_C, c.adaptive_C) << preset_name(c.preset);
        EXPECT_EQ(p.line_dark_factor.value_or(0.0), c.dark_factor) << preset_name(c.preset);
        EXPECT_EQ(p.enable_blue_gate, c.blue_gate) << preset_name(c.preset);
        EXPECT_EQ(p.enable_reconstruct, c.reconstruct) << preset_name(c.preset);
    }
    const PresetParams& recon = preset_params(CleaningPreset::PRESERVE_LINES_RECONSTRUCT);
    EXPECT_EQ(recon.recon_threshold, 40);
    EXPECT_EQ(recon.recon_max_gap, 8);
    EXPECT_EQ(recon.recon_text_area, 40);  // left out of the row: the default
}

TEST(CleanerDeskew, ASkewBeyondTheLimitIsRememberedButNotApplied) {
    struct Case {
        double turn;
        bool straightened;
    };
    for (const Case& c : {Case{0.05, false}, Case{3.0, true}, Case{-3.0, true}, Case{12.0, false}}) {
        const cv::Mat page = turned_plan(c.turn);
        PdfImageCleaner cleaner(CleaningPreset::LIGHT);
        EXPECT_EQ(cleaner.last_detected_angle(), 0.0);
        const cv::Mat out = cleaner.clean_array(page);
        EXPECT_NEAR(cleaner.last_detected_angle(), c.turn, 0.3) << c.turn;
        // a straightened page grows by the bounding box of the turn
        EXPECT_EQ(out.size() != page.size(), c.straightened) << c.turn;
    }
    PdfImageCleaner off(CleaningPreset::LIGHT, false);
    EXPECT_EQ(off.clean_array(turned_plan(3.0)).size(), cv::Size(1200, 900));
    EXPECT_EQ(off.last_detected_angle(), 0.0);
}

TEST(CleanerDeskew, MeasuresSkewsBetweenTheStepsOnTheRealPlan) {
    PELMIO_REQUIRE_CORPUS();
    const cv::Mat clean = test::clean_scan(test::corpus_file(PLAN).string(), 0, 200);
    for (const double turn : {0.8, 1.3, -1.2, 7.3}) {
        const cv::Mat page = test::turned_clockwise(clean, turn);
        EXPECT_NEAR(detect_skew_angle(page), turn, 0.2) << turn;
    }
}

TEST(PageCleaner, EachPresetGivesItsKindOfImageAndLeavesTheInputAlone) {
    PELMIO_REQUIRE_CORPUS();
    const cv::Mat page = degraded_piece();
    const cv::Mat before = page.clone();
    for (const CleaningPreset preset : ALL_PRESETS) {
        PdfImageCleaner cleaner(preset, false);
        const cv::Mat out = cleaner.clean_array(page);
        const bool binary = preset == CleaningPreset::STANDARD || preset == CleaningPreset::STRONG ||
                            preset == CleaningPreset::BLUEPRINT;
        EXPECT_EQ(out.size(), page.size()) << preset_name(preset);
        EXPECT_EQ(out.channels(), binary ? 1 : 3) << preset_name(preset);
        if (binary) {
            EXPECT_TRUE(only_black_and_white(out)) << preset_name(preset);
        }
        // the ink is still there and the paper is light; the blueprint
        // preset reads blue ink only, and this page has none
        if (preset != CleaningPreset::BLUEPRINT) {
            EXPECT_GT(share_below(out, 160), 0.3 * share_below(before, 160)) << preset_name(preset);
        }
        EXPECT_LT(share_below(out, 160), 0.5) << preset_name(preset);
        EXPECT_TRUE(same_pixels(page, before)) << preset_name(preset);
    }
}

TEST(PageCleaner, RecoveringLinesChangesNothingOnBlackLinesAndGatesBlueOnes) {
    PELMIO_REQUIRE_CORPUS();
    const cv::Mat page = degraded_piece();
    PdfImageCleaner strong(CleaningPreset::PRESERVE_LINES_STRONG, false);
    PdfImageCleaner recover(CleaningPreset::PRESERVE_LINES_RECOVER, false);
    const cv::Mat recovered = recover.clean_array(page);
    EXPECT_TRUE(same_pixels(strong.clean_array(page), recovered));

    // a blueprint with grey stains: the gate keeps the blue lines only
    const cv::Mat scan = test::clean_scan(test::corpus_file(PLAN).string(), 0, 300);
    cv::Mat blue = test::blueprint(scan(cv::Rect(1400, 900, 1600, 1200)));
    const cv::Rect stain(700, 40, 12, 12);  // on paper in this piece
    ASSERT_EQ(cv::countNonZero(grey_of(blue(stain)) < 200), 0);
    blue(stain).setTo(cv::Scalar(90, 90, 90));
    const cv::Mat gated = recover.clean_array(blue);
    const cv::Mat kept = strong.clean_array(blue);
    EXPECT_EQ(cv::countNonZero(grey_of(gated(stain)) < 250), 0);
    EXPECT_GT(cv::countNonZero(grey_of(kept(stain)) < 160), 100);
    // the blue lines themselves stay, dark and blue
    EXPECT_GT(share_below(gated, 160), 0.5 * share_below(kept, 160));
}

TEST(PageCleaner, KeepingLinesLeavesThemWhereTheyStand) {
    // Strokes two and three pixels thick, across and down, on white: the
    // line-keeping presets darken them in place. Closing the paper with a
    // square of even size must not move the page by a pixel.
    cv::Mat page(200, 240, CV_8UC3, cv::Scalar::all(255));
    page.colRange(60, 63).setTo(cv::Scalar::all(20));
    page.colRange(150, 152).setTo(cv::Scalar::all(20));
    page.rowRange(40, 43).setTo(cv::Scalar::all(20));
    page.rowRange(120, 122).setTo(cv::Scalar::all(20));
    for (const CleaningPreset preset : {CleaningPreset::PRESERVE_LINES_STRONG, CleaningPreset::PRESERVE_LINES_RECOVER}) {
        const cv::Mat dark = grey_of(PdfImageCleaner(preset, false).clean_array(page)) < 160;
        const cv::Mat want = grey_of(page) < 160;
        EXPECT_EQ(cv::countNonZero(dark != want), 0) << preset_name(preset);
    }
    // A stroke one pixel thick is closed away with the paper's grain.
    cv::Mat hair(200, 240, CV_8UC3, cv::Scalar::all(255));
    hair.col(100).setTo(cv::Scalar::all(20));
    EXPECT_EQ(cv::countNonZero(grey_of(PdfImageCleaner(CleaningPreset::PRESERVE_LINES_RECOVER, false).clean_array(hair)) < 160), 0);
}

TEST(PageCleaner, TheRestorationPresetWithoutAModelCleansAsRecoveringLines) {
    PELMIO_REQUIRE_CORPUS();
    const cv::Mat page = degraded_piece();
    PdfImageCleaner restore(CleaningPreset::DL_RESTORE, false);
    PdfImageCleaner recover(CleaningPreset::PRESERVE_LINES_RECOVER, false);
    EXPECT_TRUE(same_pixels(restore.clean_array(page), recover.clean_array(page)));
    EXPECT_TRUE(same_pixels(restore.clean_array(page), recover.clean_array(page)));
    // the missing model was told once, not once a page
    EXPECT_FALSE(note_missing_model_once());
    // its own row is back after each call
    EXPECT_TRUE(restore.params.dl_restore);
    EXPECT_FALSE(restore.params.preserve_lines);
    // an unusable image still fails, and the row is put back all the same
    EXPECT_ANY_THROW(restore.clean_array(cv::Mat(0, 0, CV_8UC3)));
    EXPECT_TRUE(restore.params.dl_restore);
}

TEST(PageCleaner, TheConversionsPresetStraightensAndCleansTheDegradedA3Plan) {
    PELMIO_REQUIRE_CORPUS();
    const int dpi = 200;
    const cv::Mat clean = test::clean_scan(test::corpus_file(PLAN).string(), 0, dpi);
    // the old scan without graph paper: the cleaner keeps faint thin lines,
    // which is the grid step's work to take out
    const cv::Mat page = test::old_scan(clean);
    PdfImageCleaner cleaner(CleaningPreset::PRESERVE_LINES_RECOVER);
    const cv::Mat out = cleaner.clean_array(page);
    // the 1.5° feed is found and straightened
    EXPECT_NEAR(cleaner.last_detected_angle(), 1.5, 0.3);
    EXPECT_GT(out.cols, page.cols);
    // the yellow, the noise and most specks are gone; the ink stays
    const double ink = share_below(clean, 160);
    // (the blur widens every stroke, so there is more of it than before)
    EXPECT_GT(share_below(out, 160), 0.5 * ink);
    EXPECT_LT(share_below(out, 160), 3.0 * ink);
    EXPECT_GT(cv::countNonZero(grey_of(out) == 255) / static_cast<double>(out.total()), 0.9);
}

/// Every preset's picture of the degraded plan for a person to look at,
/// written to the folder PELMIO_TEST_SHOTS names; eleven A3 cleanings are
/// too slow for every run, so without the folder the test steps aside.
TEST(PageCleaner, EveryPresetOnTheDegradedA3Plan) {
    PELMIO_REQUIRE_CORPUS();
    const char* shots = std::getenv("PELMIO_TEST_SHOTS");
    if (shots == nullptr) GTEST_SKIP() << "PELMIO_TEST_SHOTS names no folder for the pictures";
    const int dpi = 200;
    const cv::Mat page = test::degraded_plan(test::clean_scan(test::corpus_file(PLAN).string(), 0, dpi), dpi);
    std::filesystem::create_directories(shots);
    cv::imwrite((std::filesystem::path(shots) / "degraded_plan.png").string(), page);
    for (const CleaningPreset preset : ALL_PRESETS) {
        PdfImageCleaner cleaner(preset);
        const cv::Mat out = cleaner.clean_array(page);
        EXPECT_NEAR(cleaner.last_detected_angle(), 1.5, 0.3) << preset_name(preset);
        EXPECT_GT(out.cols, page.cols) << preset_name(preset);
        EXPECT_LT(share_below(out, 160), 0.3) << preset_name(preset);
        cv::imwrite((std::filesystem::path(shots) / (std::string(preset_name(preset)) + ".png")).string(), out);
    }
    // the blueprint preset on what it is made for: the same sheet as a diazo copy
    const cv::Mat clean = test::clean_scan(test::corpus_file(PLAN).string(), 0, dpi);
    const cv::Mat diazo = test::with_noise(test::turned_clockwise(test::blueprint(clean), 1.5), 8.0);
    PdfImageCleaner blueprint(CleaningPreset::BLUEPRINT);
    const cv::Mat out = blueprint.clean_array(diazo);
    EXPECT_GT(share_below(out, 160), 0.5 * share_below(clean, 160));
    cv::imwrite((std::filesystem::path(shots) / "blueprint_copy.png").string(), diazo);
    cv::imwrite((std::filesystem::path(shots) / "BLUEPRINT_on_blueprint_copy.png").string(), out);
}
