// The residual check, the written scale, the grid pitch and the OCR source.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/base/job_context.h"
#include "tests/modules/pdf/ocr_jp/fake_engine.h"
#include "tests/modules/pdf/pdf_scale/scale_fixtures.h"

namespace pelmio::pdf_scale {
namespace {

using test::add_dims;
using test::Sheet;

/// Labels whose lines are all `pct` percent shorter than 1:100 asks.
Sheet labels_off_by(double pct, const std::vector<long long>& values) {
    // Shortens each line by the same share but keeps the label at full value. With v = 1000 and
    // pct = 0.2 the line is 9.98 mm long on paper instead of 10 mm, so each label misses by the
    // same percentage and the median is exactly that figure.
    Sheet s;
    double y = 60;
    for (long long v : values) {
        s.dim(60, y, v * (1 - pct / 100) / 100 / PT_TO_MM, std::to_string(v));
        y += 40;
    }
    return s;
}

// A zero or negative scale gives no result even with three good dimensions. At a valid scale, two
// measured dimensions are too few, and a label with no line beside it does not count as a third.
TEST(PdfScaleResidual, NoResultWithoutSupport) {
    Sheet s;
    add_dims(s, 100, {1000, 2000, 3000});
    EXPECT_FALSE(dim_residual_check(s.page(), 0));
    EXPECT_FALSE(dim_residual_check(s.page(), -100));
    Sheet two;
    add_dims(two, 100, {1000, 2000});
    EXPECT_FALSE(dim_residual_check(two.page(), 100));
    two.text("3000", 900, 700);  // three labels, two with a line
    EXPECT_FALSE(dim_residual_check(two.page(), 100));
}

// Pins both sides of the limit: 0.2 % still passes and 0.21 % does not. The rescued scale is the
// real value over the drawn length, so 1000 mm drawn 9.979 mm long gives about 100.21.
TEST(PdfScaleResidual, OkUpToTwoTenthsOfAPercent) {
    const std::vector<long long> values = {1000, 2000, 3000, 4000, 5000};
    const auto ok = dim_residual_check(labels_off_by(0.2, values).page(), 100);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->verdict, "ok");
    EXPECT_DOUBLE_EQ(*ok->residual_med_pct, 0.2);
    EXPECT_EQ(ok->n_wide, 5);
    const auto tries = dim_residual_check(labels_off_by(0.21, values).page(), 100);
    ASSERT_TRUE(tries);
    EXPECT_EQ(tries->verdict, "rescue");  // the labels agree among themselves
    EXPECT_NEAR(*tries->scale_new, 100 / (1 - 0.0021), 1e-3);
}

// A 1000 mm dimension drawn at 1:106 is 9.434 mm long and measures 943.4 mm at 1:100, which is
// 5.66 % short. All five labels agree on 106 and no second group speaks for another scale, so
// n_alt stays empty.
TEST(PdfScaleResidual, LabelsSixPercentOffRescue) {
    Sheet s;
    add_dims(s, 106, {1000, 2000, 3000, 4000, 5000});
    const auto r = dim_residual_check(s.page(), 100);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->verdict, "rescue");
    EXPECT_NEAR(*r->residual_med_pct, 5.66, 0.01);
    EXPECT_NEAR(*r->scale_new, 106, 1e-3);
    EXPECT_EQ(*r->n_fine, 5);
    EXPECT_FALSE(r->n_alt);
}

// Neither group fits 1:104: the first is 4 % off and the second 108 %. Four labels agree on 1:100,
// but three others agree on 1:50, and a rival group of that size turns the rescue into a failure.
// Both groups are still reported.
TEST(PdfScaleResidual, TwoGroupsContestTheRescue) {
    Sheet s;
    add_dims(s, 100, {1000, 2000, 3000, 4000});
    // Starting at y = 400 keeps these dimensions clear of the first group, which ends at y = 180,
    // so no label can be paired with the other group's line.
    add_dims(s, 50, {1500, 2500, 3500}, 60, 400);
    const auto r = dim_residual_check(s.page(), 104);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->verdict, "fail");
    ASSERT_TRUE(r->n_alt);
    EXPECT_EQ(*r->n_alt, 3);
    EXPECT_DOUBLE_EQ(*r->scale_alt, 50);
    EXPECT_EQ(*r->n_fine, 4);
}

