// Reading dimension labels, building candidate lines, pairing them and
// fitting the scale.
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "tests/modules/pdf/pdf_scale/scale_fixtures.h"

namespace pelmio::pdf_scale {
namespace {

using test::Sheet;
using test::text_line;

// Lays the text out as a single line and returns just the label values in reading order. A value
// outside lo..hi vanishes the same way as text that is no label, so an empty result does not tell
// the two apart; running a text with two ranges does.
std::vector<long long> values_of(const std::string& text, long long lo, long long hi) {
    TextDict dict;
    dict.blocks.push_back({0, {text_line(text, 100, 100)}});
    std::vector<long long> out;
    for (const DimLabel& l : collect_dim_texts_ex(dict, lo, hi)) out.push_back(l.value);
    return out;
}

// Each text is read with two ranges. A text that is empty in both is refused for its form or for
// being beyond even the wide range, while one that is empty in the narrow range alone is a good
// label whose value is too small or too large there.
TEST(PdfScaleLabels, WhatReadsAsALabel) {
    struct Case {
        const char* text;
        std::vector<long long> narrow;  // 2000 .. 60000
        std::vector<long long> wide;    // 500 .. 100000
    };
    // In "910＋1,820" both parts lie below 2000, so the narrow range keeps neither and the wide one
    // keeps both: the range applies to each part, not to the joined text. "100001" is one above
    // the wide limit. "12,345,678" has correct grouping and still yields nothing in either range.
    const Case cases[] = {
        {"5,500", {5500}, {5500}},
        {"5500", {5500}, {5500}},
        {" 5 500 ", {5500}, {5500}},
        {"\xEF\xBC\x95\xEF\xBC\x8C\xEF\xBC\x95\xEF\xBC\x90\xEF\xBC\x90", {5500}, {5500}},  // ５，５００
        {"2,500+2,500", {2500, 2500}, {2500, 2500}},
        {"910\xEF\xBC\x8B" "1,820", {}, {910, 1820}},  // 910＋1,820
        {"1,23", {}, {}},
        {"5.5", {}, {}},
        {"7", {}, {}},
        {"1234567", {}, {}},
        {"12,345,678", {}, {}},
        {"W1200", {}, {}},
        {"1500", {}, {1500}},
        {"80000", {}, {80000}},
        {"100001", {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(values_of(c.text, 2000, 60000), c.narrow) << c.text;
        EXPECT_EQ(values_of(c.text, 500, 100000), c.wide) << c.text;
    }
}

// Both parts of a joined label report the centre, direction and height of the whole span; there is
// no separate position for each half. Code that pairs labels with lines must therefore expect two
// labels at one point. The direction (0, -1) is text read bottom to top with y pointing down.
TEST(PdfScaleLabels, APlusJoinedLabelSharesItsSpan) {
    TextDict dict;
    dict.blocks.push_back({0, {text_line("2,500+2,500", 80, 50, true)}});
    const auto labels = collect_dim_texts_ex(dict, 500, 100000);
    ASSERT_EQ(labels.size(), 2u);
    for (const DimLabel& l : labels) {
        EXPECT_DOUBLE_EQ(l.cx, 80);
        EXPECT_DOUBLE_EQ(l.cy, 50);
        EXPECT_DOUBLE_EQ(l.dir_y, -1);
        EXPECT_DOUBLE_EQ(l.height, 6);
    }
}

// Asks for the geometry as well, and passes a single label so that each candidate in the result
// belongs to it.
std::vector<DimPairCandidate> pairs_of(const DimLabel& label, const std::vector<PageSegment>& segments) {
    return dim_pair_candidates({label}, segments, true);
}

TEST(PdfScaleLabels, PairingGates) {
    // 5,000 mm at 1:100 is 50 mm on paper, about 141.7 pt, so the horizontal line runs from x =
    // 100 to about 241.7.
    const double len = 5000 / 100.0 / PT_TO_MM;  // 5,000 at 1:100
    const PageSegment horizontal{100, 200, 100 + len, 200};
    const PageSegment vertical{300, 100, 300, 100 + len};
    struct Case {
        const char* name;
        DimLabel label;
        PageSegment line;
        bool pairs;
    };
    // Each gate is tried just inside and just outside. The label must run parallel to the line,
    // its centre may lie 5.0 pt past the line's end but not 5.1, and with a height of 6 it may sit
    // 18 pt away (200 - 182) but not 18.5.
    const Case cases[] = {
        {"upright over a horizontal line", {5000, 100 + len / 2, 196, 1, 0, 6}, horizontal, true},
        {"vertical label by a horizontal line", {5000, 100 + len / 2, 196, 0, -1, 6}, horizontal, false},
        {"vertical label by a vertical line", {5000, 296, 100 + len / 2, 0, -1, 6}, vertical, true},
        {"upright by a vertical line", {5000, 296, 100 + len / 2, 1, 0, 6}, vertical, false},
        {"5.0 pt beyond the end", {5000, 100 + len + 5.0, 196, 1, 0, 6}, horizontal, true},
        {"5.1 pt beyond the end", {5000, 100 + len + 5.1, 196, 1, 0, 6}, horizontal, false},
        {"18 pt across a 6 pt label", {5000, 100 + len / 2, 182, 1, 0, 6}, horizontal, true},
        {"18.5 pt across", {5000, 100 + len / 2, 181.5, 1, 0, 6}, horizontal, false},
    };
    for (const Case& c : cases) {
        const auto p = pairs_of(c.label, {c.line});
        EXPECT_EQ(!p.empty(), c.pairs) << c.name;
        if (!p.empty()) {
            // The scale is the label's value over the line's paper length in mm: 5000 / 50 = 100.
            EXPECT_NEAR(p[0].scale, 100, 1e-9) << c.name;
            ASSERT_TRUE(p[0].geometry) << c.name;
        }
    }
    // without geometry when not asked
    const auto plain = dim_pair_candidates({cases[0].label}, {horizontal});
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_FALSE(plain[0].geometry);
}

// The pieces cover 50-70, 72-92, 94-114 and 116-136 on one level. The gaps of 2 pt are taken as
// ticks at their middles, 71, 93 and 115, and the outer ends move out by half a gap to 49 and 137.
// Five tick positions make 5 * 4 / 2 = 10 spans.
TEST(PdfScaleLabels, FourBrokenPiecesGiveTenSpans) {
    std::vector<AxisLine> pieces;
    for (int i = 0; i < 4; ++i) pieces.push_back({100, 50.0 + i * 22, 70.0 + i * 22});
    const auto lines = tick_spans(pieces, true);
    std::vector<std::pair<double, double>> spans;
    for (const auto& c : lines)
        if (c.kind == SpanKind::tick_span) spans.emplace_back(c.x1, c.x2);
    // The subtraction is the number of results that are not tick spans, so the four input pieces
    // must survive beside the ten spans.
    ASSERT_EQ(lines.size() - spans.size(), 4u);  // the pieces themselves first
    ASSERT_EQ(spans.size(), 10u);
    EXPECT_DOUBLE_EQ(spans.front().first, 49);   // start − half the gap
    EXPECT_DOUBLE_EQ(spans.front().second, 71);  // middle of the first gap
    EXPECT_DOUBLE_EQ(spans.back().first, 115);
    EXPECT_DOUBLE_EQ(spans.back().second, 137);
    // The full run from the first tick to the last must be among the spans, since one label may
    // measure the whole broken line. The exact comparison works because 49 and 137 have exact
    // double values.
    const auto whole = std::find_if(spans.begin(), spans.end(), [](auto s) { return s.first == 49 && s.second == 137; });
    EXPECT_NE(whole, spans.end());
    // unbroken lines are returned as they are
    EXPECT_EQ(tick_spans({{100, 0, 50}, {200, 0, 50}}, true).size(), 2u);
}

TEST(PdfScaleLabels, PiecesReachTheirExtensionLines) {
    // a 40 pt piece at level 100, extension lines 6 pt beyond each end
    const auto spans = perp_spans({{100, 50, 90}}, {{44, 95, 120}, {96, 95, 120}}, true);
    // The span takes its ends from the extension lines at 44 and 96, not from the piece's own 50
    // and 90, so the measured length grows from 40 to 52 pt. Both extension lines cross level 100,
    // as they run from 95 to 120.
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_DOUBLE_EQ(spans[0].x1, 44);
    EXPECT_DOUBLE_EQ(spans[0].x2, 96);
    EXPECT_EQ(spans[0].kind, SpanKind::perp_span);
    // an extension line that stops 3.5 pt short of the level does not count
    EXPECT_TRUE(perp_spans({{100, 50, 90}}, {{44, 103.5, 120}, {96, 95, 120}}, true).empty());
}

// Builds picks that fit `scale` without error, as each paper length is the value divided by it.
// The running index gives each pick a label of its own.
std::vector<PickedPair> exact_picks(double scale, const std::vector<double>& values) {
    std::vector<PickedPair> out;
    int i = 0;
    for (double v : values) out.push_back({scale, v / scale, v, i++});
    return out;
}

TEST(PdfScaleLabels, SnapAndGrade) {
    struct Case {
        const char* name;
        std::vector<PickedPair> picks;
        double scale;
        const char* grade;
        std::optional<double> near_std, snapped_from;
    };
    // 100.04 is 0.04 % from a standard scale and is moved onto it; 100.3 is 0.3 % off, so the
    // standard is noted but the scale stays; 101.0 is 1 % off and gets neither. Three pairs reach
    // "high" at a standard scale but "medium" at 1:137. Four pairs of the same value are "medium"
    // too, because repeats of 3640 are one distinct value.
    const Case cases[] = {
        {"100.04 snaps", exact_picks(100.04, {1000, 2000, 3000, 4000, 5000}), 100, "high", 100, 100.04},
        {"100.3 is near only", exact_picks(100.3, {1000, 2000, 3000, 4000, 5000}), 100.3, "high", 100, {}},
        {"101.0 is neither", exact_picks(101.0, {1000, 2000, 3000, 4000, 5000}), 101.0, "high", {}, {}},
        {"three at a standard", exact_picks(100, {1000, 2000, 3000}), 100, "high", 100, 100},
        {"three at 1:137", exact_picks(137, {1000, 2000, 3000}), 137, "medium", {}, {}},
        {"four of 3640", exact_picks(100, {3640, 3640, 3640, 3640}), 100, "medium", 100, 100},
    };
    for (const Case& c : cases) {
        const auto r = calibrate_from_candidates(c.picks);
        ASSERT_TRUE(r) << c.name;
        EXPECT_NEAR(r->scale, c.scale, 1e-9) << c.name;
        EXPECT_EQ(r->grade, c.grade) << c.name;
        EXPECT_EQ(r->near_std, c.near_std) << c.name;
        EXPECT_EQ(r->snapped_from, c.snapped_from) << c.name;
        // The residual of the unsnapped fit exists exactly when a snap was recorded. A fit that
        // lands on 100 by itself also counts as snapped, from 100 to 100.
        EXPECT_EQ(r->residual_med_pct_lsq.has_value(), c.snapped_from.has_value()) << c.name;
        EXPECT_EQ(r->pairs, static_cast<int>(c.picks.size())) << c.name;
    }
    // Two pairs are refused even when they agree perfectly; three is the least that yields a
    // result.
    EXPECT_FALSE(calibrate_from_candidates(exact_picks(100, {1000, 2000})));
    // one of four 2 % off: three inliers at 1.5 %, still high at 1.0 %
    auto picks = exact_picks(100, {1000, 2000, 3000, 4000});
    // 4000 at 1:100 is 40 mm, now 40.8 mm, which would mean about 1:98. The pick's own scale field
    // still says 100, so it is the length that puts it outside.
    picks[3].paper_len *= 1.02;
    const auto r = calibrate_from_candidates(picks);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->pairs, 3);
    EXPECT_EQ(r->distinct_values, 3);
}

TEST(PdfScaleLabels, ConsensusTakesTheSmallerOfEqualTrials) {
    // two labels each at 100 and at 200, equal in every key
    std::vector<DimPairCandidate> c = {
        {100, 10, 1000, 0, 1, {}}, {200, 10, 2000, 1, 1, {}},
        {100, 20, 2000, 2, 1, {}}, {200, 5, 1000, 3, 1, {}},
    };
    // Two labels against two is a tie, and the smaller scale wins it.
    EXPECT_DOUBLE_EQ(mode_scale(c), 100);
    // a third label for 200 wins
    c.push_back({200, 1, 200, 4, 1, {}});
    EXPECT_DOUBLE_EQ(mode_scale(c), 200);
}

TEST(PdfScaleLabels, TheSecondRangeReplacesOnlyABetterResult) {
    // Makes a "high" result that differs from others in its pair count alone, since that and the
    // grade are what the comparisons below vary.
    auto high = [](int pairs) {
        DimCalibration c;
        c.grade = "high";
        c.pairs = pairs;
        return std::optional<DimCalibration>(c);
    };
    auto medium = high(9);
    medium->grade = "medium";
    EXPECT_TRUE(calib_better(high(3), std::nullopt));
    EXPECT_FALSE(calib_better(std::nullopt, high(3)));
    // The grade counts before the number of pairs: nine pairs at "medium" do not replace four at
    // "high". With equal grades the new result needs strictly more pairs, so a tie keeps the
    // earlier one.
    EXPECT_FALSE(calib_better(medium, high(4)));
    EXPECT_TRUE(calib_better(high(5), high(4)));
    EXPECT_FALSE(calib_better(high(4), high(4)));

    // a page with four labels of the first range at 1:100 and three 1,500s
    // that the second range adds at 1:50
    Sheet s;
    test::add_dims(s, 100, {2000, 3000, 4000, 5000});
    Sheet wide = s;
    // These six values all lie below 2000 and are drawn at the same 1:100, so they add to the
    // first four labels instead of competing with them: 4 + 6 = 10 pairs.
    test::add_dims(wide, 100, {600, 700, 800, 900, 1200, 1500}, 60, 400);
    const auto first = auto_calibrate_from_dimensions_ex(s.page());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->pairs, 4);
    const auto both = auto_calibrate_from_dimensions_ex(wide.page());
    ASSERT_TRUE(both);
    EXPECT_EQ(both->pairs, 10);  // the second range had more pairs at the same grade
    EXPECT_EQ(both->grade, "high");

    // five pairs in the first range are final: the small labels are never read
    Sheet five;
    test::add_dims(five, 100, {2000, 3000, 4000, 5000, 6000});
    test::add_dims(five, 100, {600, 700, 800, 900, 1200, 1500}, 60, 400);
    const auto final_first = auto_calibrate_from_dimensions_ex(five.page());
    ASSERT_TRUE(final_first);
    // Reading both ranges would have found 5 + 6 = 11 pairs and the larger count would have won,
    // so a result of 5 shows that the search stopped after the first range.
    EXPECT_EQ(final_first->pairs, 5);
}

TEST(PdfScaleLabels, FewerThanThreeLabelsGiveNothing) {
    Sheet s;
    test::add_dims(s, 100, {2000, 3000});
    EXPECT_FALSE(auto_calibrate_from_dimensions_ex(s.page()));
    // There are now three labels on the page but still two pairs; the minimum is counted in labels
    // that found a line.
    s.text("4000", 900, 700);  // a third label without a line
    EXPECT_FALSE(auto_calibrate_from_dimensions_ex(s.page()));
}

} // namespace
} // namespace pelmio::pdf_scale
