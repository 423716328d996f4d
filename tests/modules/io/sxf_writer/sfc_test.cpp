/*
 * Exports small drawings as SFC and reads them back. The helper write runs an export that has to
 * succeed and returns the report, the parsed features and the text together; tests then pick
 * features by name and compare their arguments by position. Cases that may fail call export_sfc
 * directly. The first tests look at the helpers that split arguments, clean strings and format
 * numbers, since the exact comparisons further down rest on them. Many drawings hold an extra
 * point whose sole task is to fix the extents, and with them the written coordinates.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <unistd.h>

#include "dxf/document/tables.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/entities/hatch.h"
#include "dxf/named/table_rows.h"
#include "modules/io/sxf_writer/sfc.h"
#include "modules/io/sxf_writer/sxf_text.h"
#include "sxf_fixtures.h"

namespace pelmio::sxf_writer {
namespace {

using namespace test;
using dxf::Vec3;

// One export seen three ways: what the exporter reports, what parse_sfc reads from the file, and
// the text itself for checks on quotes and line ends.
struct Written {
    SfcExportResult result;
    SfcParse parsed;
    std::string text;
};

// The file name is a parameter because it is also written into the header, where an apostrophe in
// it needs escaping.
Written write(const dxf::Document& doc, const TempFolder& dir, SfcOptions options = {},
              const std::string& name = "drawing.sfc") {
    Written w;
    w.result = export_sfc(doc, dir.file(name), options);
    EXPECT_TRUE(w.result.success) << w.result.error;
    w.parsed = parse_sfc(dir.file(name));
    w.text = read_cp932(dir.file(name));
    return w;
}

TEST(SplitArgs, SplitsAtTopLevelCommasOnly) {
    struct Case {
        const char* text;
        std::vector<std::string> expected;
    };
    // A comma is plain text inside quotes, inside the backslashed quotes that SFC features use,
    // and inside parentheses. A trailing comma with blanks adds no empty argument, and the
    // apostrophe in the middle of a word does not open a string.
    for (const Case& c : {
             Case{"'1','2',\\'5,500\\','3.000000'", {"'1'", "'2'", "\\'5,500\\'", "'3.000000'"}},
             Case{"'a,b',(1,2),'c'", {"'a,b'", "(1,2)", "'c'"}},
             Case{"'1',  ", {"'1'"}},
             Case{"it's,x", {"it's", "x"}},
         }) {
        EXPECT_EQ(split_args(c.text), c.expected) << c.text;
    }
}

TEST(SxfText, SanitizeAndEscapeKeepTheStringsValid) {
    // An apostrophe or backslash could end or escape a string, so they become the look-alikes ’
    // and ￥. The control characters, here tab, line ends and 0x01, are dropped without a
    // substitute.
    EXPECT_EQ(sanitize("O'K\\x\t\r\nY\x01"), "O\u2019K\uFFE5xY");
    struct Case {
        const char* text;
        const char* expected;
    };
    for (const Case& c : {
             Case{"図面.sfc", "\\X2\\56F39762\\X0\\.sfc"},
             Case{"自由_horizontal", "\\X2\\81EA7531\\X0\\_horizontal"},
             Case{"O'Brien.sfc", "O''Brien.sfc"},
             Case{"a\\b", "a\\\\b"},
             Case{"x\U0001F600図", "x\\X4\\0001F600\\X0\\\\X2\\56F3\\X0\\"},
         }) {
        EXPECT_EQ(p21_name_escape(c.text), c.expected) << c.text;
    }
    // A tiny negative value rounds to zero and must not show as -0.000000.
    EXPECT_EQ(f(-0.0000001), "0.000000");
    EXPECT_EQ(f(47), "47.000000");
}

TEST(SxfText, NumbersRoundAsTheirExactBinaryValues) {
    // what the general conversion writes, with a rounded zero's sign dropped
    const auto reference = [](double v, int decimals) {
        // Room for the longest case: a sign, 309 digits, the point and 14 decimals make 325
        // characters.
        char buf[400];
        const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
        std::string s(buf, end);
        // Drops the sign when nothing but zeros and the point follow it: -0.000000 becomes
        // 0.000000, while -0.000001 stays.
        if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
        return s;
    };
    std::vector<double> values = {0.5,           1.5,       2.5,          -2.5,        1.0 / 128,   -3.0 / 128,
                                  0.0000005,     -0.0000005, 0.00000049999, 1e-300,      -1e-300,     1234567.8901235,
                                  0.1 + 0.2,     1e15,       -1e17,        123456789.123456789, 6.10865238198015,
                                  4.2e-7,        999999.9999995, -999999.9999995, 0.05,     1e6 / 3.0};
    // The fixed seed gives the same sequence on a later run, so a failure can be repeated.
    std::mt19937_64 rng(21);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-12, 12);
    // The random exponent spreads the magnitudes from below 1e-12 up to 1e12, which covers tiny
    // values as well as long integer parts.
    for (int i = 0; i < 200000; ++i) values.push_back(unit(rng) * std::pow(10.0, exponent(rng)));
    // halves at six and fourteen places that binary holds exactly, and their neighbours
    for (int m = -300; m <= 300; m += 7) {
        // For m = 1 this is 0.0078125, exactly halfway between 0.007812 and 0.007813. The next
        // double below must give the former and the next one above the latter, a difference that
        // scaling and rounding in floating point can lose.
        const double tie = m / 128.0;
        values.insert(values.end(), {tie, std::nextafter(tie, 1e9), std::nextafter(tie, -1e9), tie / 1e8});
    }
    // ASSERT stops at the first mismatch; with over 200000 values a systematic error would
    // otherwise flood the output.
    for (const double v : values)
        for (const int decimals : {0, 1, 6, 14}) ASSERT_EQ(fixed(v, decimals), reference(v, decimals)) << v << " " << decimals;
}

TEST(ExportSfc, ChoosesTheScaleThatFitsTheLongSideOnA0AndCentresOnTheSheet) {
    TempFolder dir;
    auto doc = empty_drawing();
    dxf::add_line(doc->modelspace(), {0, 0, 0}, {10000, 5000, 0});
    dxf::add_point(doc->modelspace(), {0, 0, 0});
    const Written w = write(*doc, dir);
    // At 1:20 the 10000 by 5000 drawing measures 500 by 250 on paper and goes on A2, 594 by 420.
    EXPECT_EQ(w.result.scale_denom, 20.0);
    EXPECT_EQ(w.result.sheet_name, "A2");
    EXPECT_FALSE(w.result.portrait);
    const auto points = features_named(w.parsed, "point_marker_feature");
    ASSERT_EQ(points.size(), 1u);
    // The point at the drawing's origin shows the margins: (594 - 500) / 2 = 47 and (420 - 250) /
    // 2 = 85.
    EXPECT_EQ(points[0].args[2], "47.000000");
    EXPECT_EQ(points[0].args[3], "85.000000");
    const auto sheet = features_named(w.parsed, "drawing_sheet_feature");
    ASSERT_EQ(sheet.size(), 1u);
    EXPECT_EQ(sheet[0].args, (std::vector<std::string>{"sheet", "2", "1", "594", "420"}));
}

TEST(ExportSfc, AFixedScaleTooLargeForA0GivesAFreeSheetWithAWarning) {
    TempFolder dir;
    auto doc = empty_drawing();
    dxf::add_line(doc->modelspace(), {0, 0, 0}, {1500, 300, 0});
    const SfcOptions o = at_scale(1);
    const Written w = write(*doc, dir, o);
    EXPECT_EQ(w.result.sheet_name, "自由");
    // 1500 and 300 with 20 mm added to each. A0 is 1189 mm long, so no standard sheet takes this
    // line at 1:1.
    EXPECT_EQ(w.result.sheet_wh, std::make_pair(1520.0, 320.0));
    EXPECT_NE(std::find(w.result.warnings.begin(), w.result.warnings.end(),
                        "1:1 では標準用紙に収まらないため自由サイズ (1520×320mm) で出力"),
              w.result.warnings.end());
    const auto sheet = features_named(w.parsed, "drawing_sheet_feature");
    // Code 9 goes with the free size, where A2 had 2; width and height then carry the real
    // measure.
    EXPECT_EQ(sheet.at(0).args, (std::vector<std::string>{"sheet", "9", "1", "1520", "320"}));
}

TEST(ExportSfc, KeepsAtMost256LayersAndPutsTheRestOnTheFirst) {
    TempFolder dir;
    auto doc = empty_drawing();
    // L299 is added last, so its place lies beyond the 256 layers that can be written.
    for (int i = 0; i < 300; ++i) doc->table("LAYER").add("L" + std::to_string(i));
    dxf::add_line(doc->modelspace(), {0, 0, 0}, {10, 0, 0}, {{"layer", std::string("L299")}});
    const Written w = write(*doc, dir);
    EXPECT_EQ(features_named(w.parsed, "layer_feature").size(), 256u);
    EXPECT_EQ(w.result.layers, 256);
    EXPECT_EQ(std::count(w.result.warnings.begin(), w.result.warnings.end(),
                         "レイヤ257個目以降は先頭レイヤへ集約 (SXF上限256)"),
              1);
    // Layer numbers start at 1, so the line from L299 now sits on the first layer.
    EXPECT_EQ(features_named(w.parsed, "line_feature").at(0).args[0], "1");
}

TEST(ExportSfc, MTextLinesStepAcrossTheTextDirection) {
    struct Case {
        double rotation;
        std::vector<std::pair<std::string, std::string>> expected; // X, Y of each line
    };
    // The step between lines is 15, one and a half times the height of 10. Unrotated text goes
    // down, with Y at 200, 185 and 170; turned by 90 degrees, the text's own down points right, so
    // X grows to 115 and 130 and Y stays.
    for (const Case& c : {
             Case{0, {{"100.000000", "200.000000"}, {"100.000000", "185.000000"}, {"100.000000", "170.000000"}}},
             Case{90, {{"100.000000", "200.000000"}, {"115.000000", "200.000000"}, {"130.000000", "200.000000"}}},
         }) {
        TempFolder dir;
        auto doc = empty_drawing();
        // Pins the lower left corner of the drawing to the origin, so the coordinates in the
        // sub-figure equal the ones given here.
        dxf::add_point(doc->modelspace(), {0, 0, 0});
        dxf::add_mtext(doc->modelspace(), "A\\PB\\PC",
                       {{"insert", Vec3{100, 200, 0}}, {"char_height", 10.0}, {"rotation", c.rotation}});
        const SfcOptions o = at_scale(1, true);
        const Written w = write(*doc, dir, o);
        const auto texts = features_named(w.parsed, "text_string_feature");
        ASSERT_EQ(texts.size(), 3u) << c.rotation;
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(texts[i].args[4], c.expected[i].first) << c.rotation << " line " << i;
            EXPECT_EQ(texts[i].args[5], c.expected[i].second) << c.rotation << " line " << i;
            EXPECT_EQ(texts[i].args[6], "10.000000");
        }
    }
}

TEST(ExportSfc, BulgedClosedPolylineWritesItsArcAndClosingSegment) {
    TempFolder dir;
    auto doc = empty_drawing();
    // A bulge is the tangent of a quarter of the arc's angle, so 1 means a half circle, here from
    // (10, 0) to (10, 10). The two segments with bulge 0 are straight, and the last of them closes
    // the outline back to (0, 0).
    dxf::add_lwpolyline(doc->modelspace(), {{0, 0, 0}, {10, 0, 1}, {10, 10, 0}}, "xyb", true);
    const SfcOptions o = at_scale(1, true);
    const Written w = write(*doc, dir, o);
    EXPECT_EQ(w.result.counts.at("line"), 2);
    EXPECT_EQ(w.result.counts.at("arc"), 1);
    const auto arcs = features_named(w.parsed, "arc_feature");
    // Centre (10, 5) and radius 5, running counter-clockwise from 270 to 90 degrees over the
    // right-hand side.
    EXPECT_EQ(arcs.at(0).args, (std::vector<std::string>{"1", "1", "1", "1", "10.000000", "5.000000", "5.000000", "0",
                                                         "270.000000", "90.000000"}));
}

TEST(ExportSfc, HatchWritesItsBoundaryAsLines) {
    TempFolder dir;
    auto doc = empty_drawing();
    auto hatch = dxf::add_hatch(doc->modelspace());
    // The first corner is not repeated, so the fourth line has to come from closing the boundary.
    hatch->add_polyline_path({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}});
    const Written w = write(*doc, dir);
    EXPECT_EQ(w.result.counts.at("line"), 4);
    EXPECT_EQ(w.result.counts.at("hatch_boundary_only"), 1);
}

TEST(ExportSfc, EntityOnAFrozenLayerIsWrittenAndItsLayerHidden) {
    TempFolder dir;
    auto doc = empty_drawing();
    // The Layer object works on the table row it is given, so freezing it changes the document.
    dxf::Layer(doc->table("LAYER").add("F")).freeze();
    dxf::add_line(doc->modelspace(), {0, 0, 0}, {10, 0, 0}, {{"layer", std::string("F")}});
    const Written w = write(*doc, dir);
    EXPECT_EQ(w.result.counts.at("line"), 1);
    bool seen = false;
    for (const SfcFeature& f : features_named(w.parsed, "layer_feature")) {
        if (f.args[0] != "F") continue;
        seen = true;
        // The second argument is the visibility flag, 0 for the frozen layer, although its line is
        // still written.
        EXPECT_EQ(f.args[1], "0");
        // An entity names its layer by position counted from 1, so the index in layer_names plus 1
        // must match.
        EXPECT_EQ(features_named(w.parsed, "line_feature").at(0).args[0],
                  std::to_string(std::find(w.result.layer_names.begin(), w.result.layer_names.end(), "F") -
                                 w.result.layer_names.begin() + 1));
    }
    EXPECT_TRUE(seen);
}

TEST(ExportSfc, SubFigureModeWritesRealMillimetresAndTheLocateRatio) {
    TempFolder dir;
    auto doc = empty_drawing();
    dxf::add_line(doc->modelspace(), {1000, 2000, 0}, {6000, 4000, 0});
    const SfcOptions o = at_scale(100, true);
    const Written w = write(*doc, dir, o);
    // This is 1/100. The ratio is applied where the sub-figure is placed, while the lines inside
    // it keep real millimetres.
    EXPECT_DOUBLE_EQ(w.result.locate_ratio, 0.01);
    // The X of the end point is measured from the lower left corner of the drawing: 6000 - 1000 =
    // 5000.
    EXPECT_EQ(features_named(w.parsed, "line_feature").at(0).args[6], "5000.000000");
    const auto locate = features_named(w.parsed, "sfig_locate_feature");
    ASSERT_EQ(locate.size(), 1u);
    EXPECT_EQ(locate[0].args[5], "0.01000000000000");
    EXPECT_EQ(locate[0].args[6], "0.01000000000000");
    EXPECT_EQ(features_named(w.parsed, "sfig_org_feature").size(), 1u);
}

TEST(ExportSfc, ReadsBackWithEveryFlagAndGaplessNumbers) {
    TempFolder dir;
    auto doc = empty_drawing();
    dxf::add_line(doc->modelspace(), {0, 0, 0}, {10, 0, 0}, {{"true_color", std::int64_t{0x010203}}});
    dxf::add_circle(doc->modelspace(), {5, 5, 0}, 3);
    dxf::add_text(doc->modelspace(), "5,500", {{"insert", Vec3{1, 1, 0}}, {"height", 2.5}});
    const Written w = write(*doc, dir);
    EXPECT_TRUE(w.parsed.header_ok && w.parsed.schema_ok && w.parsed.level_ok && w.parsed.end_ok);
    ASSERT_FALSE(w.parsed.numbers.empty());
    // Numbers run 10, 20, 30 and so on, so a feature given up after it had taken its number would
    // show here as a gap.
    for (std::size_t i = 0; i < w.parsed.numbers.size(); ++i) EXPECT_EQ(w.parsed.numbers[i], 10 * (long long)(i + 1));
    // 16 colours, 1 user colour, 1 font, 15 line fonts, 9 widths, 3 shapes, sheet, layer "0"
    EXPECT_EQ(w.parsed.features.size(), 16u + 1 + 1 + 15 + 9 + 3 + 1 + 1);
    const auto text = features_named(w.parsed, "text_string_feature").at(0);
    // The comma belongs to the text. If it split the argument, the count of 13 below would be
    // wrong too.
    EXPECT_EQ(text.args[3], "5,500");
    EXPECT_EQ(text.args.size(), 13u);
    // The first feature stands in a comment block of its own, with a backslash before each quote.
    EXPECT_NE(w.text.find("\r\n/*SXF\r\n#10 = pre_defined_colour_feature(\\'black\\')\r\nSXF*/\r\n"), std::string::npos);
}

