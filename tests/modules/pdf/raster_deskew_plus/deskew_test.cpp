/*
 * Checks that the skew of a page is measured with its sign, that the page is turned back by it,
 * and that it is left alone when the evidence is too small. Most tests draw a plan, turn it
 * clockwise by a known angle and compare that angle with the one deskew reports; some measure the
 * straightened image again. The vote of a single line and the rule for turning are also tested
 * directly with plain numbers. The last two tests repeat the round trip on scanned pages and need
 * the corpus.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>
#include <stdexcept>
#include <string>
#include <utility>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "modules/pdf/raster_deskew_plus/raster_deskew_plus.h"
#include "tests/corpus_dir.h"
#include "tests/modules/pdf/pdf_backend/scanned_plan.h"

using namespace pelmio;
using namespace pelmio::raster_deskew_plus;

namespace {

/// A small plan: an outer wall, rooms and a few long rulings, black on white.
cv::Mat small_plan(int lines_inside = 6) {
    cv::Mat img(900, 1200, CV_8UC1, cv::Scalar(255));
    cv::rectangle(img, {80, 80}, {1120, 820}, cv::Scalar(0), 3);
    // Six is the most that fits inside the wall: the last lines fall at x = 980 and y = 740,
    // whereas a seventh would fall at x = 1130 and y = 850, past the wall at 1120 and 820.
    for (int i = 1; i <= lines_inside; ++i) {
        cv::line(img, {80 + i * 150, 80}, {80 + i * 150, 820}, cv::Scalar(0), 2);
        cv::line(img, {80, 80 + i * 110}, {1120, 80 + i * 110}, cv::Scalar(0), 2);
    }
    return img;
}

bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
    // Checked first because absdiff throws on images of different size or type, which would end
    // the test with an exception instead of a plain false.
    if (a.size() != b.size() || a.type() != b.type()) return false;
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    // countNonZero takes one channel only, so a colour difference is viewed as a single channel
    // three times as wide.
    return cv::countNonZero(diff.reshape(1)) == 0;
}

std::string refusal(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    // An empty text means the call did not throw, and no expected message can be found in it.
    // Exceptions of another type are not caught and fail the test themselves.
    return "";
}

} // namespace

TEST(Deskew, APlanTurnedThreeDegreesIsMeasuredWithItsSenseAndComesBackLevel) {
    const cv::Mat plan = small_plan();
    for (const double turn : {3.0, -3.0}) {
        const DeskewResult r = deskew(test::turned_clockwise(plan, turn));
        // The reported angle is the clockwise turn the page has, not the correction. A wrong sign
        // would double the skew to six degrees rather than remove it.
        EXPECT_NEAR(r.angle, turn, 0.25) << turn;
        EXPECT_GT(r.confidence, 0.5) << turn;
        EXPECT_EQ(r.image.size(), plan.size());
        // measured again, the straightened plan is level
        EXPECT_NEAR(detect_skew_angle(r.image, 15.0, false).angle, 0.0, 0.25) << turn;
    }
}

TEST(Deskew, SkewsUpToTheLimitAreFoundAndThoseBeyondItNever) {
    const cv::Mat plan = small_plan();
    for (const double turn : {14.5, -14.5}) {
        const SkewMeasure m = detect_skew_angle(test::turned_clockwise(plan, turn), 15.0, false);
        EXPECT_NEAR(m.angle, turn, 0.25) << turn;
        EXPECT_GT(m.confidence, 0.5) << turn;
    }
    // two degrees past a limit of 10 no line votes, though the plan is ruled by them
    for (const double turn : {12.0, -12.0}) {
        // Both families of rulings are 12 degrees from their nearer axis, so neither the
        // horizontal nor the vertical ones can vote under this limit.
        const SkewMeasure m = detect_skew_angle(test::turned_clockwise(plan, turn), 10.0, false);
        EXPECT_EQ(m.angle, 0.0) << turn;
        EXPECT_EQ(m.confidence, 0.0) << turn;
    }
}

TEST(Deskew, TheTenthOfADegreeDecidesWhetherTheImageTurns) {
    const cv::Mat plan = small_plan();
    // a skew far under a tenth is reported but left alone
    const cv::Mat barely = test::turned_clockwise(plan, 0.05);
    const DeskewResult small = deskew(barely);
    EXPECT_LT(std::abs(small.angle), 0.1);
    // Shows that the small angle holds the image back here, not a lack of confidence, which is
    // above the 0.05 used for the rule below.
    EXPECT_GT(small.confidence, 0.05);
    EXPECT_TRUE(same_pixels(small.image, barely));
    EXPECT_NE(small.image.data, barely.data);  // a copy, never the input itself
    // an image given up is handed back itself, its pixels as they were
    cv::Mat given = barely.clone();
    // Noted before the move, because a moved-from matrix no longer points to its pixels.
    const std::uint8_t* const given_pixels = given.data;
    const DeskewResult kept = deskew(std::move(given));
    EXPECT_EQ(kept.image.data, given_pixels);
    EXPECT_TRUE(same_pixels(kept.image, barely));
    EXPECT_EQ(kept.angle, small.angle);
    // a degree and a half is turned back, from a kept image or one given up alike
    const cv::Mat slanted = test::turned_clockwise(plan, -1.5);
    const DeskewResult turned = deskew(slanted);
    EXPECT_NEAR(turned.angle, -1.5, 0.25);
    EXPECT_FALSE(same_pixels(turned.image, slanted));
    // The clone is a temporary and can be given up, while slanted keeps its own pixels; a plain
    // matrix copy would share them.
    const DeskewResult turned_given = deskew(slanted.clone());
    EXPECT_EQ(turned_given.angle, turned.angle);
    EXPECT_TRUE(same_pixels(turned_given.image, turned.image));
    // the rule itself, at its edges
    struct Case {
        double angle, confidence;
        bool turns;
    };
    // Both bounds are inclusive and both must hold: 0.1 degrees turns and 0.0999 does not,
    // confidence 0.05 turns and 0.0499 does not. The -0.1 case shows that the size of the angle
    // counts, not its sign.
    for (const Case& c : {Case{0.05, 1.0, false}, Case{0.0999, 1.0, false}, Case{0.1, 1.0, true},
                          Case{-0.1, 1.0, true}, Case{3.0, 0.0499, false}, Case{3.0, 0.05, true}})
        EXPECT_EQ(applies_rotation({c.angle, c.confidence}, 0.05), c.turns) << c.angle << " " << c.confidence;
}

TEST(Deskew, FewerThanFiveVotingLinesGiveNoConfidenceAndNoTurn) {
    cv::Mat sparse(900, 1200, CV_8UC1, cv::Scalar(255));
    cv::line(sparse, {100, 300}, {1100, 300}, cv::Scalar(0), 1);
    cv::line(sparse, {100, 600}, {1100, 600}, cv::Scalar(0), 1);
    // Three degrees is far above the tenth, so only the zero confidence can keep this image from
    // being turned.
    const cv::Mat turned = test::turned_clockwise(sparse, 3.0);
    const DeskewResult r = deskew(turned);
    EXPECT_EQ(r.confidence, 0.0);
    EXPECT_TRUE(same_pixels(r.image, turned));
}

TEST(Deskew, ABlankPageIsNoFailure) {
    for (const cv::Mat& blank : {cv::Mat(600, 800, CV_8UC1, cv::Scalar(255)), cv::Mat(600, 800, CV_8UC3, cv::Scalar::all(255))}) {
        const DeskewResult r = deskew(blank);
        EXPECT_EQ(r.angle, 0.0);
        EXPECT_EQ(r.confidence, 0.0);
        EXPECT_TRUE(same_pixels(r.image, blank));
    }
}

TEST(Deskew, LinesVoteFromTheirNearerAxisWithinTheLimit) {
    struct Case {
        double atan2_deg;
        std::optional<double> vote;
    };
    // A direction is folded onto the closer of the two axes, keeping the sense of the turn: 88 is
    // two short of vertical and votes -2, -88 votes 2, and 105 is fifteen past vertical and votes
    // 15. The limit itself still votes, but 74.5 lies 15.5 from vertical and does not.
    const std::vector<Case> cases = {
        {2.0, 2.0},     {-2.0, -2.0},   {88.0, -2.0},  {-88.0, 2.0},      {178.0, -2.0},
        {-179.0, 1.0},  {90.0, 0.0},    {-90.0, 0.0},  {15.0, 15.0},      {105.0, 15.0},
        {15.5, std::nullopt},           {45.0, std::nullopt},             {-45.0, std::nullopt},
        {74.5, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<double> vote = axis_vote(c.atan2_deg, 15.0);
        // Must stop the test on a mismatch, since the comparison below reads both optionals.
        ASSERT_EQ(vote.has_value(), c.vote.has_value()) << c.atan2_deg;
        if (vote) {
            EXPECT_NEAR(*vote, *c.vote, 1e-9) << c.atan2_deg;
        }
    }
}

TEST(Deskew, ColourStaysColourAndGreyStaysGreyAtTheirSize) {
    cv::Mat colour;
    cv::cvtColor(small_plan(), colour, cv::COLOR_GRAY2BGR);
    colour = test::turned_clockwise(colour, 2.0);
    const DeskewResult c = deskew(colour);
    EXPECT_EQ(c.image.type(), CV_8UC3);
    EXPECT_EQ(c.image.size(), colour.size());
    EXPECT_NEAR(c.angle, 2.0, 0.25);
    const DeskewResult g = deskew(test::turned_clockwise(small_plan(), 2.0));
    EXPECT_EQ(g.image.type(), CV_8UC1);
    // The same drawing turned by the same angle must measure alike in grey and in colour, so the
    // tolerance only allows for rounding.
    EXPECT_NEAR(g.angle, c.angle, 1e-9);
}

TEST(Deskew, RefusesWhatIsNoImageAndALimitOfZero) {
    const cv::Mat plan = small_plan();
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* says;
    };
    // A matrix never allocated and one with columns but no rows get different messages. The two
    // limit cases use a valid plan, so that only the limit can be refused.
    const std::vector<Case> cases = {
        {"no image", [] { deskew(cv::Mat()); }, "image is missing"},
        {"no pixels", [] { deskew(cv::Mat(0, 10, CV_8UC1)); }, "image is empty"},
        {"floats", [] { deskew(cv::Mat(10, 10, CV_32FC1, cv::Scalar(0.5))); }, "got CV_32FC1"},
        {"four channels", [] { deskew(cv::Mat(10, 10, CV_8UC4)); }, "got CV_8UC4"},
        {"limit 0", [&] { deskew(plan, 0.0); }, "max_angle_deg must be > 0, got 0"},
        {"limit below 0", [&] { deskew(plan, -2.5); }, "max_angle_deg must be > 0, got -2.5"},
    };
    for (const Case& c : cases) EXPECT_NE(refusal(c.call).find(c.says), std::string::npos) << c.what;
}

TEST(Deskew, MeasuresSkewsBetweenWholeDegreesOnTheRealPlan) {
    PELMIO_REQUIRE_CORPUS();
    const cv::Mat scan = test::clean_scan(test::corpus_file("pdf/ajc_02_kanseikei_floor-plans.pdf").string(), 0, 200);
    // Measuring in whole degrees would fail here: 1.5 and -2.5 would be off by 0.5 and 7.3 by 0.3,
    // all beyond the tolerance of 0.25.
    for (const double turn : {0.8, 1.5, -2.5, 7.3}) {
        const DeskewResult r = deskew(test::turned_clockwise(scan, turn));
        EXPECT_NEAR(r.angle, turn, 0.25) << turn;
        EXPECT_GT(r.confidence, 0.5) << turn;
        EXPECT_NEAR(detect_skew_angle(r.image, 15.0, false).angle, 0.0, 0.25) << turn;
    }
}

TEST(Deskew, LevelsTheThreeDegreeCopiesOfEveryCorpusPage) {
    PELMIO_REQUIRE_CORPUS();
    for (const auto& file : test::corpus_files("pdf", ".pdf")) {
        const cv::Mat scan = test::clean_scan(file.string(), 0, 200);
        for (const double turn : {3.0, -3.0}) {
            const DeskewResult r = deskew(test::turned_clockwise(scan, turn));
            // Tighter than the 0.25 used elsewhere: the error may not exceed the tenth of a degree
            // from which deskew turns an image.
            EXPECT_NEAR(r.angle, turn, 0.1) << file.filename() << " " << turn;
        }
    }
}
