// The scale measured from dimension labels: the consensus and its snap, the
// strong-adoption gate, the tick measurement on drawn dimensions and the
// whole calibration with stand-in OCR engines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "modules/pdf/raster_vectorizer/dim_scale.h"
#include "tests/modules/pdf/ocr_jp/fake_engine.h"

namespace pelmio::raster_vectorizer {
namespace {

using Denom = std::optional<double>;

/// A white page with horizontal dimensions drawn as a plan draws them: a
/// line between two crossing extension lines, the value above its middle.
struct DimPage {
    cv::Mat gray = cv::Mat(900, 1400, CV_8U, cv::Scalar(255));
    /// Draws a dimension from column x1 to x2 on row y, its label centred at
    /// `label_cx` (the middle of the line when negative). The label's box.
    void add(int x1, int x2, int y, const std::string& label, int label_cx = -1) {
        cv::line(gray, {x1, y}, {x2, y}, 0, 2);
        for (const int x : {x1, x2}) cv::line(gray, {x, y - 14}, {x, y + 14}, 0, 1);
        put_label(label, label_cx < 0 ? (x1 + x2) / 2 : label_cx, y - 16);
    }
    /// A dimension whose extension lines come down from above and stop at
    /// the line, its label set just over the line, as many plans draw them.
    void add_close(int x1, int x2, int y, const std::string& label) {
        cv::line(gray, {x1, y}, {x2, y}, 0, 2);
        for (const int x : {x1, x2}) cv::line(gray, {x, y - 60}, {x, y}, 0, 1);
        put_label(label, (x1 + x2) / 2, y - 5);
    }
    void put_label(const std::string& label, int cx, int baseline) {
        const cv::Size size = cv::getTextSize(label, cv::FONT_HERSHEY_SIMPLEX, 0.9, 2, nullptr);
        cv::putText(gray, label, {cx - size.width / 2, baseline}, cv::FONT_HERSHEY_SIMPLEX, 0.9, 0, 2);
    }
    cv::Mat ink() const {
        cv::Mat ink;
        cv::compare(gray, 160, ink, cv::CMP_LT);
        return ink / 255;
    }
};

TEST(DimScaleConsensus, ClustersTightensAndSnaps) {
    struct Case {
        std::vector<double> values;
        double denom;
        int inliers;
        int trimmed;
    };
    const Case cases[] = {
        {{100, 101, 99, 150}, 100, 3, 0},
        {{97, 97, 97}, 97, 3, 0},
        {{100, 100.5, 101, 102, 108, 108}, 100.75, 4, 2},  // 12 % holds all six, 6 % drops both 108
        {{200, 50, 51, 52}, 51, 3, 0},                      // the first seed with the largest support wins
    };
    for (const Case& c : cases) {
        const Consensus got = consensus_denom(c.values);
        ASSERT_TRUE(got.denom) << c.denom;
        EXPECT_DOUBLE_EQ(*got.denom, c.denom);
        EXPECT_EQ(static_cast<int>(got.inliers.size()), c.inliers) << c.denom;
        EXPECT_EQ(got.stats["n_trimmed"], c.trimmed) << c.denom;
        EXPECT_EQ(got.stats["consensus"], "largest-cluster");
    }
    EXPECT_FALSE(consensus_denom({}).denom);
}

TEST(DimScaleConsensus, StrongAdoptionGate) {
    struct Case {
        int inliers;
        double spread;
        bool strong;
    };
    for (const Case& c : {Case{5, 0.06, true}, Case{5, 0.061, false}, Case{4, 0.04, true}, Case{4, 0.041, false},
                          Case{3, 0.0, false}, Case{9, 0.02, true}}) {
        EXPECT_EQ(dim_adopt_strong(c.inliers, c.spread), c.strong) << c.inliers << " " << c.spread;
    }
}

TEST(DimScaleLabels, ParsesOnlyLabelValues) {
    struct Case {
        const char* text;
        std::optional<int> value;
    };
    for (const Case& c : {Case{" 3,400 ", 3400}, Case{"9.100", 9100}, Case{"100", 100}, Case{"50000", 50000},
                          Case{"50001", std::nullopt}, Case{"99", std::nullopt}, Case{"091", std::nullopt},
                          Case{"123456", std::nullopt}, Case{"12a4", std::nullopt}, Case{"", std::nullopt}}) {
        EXPECT_EQ(parse_dim_label(c.text), c.value) << c.text;
    }
}

// A thousands comma is a speck to the ink clean-up; without it the digits
// of "5,915" in a wide face stand further apart than the letters of a word
// join. Groups of one text line with a gap under their height's 0.8 are
// one label; a neighbour further off, or a group on another line, is not.
TEST(DimScaleTokens, DigitGroupsOfOneLabelJoinAcrossTheirSeparator) {
    DimPage page;
    const auto put = [&](const std::string& text, int x, int baseline) {
        cv::putText(page.gray, text, {x, baseline}, cv::FONT_HERSHEY_SIMPLEX, 0.9, 0, 2);
        return x + cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, 0.9, 2, nullptr).width;
    };
    const int h = cv::getTextSize("5", cv::FONT_HERSHEY_SIMPLEX, 0.9, 2, nullptr).height;
    const int five_end = put("5", 300, 300);
    const int label_end = put("915", five_end + 2 * h / 3, 300);  // well over the 13 px the dilation joins
    put("910", label_end + 2 * h, 300);                             // the next label of a chain
    put("20", 300, 300 + 3 * h);                                     // a line below
    const std::vector<LabelBox> boxes = find_dim_tokens(page.ink(), 300);
    const auto covering = [&](int x, int y) {
        return std::count_if(boxes.begin(), boxes.end(), [&](const LabelBox& b) { return b.contains({x, y}); });
    };
    int joined = 0;
    for (const LabelBox& b : boxes)
        if (b.x <= 302 && b.x + b.width >= label_end - 2 && b.y < 300) {
            ++joined;
            EXPECT_LT(b.x + b.width, label_end + h) << "the chain's next label joined too";
            EXPECT_LT(b.y + b.height, 300 + 2 * h) << "the line below joined too";
        }
    EXPECT_EQ(joined, 1);
    EXPECT_EQ(covering(label_end + 2 * h + 5, 300 - h / 2), 1);  // "910" has a box of its own
}

TEST(DimScaleTicks, MeasuresTheStretchTheLabelIsCentredOn) {
    DimPage page;
    page.add(300, 500, 300, "3400");
    page.add(700, 900, 600, "3400", 745);  // label far off the middle of its stretch
    const cv::Mat ink = page.ink();
    const std::vector<LabelBox> boxes = find_dim_tokens(ink, 300);
    ASSERT_EQ(boxes.size(), 2u);
    const std::optional<DimTicks> t = measure_dim_ticks(ink, boxes[0], 300);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->t1, 300);
    EXPECT_EQ(t->t2, 500);
    EXPECT_NEAR(t->line_row, 300, 3);  // the first row whose band of three touches the line
    EXPECT_EQ(measure_dim_span_px(ink, boxes[1], 300), std::nullopt);
}