TEST(ExportSfc, TextsOutsideShiftJisAreReplacedAndWarnedOnce) {
    TempFolder dir;
    auto doc = empty_drawing();
    dxf::add_text(doc->modelspace(), "O'K", {{"insert", Vec3{0, 0, 0}}});
    dxf::add_text(doc->modelspace(), "a\U0001F600b", {{"insert", Vec3{5, 0, 0}}});
    const Written w = write(*doc, dir);
    const auto texts = features_named(w.parsed, "text_string_feature");
    // The look-alike apostrophe exists in the output encoding, so it comes back intact and causes
    // no warning. The emoji does not exist there; it becomes a question mark and accounts for the
    // single warning.
    EXPECT_EQ(texts.at(0).args[3], "O\u2019K");
    EXPECT_EQ(texts.at(1).args[3], "a?b");
    EXPECT_EQ(std::count_if(w.result.warnings.begin(), w.result.warnings.end(),
                            [](const std::string& s) { return s.rfind("文字『", 0) == 0; }),
              1);
}

TEST(ExportSfc, ColoursMatchThePublishedTableAndStopAtCode256) {
    TempFolder dir;
    auto doc = empty_drawing();
    auto& msp = doc->modelspace();
    dxf::add_line(msp, {0, 0, 0}, {1, 0, 0}, {{"color", std::int64_t{1}}});
    dxf::add_line(msp, {0, 0, 0}, {1, 0, 0}, {{"color", std::int64_t{7}}});
    dxf::add_line(msp, {0, 0, 0}, {1, 0, 0}, {{"true_color", std::int64_t{0xC00080}}}); // published deeppink
    dxf::add_line(msp, {0, 0, 0}, {1, 0, 0}, {{"true_color", std::int64_t{0xFF0080}}});
    // Gives 300 different colours: red counts from 0 to 255 with green at 0, then green becomes 1
    // and red starts again.
    for (int i = 0; i < 300; ++i)
        dxf::add_line(msp, {0, 0, 0}, {1, 0, 0}, {{"true_color", std::int64_t{(i % 256) << 16 | (i / 256) << 8 | 7}}});
    const Written w = write(*doc, dir);
    const auto lines = features_named(w.parsed, "line_feature");
    EXPECT_EQ(lines.at(0).args[1], "2");
    EXPECT_EQ(lines.at(1).args[1], "1");
    EXPECT_EQ(lines.at(2).args[1], "9");
    // The red channel differs from the published deeppink, so this is the first user colour, with
    // code 17 behind the 16 predefined ones.
    EXPECT_EQ(lines.at(3).args[1], "17");
    // Codes 17 to 256 leave room for 240 user colours. The drawing asks for 301, so the last 61
    // must take codes that already exist.
    EXPECT_EQ(features_named(w.parsed, "user_defined_colour_feature").size(), 240u);
    int highest = 0;
    for (const SfcFeature& f : lines) highest = std::max(highest, std::stoi(f.args[1]));
    EXPECT_EQ(highest, 256);
    EXPECT_EQ(std::count_if(w.result.warnings.begin(), w.result.warnings.end(),
                            [](const std::string& s) { return s.find("256") != std::string::npos &&
                                                              s.find("色") != std::string::npos; }),
              1);
}

