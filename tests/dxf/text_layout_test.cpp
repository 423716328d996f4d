#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dxf/text/text_layout.h"

namespace pelmio::dxf {
namespace {

const StandInFontEngine LAYOUT_ENGINE;

// Widths by the stand-in's rule: half an em per Latin character, em = cap / 0.7.
double latin_width(std::size_t chars, double cap) { return 0.5 * static_cast<double>(chars) * cap / 0.7; }

void expect_near(const Vec3& actual, const Vec3& expected, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-9) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-9) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-9) << what;
}

// Insert and alignment point start out equal, so a test that must tell which one is used has to
// change one of them afterwards.
TextParams anchored(std::string text, int halign, int valign, Vec3 point, double height = 2.5) {
    TextParams p;
    p.text = std::move(text);
    p.insert = point;
    p.align_point = point;
    p.halign = halign;
    p.valign = valign;
    p.height = height;
    return p;
}

TEST(TextLayout, BottomRightPutsTheInsertLeftOfThePointOnItsBaseline) {
    const Vec3 point{10.0, 5.0, 0.0};
    const Vec3 insert = measured_insert(anchored("Wall", 2, 0, point), LAYOUT_ENGINE);
    EXPECT_LT(insert.x, point.x);
    EXPECT_DOUBLE_EQ(insert.y, point.y);
    // Four characters at height 2.5 are 0.5 * 4 * 2.5 / 0.7, about 7.14 wide, so the insert lies
    // near x = 2.86.
    EXPECT_NEAR(insert.x, point.x - latin_width(4, 2.5), 1e-9);
}

TEST(TextLayout, MiddleCentreOfOnlySpacesKeepsTheInsertOnThePoint) {
    const Vec3 point{3.0, 4.0, 0.0};
    // Text that draws nothing is not centred: neither half its width nor half the cap height is
    // taken off the point.
    expect_near(measured_insert(anchored("   ", 1, 2, point), LAYOUT_ENGINE), point, "spaces");
    expect_near(measured_insert(anchored("", 1, 2, point), LAYOUT_ENGINE), point, "empty");
}

TEST(TextLayout, AnchorsOffsetTheStartByDxfAlignment) {
    const double h = 2.0;
    const FontMetrics m = LAYOUT_ENGINE.metrics({}, h);
    const double w = latin_width(3, h);
    struct Case { int halign; int valign; Vec2 offset; };
    // Offsets run from the text's start to its anchor. Case 2, 3 has w = 4.29 and h = 2, so the
    // anchor (1, 1) puts the start at (-3.29, -1). Case 1, 2 centres on the cap height alone,
    // while case 4, 0 centres on the whole span from descender to cap top.
    for (const Case& c : {Case{0, 0, {0, 0}}, Case{1, 0, {w / 2, 0}}, Case{2, 0, {w, 0}},
                          Case{0, 1, {0, -m.descender}}, Case{1, 2, {w / 2, h / 2}}, Case{2, 3, {w, h}},
                          Case{0, 3, {0, h}}, Case{4, 0, {w / 2, (h - m.descender) / 2}}}) {
        TextParams p = anchored("abc", c.halign, c.valign, {1.0, 1.0, 0.0}, h);
        p.insert = {50.0, 50.0, 0.0};  // a stale insert: only (0, 0) uses it
        const TextLayout layout = layout_text(p, LAYOUT_ENGINE);
        const Vec3 anchor = c.halign == 0 && c.valign == 0 ? p.insert : *p.align_point;
        expect_near(*start_point(layout), anchor - Vec3{c.offset, 0.0},
                    std::to_string(c.halign) + "," + std::to_string(c.valign));
    }
}

TEST(TextLayout, MissingAlignmentPointFallsBackToTheInsert) {
    TextParams p = anchored("ab", 2, 0, {4.0, 0.0, 0.0});
    // Only the insert still carries (4, 0). "ab" is 3.57 wide, so the start falls at x = 0.43.
    p.align_point.reset();
    expect_near(*start_point(layout_text(p, LAYOUT_ENGINE)), {4.0 - latin_width(2, 2.5), 0.0, 0.0}, "right");
}