TEST(DimScaleTicks, ALabelCloseOverItsLineLeavesTheEndTicksSeen) {
    // The probe above the line may not look into the label, but it still
    // looks at the line's ends, where the extension lines come down.
    DimPage page;
    page.add_close(300, 700, 400, "3400");
    const cv::Mat ink = page.ink();
    const std::vector<LabelBox> boxes = find_dim_tokens(ink, 300);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(measure_dim_span_px(ink, boxes[0], 300), 400);
}

TEST(DimScaleCalibrate, ImpliesTheScaleOfThreeLabels) {
    DimPage page;
    for (const int y : {250, 450, 650}) page.add(300, 500, y, "3400");
    test::FakeEngines engines([](const cv::Mat& image, const ocr_jp::ReadRequest& request) {
        EXPECT_EQ(request.layout, ocr_jp::Layout::Word);
        EXPECT_EQ(request.whitelist, "0123456789.,");
        return test::reads_always("3400")(image, request);
    });
    setenv(ocr_jp::BACKEND_ENV, "tesseract", 1);
    const auto [denom, stats] = calibrate_scale_from_dimensions(page.gray, 300);
    unsetenv(ocr_jp::BACKEND_ENV);
    // 3400 / (200 px × 25.4 / 300) = 200.8, within 3 % of 200.
    ASSERT_TRUE(denom) << stats.dump();
    EXPECT_DOUBLE_EQ(*denom, 200.0);
    EXPECT_DOUBLE_EQ(stats["snapped_from"].get<double>(), 200.8);
    EXPECT_EQ(stats["n_tokens"], 3);
    EXPECT_EQ(stats["n_spans"], 3);
    EXPECT_EQ(stats["n_values"], 3);
    EXPECT_EQ(stats["n_inliers"], 3);
    EXPECT_FALSE(stats.contains("reason"));
}

