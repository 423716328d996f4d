// The text layout cases run with the Qt font engine over the fonts installed
// here. Real fonts do not have the stand-in's round numbers, so positions are
// checked against the engine's own measurements (and Qt's, where the engine's
// scaling is the point) within a few percent of the text height.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "dxf/text/mtext_layout.h"
#include "dxf/text/text_layout.h"
#include "render/qt_font_engine.h"

namespace pelmio {
namespace {

using dxf::FontFace;
using dxf::FontMetrics;
using dxf::MTextParams;
using dxf::TextLayout;
using dxf::TextLine;
using dxf::TextParams;
using dxf::Vec2;
using dxf::Vec3;

/// Allowed error of a position, as a share of the text height.
constexpr double TOLERANCE = 0.03;

const QtFontEngine& engine() {
    static const QtFontEngine qt_engine;
    return qt_engine;
}

FontFace gothic() {
    FontFace face;
    face.family = "MS Gothic";
    return face;
}

void expect_near(const Vec3& actual, const Vec3& expected, double tolerance, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

TextParams anchored(std::string text, int halign, int valign, Vec3 point, double height = 2.5) {
    TextParams p;
    p.text = std::move(text);
    p.insert = point;
    p.align_point = point;
    p.halign = halign;
    p.valign = valign;
    p.height = height;
    p.face = gothic();
    return p;
}

MTextParams mtext(std::string text, double height = 1.0, double width = 0.0) {
    MTextParams p;
    p.text = std::move(text);
    p.char_height = height;
    p.width = width;
    p.face = gothic();
    return p;
}

/// Advance of `text` measured by Qt itself in the family the engine picks,
/// scaled so that the font's cap height is `cap`.
double qt_advance(const FontFace& face, const QString& text, double cap) {
    QFont font(QtFontEngine::family_of(face));
    font.setPixelSize(256);
    font.setKerning(false);
    const QFontMetricsF fm(font);
    return fm.horizontalAdvance(text) * cap / fm.capHeight();
}

TEST(QtTextLayout, EngineScalesQtMeasurementsToTheCapHeight) {
    const FontMetrics m = engine().metrics(gothic(), 2.0);
    EXPECT_DOUBLE_EQ(m.cap_height, 2.0);
    EXPECT_GT(m.ascender, m.cap_height);
    EXPECT_GT(m.descender, 0.0);
    EXPECT_GT(m.x_height, 0.0);
    EXPECT_LT(m.x_height, m.cap_height);
    for (const char* text : {"Wall", "first line", "WWW iii"}) {
        EXPECT_NEAR(engine().advance(gothic(), text, 2.0), qt_advance(gothic(), QString::fromUtf8(text), 2.0),
                    TOLERANCE * 2.0)
            << text;
    }
}

TEST(QtTextLayout, BottomRightPutsTheInsertLeftOfThePointOnItsBaseline) {
    const Vec3 point{10.0, 5.0, 0.0};
    const double h = 2.5;
    const Vec3 insert = dxf::measured_insert(anchored("Wall", 2, 0, point, h), engine());
    EXPECT_LT(insert.x, point.x);
    EXPECT_NEAR(insert.y, point.y, 1e-9);
    EXPECT_NEAR(insert.x, point.x - qt_advance(gothic(), "Wall", h), TOLERANCE * h);
}

TEST(QtTextLayout, MiddleCentreOfOnlySpacesKeepsTheInsertOnThePoint) {
    const Vec3 point{3.0, 4.0, 0.0};
    expect_near(dxf::measured_insert(anchored("   ", 1, 2, point), engine()), point, 1e-9, "spaces");
    expect_near(dxf::measured_insert(anchored("", 1, 2, point), engine()), point, 1e-9, "empty");
}

TEST(QtTextLayout, AnchorsOffsetTheStartByTheRealFontsMeasurements) {
    const double h = 2.0;
    const FontMetrics m = engine().metrics(gothic(), h);
    const double w = qt_advance(gothic(), "abc", h);
    struct Case { int halign; int valign; Vec2 offset; };
    for (const Case& c : {Case{1, 0, {w / 2, 0}}, Case{2, 0, {w, 0}}, Case{0, 1, {0, -m.descender}},
                          Case{1, 2, {w / 2, h / 2}}, Case{2, 3, {w, h}},
                          Case{4, 0, {w / 2, (h - m.descender) / 2}}}) {
        const TextParams p = anchored("abc", c.halign, c.valign, {1.0, 1.0, 0.0}, h);
        const std::optional<Vec3> start = dxf::start_point(dxf::layout_text(p, engine()));
        ASSERT_TRUE(start.has_value());
        expect_near(*start, *p.align_point - Vec3{c.offset, 0.0}, TOLERANCE * h,
                    std::to_string(c.halign) + "," + std::to_string(c.valign));
    }
}

TEST(QtTextLayout, TwoLinesWithoutWidthAreTwoLines) {
    const double h = 1.0;
    const TextLayout layout = dxf::layout_mtext(mtext("first line\\Psecond one", h), engine());
    std::vector<std::string> lines;
    for (const TextLine& line : layout.lines) lines.push_back(line.text());
    EXPECT_EQ(lines, (std::vector<std::string>{"first line", "second one"}));
    ASSERT_EQ(layout.lines.size(), 2u);
    EXPECT_NEAR(layout.lines[0].frame.origin.y - layout.lines[1].frame.origin.y, 5.0 / 3.0 * h, 1e-9);

    const auto corners = dxf::outline(layout, engine());
    ASSERT_EQ(corners.size(), 4u);
    const FontMetrics m = engine().metrics(gothic(), h);
    // From the cap top of the first line to the descender of the second; the
    // ascenders of "f" and "l" may stand a little above the cap height.
    const double height = corners[3].y - corners[0].y;
    EXPECT_GE(height, h + 5.0 / 3.0 * h + m.descender - 1e-9);
    EXPECT_NEAR(height, h + 5.0 / 3.0 * h + m.descender, 2 * TOLERANCE * h);
    const double longest = std::max(qt_advance(gothic(), "first line", h), qt_advance(gothic(), "second one", h));
    EXPECT_NEAR(corners[1].x - corners[0].x, longest, TOLERANCE * h);
}

TEST(QtTextLayout, WidthZeroNeverWraps) {
    const TextLayout layout = dxf::layout_mtext(mtext("one two three four five six seven", 1.0, 0.0), engine());
    ASSERT_EQ(layout.lines.size(), 1u);
    EXPECT_EQ(layout.lines[0].text(), "one two three four five six seven");
}

TEST(QtTextLayout, BlankTextHasAnEmptyOutline) {
    for (const char* text : {"", "   ", "%%u%%u", "\t"}) {
        TextParams p;
        p.text = text;
        p.face = gothic();
        const TextLayout layout = dxf::layout_text(p, engine());
        EXPECT_TRUE(dxf::outline(layout, engine()).empty()) << text;
        EXPECT_FALSE(dxf::start_point(layout).has_value()) << text;
    }
    for (const char* content : {"", " ", "\\P\\P", "{\\H2; }"}) {
        EXPECT_TRUE(dxf::outline(dxf::layout_mtext(mtext(content), engine()), engine()).empty()) << content;
    }
}

struct ExpectedRun {
    std::string text;
    double height;
    std::string family;
    bool bold;
};

TEST(QtTextLayout, MTextRunsFollowTheInlineCodes) {
    struct Case { std::string content; std::vector<std::vector<ExpectedRun>> lines; };
    const std::vector<Case> cases = {
        {"\\H2.5;x", {{{"x", 2.5, "MS Gothic", false}}}},
        {"a\\H0.5x;b", {{{"a", 2.0, "MS Gothic", false}, {"b", 1.0, "MS Gothic", false}}}},
        {"\\S1^2;", {{{"1", 1.4, "MS Gothic", false}, {"2", 1.4, "MS Gothic", false}}}},
        {"{\\fArial|b1;x}y", {{{"x", 2.0, "Arial", true}, {"y", 2.0, "MS Gothic", false}}}},
        {"a\\\\b", {{{"a\\b", 2.0, "MS Gothic", false}}}},
        {"a\\Pb", {{{"a", 2.0, "MS Gothic", false}}, {{"b", 2.0, "MS Gothic", false}}}},
    };
    for (const Case& c : cases) {
        const TextLayout layout = dxf::layout_mtext(mtext(c.content, 2.0), engine());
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
                EXPECT_GT(runs[r].advance, 0.0) << c.content;
                // Runs of one line follow each other by the real advances.
                if (r > 0 && c.content.find("\\S") == std::string::npos) {
                    EXPECT_NEAR(runs[r].position.x, runs[r - 1].position.x + runs[r - 1].advance, TOLERANCE * e.height)
                        << c.content;
                }
            }
        }
    }
}

TEST(QtTextLayout, JapaneseTextIsMeasuredAndOutlinedInItsBand) {
    const std::string text = "壁芯";
    const double cap = 2.0;
    FontFace arial;
    arial.family = "Arial";  // has no kanji here: its glyphs come from the fallback face
    for (const FontFace& face : {gothic(), arial}) {
        const std::string what = face.family;
        const double advance = engine().advance(face, text, cap);
        EXPECT_GT(advance, 0.0) << what;
        // Full-width characters: each advances about one em of the face they
        // are drawn from, well beyond the cap height.
        const FontFace drawn = engine().glyph_face(face, U'壁');
        EXPECT_NEAR(advance, qt_advance(drawn, QString::fromUtf8(text), cap), TOLERANCE * cap) << what;
        EXPECT_GT(advance, 2.0 * cap) << what;

        const FontMetrics m = engine().metrics(drawn, cap);
        const auto glyphs = engine().glyph_paths(face, text, cap);
        ASSERT_EQ(glyphs.size(), 2u) << what;
        double pen = 0.0;
        for (const dxf::Path& glyph : glyphs) {
            const dxf::BoundingBox box = glyph.bbox();
            ASSERT_TRUE(box.has_data()) << what;
            // A kanji fills its em box: from near the baseline (or a little
            // below it) up to about the cap height or above, never past the
            // ascender or the descender.
            EXPECT_GE(box.extmin().y, -m.descender - TOLERANCE * cap) << what;
            EXPECT_LE(box.extmin().y, TOLERANCE * cap) << what;
            EXPECT_GE(box.extmax().y, cap * (1.0 - TOLERANCE)) << what;
            EXPECT_LE(box.extmax().y, m.ascender + TOLERANCE * cap) << what;
            EXPECT_GE(box.extmin().x, pen - TOLERANCE * cap) << what;
            EXPECT_LE(box.extmax().x, pen + advance / 2.0 + TOLERANCE * cap) << what;
            pen += advance / 2.0;
        }
    }
    EXPECT_TRUE(engine().has_glyph(gothic(), U'壁'));
    EXPECT_FALSE(engine().has_glyph(arial, U'壁'));

    // Laid out and anchored like any other text.
    const Vec3 point{0.0, 0.0, 0.0};
    TextParams p = anchored(text, 2, 0, point, cap);
    const TextLayout layout = dxf::layout_text(p, engine());
    ASSERT_EQ(layout.lines.size(), 1u);
    expect_near(*dxf::start_point(layout), {-engine().advance(gothic(), text, cap), 0.0, 0.0}, 1e-9, "right");
    const auto corners = dxf::outline(layout, engine());
    ASSERT_EQ(corners.size(), 4u);
    EXPECT_GE(corners[2].y, cap - 1e-9);
}

} // namespace
} // namespace pelmio