TEST(TextLayout, AlignedScalesTheHeightAndFitTheWidth) {
    TextParams p;
    p.text = "ABCD";
    p.height = 1.0;
    p.insert = {0.0, 0.0, 0.0};
    p.align_point = Vec3{0.0, 10.0, 0.0};  // vertical: the points give the direction
    p.halign = 3;
    // The natural width is about 2.86 and the points are 10 apart, a ratio of 3.5. Aligned text
    // takes it as its cap height, while fit text keeps height 1 and takes it as the width factor.
    const double natural = latin_width(4, 1.0);
    TextLayout aligned = layout_text(p, LAYOUT_ENGINE);
    ASSERT_EQ(aligned.lines.size(), 1u);
    EXPECT_NEAR(aligned.lines[0].advance, 10.0, 1e-9);
    EXPECT_NEAR(aligned.lines[0].cap_height, 10.0 / natural, 1e-9);
    expect_near(aligned.lines[0].frame.x_axis, Y_AXIS, "aligned direction");

    p.halign = 5;
    TextLayout fit = layout_text(p, LAYOUT_ENGINE);
    EXPECT_NEAR(fit.lines[0].advance, 10.0, 1e-9);
    EXPECT_DOUBLE_EQ(fit.lines[0].cap_height, 1.0);
    EXPECT_NEAR(fit.lines[0].runs[0].width_factor, 10.0 / natural, 1e-9);
}

TEST(TextLayout, RotationMirroringAndOcs) {
    TextParams p = anchored("ab", 2, 0, {0.0, 0.0, 0.0}, 1.0);
    p.rotation = 90.0;
    const double w = latin_width(2, 1.0);
    expect_near(*start_point(layout_text(p, LAYOUT_ENGINE)), {0.0, -w, 0.0}, "rotated");

    TextParams backward = p;
    backward.rotation = 0.0;
    backward.backward = true;
    const TextLayout b = layout_text(backward, LAYOUT_ENGINE);
    expect_near(b.lines[0].frame.x_axis, -X_AXIS, "backward axis");
    // Backward text runs towards -x, so a right-aligned start lies at +w instead of -w.
    expect_near(*start_point(b), {w, 0.0, 0.0}, "backward start");

    TextParams upside = p;
    upside.rotation = 0.0;
    upside.upside_down = true;
    expect_near(layout_text(upside, LAYOUT_ENGINE).lines[0].frame.y_axis, -Y_AXIS, "upside down");

    // Extrusion -Z: the OCS x axis is -X, so OCS (1, 2) lies at WCS (-1, 2).
    TextParams flipped;
    flipped.text = "ab";
    flipped.insert = {1.0, 2.0, 3.0};
    flipped.extrusion = -Z_AXIS;
    const TextLayout f = layout_text(flipped, LAYOUT_ENGINE);
    // The elevation turns over as well: 3 along an extrusion of -Z is z = -3 in WCS. The last
    // check expects measured_insert to answer in OCS, like the insert it was given.
    expect_near(f.lines[0].frame.origin, {-1.0, 2.0, -3.0}, "ocs origin");
    expect_near(f.lines[0].frame.x_axis, -X_AXIS, "ocs axis");
    expect_near(measured_insert(flipped, LAYOUT_ENGINE), flipped.insert, "ocs insert round trip");
}

TEST(TextLayout, FrameMatrixMapsLikeTheFrame) {
    TextParams p = anchored("abc", 2, 3, {3.0, -4.0, 0.0}, 1.5);
    p.rotation = 30.0;
    p.backward = true;
    // This extrusion is tilted and not of unit length, so the frame only comes out right if it is
    // normalised. Rotation and mirroring are added so that a wrong order of steps shows.
    p.extrusion = Vec3{0.3, -0.2, 0.9};
    const TextFrame frame = layout_text(p, LAYOUT_ENGINE).lines.at(0).frame;
    const Matrix44 m = frame.matrix();
    // Three points not on one line fix an affine map of the plane, so agreeing on them means
    // agreeing everywhere in it.
    for (const Vec2 q : {Vec2{0, 0}, Vec2{2, 0}, Vec2{-1, 3}}) {
        expect_near(m.transform(Vec3{q, 0.0}), frame.to_wcs(q), "matrix");
        const Vec2 back = frame.to_local(frame.to_wcs(q));
        EXPECT_NEAR(back.x, q.x, 1e-9);
        EXPECT_NEAR(back.y, q.y, 1e-9);
    }
}