// Labels are read off the grey page: a dark fleck of a thin glyph, too
// small for the ink (its clean-up takes such flecks for dust), reaches the
// reader all the same, where it may be the stroke that tells an 8 from a 5.
TEST(DimScaleCalibrate, TheReaderSeesWhatTheInkCleanUpTakes) {
    DimPage page;
    for (const int y : {250, 450, 650}) page.add(300, 500, y, "3400");
    const std::vector<LabelBox> boxes = find_dim_tokens(page.ink(), 300);
    ASSERT_EQ(boxes.size(), 3u);
    const cv::Mat ink = page.ink();
    std::vector<cv::Point> flecks;
    // a 3 × 3 fleck inside each label, clear of its glyphs by 2 pixels
    const auto clear = [&](int x, int y) { return cv::countNonZero(ink(cv::Rect(x - 3, y - 3, 7, 7))) == 0; };
    for (const LabelBox& b : boxes) {
        std::optional<cv::Point> spot;
        for (int y = b.y + 3; y < b.y + b.height - 3 && !spot; ++y)
            for (int x = b.x + 3; x < b.x + b.width - 3 && !spot; ++x)
                if (clear(x, y)) spot = cv::Point(x, y);
        ASSERT_TRUE(spot);
        flecks.push_back(*spot);
        cv::rectangle(page.gray, cv::Rect(spot->x - 1, spot->y - 1, 3, 3), 0, cv::FILLED);
    }
    int seen = 0;  // crops showing their fleck
    const auto reader = [&](const cv::Mat& crop) -> std::optional<std::string> {
        bool fleck = false;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const LabelBox& b = boxes[i];
            const double scale = std::min(4.0, std::max(1.0, 48.0 / b.height));
            if (std::abs(crop.cols - (b.width + 6) * scale) > 2 || std::abs(crop.rows - (b.height + 6) * scale) > 2)
                continue;
            const cv::Point at(static_cast<int>((flecks[i].x - b.x + 3 + 0.5) * scale),
                               static_cast<int>((flecks[i].y - b.y + 3 + 0.5) * scale));
            fleck |= cv::Rect(0, 0, crop.cols, crop.rows).contains(at) && crop.at<std::uint8_t>(at) == 0;
        }
        seen += fleck ? 1 : 0;
        return std::string("3400");
    };
    const auto [denom, stats] = calibrate_scale_from_dimensions(page.gray, 300, 80, "off", reader);
    EXPECT_EQ(seen, 3) << stats.dump();
    EXPECT_EQ(denom, Denom(200.0)) << stats.dump();
}

