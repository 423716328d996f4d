#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dxf/text/mtext_layout.h"
#include "dxf/text/mtext_parser.h"

namespace pelmio::dxf {
namespace {

const StandInFontEngine MTEXT_ENGINE;
// U+DC80 in three-byte form: a lone surrogate, which strict UTF-8 does not allow, so it shows
// whether odd bytes pass through unchanged.
const std::string MTEXT_PRESERVED = "\xED\xB2\x80";

// Text heights are cap heights, while advances are counted in ems; a height of 1.0 gives an em of
// about 1.4286.
double em(double cap) { return cap / 0.7; }

// A width of 0 means no reference width, so lines break only where the content says so.
MTextParams mtext(std::string text, double height = 1.0, double width = 0.0) {
    MTextParams p;
    p.text = std::move(text);
    p.char_height = height;
    p.width = width;
    p.face.family = "MS Gothic";
    return p;
}

std::vector<std::string> line_texts(const TextLayout& layout) {
    std::vector<std::string> out;
    for (const TextLine& line : layout.lines) out.push_back(line.text());
    return out;
}

TEST(MTextParser, PlainTextDropsCodes) {
    struct Case { const char* content; std::string plain; };
    // Both stack separators used here, ^ and #, come out as a slash in plain text. An escaped
    // caret does not divide the stack: in \S1\^2^3; the first caret is kept and the second one
    // splits, giving 1^2/3.
    for (const Case& c : {Case{"a\\Pb{\\H2;c}", "a\nbc"}, Case{"\\A1;x\\~y", "x\xC2\xA0y"},
                          Case{"\\\\ \\{ \\}", "\\ { }"}, Case{"\\S1^2;/\\S3#4;", "1/2/3/4"},
                          Case{"{\\fArial|b1|i0|c0|p34;A}\\FROMANS.shx;B", "AB"},
                          Case{"\\pxi-3,l3,t4,8;\\LU\\lO\\Ko\\k", "UOo"}, Case{"a^Jb^Ic", "a\nb\tc"},
                          Case{"%%d%%c\\C1;\\c255;z\\T1.1;\\W0.8;\\Q15;", "\xC2\xB0\xC3\x98z"},
                          Case{"1\\N2", "1\n2"}, Case{"\\S1\\^2^3;", "1^2/3"}}) {
        EXPECT_EQ(mtext_plain_text(c.content), c.plain) << c.content;
    }
    EXPECT_EQ(mtext_paragraphs("a\\Pb{\\H2;c}"), (std::vector<std::string>{"a", "bc"}));
}

TEST(MTextParser, MalformedContentIsKeptAndNeverThrows) {
    struct Case { std::string content; std::string plain; };
    // A code that lacks its semicolon takes the rest of the text as its argument, so \Hx leaves
    // nothing. An unknown code such as \Zq and a lone backslash at the end stay as written,
    // unmatched braces vanish, and an unusable height is skipped without losing the text after it.
    for (const Case& c : {Case{"\\H;x", "x"}, Case{"{{{a", "a"}, Case{"}}b}", "b"}, Case{"\\S1^2", "1/2"},
                          Case{"end\\", "end\\"}, Case{"\\Hx", ""}, Case{"\\Zq", "\\Zq"},
                          Case{"\\H-2;\\Habc;x", "x"},
                          Case{"a" + MTEXT_PRESERVED + "\\P" + MTEXT_PRESERVED,
                               "a" + MTEXT_PRESERVED + "\n" + MTEXT_PRESERVED}}) {
        EXPECT_EQ(mtext_plain_text(c.content), c.plain) << c.content;
    }
}

TEST(MTextParser, ParagraphPropertiesLastUntilChanged) {
    // In the tab list a bare number continues the t entry, so t3,6 gives stops at 3 and 6. The
    // second \p stands after the second \P and therefore touches only the third paragraph; it also
    // shows that the x is optional.
    const auto paragraphs = parse_mtext("\\pxi-1,l2,r0.5,qc,t3,6;a\\Pb\\P\\pi0,l0,ql;c");
    ASSERT_EQ(paragraphs.size(), 3u);
    EXPECT_DOUBLE_EQ(paragraphs[0].props.indent_first, -1.0);
    EXPECT_DOUBLE_EQ(paragraphs[0].props.indent_left, 2.0);
    EXPECT_DOUBLE_EQ(paragraphs[0].props.indent_right, 0.5);
    EXPECT_EQ(paragraphs[0].props.align, 'c');
    EXPECT_EQ(paragraphs[0].props.tab_stops, (std::vector<double>{3.0, 6.0}));
    // The second paragraph has no \p code of its own and takes over the whole set from the first.
    EXPECT_EQ(paragraphs[1].props, paragraphs[0].props);
    EXPECT_EQ(paragraphs[2].props.align, 'l');
    EXPECT_DOUBLE_EQ(paragraphs[2].props.indent_left, 0.0);
}

// An empty aci means that no colour code applied to the run, which differs from a run given a
// colour number.
struct ExpectedRun {
    std::string text;
    double height;
    std::string family;
    bool bold;
    std::optional<int> aci;
};

TEST(MTextLayout, RunsFollowTheInlineCodes) {
    struct Case { std::string content; std::vector<std::vector<ExpectedRun>> lines; };
    // The base height is 2.0. A height ending in x multiplies the current one: inside \H3; the
    // code \H0.5x; gives 1.5, and each closing brace brings back the state before its group, 3.0
    // for t and 2.0 for u. Stacked parts are drawn at 0.7 of the height, hence 1.4.
    const std::vector<Case> cases = {
        {"\\H2.5;x", {{{"x", 2.5, "MS Gothic", false, {}}}}},
        {"a\\H0.5x;b", {{{"a", 2.0, "MS Gothic", false, {}}, {"b", 1.0, "MS Gothic", false, {}}}}},
        {"\\S1^2;", {{{"1", 1.4, "MS Gothic", false, {}}, {"2", 1.4, "MS Gothic", false, {}}}}},
        {"{\\fArial|b1;x}y", {{{"x", 2.0, "Arial", true, {}}, {"y", 2.0, "MS Gothic", false, {}}}}},
        {"a\\\\b", {{{"a\\b", 2.0, "MS Gothic", false, {}}}}},
        {"a\\Pb", {{{"a", 2.0, "MS Gothic", false, {}}}, {{"b", 2.0, "MS Gothic", false, {}}}}},
        {"{\\C1;r}g", {{{"r", 2.0, "MS Gothic", false, 1}, {"g", 2.0, "MS Gothic", false, {}}}}},
        {"{\\H3;{\\H0.5x;s}t}u", {{{"s", 1.5, "MS Gothic", false, {}}, {"t", 3.0, "MS Gothic", false, {}},
                                   {"u", 2.0, "MS Gothic", false, {}}}}},
    };
    for (const Case& c : cases) {
        const TextLayout layout = layout_mtext(mtext(c.content, 2.0), MTEXT_ENGINE);
        // The sizes are asserted rather than expected because the loops below index both sides and
        // would read past the end on a mismatch.
        ASSERT_EQ(layout.lines.size(), c.lines.size()) << c.content;
        for (std::size_t l = 0; l < c.lines.size(); ++l) {
            const auto& runs = layout.lines[l].runs;
            ASSERT_EQ(runs.size(), c.lines[l].size()) << c.content;
            for (std::size_t r = 0; r < runs.size(); ++r) {
                const ExpectedRun& e = c.lines[l][r];
                EXPECT_EQ(runs[r].text, e.text) << c.content;
                EXPECT_DOUBLE_EQ(runs[r].height, e.height) << c.content;
                EXPECT_EQ(runs[r].face.family, e.family) << c.content;
                EXPECT_EQ(runs[r].face.bold, e.bold) << c.content;
                EXPECT_EQ(runs[r].aci, e.aci) << c.content;
            }
        }
    }
}

TEST(MTextLayout, StacksPlaceTheirPartsAboveAndBelow) {
    // A caret makes a tolerance stack, with one part over the other and no line between them.
    const TextLayout tolerance = layout_mtext(mtext("\\S+1^-2;", 1.0), MTEXT_ENGINE);
    const auto& runs = tolerance.lines.at(0).runs;
    ASSERT_EQ(runs.size(), 2u);
    // The lower part's y plus its height is its top, so the two parts may not touch or overlap.
    EXPECT_GT(runs[0].position.y, runs[1].position.y + runs[1].height);
    EXPECT_TRUE(tolerance.lines[0].strokes.empty());
    // A slash adds exactly one stroke, the fraction bar.
    EXPECT_EQ(layout_mtext(mtext("\\S1/2;"), MTEXT_ENGINE).lines.at(0).strokes.size(), 1u);
    // With # the parts stand side by side along a diagonal, so the second one starts further
    // right.
    const TextLayout diagonal = layout_mtext(mtext("\\S1#2;"), MTEXT_ENGINE);
    ASSERT_EQ(diagonal.lines.at(0).runs.size(), 2u);
    EXPECT_GT(diagonal.lines[0].runs[1].position.x, diagonal.lines[0].runs[0].position.x);
}

TEST(MTextLayout, WidthZeroNeverWraps) {
    const TextLayout layout = layout_mtext(mtext("one two three four five six seven", 1.0, 0.0), MTEXT_ENGINE);
    EXPECT_EQ(line_texts(layout), (std::vector<std::string>{"one two three four five six seven"}));
}

TEST(MTextLayout, TwoLinesWithoutWidthAreTwoLines) {
    const TextLayout layout = layout_mtext(mtext("first line\\Psecond one", 1.0), MTEXT_ENGINE);
    EXPECT_EQ(line_texts(layout), (std::vector<std::string>{"first line", "second one"}));
    const auto corners = outline(layout, MTEXT_ENGINE);
    // Corner 0 is at the bottom left, corner 1 to the right of it and corner 3 above it; the
    // differences below rely on this order.
    ASSERT_EQ(corners.size(), 4u);
    const FontMetrics m = MTEXT_ENGINE.metrics({}, 1.0);
    // From the cap top of the first line to the descender of the second.
    EXPECT_NEAR(corners[3].y - corners[0].y, 1.0 + 5.0 / 3.0 + m.descender, 1e-9);
    // Both lines have ten characters with the space counted, so the box is 10 × 0.5 em wide, about
    // 7.14.
    EXPECT_NEAR(corners[1].x - corners[0].x, 0.5 * em(1.0) * 10, 1e-9);
}

TEST(MTextLayout, LatinWrapsAtSpacesAndCjkBetweenCharacters) {
    struct Case { std::string content; double width_em; std::vector<std::string> lines; };
    for (const Case& c : {
             // A line is filled while its advance stays within the width, the limit included: 日本語
             // takes 3 em and fits 3.0, and ab日 takes 0.5 + 0.5 + 1 = 2 em and fits 2.0. A
             // no-break space offers no place to wrap. A change of height inside a word offers
             // none either: x and the double-sized y need 1.5 em but stay together at a width of
             // 1.0.
             Case{"aa bb cc", 2.5, {"aa bb", "cc"}},      // "aa bb" is 2.5 em: fits exactly
             Case{"aa bb cc", 3.9, {"aa bb", "cc"}},
             Case{"aa bb cc", 2.4, {"aa", "bb", "cc"}},
             Case{"aa bb cc", 4.0, {"aa bb cc"}},
             Case{"longword x", 1.0, {"longword", "x"}}, // too wide: stays whole
             Case{"日本語テキスト", 3.0, {"日本語", "テキス", "ト"}},
             Case{"ab日本", 2.0, {"ab日", "本"}},
             Case{"a\\~b c", 1.6, {"a\xC2\xA0" "b", "c"}},
             Case{"x{\\H2;y} z", 1.0, {"xy", "z"}},
         }) {
        const TextLayout layout = layout_mtext(mtext(c.content, 1.0, c.width_em * em(1.0)), MTEXT_ENGINE);
        EXPECT_EQ(line_texts(layout), c.lines) << c.content << " @" << c.width_em;
    }
    // The space where a line wraps is not part of it.
    const TextLayout wrapped = layout_mtext(mtext("aa bb cc", 1.0, 3.0 * em(1.0)), MTEXT_ENGINE);
    // The width of 3.0 em would hold the space as well, yet the advance counts only the five
    // characters of "aa bb".
    EXPECT_NEAR(wrapped.lines.at(0).advance, 2.5 * em(1.0), 1e-9);
}

TEST(MTextLayout, LineSpacingStepsByFiveThirdsOfTheHeight) {
    struct Case { int style; double factor; std::string content; double step; };
    // Style 2 keeps the step exact: 5/3 of the text height times the factor, whatever the line
    // holds. Style 1 treats that as a minimum: a second line of height 4 widens the step to 5/3 ×
    // 4, while one of height 1 leaves it at 5/3 × 2.
    for (const Case& c : {Case{2, 1.0, "a\\Pb", 5.0 / 3.0 * 2.0}, Case{2, 1.5, "a\\Pb", 5.0 / 3.0 * 3.0},
                          Case{1, 1.0, "a\\P\\H4;b", 5.0 / 3.0 * 4.0}, Case{2, 1.0, "a\\P\\H4;b", 5.0 / 3.0 * 2.0},
                          Case{1, 1.0, "a\\P\\H1;b", 5.0 / 3.0 * 2.0}}) {
        MTextParams p = mtext(c.content, 2.0);
        p.line_spacing_style = c.style;
        p.line_spacing_factor = c.factor;
        const TextLayout layout = layout_mtext(p, MTEXT_ENGINE);
        ASSERT_EQ(layout.lines.size(), 2u);
        EXPECT_NEAR(layout.lines[0].frame.origin.y - layout.lines[1].frame.origin.y, c.step, 1e-9) << c.content;
    }
}

TEST(MTextLayout, AttachmentPointPlacesTheBlock) {
    const double h = 1.0;
    const double w = 0.5 * em(h) * 2;  // "ab"
    const double step = 5.0 / 3.0;
    const double total = h + step;     // two lines: cap top to the last baseline
    for (int ap = 1; ap <= 9; ++ap) {
        MTextParams p = mtext("ab\\Pab", h);
        p.insert = {10.0, 20.0, 0.0};
        p.attachment_point = ap;
        const TextLayout layout = layout_mtext(p, MTEXT_ENGINE);
        // Points run left to right, then top to bottom: 5 gives column 1 and row 1, the middle
        // centre.
        const int column = (ap - 1) % 3;
        const int row = (ap - 1) / 3;
        const double x = 10.0 - w * column / 2.0;
        // The block reaches down to the last baseline, without the descender. For point 5 the top
        // is 20 + 2.667 / 2 = 21.333 and the baselines lie at 20.333 and 18.667; for 7 to 9 the
        // last baseline sits on the insert point itself.
        const double top = 20.0 + (row == 0 ? 0.0 : row == 1 ? total / 2 : total);
        ASSERT_EQ(layout.lines.size(), 2u);
        EXPECT_NEAR(layout.lines[0].frame.origin.x, x, 1e-9) << ap;
        EXPECT_NEAR(layout.lines[0].frame.origin.y, top - h, 1e-9) << ap;
        EXPECT_NEAR(layout.lines[1].frame.origin.y, top - total, 1e-9) << ap;
    }
}

TEST(MTextLayout, LinesAlignInTheReferenceWidth) {
    MTextParams p = mtext("ab\\Pabcd", 1.0, 10.0);
    p.attachment_point = 2;  // top centre: the box is centred on the insert
    const TextLayout layout = layout_mtext(p, MTEXT_ENGINE);
    ASSERT_EQ(layout.lines.size(), 2u);
    // Without a \p alignment the lines follow the attachment column. "ab" is 1 em wide and "abcd"
    // 2 em, so when centred they start half an em and one em left of the insert point.
    EXPECT_NEAR(layout.lines[0].frame.origin.x, -em(1.0) / 2.0, 1e-9);
    EXPECT_NEAR(layout.lines[1].frame.origin.x, -em(1.0), 1e-9);

    // An explicit ql wins over the right-hand attachment: the box still ends at the insert point
    // and spans -10 to 0, but the text starts at its left edge.
    MTextParams left = mtext("\\pxql;ab", 1.0, 10.0);
    left.attachment_point = 3;
    EXPECT_NEAR(layout_mtext(left, MTEXT_ENGINE).lines.at(0).frame.origin.x, -10.0, 1e-9);
}

TEST(MTextLayout, IndentsAndTabs) {
    // The first-line indent adds to the left one, so line one starts at 3 + 2 = 5 and has 2 em
    // left. "aa bb" needs 2.5 em and wraps, and the next line starts at the left indent alone.
    const TextLayout indented = layout_mtext(mtext("\\pxi2,l3;aa bb", 1.0, 3.0 + 2.0 + 2.0 * em(1.0)), MTEXT_ENGINE);
    ASSERT_EQ(indented.lines.size(), 2u);
    EXPECT_NEAR(indented.lines[0].frame.origin.x, 5.0, 1e-9);
    EXPECT_NEAR(indented.lines[1].frame.origin.x, 3.0, 1e-9);

    const TextLayout tabbed = layout_mtext(mtext("a\tb^Ic", 1.0), MTEXT_ENGINE);
    const auto& runs = tabbed.lines.at(0).runs;
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_NEAR(runs[1].position.x, 4.0, 1e-9);
    EXPECT_NEAR(runs[2].position.x, 8.0, 1e-9);
    const TextLayout stops = layout_mtext(mtext("\\pxt1.5;a\tb", 1.0), MTEXT_ENGINE);
    EXPECT_NEAR(stops.lines.at(0).runs.at(1).position.x, 1.5, 1e-9);
}

TEST(MTextLayout, DirectionRotationAndExtrusion) {
    MTextParams p = mtext("ab", 1.0);
    // The length of 2 is deliberate: the resulting axis must still be a unit vector.
    p.direction = Vec3{0.0, 2.0, 0.0};
    p.rotation = 45.0;  // the direction wins
    const TextLayout turned = layout_mtext(p, MTEXT_ENGINE);
    EXPECT_NEAR(turned.lines.at(0).frame.x_axis.y, 1.0, 1e-12);
    EXPECT_NEAR(turned.lines[0].frame.y_axis.x, -1.0, 1e-12);

    MTextParams rotated = mtext("ab", 1.0);
    rotated.rotation = 90.0;
    EXPECT_NEAR(layout_mtext(rotated, MTEXT_ENGINE).lines.at(0).frame.x_axis.y, 1.0, 1e-12);

    MTextParams flipped = mtext("ab", 1.0);
    // With the extrusion along -Z the DXF arbitrary axis rule turns the x axis to -X and leaves y
    // upward, so the text is mirrored when seen from +Z.
    flipped.extrusion = -Z_AXIS;
    const TextLayout f = layout_mtext(flipped, MTEXT_ENGINE);
    EXPECT_NEAR(f.lines.at(0).frame.x_axis.x, -1.0, 1e-12);
    EXPECT_NEAR(f.lines[0].frame.y_axis.y, 1.0, 1e-12);
}

TEST(MTextLayout, FontFileCodesGoThroughTheSubstitutes) {
    FontManager fonts;
    fonts.add_shx_substitutes(japanese_shx_substitutes());
    // The part after the bar is not part of the file name. The SHX font is replaced through the
    // substitute table, while the TrueType file keeps its name.
    const TextLayout layout = layout_mtext(mtext("{\\Fromans.shx|c0;a}{\\Farial.ttf;b}"), MTEXT_ENGINE, fonts);
    const auto& runs = layout.lines.at(0).runs;
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].face.file, "msgothic.ttc");
    EXPECT_EQ(runs[1].face.file, "arial.ttf");
}

TEST(MTextLayout, BlankContentHasNoOutline) {
    for (const char* content : {"", " ", "\\P\\P", "{\\H2; }"}) {
        const TextLayout layout = layout_mtext(mtext(content), MTEXT_ENGINE);
        // Blank content still yields a line, so only the outline tells that there is nothing to
        // draw.
        EXPECT_FALSE(layout.lines.empty()) << content;
        EXPECT_TRUE(outline(layout, MTEXT_ENGINE).empty()) << content;
    }
}

TEST(MTextLayout, PreservedBytesSurviveInRuns) {
    // A width of 1.0 is just 0.7 em, too narrow for x and y together, so the break falls at the
    // space and the preserved bytes stay with the x.
    const TextLayout layout = layout_mtext(mtext("x" + MTEXT_PRESERVED + " y", 1.0, 1.0), MTEXT_ENGINE);
    EXPECT_EQ(line_texts(layout), (std::vector<std::string>{"x" + MTEXT_PRESERVED, "y"}));
}

} // namespace
} // namespace pelmio::dxf