// Lines drawn at 1:100 measure three times their label at 1:300, so no label supports the given
// scale and the check falls back on the scale the labels share. The third argument is how many
// labels that takes: four satisfy 3 but not 5, and then the verdict is "insufficient" with no
// residual.
TEST(PdfScaleResidual, AnUnsupportedScaleIsMeasuredAroundTheConsensus) {
    Sheet s;
    add_dims(s, 100, {1000, 2000, 3000, 4000});
    const auto three = dim_residual_check(s.page(), 300, 3);
    ASSERT_TRUE(three);
    EXPECT_TRUE(three->from_consensus);
    EXPECT_EQ(three->n_wide, 4);
    // Every label is off by the same share, so the median and the maximum coincide.
    EXPECT_EQ(three->residual_med_pct, three->residual_max_pct);
    EXPECT_EQ(three->verdict, "rescue");
    EXPECT_NEAR(*three->scale_new, 100, 1e-6);
    const auto five = dim_residual_check(s.page(), 300, 5);
    ASSERT_TRUE(five);
    EXPECT_EQ(five->verdict, "insufficient");
    EXPECT_FALSE(five->residual_med_pct);
}

TEST(PdfScaleWrittenScale, WhatReadsAsAScale) {
    struct Case {
        const char* text;
        std::vector<int> found;
    };
    // Inch scales become one number by dividing the real length by the drawn one, both in inches:
    // 12 / (3/16) = 64, and 20 feet over one inch is 240. Literals are split after \x97 because a
    // hex escape would otherwise swallow the digits that follow. "Sheet 1/1" is found here;
    // dropping sheet counts is left to the functions that choose the sheet's scale.
    const Case cases[] = {
        {"S=1/100", {100}},
        {"縮尺 1 : 200", {200}},
        {"SCALE:1:5", {5}},
        {"Scale 1／50", {50}},
        {"1/100 1/200", {100, 200}},
        {"1/2", {2}},
        {"2023/11/15", {}},            // a date
        {"1/12000", {}},               // a longer number
        {"1/8\"", {}},                 // an inch fraction
        {"1/8\xE2\x80\xB3", {}},       // with a double prime
        {"1/8\" = 1'-0\"", {96}},      // an architect's scale
        {"1/4\"=1'-0\"", {48}},
        {"3/16\" = 1'-0\"", {64}},
        {"1 1/2\" = 1'-0\"", {8}},
        {"1\" = 20'", {240}},
        {"1/4\xE2\x80\xB3 = 1\xE2\x80\xB2-0\xE2\x80\xB3", {48}},  // with primes
        {"a*b*1/2", {}},                // a factor in arithmetic
        {"3.50\xC3\x97" "4.20\xC3\x97" "1/2", {}},
        {"1/2\xC3\x97" "3.0", {}},
        {"(a+b)*h*1/2=12.5", {}},
        {"勾配 1/50", {}},             // a slope
        {"屋根勾配：1/10", {}},
        {"i=1/100", {}},
        {"I = 1/100", {}},
        {"11/50", {}},
        {"0.1/50", {}},
        {"3/1/100", {}},
        {"1/50/2", {}},
        {"Sheet 1/1", {1}},
        {"08/07/2021", {}},
    };
    // Denominators are compared in reading order, so a text with two scales must give both, first
    // one first.
    for (const Case& c : cases) {
        std::vector<int> got;
        for (const WrittenScale& w : find_written_scales(c.text)) got.push_back(w.denominator);
        EXPECT_EQ(got, c.found) << c.text;
    }
}

// Stacks the texts down the sheet in the order given, 30 pt apart, so that each stays a line of
// its own and the order of the list is the reading order.
Sheet written(const std::vector<std::string>& texts) {
    Sheet s;
    double y = 100;
    for (const std::string& t : texts) {
        s.text(t, 900, y);
        y += 30;
    }
    return s;
}