TEST(ExportSfc, LinetypesAndLineweightsMapToTheirCodes) {
    TempFolder dir;
    auto doc = empty_drawing();
    struct Case {
        const char* linetype;
        std::int64_t lineweight;
        const char* lt_code;
        const char* w_code;
    };
    // DXF weights are hundredths of a millimetre and go to a width code: 13 gives 1, 35 gives 4,
    // 200 gives 9. Both 0 and the by-layer value -1 end at code 1. HIDDEN2 shares the code of
    // DASHED, the Japanese name that of DASHDOT, and the unknown FOO falls back to code 1.
    const std::vector<Case> cases = {{"DASHED", 35, "2", "4"},   {"HIDDEN2", 30, "2", "3"}, {"DOT", 0, "7", "1"},
                                     {"CENTER2", 200, "4", "9"}, {"PHANTOM", -1, "5", "1"}, {"DASHDOT", 13, "8", "1"},
                                     {"一点鎖線", 50, "8", "5"}, {"DIVIDE", 70, "9", "6"},  {"FOO", 100, "1", "7"}};
    for (const Case& c : cases)
        dxf::add_line(doc->modelspace(), {0, 0, 0}, {1, 0, 0},
                      {{"linetype", std::string(c.linetype)}, {"lineweight", c.lineweight}});
    const Written w = write(*doc, dir);
    const auto lines = features_named(w.parsed, "line_feature");
    // Must hold before the loop pairs lines with cases by index.
    ASSERT_EQ(lines.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(lines[i].args[2], cases[i].lt_code) << cases[i].linetype;
        EXPECT_EQ(lines[i].args[3], cases[i].w_code) << cases[i].lineweight;
    }
}

