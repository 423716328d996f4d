/*
 * Checks how loose characters are gathered into lines, spans and runs of text. Small helpers build
 * character records from plain geometry, the tests put them straight into a RecordedPage, and the
 * resulting dictionary is squeezed into one string to compare with the expected one, so no PDF is
 * opened. The table covers joining, breaking, turned pages, brackets, layers and clipping, and the
 * later tests look at plain text, run measures and blanks. Records are given in a chosen order,
 * and several cases depend on which character came before.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "modules/pdf/pdf_backend/pdf_backend.h"
#include "modules/pdf/pdf_backend/text_lines.h"

using namespace pelmio::pdf_backend;

namespace {

/// A character at `origin` on a baseline at `angle` degrees (y downward),
/// `size` high and `advance` wide; its ink fills the advance box but for a
/// small margin, shifted by `ink_shift` advances along the baseline.
CharRecord glyph(const std::string& text, PagePoint origin, double size = 10, double angle = 0, double advance = -1,
                 double ink_shift = 0) {
    // A negative advance asks for the default of 0.6 of the size: 6 at size 10, equal to the
    // default step of word(), so its characters touch.
    if (advance < 0) advance = 0.6 * size;
    const double a = angle * std::numbers::pi / 180.0;
    const PagePoint u{std::cos(a), std::sin(a)};
    // At 0 degrees this is (0, -1), so a positive height moves to a smaller y.
    const PagePoint up{u.y, -u.x};  // toward the ascender, y downward
    const auto box = [&](double s0, double s1, double h0, double h1) {
        // The rectangle starts inside out so that the first corner sets all four sides. All four
        // corners are visited because on a slanted baseline each side of the upright box can come
        // from a different one.
        Rect r{1e9, 1e9, -1e9, -1e9};
        for (double s : {s0, s1})
            for (double h : {h0, h1}) {
                const PagePoint p{origin.x + s * u.x + h * up.x, origin.y + s * u.y + h * up.y};
                r = {std::min(r.x0, p.x), std::min(r.y0, p.y), std::max(r.x1, p.x), std::max(r.y1, p.y)};
            }
        return r;
    };
    CharRecord c;
    c.text = text;
    c.origin = origin;
    c.size = size;
    // fmod keeps the sign of its input, so the full turn is added first: -90 becomes 270.
    c.angle = std::fmod(angle + 360.0, 360.0);
    // For size 10 at (0, 50) and angle 0 this gives x 0 to 6 and y 42 to 52.
    c.loose = box(0, advance, -0.2 * size, 0.8 * size);
    const double shift = ink_shift * advance;
    // The same character has ink from x 0.6 to 5.4 and y 43 to 50. A shift of -0.33 on an advance
    // of 3 moves the ink back by 0.99 and leaves the loose box alone, which is how the bracket
    // cases set ink and advance against each other.
    c.box = box(0.1 * advance + shift, 0.9 * advance + shift, 0, 0.7 * size);
    return c;
}

/// Characters of `text` (one byte each) from `origin` along `angle`, `step` apart.
std::vector<CharRecord> word(const std::string& text, PagePoint origin, double size = 10, double angle = 0,
                             double step = 6) {
    std::vector<CharRecord> out;
    const double a = angle * std::numbers::pi / 180.0;
    // The step sets only the spacing, while the advance still follows from the size. Text at size
    // 5 therefore needs a step of 3 to stay without gaps.
    for (std::size_t i = 0; i < text.size(); ++i)
        out.push_back(glyph(text.substr(i, 1), {origin.x + i * step * std::cos(a), origin.y + i * step * std::sin(a)},
                            size, angle));
    return out;
}

// Appends in reading order of the expression, so a table entry lists its records in the order the
// page receives them.
std::vector<CharRecord> operator+(std::vector<CharRecord> a, const std::vector<CharRecord>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Only the text is set: the break has no useful position, size or angle, so the cases using it
// depend on the characters on either side.
CharRecord object_break() {
    CharRecord c;
    c.text = "\n";
    return c;
}

// A null layer leaves the record unnamed.
CharRecord with_layer(CharRecord c, const char* layer) {
    if (layer) c.layer = layer;
    return c;
}

// The text stays empty and the character is held in the code, so the text expected from these
// records has to come from there. Size 10 gives an advance of 6, which puts the box centre 3 to
// the right of the origin.
CharRecord coded(char32_t code, PagePoint origin, Rect clip) {
    CharRecord c = glyph("", origin);
    c.code = code;
    c.clip = clip;
    return c;
}

/// The lines as "span{run/run}@layer", runs without an advance marked "~", joined by " | ".
std::string describe(const TextDict& dict) {
    std::string out;
    for (const TextBlock& block : dict.blocks)
        for (const TextLine& line : block.lines) {
            if (!out.empty()) out += " | ";
            // Every line needs at least one span, since at(0) throws otherwise. Only the first
            // span's text and layer are shown, so a second span would not appear in the result.
            out += line.spans.at(0).text + "{";
            for (std::size_t i = 0; i < line.runs.size(); ++i)
                out += (i ? "/" : "") + line.runs[i].text + (line.runs[i].adv ? "" : "~");
            out += "}";
            if (line.spans[0].ocg) out += "@" + *line.spans[0].ocg;
        }
    return out;
}

} // namespace

// Distances in the case names are in character heights, measured from the origin of the last
// character. In the first case B stands at 6 and C at 18, which is 12, or 1.2 heights at size 10.
// With C at 26 it is 20, or 2 heights, and the line parts.
TEST(PdfTextLines, AssemblyCases) {
    struct Case {
        const char* name;
        std::vector<CharRecord> records;
        int rotation;
        TextKind kind;
        const char* expected;
    };
    const Rect clip{0, 0, 100, 100};
    // Each character is itself at angle 0 and sits 10 above the one before, so only the page turn
    // of 90 makes a single line of them.
    std::vector<CharRecord> upward;  // stacked upward on a page turned a quarter
    for (int i = 0; i < 5; ++i) upward.push_back(glyph(std::string(1, static_cast<char>('A' + i)), {50, 100.0 - 10 * i}));
    // C lies at x 80, B at 90 and A at 100. Text at 180 degrees advances toward smaller x, so the
    // result has to read ABC although C is given first.
    std::vector<CharRecord> backwards;  // right to left, given from the left
    for (int i = 0; i < 3; ++i) backwards.push_back(glyph(std::string(1, static_cast<char>('C' - i)), {80.0 + 10 * i, 50}, 10, 180));
    // In the clip cases the edge is at x 100. B at 97.4 has its box centre at 100.4 and is kept,
    // while C at 97.6 has it at 100.6 and is dropped; dict_all keeps both and shows code 1 as a
    // square.
    const std::vector<Case> cases = {
        {"objects 1.2 h apart join", word("AB", {0, 50}) + std::vector{object_break()} + word("CD", {18, 50}), 0,
         TextKind::dict, "ABCD{AB/CD}"},
        {"objects 2 h apart part", word("AB", {0, 50}) + std::vector{object_break()} + word("CD", {26, 50}), 0,
         TextKind::dict, "AB{AB} | CD{CD}"},
        {"0.7 h off the baseline", word("AB", {0, 50}) + word("C", {12, 57}), 0, TextKind::dict, "AB{AB} | C{C}"},
        {"7 h ahead", word("AB", {0, 50}) + word("C", {76, 50}), 0, TextKind::dict, "AB{AB} | C{C}"},
        {"3 h behind", word("AB", {50, 50}) + word("C", {26, 50}), 0, TextKind::dict, "AB{AB} | C{C}"},
        {"5 h ahead on the baseline", word("AB", {0, 50}) + word("C", {56, 50}), 0, TextKind::dict, "ABC{AB/C}"},
        {"small blank breaks", word("AB", {0, 50}) + std::vector{glyph(" ", {12, 50}, 3)} + word("CD", {14, 50}), 0,
         TextKind::dict, "AB{AB} | CD{CD}"},
        {"3 degrees apart", word("AB", {0, 50}) + word("CD", {12, 50}, 10, 3), 0, TextKind::dict,
         "AB{AB} | CD{CD~}"},
        {"quarter-turned page restacks", upward, 90, TextKind::dict, "ABCDE{ABCDE}"},
        {"right to left at 180 degrees", backwards, 180, TextKind::dict, "ABC{ABC}"},
        {"bracket behind becomes closing", word("A", {0, 50}) + std::vector{glyph("(", {6, 50}, 10, 0, 3, -0.33)}, 0,
         TextKind::dict, "A){A)}"},
        {"wide bracket behind becomes full width", word("A", {0, 50}) + std::vector{glyph("(", {6, 50}, 10, 0, 9, -0.33)},
         0, TextKind::dict, "A）{A）}"},
        {"full-width bracket ahead stays", std::vector{glyph("（", {0, 50}, 10, 0, 10, 0.30)} + word("A", {10, 50}), 0,
         TextKind::dict, "（A{（A}"},
        {"small offset changes nothing", word("A", {0, 50}) + std::vector{glyph("(", {6, 50}, 10, 0, 3, -0.05)}, 0,
         TextKind::dict, "A({A(}"},
        {"3 pt gap at size 5 splits", word("AB", {0, 50}, 5, 0, 3) + word("CD", {9, 50}, 5, 0, 3), 0, TextKind::dict,
         "ABCD{AB/CD}"},
        {"blanks fill the gap", word("AB", {0, 50}, 5, 0, 3) + std::vector{glyph(" ", {6, 50}, 5, 0, 3)} +
                                    word("CD", {9, 50}, 5, 0, 3),
         0, TextKind::dict, "AB CD{AB CD}"},
        {"30 degrees: one run without advance", word("ABC", {0, 50}, 10, 30), 0, TextKind::dict, "ABC{ABC~}"},
        {"majority layer", std::vector{with_layer(glyph("a", {0, 50}), "A"), with_layer(glyph("b", {6, 50}), "A"),
                                       with_layer(glyph("c", {12, 50}), "B"), with_layer(glyph("d", {18, 50}), "A"),
                                       glyph("e", {24, 50}), glyph("f", {30, 50})},
         0, TextKind::dict, "abcdef{abcdef}@A"},
        {"too few named", std::vector{with_layer(glyph("a", {0, 50}), "A"), with_layer(glyph("b", {6, 50}), "B"),
                                      glyph("c", {12, 50}), glyph("d", {18, 50}), glyph("e", {24, 50})},
         0, TextKind::dict, "abcde{abcde}"},
        {"clip: 0.4 kept, 0.6 dropped", std::vector{coded('A', {88, 50}, clip), coded('B', {97.4, 50}, clip),
                                                      coded('C', {97.6, 50}, clip), coded(1, {104, 50}, clip)},
         0, TextKind::dict, "AB{AB}"},
        {"dict_all keeps all", std::vector{coded('A', {88, 50}, clip), coded('B', {97.4, 50}, clip),
                                           coded('C', {97.6, 50}, clip), coded(1, {104, 50}, clip)},
         0, TextKind::dict_all, "ABC□{ABC□}"},
        {"no text", {}, 0, TextKind::dict, ""},
    };
    for (const Case& c : cases) {
        RecordedPage page;
        page.turn = c.rotation;
        page.raw_chars = c.records;
        EXPECT_EQ(describe(page.get_text_dict(c.kind)), c.expected) << c.name;
    }
}

// A fresh page gives empty text and no blocks. With records, the clip applies here as in the
// dictionary: B, centred at 100.6, is left out, but the newline stays in the text.
TEST(PdfTextLines, PlainTextKeepsObjectBreaksAndDropsHiddenCharacters) {
    RecordedPage page;
    EXPECT_EQ(page.get_text(), "");
    EXPECT_TRUE(page.get_text_dict().blocks.empty());
    const Rect clip{0, 0, 100, 100};
    page.raw_chars = {coded('A', {10, 50}, clip), coded('\n', {10, 50}, clip), coded('B', {97.6, 50}, clip),
                      coded(U'壁', {20, 50}, clip)};
    EXPECT_EQ(page.get_text(), "A\n壁");
}

TEST(PdfTextLines, RunsCarryTheirBoxesSizesAndAdvances) {
    const std::vector<CharRecord> line = word("AB", {0, 50}, 5, 0, 3) + word("CD", {9, 50}, 5, 0, 3);
    const std::vector<TextRun> runs = split_runs(line, {1, 0}, 5);
    // AB ends at 6 and C starts at 9, so the gap of 3 at size 5 cuts the line into two runs. The
    // count is asserted because the next checks index into the runs.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].origin, (PagePoint{9, 50}));
    // Two advances of 3, from the first origin to the end of B.
    EXPECT_DOUBLE_EQ(*runs[0].adv, 6);
    EXPECT_DOUBLE_EQ(runs[0].size, 5);
    // The run's box follows the ink, not the advance: 9 plus the margin of 0.1 times 3.
    EXPECT_NEAR(runs[1].bbox.x0, 9.3, 1e-9);
    // blanks before the first character are dropped
    EXPECT_EQ(split_runs(std::vector{glyph(" ", {0, 50})} + word("A", {6, 50}), {1, 0}, 10).at(0).text, "A");
}

// Empty text counts as blank. The full-width space takes three bytes in UTF-8, so it has to be
// matched as a whole character.
TEST(PdfTextLines, BlankAndTrimCoverJapaneseSpaces) {
    EXPECT_TRUE(is_blank(""));
    EXPECT_TRUE(is_blank(" \t\u3000"));
    EXPECT_FALSE(is_blank("\u3000壁"));
    // Both kinds of space are mixed at each end, so trimming has to go on until neither is left.
    EXPECT_EQ(trimmed("\u3000 壁芯 \u3000"), "壁芯");
    EXPECT_EQ(trimmed("  "), "");
}