TEST(PdfScaleWrittenScale, TheMostFrequentWins) {
    struct Case {
        std::vector<std::string> texts;
        std::optional<double> scale;
    };
    // Different spellings of one scale are counted together, so 1:200 and 縮尺 1/200 outvote a
    // single S=1/100. On a tie the value written first wins, which is why the same pair is listed
    // in both orders. A bare 1/2 or 1/2500 gives no scale at all.
    const Case cases[] = {
        {{"S=1/100", "1:200", "縮尺 1/200"}, 200},
        {{"1/2", "1/2500"}, std::nullopt},
        {{"1/100", "1/200"}, 100},
        {{"1/200", "1/100"}, 200},
        {{"\xEF\xBC\xB3\xEF\xBC\x9D\xEF\xBC\x91\xEF\xBC\x8F\xEF\xBC\x95\xEF\xBC\x90"}, 50},  // Ｓ＝１／５０
        {{"2023/11/15", "勾配 1/50"}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(detect_scale_from_title_block(written(c.texts).page()), c.scale);
    // three view scales and no title block: the one written most often, a guess
    const TitleBlockReading mixed = read_title_block(written({"SCALE:1:5", "SCALE 1 : 2", "SCALE 1 : 2"}).page());
    EXPECT_EQ(mixed.scale, 2.0);
    EXPECT_FALSE(mixed.settled);
    // Each pair is a denominator and how often it was written: 1:2 twice, 1:5 once.
    EXPECT_EQ(mixed.counts, (std::vector<std::pair<int, int>>{{2, 2}, {5, 1}}));
}

TEST(PdfScaleWrittenScale, AHeadingBindsTheValueAfterItOrInItsCell) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::pair<double, double>>> texts;  // text at x, y (A3 landscape)
        std::optional<double> scale;
        std::optional<ScaleMark> mark;
    };
    // The default sheet is A3, so a value marked A3 wins whether the mark stands before or after
    // it; if no mark fits the sheet, the first value is taken. In the cell cases the value lies 50
    // pt right of its heading or 15 pt below it, with a stray 1/50 elsewhere that must lose. Where
    // no scale is found, the mark must be empty too.
    const Case cases[] = {
        {"paper sizes between", {{"縮尺 A1:1/50 A3:1/100", {1000, 800}}}, 100, ScaleMark::title_heading},
        {"paper sizes after", {{"縮尺 1/100(A1) 1/200(A3)", {1000, 800}}}, 200, ScaleMark::title_heading},
        {"paper sizes the sheet is not", {{"縮尺 1/50(A1) 1/100(A2)", {1000, 800}}}, 50, ScaleMark::title_heading},
        {"a value in the cell beside", {{"SCALE", {950, 780}}, {"1:20", {1000, 780}}, {"1/50", {300, 300}}}, 20,
         ScaleMark::title_heading},
        {"a value in the cell below", {{"縮尺", {950, 780}}, {"1/30", {950, 795}}, {"1/50", {300, 300}}}, 30,
         ScaleMark::title_heading},
        {"too far away to be its cell", {{"縮尺", {950, 780}}, {"1/30", {500, 300}}}, 30, ScaleMark::loose},
        {"no heading inside a sentence", {{"DO NOT SCALE DRAWING", {950, 780}}, {"1/2", {950, 795}}}, std::nullopt,
         std::nullopt},
        {"a length before m", {{"10m:1/2", {950, 780}}}, std::nullopt, std::nullopt},
        {"a sheet count is no scale", {{"Sheet", {950, 780}}, {"1/1", {950, 795}}}, std::nullopt, std::nullopt},
        {"a key plan's scale beside the title block's 縮尺 cell",
         {{"キープラン S=1/1000", {1100, 800}}, {"縮尺", {900, 780}}, {"1/100", {900, 795}}}, 100,
         ScaleMark::title_heading},
        {"a view's heading outside the title block", {{"S=1/50", {300, 300}}, {"1/100", {300, 400}}}, 50,
         ScaleMark::heading},
    };
    for (const Case& c : cases) {
        Sheet s;
        // Every text gets the same 20 by 6 pt box around its centre, however long the string, so
        // only the coordinates in the table decide which texts are neighbours.
        for (const auto& [t, at] : c.texts) s.text(t, at.first, at.second);
        const TitleBlockReading r = read_title_block(s.page());
        EXPECT_EQ(r.scale, c.scale) << c.name;
        EXPECT_EQ(r.mark, c.mark) << c.name;
    }
}