TEST(TextLayout, OutlineSpansCapTopToDescenderWidenedToGlyphs) {
    TextParams p;
    p.text = "Ag";
    p.height = 1.0;
    const FontMetrics m = LAYOUT_ENGINE.metrics({}, 1.0);
    const auto corners = outline(layout_text(p, LAYOUT_ENGINE), LAYOUT_ENGINE);
    // The corners run from lower left through lower right to upper right. The width is the
    // advance, about 1.43 for two characters, not the narrower extent of the glyphs.
    ASSERT_EQ(corners.size(), 4u);
    expect_near(corners[0], {0.0, -m.descender, 0.0}, "lower left");
    expect_near(corners[2], {latin_width(2, 1.0), 1.0, 0.0}, "upper right");

    p.text = "日";  // the stand-in's kanji stands above the cap height
    const auto kanji = outline(layout_text(p, LAYOUT_ENGINE), LAYOUT_ENGINE);
    ASSERT_EQ(kanji.size(), 4u);
    EXPECT_NEAR(kanji[2].y, m.ascender, 1e-9);
}

TEST(TextLayout, BlankTextHasNoOutline) {
    // "%%u%%u" switches underlining on and off around nothing. start_point is empty for such text,
    // so the tests that dereference it directly use text with visible characters.
    for (const char* text : {"", "   ", "%%u%%u", "\t"}) {
        TextParams p;
        p.text = text;
        EXPECT_TRUE(outline(layout_text(p, LAYOUT_ENGINE), LAYOUT_ENGINE).empty()) << text;
        EXPECT_FALSE(start_point(layout_text(p, LAYOUT_ENGINE)).has_value()) << text;
    }
}

TEST(TextLayout, OutlineTurnsWithTheText) {
    TextParams p;
    p.text = "ab";
    p.height = 1.0;
    p.rotation = 90.0;
    const auto corners = outline(layout_text(p, LAYOUT_ENGINE), LAYOUT_ENGINE);
    ASSERT_EQ(corners.size(), 4u);
    // Lower right as seen from the text lies up the y axis from the lower left.
    EXPECT_NEAR(corners[1].x, corners[0].x, 1e-9);
    EXPECT_NEAR(corners[1].y - corners[0].y, latin_width(2, 1.0), 1e-9);
}

TEST(TextLayout, DecorationsBecomeRunsAndStrokes) {
    TextParams p;
    // The codes split the text into "a", an underlined "bc" and " d". At width factor 2 the second
    // run starts at 2 * 0.71 = 1.43, its stroke is 2.86 long and the whole line advances 7.14.
    p.text = "a%%ubc%%u d";
    p.height = 1.0;
    p.width_factor = 2.0;
    const TextLayout layout = layout_text(p, LAYOUT_ENGINE);
    ASSERT_EQ(layout.lines.size(), 1u);
    const TextLine& line = layout.lines[0];
    ASSERT_EQ(line.runs.size(), 3u);
    EXPECT_EQ(line.text(), "abc d");
    EXPECT_TRUE(line.runs[1].underline);
    EXPECT_NEAR(line.runs[1].position.x, 2.0 * latin_width(1, 1.0), 1e-9);
    ASSERT_EQ(line.strokes.size(), 1u);
    EXPECT_NEAR(line.strokes[0][1].x - line.strokes[0][0].x, 2.0 * latin_width(2, 1.0), 1e-9);
    EXPECT_NEAR(line.advance, 2.0 * latin_width(5, 1.0), 1e-9);
}

TEST(TextLayout, ObliqueSlantsGlyphsIntoTheLineFrame) {
    TextParams p;
    p.text = "H";
    p.height = 1.0;
    p.oblique = 45.0;
    const TextLayout layout = layout_text(p, LAYOUT_ENGINE);
    const auto glyphs = line_glyph_paths(layout.lines[0], LAYOUT_ENGINE);
    ASSERT_EQ(glyphs.size(), 1u);
    const BoundingBox box = glyphs[0].bbox();
    // The top of the box is pushed right by its height.
    EXPECT_NEAR(box.extmax().x - box.extmin().x, 0.8 * latin_width(1, 1.0) + 1.0, 1e-9);
}

} // namespace
} // namespace pelmio::dxf