TEST(ExportSfc, DownwardExtrusionIsWrittenAtItsWorldPlace) {
    TempFolder dir;
    auto doc = empty_drawing();
    // Puts the lower left corner at (-100, -100), so the sub-figure's coordinates are the world's
    // plus 100.
    dxf::add_point(doc->modelspace(), {-100, -100, 0});
    // With the extrusion pointing down, the entity's own X axis runs against the world's: x
    // changes its sign and y stays.
    const dxf::DxfAttribs down{{"extrusion", Vec3{0, 0, -1}}};
    // The centre (10, 0) becomes (-10, 0), which is (90, 100) from the corner. Mirroring turns 0
    // to 90 degrees into 180 to 90, so start and end change places to keep the arc
    // counter-clockwise.
    dxf::add_arc(doc->modelspace(), {10, 0, 0}, 5, 0, 90, true, down);
    auto text_attribs = down;
    text_attribs["insert"] = Vec3{5, 5, 0};
    dxf::add_text(doc->modelspace(), "M", text_attribs);
    const SfcOptions o = at_scale(1, true);
    const Written w = write(*doc, dir, o);
    // the arc from (-15, 0) to (-10, 5) in the world, counter-clockwise
    EXPECT_EQ(features_named(w.parsed, "arc_feature").at(0).args,
              (std::vector<std::string>{"1", "1", "1", "1", "90.000000", "100.000000", "5.000000", "0", "90.000000",
                                        "180.000000"}));
    const auto text = features_named(w.parsed, "text_string_feature").at(0);
    // The insert (5, 5) is (-5, 5) in the world and (95, 105) from the corner.
    EXPECT_EQ(text.args[4], "95.000000");
    EXPECT_EQ(text.args[5], "105.000000");
}