TEST(PdfScaleWrittenScale, PlainTextPrefersAValueAfterItsHeading) {
    struct Case {
        const char* text;
        std::optional<double> scale;
    };
    // Without positions, only the order of the text can tie a value to its heading. A headed value
    // beats an earlier bare one, even across a line break; with no heading, a bare value is used
    // once arithmetic, slopes, dates and sheet counts are left out.
    const Case cases[] = {
        {"案内図 1/1000\n縮尺 1/100", 100},
        {"1/1000\nSCALE\n1:50", 50},
        {"Sheet 1/1  08/07/2021  勾配 1/50", std::nullopt},
        {"SCALE: 1/8\" = 1'-0\"", 96},
        {"A = a*b*1/2\n1/200", 200},
    };
    for (const Case& c : cases) EXPECT_EQ(scale_in_plain_text(c.text), c.scale) << c.text;
}

TEST(PdfScaleWrittenScale, AFewPrivateUseSymbolsDoNotMakeThePageUnreadable) {
    // All texts may share one spot, since only their characters are counted.
    auto legibility = [](const std::vector<std::string>& texts) {
        Sheet s;
        for (const std::string& t : texts) s.text(t, 100, 100);
        return text_legibility(s.page().text());
    };
    EXPECT_FALSE(legibility({"\uE001 出入口", "洋室 6帖", "1/100"}).unreadable_page());
    // Five replacement characters and the five of "A-101" make ten, and half of them unreadable is
    // enough to give up on the page. The single private-use symbol above is not.
    const TextLegibility garbage = legibility({"\uFFFD\uFFFD\uFFFD", "\uFFFD\uFFFD", "A-101"});
    EXPECT_TRUE(garbage.unreadable_page());
    EXPECT_EQ(garbage.unreadable, 5);
    EXPECT_EQ(garbage.characters, 10);
}

TEST(PdfScaleWrittenScale, HiddenTextOnlyWhenAsked) {
    pdf_backend::RecordedPage page;
    double x = 100;
    // Each character is its own record, starting where the last one ended, so the five must be
    // joined into "1/100" before a scale can be found.
    for (const char* ch : {"1", "/", "1", "0", "0"}) {
        pdf_backend::CharRecord r;
        r.text = ch;
        r.box = {x, 100, x + 5, 110};
        r.size = 10;
        r.origin = {x, 108};
        r.loose = r.box;
        r.clip = pdf_backend::Rect{300, 300, 500, 500};  // the characters lie outside
        page.raw_chars.push_back(r);
        x += 5;
    }
    const ScalePage snapshot(page);
    EXPECT_FALSE(detect_scale_from_title_block(snapshot));
    EXPECT_EQ(detect_scale_from_title_block(snapshot, true), 100.0);
}

TEST(PdfScaleGrid, Plausibility) {
    // The score depends on the real length of the paper's longer side: 420 mm is 2.1 m at 1:5, 42
    // m at 1:100 and 840 m at 1:2000. It peaks for building-sized results and falls to zero at the
    // 2 m and 1000 m limits themselves.
    const double cases[][2] = {{5, 0.01}, {20, 0.6544}, {100, 1.0}, {500, 0.68333}, {2000, 0.064}};
    for (const auto& c : cases) EXPECT_NEAR(building_size_plausibility(c[0], 420, 297), c[1], 1e-4) << c[0];
    EXPECT_EQ(building_size_plausibility(2.0, 1000, 297), 0.0);     // exactly 2 m
    EXPECT_EQ(building_size_plausibility(1000.0, 1000, 297), 0.0);  // exactly 1000 m
    EXPECT_NEAR(building_size_plausibility(5.0, 1000, 297), 0.6, 1e-12);  // the step at 5 m
}

