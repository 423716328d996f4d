// The scale a scanned page states in its title band: the parsers, the vote,
// the tiled second stage and the reading of both bands.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "modules/pdf/raster_vectorizer/title_scale.h"
#include "tests/modules/pdf/ocr_jp/fake_engine.h"
#include "tests/modules/pdf/pdf_backend/pdf_builder.h"
#include "tests/modules/pdf/pdf_backend/test_pdf.h"

namespace pelmio::raster_vectorizer {
namespace {

using Scale = std::optional<double>;

TEST(TitleScaleParse, LooseAndStrict) {
    struct Case {
        const char* text;
        Scale loose;
        Scale strict;
    };
    const Case cases[] = {
        {"S=1/400", 400, 400},
        {"s-1400", 400, 400},                // the slash read as 1
        {"S:1//400", 400, 400},
        {"SCALE 1:30", 30, 30},              // non-standard, from the colon notation
        {"S=1/30  100", 100, 30},            // a bare standard number wins only loosely
        {"1400", 400, std::nullopt},         // "1/400" with its slash lost
        {"SCALE: 100", 100, 100},
        {"SCALE 100", 100, 100},             // the word SCALE anchors a bare number
        {"CALE 1/200", 200, 200},            // cut by a tile's edge
        {"100", 100, std::nullopt},
        {"S=1/05", 5, std::nullopt},         // a notation below 10 and no SCALE anchor
        {"S=1/１００", 100, 100},             // full-width digits count by their value
        {"DRAWN BY", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_scale_text(c.text), c.loose) << c.text;
        EXPECT_EQ(parse_scale_text_strict(c.text), c.strict) << c.text;
    }
}

// A bare number is a scale only as a word of its own: sizes, levels and
// dimensions on a title block or beside a plan are read as nothing, however
// their last digits read. The notation's denominator ends its number.
TEST(TitleScaleParse, SizesAndDimensionsAreNoScale) {
    struct Case {
        const char* text;
        Scale loose;
    };
    const Case cases[] = {
        {"H2200", std::nullopt},                    // a height glued to its letter
        {"W1200 D600", std::nullopt},
        {"FL2200", std::nullopt},
        {"CH=2400", std::nullopt},                  // tied to its label
        {"CH = 2400", std::nullopt},
        {"GL+200", std::nullopt},
        {"GL-100", std::nullopt},
        {"12000", std::nullopt},                    // a dimension, not "1200" and a rest
        {"1200300730", std::nullopt},               // "H2200W630D730" with its letters lost
        {"4As12200300730", std::nullopt},           // the same read through the scale alphabet
        {"5,915", std::nullopt},                    // a dimension with a thousands comma
        {"3.185", std::nullopt},
        {"910×1200", std::nullopt},                 // a product's factor
        {"2200", std::nullopt},                     // alone, but no "1" before a standard value
        {"S=1/30  GL+1,100", 30},                   // the dimension loses to the notation
        {"4As12200", std::nullopt},                 // "サイズ：H2200" through the scale alphabet
        {"4As12200 SS:1/100", 100},
        {"S1/100", 100},
        {"H2200 1/100", 100},
        {"縮尺 1/100", 100},
        {"(1/200)", 200},
        {"1 : 50", 50},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_scale_text(c.text), c.loose) << c.text;
}

TEST(TitleScaleParse, VoteOverTexts) {
    struct Case {
        std::vector<std::string> texts;
        Scale expected;
    };
    const Case cases[] = {
        {{"1/200", "S=1/200", "（1/50）"}, 200},
        {{"1/100", "1/200"}, std::nullopt},  // a tie
        {{"1/30"}, std::nullopt},             // a bare form counts only when standard
        {{"  ", "SCALE 1:30"}, 30},
        {{"(1/100)", "9,500", "1/100", "S=1/50"}, 100},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(scale_from_text_items(c.texts), c.expected) << ::testing::PrintToString(c.texts);
}

TEST(TitleScaleTiles, OverlappingTilesWithoutRulingsAndAMajority) {
    // a band 90 rows high and 700 wide with a ruling across it
    cv::Mat band(90, 700, CV_8UC1, cv::Scalar(255));
    cv::line(band, {0, 45}, {699, 45}, cv::Scalar(0), 2);
    cv::putText(band, "1", {20, 40}, cv::FONT_HERSHEY_SIMPLEX, 0.8, cv::Scalar(0), 2);
    std::vector<cv::Size> sizes;
    bool ruling_left = false, letters_left = false;
    const std::vector<std::string> answers = {"", "SCALE 1:100", "x", "S=1/50\nA", "", "S=1/50 B", "", ""};
    const auto [denom, raw] = ocr_scale_tiled(band, [&](const cv::Mat& tile) -> std::optional<std::string> {
        sizes.push_back(tile.size());
        EXPECT_EQ(cv::countNonZero((tile != 0) & (tile != 255)), 0);  // black on white only
        ruling_left |= cv::countNonZero(tile.row(90) == 0) > tile.cols / 2;
        letters_left |= cv::countNonZero(tile == 0) > 0;
        return answers[sizes.size() - 1];
    });
    // strips of 60 rows at 0 and 30, tiles 300 wide every 150 columns, enlarged twice
    const std::vector<cv::Size> expected = {{600, 120}, {600, 120}, {600, 120}, {500, 120},
                                            {600, 120}, {600, 120}, {600, 120}, {500, 120}};
    EXPECT_EQ(sizes, expected);
    EXPECT_FALSE(ruling_left);
    EXPECT_TRUE(letters_left);
    EXPECT_EQ(denom, 50);
    EXPECT_EQ(raw, "S=1/50 A");  // the first find of the most frequent value, one line
    EXPECT_EQ(ocr_scale_tiled(band, [](const cv::Mat&) { return std::optional<std::string>(); }),
              std::make_pair(Scale(), std::string()));
}

/// A grey page 1000 × 700 with ink in its top band only; the OCR reads
/// `top` off a picture with ink and `bottom` off a blank one, `top_tile`
/// off a tile of the top band, and `page_texts` off the whole page.
std::pair<Scale, std::string> bands(const std::string& top, const std::string& bottom,
                                    const std::string& top_tile = "", const std::vector<std::string>& page_texts = {},
                                    const std::string& engine = "tesseract") {
    cv::Mat page(700, 1000, CV_8UC1, cv::Scalar(255));
    cv::rectangle(page, {100, 20}, {300, 60}, cv::Scalar(0), cv::FILLED);
    return scale_from_title_bands(
        page, 0.14, engine,
        [&](const cv::Mat& image) -> std::optional<std::string> {
            const bool ink = cv::countNonZero(image == 0) > 0;
            if (image.cols != 1000) return ink ? top_tile : "";
            return ink ? top : bottom;
        },
        [&](const cv::Mat& image) {
            EXPECT_EQ(image.size(), cv::Size(1000, 700));
            return page_texts;
        });
}

TEST(TitleScaleBands, ANotationInEitherBandWinsOverBareNumbers) {
    EXPECT_EQ(bands("H2200", "S:1/100"), std::make_pair(Scale(100), std::string("bottom: S:1/100")));
    EXPECT_EQ(bands("S=1/50", "1:100"), std::make_pair(Scale(50), std::string("top: S=1/50")));
    // without a notation anywhere a bare number standing alone still
    // counts, the top first; a size glued to its letter does not
    EXPECT_EQ(bands("H2200", "DRAWN 1100"), std::make_pair(Scale(100), std::string("bottom: DRAWN 1100")));
    EXPECT_EQ(bands("1/50", "DRAWN 1100"), std::make_pair(Scale(50), std::string("top: 1/50")));
    // nothing in either band, nor in their tiles: the last band's text
    EXPECT_EQ(bands("DRAWN", "  CHECKED  "), std::make_pair(Scale(), std::string("bottom: CHECKED")));
    // the tiles of the top band find what the whole band did not
    EXPECT_EQ(bands("DRAWN", "x", "SCALE 150"), std::make_pair(Scale(150), std::string("top(tile): SCALE 150")));
    // the whole page's texts vote before the tiles are read
    EXPECT_EQ(bands("DRAWN", "x", "SCALE 150", {"縮尺", "1/100", "S=1/100", "(1/50)"}),
              std::make_pair(Scale(100), std::string("全面OCR: 1/100")));
    // the tiles are Tesseract's alone
    EXPECT_EQ(bands("DRAWN", "x", "SCALE 150", {}, "builtin"), std::make_pair(Scale(), std::string("bottom: x")));
}

TEST(TitleScaleBands, NoEngineOrNoPageIsSaidInTheRawText) {
    {
        const test::NoEngine none;
        EXPECT_EQ(detect_scale_ocr("/nonexistent.pdf", 0),
                  std::make_pair(Scale(), std::string("OCR未実行: OCRエンジンが利用できません")));
    }
    const test::FakeEngines engines(test::reads_always("S=1/100"));
    const auto [denom, raw] = detect_scale_ocr("/nonexistent.pdf", 0);
    EXPECT_FALSE(denom);
    EXPECT_TRUE(raw.starts_with("OCR未実行: ")) << raw;
    EXPECT_GT(raw.size(), std::string("OCR未実行: ").size());
}

TEST(TitleScaleBands, TesseractReadsTheBottomNotationPastATopProductSize) {
    ocr_jp::set_engine_factory({});
    unsetenv(ocr_jp::BACKEND_ENV);
    if (!ocr_jp::tesseract_usable()) GTEST_SKIP() << "Tesseract with jpn and eng is not installed";
    test::PdfBuilder pdf;
    const int font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    pdf.add_page("BT /F1 12 Tf 40 380 Td (H2200) Tj ET BT /F1 12 Tf 400 20 Td (S=1/100) Tj ET "
                 "0.5 w 20 300 m 580 300 l S",
                 "/MediaBox [0 0 600 400] /Resources << /Font << /F1 " + std::to_string(font) + " 0 R >> >>");
    const test::TempDir dir;
    const auto [denom, raw] = detect_scale_ocr(dir.write("sheet.pdf", pdf.bytes()), 0, 0.14, 200);
    EXPECT_EQ(denom, 100) << raw;
    EXPECT_EQ(raw, "bottom: S=1/100");
}

} // namespace
} // namespace pelmio::raster_vectorizer