TEST(ExportSfc, FileNameWithAnApostropheStaysAValidString) {
    TempFolder dir;
    auto doc = empty_drawing();
    dxf::add_line(doc->modelspace(), {0, 0, 0}, {10, 0, 0});
    const Written w = write(*doc, dir, {}, "O'Brien.sfc");
    // A quote inside a string of the header is written twice, so the name does not end at the O.
    EXPECT_NE(w.text.find("FILE_NAME('O''Brien.sfc',\r\n"), std::string::npos);
}

TEST(ExportSfc, BadInputFailsOrCountsWithoutWritingHalfAFile) {
    TempFolder dir;
    {
        auto doc = empty_drawing();
        // An image on its own gives the export nothing to write, so the result is the same error
        // as for an empty drawing.
        dxf::add_image(doc->modelspace(), "", {0, 0, 0}, {10, 10}, {100, 100});
        const SfcExportResult r = export_sfc(*doc, dir.file("images.sfc"));
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.error, "書き出せる図形がありません");
        EXPECT_FALSE(fs::exists(dir.file("images.sfc")));
    }
    {
        auto doc = empty_drawing();
        // the setters refuse such values; a damaged file can still carry them
        const double nan = std::numeric_limits<double>::quiet_NaN();
        auto bad_line = dxf::add_line(doc->modelspace(), {0, 0, 0}, {1, 0, 0});
        bad_line->attribs().set_point(*dxf::keys::line.END.in(bad_line->schema()), {nan, 0, 0});
        auto bad_circle = dxf::add_circle(doc->modelspace(), {0, 0, 0}, 1);
        bad_circle->attribs().set_double(*dxf::keys::circle.RADIUS.in(bad_circle->schema()), nan);
        auto negative = dxf::add_circle(doc->modelspace(), {0, 0, 0}, 1);
        negative->attribs().set_double(*dxf::keys::circle.RADIUS.in(negative->schema()), -5.0);
        dxf::add_line(doc->modelspace(), {0, 0, 0}, {10, 0, 0});
        const SfcExportResult r = export_sfc(*doc, dir.file("nan.sfc"));
        // Damaged entities are counted and left out; the one good line is enough for a success.
        EXPECT_TRUE(r.success) << r.error;
        EXPECT_EQ(r.counts.at("error_LINE"), 1);
        EXPECT_EQ(r.counts.at("error_CIRCLE"), 2);
        EXPECT_EQ(r.counts.at("line"), 1);
        // The key is absent and not 0, because no circle got through.
        EXPECT_EQ(r.counts.count("circle"), 0u);
    }
    {
        auto doc = empty_drawing();
        auto block = doc->blocks().new_block("SELF");
        dxf::add_line(*block, {0, 0, 0}, {1, 0, 0});
        // The block refers to itself, so expanding it step by step would not come to an end.
        dxf::add_blockref(*block, "SELF", {2, 0, 0});
        dxf::add_blockref(doc->modelspace(), "SELF", {0, 0, 0});
        dxf::add_line(doc->modelspace(), {0, 0, 0}, {10, 0, 0});
        const SfcExportResult r = export_sfc(*doc, dir.file("self.sfc"));
        EXPECT_TRUE(r.success) << r.error;
        // This is the line in model space. The block's own line is missing from the count, since
        // the reference fails as a whole.
        EXPECT_EQ(r.counts.at("line"), 1);
        EXPECT_EQ(r.counts.at("error_INSERT"), 1);
    }
}