// Draws the given number of lines in each direction at the same pitch. The pitch is given in
// millimetres on paper and converted to points, so 9.1 mm becomes about 25.8 pt.
Sheet grid(int lines, double pitch_mm) {
    Sheet s;
    const double pitch = pitch_mm / PT_TO_MM;
    for (int i = 0; i < lines; ++i) {
        s.segments.push_back({100 + i * pitch, 80, 100 + i * pitch, 700});
        s.segments.push_back({80, 100 + i * pitch, 1000, 100 + i * pitch});
    }
    return s;
}

// 9.1 mm on paper is 910 mm at 1:100. Four lines each way have the same pitch but are too few to
// be taken for a grid.
TEST(PdfScaleGrid, A910GridAtOneToHundred) {
    EXPECT_EQ(detect_scale_from_grid_pitch(grid(12, 9.1).page()), 100.0);
    EXPECT_FALSE(detect_scale_from_grid_pitch(grid(4, 9.1).page()));
}

pdf_backend::RecordedPage picture_page() {
    pdf_backend::RecordedPage page;
    page.picture.width = 4;
    page.picture.height = 4;
    page.picture.stride = 12;
    page.picture.samples.assign(48, 255);
    return page;
}

TEST(PdfScaleOcr, NoEngineAndAStandIn) {
    const pdf_backend::RecordedPage page = picture_page();
    const ScalePage snapshot(page);
    {
        const ::pelmio::test::NoEngine none;
        EXPECT_EQ(select_backend(), "");
        EXPECT_EQ(detect_scale_via_ocr(snapshot), std::make_pair(std::optional<double>(), std::string()));
    }
    const ::pelmio::test::FakeEngines reads_scale(::pelmio::test::reads_always("図面名 A-101  縮尺 1:50  2023/11/15"));
    EXPECT_EQ(select_backend(), "tesseract");
    EXPECT_EQ(detect_scale_via_ocr(snapshot, 200),
              std::make_pair(std::optional<double>(50), std::string("tesseract")));
    // The setting is trimmed and its case ignored. Naming an engine that is absent selects none,
    // rather than falling back to the one available.
    setenv("PELMIO_OCR_BACKEND", " builtin ", 1);  // the neural engine is not in this build
    EXPECT_EQ(select_backend(), "");
    setenv("PELMIO_OCR_BACKEND", " Tesseract ", 1);
    EXPECT_EQ(select_backend(), "tesseract");
    // The variable belongs to the whole process, so leaving it set would change the engine choice
    // in later tests.
    unsetenv("PELMIO_OCR_BACKEND");
}

TEST(PdfScaleOcr, AnEngineThatReadsNoScaleNamesItself) {
    const pdf_backend::RecordedPage page = picture_page();
    const ScalePage snapshot(page);
    const ::pelmio::test::FakeEngines reads(::pelmio::test::reads_always("Sheet 1/1  08/07/2021  勾配 1/50"));
    EXPECT_EQ(detect_scale_via_ocr(snapshot, 200),
              std::make_pair(std::optional<double>(), std::string("tesseract")));
    // the title band and then the whole page were read, at the dpi asked
    EXPECT_EQ(reads.reads.load(), 2);
}

// The engine's answer contains a valid scale, yet the result is empty because the job was
// cancelled during the read. The engine is still named, and the single read shows that the whole
// page was not tried after the title band.
TEST(PdfScaleOcr, ACancelStopsTheEngineAndFindsNothing) {
    const pdf_backend::RecordedPage page = picture_page();
    const ScalePage snapshot(page);
    JobContext job;
    const ::pelmio::test::FakeEngines reads([&job](const cv::Mat& image, const ocr_jp::ReadRequest& r) {
        EXPECT_EQ(r.job, &job);  // the engine's monitor asks this job
        job.cancel();
        return ::pelmio::test::reads_always("S=1/100")(image, r);
    });
    EXPECT_EQ(detect_scale_via_ocr(snapshot, 200, &job),
              std::make_pair(std::optional<double>(), std::string("tesseract")));
    EXPECT_EQ(reads.reads.load(), 1);
}

} // namespace
} // namespace pelmio::pdf_scale
