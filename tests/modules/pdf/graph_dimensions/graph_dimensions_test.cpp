/*
 * Checks how dimension labels are read and matched to the lines they measure. The first tests
 * cover the text helpers: parsing a value, writing one in a label's style and listing likely
 * misreadings. The pair_dimensions() tests then place labels beside vector lines or drawn pixels
 * and follow each label to its status: confirmed, corrected, mismatch or unpaired. At the usual
 * scale of 10 mm per pixel, a 300 px span measures 3,000. The last test passes finished records to
 * trim_dim_line_pieces(), which uses their spans to cut traced lines.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "modules/pdf/graph_dimensions/graph_dimensions.h"

using namespace pelmio::graph_dimensions;

namespace {

LinePrim hline(double x0, double x1, double y) { return {{x0, y}, {x1, y}}; }
LinePrim vline(double x, double y0, double y1) { return {{x, y0}, {x, y1}}; }

/// A horizontal dimension line at y from x0 to x1 with its label centred
/// just above it (16 px thick, 40 px wide).
struct HDim {
    std::vector<LinePrim> lines;
    DimTextItem item;
};
HDim hdim(double x0, double x1, double y, std::string text) {
    HDim d;
    d.lines.push_back(hline(x0, x1, y));
    const int cx = static_cast<int>((x0 + x1) / 2);
    // The box ends 4 px above the line: for y = 100 it covers y from 80 to 96. The 0 marks a label
    // read horizontally; vertical labels in these tests carry 90.
    d.item = {std::move(text), 0, {cx - 20, static_cast<int>(y) - 20, cx + 20, static_cast<int>(y) - 4}};
    return d;
}

Pairing pair_one(const HDim& d, double px_to_mm = 10.0) {
    // The empty cv::Mat leaves pairing to the vector lines alone, with no ink to check a span
    // against or to trace ticks in.
    return pair_dimensions(d.lines, {d.item}, cv::Mat(), 300, px_to_mm);
}

} // namespace

TEST(ParseDimValue, NotationsAndRefusals) {
    // A separator must be followed by a group of three digits, so 2.5 is refused. Without one,
    // five digits pass and six do not, though 999,999 is accepted. The eleven-digit label would
    // overflow an int, and the last entry is not valid UTF-8; both must come back empty.
    const std::vector<std::pair<std::string, std::optional<int>>> cases = {
        {"2,350", 2350},
        {"2.350", 2350},
        {" 2 350 ", 2350},
        {"400", 400},
        {"23050", 23050},
        {"999,999", 999999},
        {"\xEF\xBC\x92,\xEF\xBC\x93\xEF\xBC\x95\xEF\xBC\x90", 2350},  // full-width 2,350
        {"2\xEF\xBC\x93\xEF\xBC\x95\xEF\xBC\x90", 2350},               // 2 then full-width 350
        {"\xEF\xBC\x92\xEF\xBC\x93\xEF\xBC\x95\xEF\xBC\x90", std::nullopt},  // leading full-width digit
        {"0", std::nullopt},
        {"0400", std::nullopt},
        {"5", std::nullopt},
        {"123456", std::nullopt},
        {"99999999999", std::nullopt},
        {"9999,999", std::nullopt},
        {"1,2,3", std::nullopt},
        {"2.5", std::nullopt},
        {".275", std::nullopt},
        {"", std::nullopt},
        {"\xFF\xFE", std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(parse_dim_value(text), want) << text;
}

TEST(FormatLike, KeepsTheLabelsSeparator) {
    EXPECT_EQ(format_like(2350, "2.350"), "2.350");
    // The last group is padded with zeros, so 12005 does not become 12,5. A value below 1,000 has
    // no place for a separator, and the leading point of .275 is not taken as a separator style.
    EXPECT_EQ(format_like(12005, "2,350"), "12,005");
    EXPECT_EQ(format_like(950, "1,950"), "950");
    EXPECT_EQ(format_like(2275, ".275"), "2275");
    EXPECT_EQ(format_like(1060, "1000"), "1060");
}

TEST(DigitAlternatives, LostLeadingDigitFirstThenLookAlikes) {
    const std::vector<std::string> alts = digit_alternatives(".275");
    ASSERT_GE(alts.size(), 9u);
    // The order matters: the nine restored leading digits come first, so alts[0] reads 1275 and
    // alts[1] reads 2275.
    for (int d = 1; d <= 9; ++d) EXPECT_EQ(alts[d - 1], std::to_string(d) + ".275");
    EXPECT_EQ(parse_dim_value(alts[0]), 1275);
    EXPECT_EQ(parse_dim_value(alts[1]), 2275);
    // One digit changes at a time, from left to right: 1 becomes 7 or 4, then 8 becomes 3 or 0. No
    // entry changes both digits.
    EXPECT_EQ(digit_alternatives("18"), (std::vector<std::string>{"78", "48", "13", "10"}));
    // A digit of another script has no look-alikes here; the label itself never comes back.
    EXPECT_TRUE(digit_alternatives("\xEF\xBC\x92").empty());
    for (const std::string& a : digit_alternatives("3,800")) EXPECT_NE(a, "3,800");
}

TEST(PairDimensions, ExtensionLinesStoppingShortBoundTheSpan) {
    // The dimension line overhangs its ticks; the ticks are extension lines
    // that stop short of it.
    for (const auto& [gap, length, confirms] :
         std::vector<std::tuple<double, double, bool>>{{10, 50, true}, {20, 50, false}, {20, 120, true}}) {
        HDim d = hdim(50, 450, 100, "3,000");
        d.lines.push_back(vline(100, 100 + gap, 100 + gap + length));
        // The ticks lie 300 px apart, which is the written 3,000. A gap of 20 px is too much for a
        // 50 px tick but fine for a 120 px one, so the permitted gap depends on the tick's length.
        d.lines.push_back(vline(400, 100 + gap, 100 + gap + length));
        const Pairing p = pair_one(d);
        ASSERT_EQ(p.records.size(), 1u);
        const DimRecord& r = p.records[0];
        SCOPED_TRACE(testing::Message() << "gap " << gap << " length " << length);
        if (confirms) {
            EXPECT_EQ(r.status, "confirmed");
            EXPECT_EQ(r.source, "vector");
            EXPECT_DOUBLE_EQ(*r.p1, 100);
            EXPECT_DOUBLE_EQ(*r.p2, 400);
            EXPECT_DOUBLE_EQ(*r.line_pos, 100);
            EXPECT_NEAR(*r.measured_mm, 3000, 1e-9);
        } else {
            // Only the line's own ends remain, 400 px apart: no span.
            EXPECT_EQ(r.status, "unpaired");
            EXPECT_FALSE(r.p1.has_value());
        }
        // The record carries the label's box whether or not a span was found.
        EXPECT_EQ(r.bbox, d.item.bbox);
    }
}

TEST(PairDimensions, VerticalLabelMeasuresAlongY) {
    const std::vector<LinePrim> lines = {vline(100, 100, 400)};
    const DimTextItem item{"3000", 90, {80, 230, 96, 270}};
    const Pairing p = pair_dimensions(lines, {item}, cv::Mat(), 300, 10.0);
    ASSERT_EQ(p.records.size(), 1u);
    // For a vertical label p1 and p2 are y positions and line_pos is the x of the line, the
    // reverse of the horizontal case.
    EXPECT_EQ(p.records[0].orient, "v");
    EXPECT_EQ(p.records[0].status, "confirmed");
    EXPECT_DOUBLE_EQ(*p.records[0].p1, 100);
    EXPECT_DOUBLE_EQ(*p.records[0].p2, 400);
    EXPECT_DOUBLE_EQ(*p.records[0].line_pos, 100);
}

TEST(PairDimensions, OneFittingAlternativeCorrectsTwoMakeAMismatch) {
    // 106 px at 10 mm/px measure 1060 against the written 1,000 (+6 %):
    // only 1,060 fits within 1.5 %.
    const Pairing one = pair_one(hdim(100, 206, 100, "1,000"));
    ASSERT_EQ(one.records.size(), 1u);
    EXPECT_EQ(one.records[0].status, "corrected");
    EXPECT_EQ(one.records[0].text, "1,060");
    EXPECT_EQ(one.records[0].value_mm, 1060);
    EXPECT_EQ(one.records[0].corrected_from, "1,000");
    // The deviation is taken against the corrected value, 1060 against 1,060, and not against the
    // 6 % by which the written text was off.
    EXPECT_NEAR(*one.records[0].dev, 0.0, 1e-9);
    EXPECT_EQ(one.stats["dim_corrected"], 1);
    EXPECT_EQ(one.stats["dim_corrections"], nlohmann::json::array({"1,000\u21921,060"}));
    // 1085 sits between 1,080 and 1,090: no reading wins.
    const Pairing two = pair_one(hdim(100, 208.5, 100, "1,000"));
    EXPECT_EQ(two.records[0].status, "mismatch");
    EXPECT_EQ(two.records[0].text, "1,000");
    EXPECT_TRUE(two.records[0].p1.has_value());
    EXPECT_EQ(two.stats["dim_mismatch"], 1);
}

TEST(PairDimensions, UnmeasuredValueFoundThroughAReading) {
    // 280 px measure 2,800; the written 3,800 finds no span within 12 %.
    const Pairing p = pair_one(hdim(100, 380, 100, "3,800"));
    ASSERT_EQ(p.records.size(), 1u);
    EXPECT_EQ(p.records[0].status, "corrected");
    EXPECT_EQ(p.records[0].text, "2,800");
    EXPECT_EQ(p.records[0].corrected_from, "3,800");
    // Nothing near the label at all: unpaired, no span.
    const Pairing none = pair_dimensions({hline(1000, 1300, 900)}, {hdim(100, 380, 100, "3,800").item}, cv::Mat(),
                                         300, 10.0);
    EXPECT_EQ(none.records[0].status, "unpaired");
    EXPECT_FALSE(none.records[0].p1.has_value());
    EXPECT_EQ(none.records[0].source, "");
    EXPECT_EQ(none.stats["dim_unpaired"], 1);
}

TEST(PairDimensions, ScaleRescueFollowsTheConfirmedRatio) {
    // Five labels measuring 2 % long and one 4.5 % long (2.45 % after the
    // ratio); 5,000 has no reading near 5,225.
    for (const auto& [stretch, rescued] : std::vector<std::pair<double, bool>>{{1.02, true}, {1.003, false}}) {
        std::vector<LinePrim> lines;
        std::vector<DimTextItem> items;
        for (int k = 0; k < 6; ++k) {
            const double len = k == 5 ? 522.5 : 500.0 * stretch;
            // Rows 200 px apart keep each label beside its own line, so the six measurements do
            // not mix.
            HDim d = hdim(100, 100 + len, 100 + 200.0 * k, "5,000");
            lines.insert(lines.end(), d.lines.begin(), d.lines.end());
            items.push_back(d.item);
        }
        const Pairing p = pair_dimensions(lines, items, cv::Mat(), 300, 10.0);
        SCOPED_TRACE(stretch);
        ASSERT_EQ(p.records.size(), 6u);
        EXPECT_NEAR(p.stats["dim_scale_ratio"].get<double>(), stretch, 1e-4);
        // With a ratio of 1.02 the last label is 1.045 / 1.02 - 1 = 2.45 % off and is confirmed.
        // With 1.003 it is still about 4.2 % off and remains a mismatch.
        EXPECT_EQ(p.records[5].status, rescued ? "confirmed" : "mismatch");
        // The key is present only when a label was rescued, so its absence stands for zero.
        EXPECT_EQ(p.stats.contains("dim_rescued_by_scale"), rescued);
        EXPECT_EQ(p.stats["dim_confirmed"], rescued ? 6 : 5);
        if (rescued) {
            EXPECT_NEAR(*p.records[5].dev, 1045.0 / 1020.0 - 1.0, 1e-3);
        }
    }
}

TEST(PairDimensions, ChainLabelsTakeTheirOwnPairs) {
    // One line with ticks at 100, 200 and 400 carries 1,000 and 2,000.
    std::vector<LinePrim> lines = {hline(100, 400, 100), vline(100, 90, 110), vline(200, 90, 110),
                                   vline(400, 90, 110)};
    // The labels are centred at 150 and 300, over their own segments: 100 px for 1,000 and 200 px
    // for 2,000. The whole line, 300 px, fits neither, so the shared tick at 200 has to serve
    // both.
    const std::vector<DimTextItem> items = {{"1,000", 0, {130, 80, 170, 96}}, {"2,000", 0, {280, 80, 320, 96}}};
    const Pairing p = pair_dimensions(lines, items, cv::Mat(), 300, 10.0);
    ASSERT_EQ(p.records.size(), 2u);
    EXPECT_EQ(p.records[0].status, "confirmed");
    EXPECT_DOUBLE_EQ(*p.records[0].p2, 200);
    EXPECT_EQ(p.records[1].status, "confirmed");
    EXPECT_DOUBLE_EQ(*p.records[1].p1, 200);
    EXPECT_DOUBLE_EQ(*p.records[1].p2, 400);
}

TEST(PairDimensions, InkSupportRejectsASpanWithoutInk) {
    // The vector span exists but the raw ink is blank there: no support.
    const HDim d = hdim(100, 400, 100, "3,000");
    const cv::Mat blank = cv::Mat::zeros(300, 600, CV_8U);
    // Unlike an empty cv::Mat, a blank image of real size counts as evidence: the same vector span
    // is confirmed once ink is drawn along it.
    EXPECT_EQ(pair_dimensions(d.lines, {d.item}, blank, 300, 10.0).records[0].status, "unpaired");
    cv::Mat ink = blank.clone();
    cv::line(ink, {100, 100}, {400, 100}, 1);
    EXPECT_EQ(pair_dimensions(d.lines, {d.item}, ink, 300, 10.0).records[0].status, "confirmed");
}

TEST(PairDimensions, TicksTracedInThePixelsWhenNoLineFits) {
    // Only pixels: a dimension line below the label between two ticks.
    cv::Mat ink = cv::Mat::zeros(300, 600, CV_8U);
    cv::line(ink, {100, 120}, {400, 120}, 1, 2);
    cv::line(ink, {100, 105}, {100, 135}, 1, 2);
    cv::line(ink, {400, 105}, {400, 135}, 1, 2);
    const DimTextItem upright{"3,000", 0, {230, 98, 270, 114}};
    const Pairing h = pair_dimensions({}, {upright}, ink, 300, 10.0);
    ASSERT_EQ(h.records.size(), 1u);
    const DimRecord& rh = h.records[0];
    EXPECT_EQ(rh.status, "confirmed");
    EXPECT_EQ(rh.source, "pixel");
    // The strokes are two pixels thick, so a traced tick can lie slightly off the drawn x; the
    // tolerances allow for that.
    EXPECT_NEAR(*rh.p2 - *rh.p1, 300, 6);
    EXPECT_NEAR(*rh.line_pos, 120, 2);

    // The same page turned a quarter turn counter-clockwise: a vertical
    // dimension read from the page turned back.
    cv::Mat page;
    cv::rotate(ink, page, cv::ROTATE_90_COUNTERCLOCKWISE);
    const int H = page.rows;
    const auto& [x0, y0, x1, y1] = upright.bbox;
    // The turn sends (x, y) to (y, H - 1 - x), where H is the old width of 600. The box 230 to 270
    // in x therefore becomes 329 to 369 in y, and the two ends swap so that the smaller stays
    // first.
    const DimTextItem turned{"3,000", 90, {y0, H - 1 - x1, y1, H - 1 - x0}};
    const Pairing v = pair_dimensions({}, {turned}, page, 300, 10.0);
    const DimRecord& rv = v.records[0];
    EXPECT_EQ(rv.status, "confirmed");
    EXPECT_EQ(rv.source, "pixel");
    // The mirrored axis also swaps the ends, so the vertical p1 answers to the horizontal p2.
    // line_pos needs no mirroring, because the old y becomes the new x.
    EXPECT_NEAR(*rv.p1, H - 1 - *rh.p2, 1e-9);
    EXPECT_NEAR(*rv.p2, H - 1 - *rh.p1, 1e-9);
    EXPECT_NEAR(*rv.line_pos, *rh.line_pos, 1e-9);
}

TEST(PairDimensions, BadScaleAndNonNumericLabels) {
    const HDim d = hdim(100, 400, 100, "3,000");
    const Pairing zero = pair_dimensions(d.lines, {d.item}, cv::Mat(), 300, 0.0);
    EXPECT_TRUE(zero.records.empty());
    // The label itself is numeric, yet the count is 0: without a usable scale the labels are not
    // even counted.
    EXPECT_EQ(zero.stats["dim_numeric"], 0);
    const Pairing words = pair_dimensions(d.lines, {{"LDK", 0, d.item.bbox}, {"0", 0, d.item.bbox}}, cv::Mat(), 300,
                                          10.0);
    EXPECT_TRUE(words.records.empty());
    EXPECT_EQ(words.stats["dim_numeric"], 0);
}

TEST(TrimDimLinePieces, CutsTracedCopiesOfConfirmedSpans) {
    DimRecord r;
    r.status = "confirmed";
    r.orient = "h";
    r.p1 = 100;
    r.p2 = 400;
    r.line_pos = 100;
    // The copy differs only in status and position, so the line at y = 300 would be cut if the
    // status were ignored.
    DimRecord mismatch = r;
    mismatch.status = "mismatch";
    mismatch.line_pos = 300;
    const std::vector<LinePrim> lines = {
        hline(100, 420, 101),  // 20 px beyond the right end: that remnant stays
        hline(94, 400, 100),   // 6 px beyond the left end: nothing stays
        vline(100, 100, 160),  // extension line: untouched
        hline(100, 400, 110),  // another line, off the span
        hline(100, 400, 300),  // on a mismatch: untouched
    };
    const auto [out, n] = trim_dim_line_pieces(lines, {r, mismatch});
    // n counts the lines that were cut, not those that vanished: the first is shortened to
    // 400..420 and the second disappears, so five lines become four, still in their input order.
    EXPECT_EQ(n, 2);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], hline(400, 420, 101));
    EXPECT_EQ(out[1], lines[2]);
    EXPECT_EQ(out[2], lines[3]);
    EXPECT_EQ(out[3], lines[4]);
}