TEST(ExportSfc, MissingFolderFailsAndLeavesNoFile) {
    TempFolder dir;
    auto doc = empty_drawing();
    dxf::add_line(doc->modelspace(), {0, 0, 0}, {10, 0, 0});
    // The missing parent folder is not created; the export reports an error instead.
    const SfcExportResult r = export_sfc(*doc, dir.file("gone/x.sfc"));
    EXPECT_FALSE(r.success);
    EXPECT_FALSE(r.error.empty());
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(ExportSfc, ReadOnlyFolderFailsAndLeavesNoFile) {
    // Root is not bound by the folder's permissions, so the export would succeed and the test
    // would say nothing.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    TempFolder dir;
    auto doc = empty_drawing();
    dxf::add_line(doc->modelspace(), {0, 0, 0}, {10, 0, 0});
    // Read and execute without write: creating a file fails, while is_empty below can still list
    // the folder.
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    const SfcExportResult r = export_sfc(*doc, dir.file("locked.sfc"));
    EXPECT_FALSE(r.success);
    EXPECT_FALSE(r.error.empty());
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(ExportSfc, ControlCharactersInLayerNamesAreDropped) {
    TempFolder dir;
    auto doc = empty_drawing();
    dxf::add_line(doc->modelspace(), {0, 0, 0}, {10, 0, 0}, {{"layer", std::string("WA\tLL")}});
    const Written w = write(*doc, dir);
    bool seen = false;
    // The tab is taken out without a substitute, which joins WA and LL to WALL.
    for (const SfcFeature& f : features_named(w.parsed, "layer_feature")) seen = seen || f.args[0] == "WALL";
    EXPECT_TRUE(seen);
}

} // namespace
} // namespace pelmio::sxf_writer