TEST(DimScaleCalibrate, ReasonsWithoutAScale) {
    DimPage three;
    for (const int y : {250, 450, 650}) three.add(300, 500, y, "3400");
    DimPage two;
    for (const int y : {250, 450}) two.add(300, 500, y, "3400");
    const DimPage blank;
    const LabelCropReader reads_3400 = [](const cv::Mat&) { return std::optional<std::string>("3400"); };
    const LabelCropReader reads_words = [](const cv::Mat&) { return std::optional<std::string>("A-1"); };
    struct Case {
        const char* name;
        cv::Mat gray;
        LabelCropReader reader;
        const char* reason;
    };
    const Case cases[] = {
        {"150 px high", cv::Mat(150, 2000, CV_8U, cv::Scalar(255)), reads_3400, "image_too_small"},
        {"blank", blank.gray, reads_3400, "no_tokens"},
        {"two labels", two.gray, reads_3400, "spans_lt_min"},
        {"no numbers", three.gray, reads_words, "support_lt_min"},
    };
    for (const Case& c : cases) {
        const auto [denom, stats] = calibrate_scale_from_dimensions(c.gray, 300, 80, "off", c.reader);
        EXPECT_FALSE(denom) << c.name;
        EXPECT_EQ(stats["reason"], c.reason) << c.name;
    }
    // No engine at all is a reason of its own, whatever engine is missing.
    test::NoEngine none;
    const auto [denom, stats] = calibrate_scale_from_dimensions(three.gray, 300);
    EXPECT_FALSE(denom);
    EXPECT_EQ(stats["reason"], "tesseract_unavailable");
}

TEST(DimScaleCalibrate, VisionValuesReplaceAndAddToTheOcr) {
    DimPage page;
    for (const int y : {250, 450, 650}) page.add(300, 500, y, "3400");
    // OCR reads only the first box (wrongly); the model reads all three.
    int reads = 0;
    const LabelCropReader first_only = [&reads](const cv::Mat&) {
        return std::optional<std::string>(reads++ == 0 ? "9999" : "A");
    };
    std::string asked;
    const VisionLabelReader vision = [&asked](const cv::Mat&, const std::vector<LabelBox>& boxes, double dpi,
                                              const std::string& vlm) {
        asked = vlm + "@" + std::to_string(static_cast<int>(dpi));
        VisionLabelReads r{"qwen-vl", {}};
        for (const LabelBox& b : boxes) r.values.emplace_back(b, 3400);
        return r;
    };
    const auto [denom, stats] = calibrate_scale_from_dimensions(page.gray, 300, 80, "auto", first_only, vision);
    EXPECT_EQ(asked, "auto@300");
    ASSERT_TRUE(denom) << stats.dump();
    EXPECT_DOUBLE_EQ(*denom, 200.0);
    EXPECT_EQ(stats["n_vlm"], 3);
    EXPECT_EQ(stats["n_values"], 1);
    EXPECT_EQ(stats["n_measured"], 3);
    // "off" never asks the model; a model that throws or finds nothing loses only its reads.
    asked.clear();
    reads = 0;
    const auto off = calibrate_scale_from_dimensions(page.gray, 300, 80, "off", first_only, vision);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(off.second["reason"], "support_lt_min");
    const VisionLabelReader throws = [](const cv::Mat&, const std::vector<LabelBox>&, double,
                                        const std::string&) -> VisionLabelReads { throw std::runtime_error("down"); };
    reads = 0;
    const auto failed = calibrate_scale_from_dimensions(page.gray, 300, 80, "auto", first_only, throws);
    EXPECT_EQ(failed.second["reason"], "support_lt_min");
    EXPECT_FALSE(failed.second.contains("n_vlm"));
}

TEST(DimScaleCalibrate, DisagreeingLabelsLeaveNoCluster) {
    DimPage page;
    const char* labels[] = {"1000", "3400", "9000"};
    for (int i = 0; i < 3; ++i) page.add(300, 500, 250 + 200 * i, labels[i]);
    int next = 0;
    const LabelCropReader reader = [&](const cv::Mat&) { return std::optional<std::string>(labels[next++ % 3]); };
    const auto [denom, stats] = calibrate_scale_from_dimensions(page.gray, 300, 80, "off", reader);
    EXPECT_FALSE(denom);
    EXPECT_EQ(stats["reason"], "inliers_lt_min");
    EXPECT_EQ(stats["n_measured"], 3);
}

} // namespace
} // namespace pelmio::raster_vectorizer
