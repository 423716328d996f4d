// The take-over rules for PDF layers, dash patterns and lineweights, and the
// texts that report them.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/pdf/pdf_layers/pdf_layers.h"

namespace pelmio::pdf_layers {
namespace {

using nlohmann::json;

// A line layer name carries its colour as six upper-case hex digits and its width in hundredths of
// a millimetre, padded with zeros to at least three digits. Width 4 gives "004", while 3528 keeps
// all four digits. Parsing must return exactly the pair the name was built from, so a change to
// either function has to be matched in the other.
TEST(PdfLineLayerNames, ReadBackWhatTheyAreBuiltFrom) {
    struct Case { std::uint32_t rgb; long long hundredths; const char* name; };
    for (const Case& c : {Case{0x000000, 4, "PDF_000000_004"}, Case{0xFF8000, 35, "PDF_FF8000_035"},
                          Case{0x0000FF, 3528, "PDF_0000FF_3528"}, Case{0xABCDEF, 0, "PDF_ABCDEF_000"}}) {
        EXPECT_EQ(line_layer_name(c.rgb, c.hundredths), c.name);
        EXPECT_EQ(parse_line_layer_name(c.name), (LineLayerName{c.rgb, c.hundredths})) << c.name;
    }
    // Lower-case hex reads too, and a suffix after the width is passed over.
    EXPECT_EQ(parse_line_layer_name("PDF_abcdef_018_2"), (LineLayerName{0xABCDEF, 18}));
    // Each of these breaks one part of the form: no colour, a non-hex digit, a two-digit width, a
    // wrong separator, a letter straight after the width. The lower-case prefix fails here
    // although the hex digits may be lower-case; is_reserved_layer_name is looser and takes the
    // prefix in either case.
    for (const char* other : {"PDF_TEXT", "PDF_FILL_808080", "PDF_GG0000_035", "PDF_000000_03", "PDF_000000-035",
                              "pdf_000000_035", "PDF_000000_03x", "", "壁"})
        EXPECT_FALSE(parse_line_layer_name(other)) << other;
}

TEST(PdfLayerNames, SanitisingKeepsWhatDxfAccepts) {
    const std::string long_name(300, 'a');
    struct Case {
        std::optional<std::string> raw;
        std::string expected;
    };
    // Forbidden characters and control characters become underscores, outer spaces are trimmed,
    // and a result made of nothing but underscores and spaces counts as no name. So "A/B" survives
    // as "A_B", while "_ _" comes back empty.
    const Case cases[] = {
        {"A/B", "A_B"},
        {"  壁  ", "壁"},
        {"\u3000壁\u3000", "壁"},  // ideographic spaces
        {"___", ""},
        {"_ _", ""},
        {"", ""},
        {std::nullopt, ""},
        {long_name, std::string(255, 'a')},
        {"a\tb", "a_b"},
        {"<>/\\\":;?*|=,`", ""},  // every character invalid: only underscores are left
        {"x\x7f" "y", "x_y"},
        {"x\xc2\x85y", "x_y"},  // C1 control
        {"x\xffy", "x_y"},      // a byte that is no UTF-8
        {"通り芯 X1", "通り芯 X1"},
    };
    for (const Case& c : cases) {
        // The view points into c.raw, which outlives the call. A missing name has to be passed as
        // nullopt, since it is a separate input from the empty string even though both give "".
        const std::string got = sanitize_layer_name(c.raw ? std::optional<std::string_view>(*c.raw) : std::nullopt);
        EXPECT_EQ(got, c.expected) << c.raw.value_or("<none>");
    }
    // 255 code points, not bytes: a long Japanese name keeps 255 characters.
    std::string kanji;
    for (int i = 0; i < 300; ++i) kanji += "壁";
    // Each 壁 takes three bytes in UTF-8, so the 900-byte input is cut to 765 bytes. Cutting at 255
    // bytes would keep just 85 characters.
    EXPECT_EQ(sanitize_layer_name(kanji).size(), 255u * 3);
}

TEST(PdfLayerNames, ReservedNamesInAnyCase) {
    struct Case {
        const char* name;
        bool reserved;
    };
    // Fixed names must match as a whole, so "00" is free although "0" is reserved. Line layer
    // names need six hex digits and at least three width digits: "PDF_00FF0_018" and
    // "PDF_00FF00_18" each fall one digit short. A dash linetype name is no layer name and stays
    // free.
    for (const Case& c : {Case{"0", true}, Case{"defpoints", true}, Case{"Pdf_Text", true}, Case{"translated", true},
                          Case{"pelmio_region", true}, Case{"PDF_FILL_FF0000", true}, Case{"pdf_00ff00_018", true},
                          Case{"PDF_00FF00_018_extra", true}, Case{"PDF_00FF0_018", false}, Case{"PDF_00FF00_18", false},
                          Case{"PDF_DASH_6_3", false}, Case{"00", false}, Case{"壁", false}, Case{"", false}}) {
        EXPECT_EQ(is_reserved_layer_name(std::string_view(c.name)), c.reserved) << c.name;
    }
    EXPECT_FALSE(is_reserved_layer_name(std::nullopt));
}

TEST(PdfLayerNames, NamerFoldsCaseAndSpacesAndAvoidsTakenNames) {
    // The namer starts with the layer names already in use and remembers each answer it gives. The
    // steps below therefore share its state and depend on their order.
    LayerNamer namer({"0", "PDF_TEXT", "PDF_000000_018"});
    struct Step {
        std::optional<std::string> raw;
        std::optional<std::string> answer;
    };
    // A reserved name gets the prefix "PDF_". "A:B" and "A/B" are different PDF layers that both
    // clean up to "A_B", so the second gets "_2" and "A;B" later gets "_3". "a:b" differs from
    // "A:B" only in case, so it gets the earlier answer back instead of a new suffix.
    const Step steps[] = {
        {"Defpoints", "PDF_Defpoints"},
        {"0", "PDF_0"},
        {"pdf_000000_018", "PDF_pdf_000000_018"},
        {"PELMIO_X", "PDF_PELMIO_X"},
        {"壁", "壁"},
        {"壁 ", "壁"},
        {"壁", "壁"},
        {"A:B", "A_B"},
        {"A/B", "A_B_2"},
        {"a:b", "A_B"},  // same PDF layer as "A:B" by case
        {"A;B", "A_B_3"},
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"///", std::nullopt},
    };
    for (const Step& s : steps) {
        const auto got = namer.name_for(s.raw ? std::optional<std::string_view>(*s.raw) : std::nullopt);
        EXPECT_EQ(got, s.answer) << s.raw.value_or("<none>");
    }
    // The list holds each name given out once, in order of first use. Repeated layers and unusable
    // names add nothing, so fifteen steps leave eight names.
    EXPECT_EQ(namer.names(), (std::vector<std::string>{"PDF_Defpoints", "PDF_0", "PDF_pdf_000000_018", "PDF_PELMIO_X",
                                                       "壁", "A_B", "A_B_2", "A_B_3"}));

    // A taken name of full length: the suffix fits by cutting the base.
    const std::string full(255, 'w');
    LayerNamer tight({full});
    // The result must stay within 255 characters: 253 from the base plus the two of "_2".
    // Appending without cutting would give 257.
    const auto got = tight.name_for(full);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, std::string(253, 'w') + "_2");
}

TEST(PdfLineweights, NearestStandardValueWithTiesToTheThinner) {
    struct Case {
        double mm;
        int lineweight;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (const Case& c : {Case{0.07, 5}, Case{0.1, 9}, Case{0.225, 20}, Case{0.36, 35}, Case{0.515, 50}, Case{0.52, 53},
                          Case{1.8, 200}, Case{2.5, 211}, Case{0.025, 0}, Case{0, 0}, Case{-1, 0}, Case{nan, 0},
                          Case{inf, 211}, Case{-inf, 0}, Case{0.35, 35}}) {
        EXPECT_EQ(nearest_lineweight(c.mm), c.lineweight) << c.mm;
    }
}

// PDF lists dash and gap lengths by turns without signs; the result marks gaps with a minus. An
// array with an odd count is run through twice so that it ends on a gap: 6 2 1 becomes 6 -2 1 -6 2
// -1. Arrays that draw a solid line or hold unusable values give no pattern.
TEST(PdfDashes, NormalisedToSignedPatterns) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    std::vector<double> fourteen;
    // Seven ordinary dash and gap pairs, so the length alone can be the reason for refusing them.
    for (int i = 0; i < 7; ++i) fourteen.insert(fourteen.end(), {4.0, 2.0});
    struct Case {
        const char* what;
        std::optional<std::vector<double>> array;
        std::optional<DashPattern> pattern;
    };
    // A zero gap merges its two dashes: 6 0 2 3 gives 6 + 2 = 8, then -3. In 6 3 2 0 the last dash
    // runs into the first one of the next repeat, so its 2 is added at the front, again giving 8
    // -3. In the all-zero case 0.001 rounds to 0.00, which leaves no length to repeat.
    const Case cases[] = {
        {"dash gap", std::vector<double>{6, 3}, DashPattern{6, -3}},
        {"one element", std::vector<double>{3}, DashPattern{3, -3}},
        {"zero gap joins", std::vector<double>{6, 0, 2, 3}, DashPattern{8, -3}},
        {"leftover dash to the front", std::vector<double>{6, 3, 2, 0}, DashPattern{8, -3}},
        {"dots", std::vector<double>{0, 3}, DashPattern{0, -3}},
        {"three elements repeat", std::vector<double>{6, 2, 1}, DashPattern{6, -2, 1, -6, 2, -1}},
        {"rounded to hundredths", std::vector<double>{6.004, 2.996}, DashPattern{6, -3}},
        {"solid", std::vector<double>{6, 0}, std::nullopt},
        {"empty", std::vector<double>{}, std::nullopt},
        {"none", std::nullopt, std::nullopt},
        {"negative", std::vector<double>{6, -3}, std::nullopt},
        {"NaN", std::vector<double>{6, nan}, std::nullopt},
        {"infinite", std::vector<double>{inf, 3}, std::nullopt},
        {"fourteen elements", fourteen, std::nullopt},
        {"all zero", std::vector<double>{0, 0.001}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = normalize_dashes(c.array);
        // Both sides must agree on whether a pattern exists before either is dereferenced, and on
        // its size before the loop indexes both. The ASSERT forms end the test where going on
        // would read invalid data.
        ASSERT_EQ(got.has_value(), c.pattern.has_value()) << c.what;
        if (!got) continue;
        ASSERT_EQ(got->size(), c.pattern->size()) << c.what;
        for (std::size_t i = 0; i < got->size(); ++i) EXPECT_NEAR((*got)[i], (*c.pattern)[i], 1e-12) << c.what;
    }
}

TEST(PdfDashes, LinetypeNamesPatternsAndDescriptions) {
    DashPattern long_pattern;
    // Three groups of four make twelve elements, enough for the linetype name to switch to its
    // short form.
    for (int i = 0; i < 3; ++i) long_pattern.insert(long_pattern.end(), {12.34, -5.67, 0.5, -5.67});
    struct Case {
        DashPattern pattern;
        const char* name;
        const char* description;
    };
    // In names the signs are dropped and the decimal point is written as "p", so 1.5 -0.75 reads
    // "1p5_0p75". The long pattern's name holds its element count and eight hex digits in place of
    // the lengths, while its description still spells out every length.
    for (const Case& c : {Case{{6, -3}, "PDF_DASH_6_3", "PDF dash 6 3 pt"},
                          Case{{1.5, -0.75}, "PDF_DASH_1p5_0p75", "PDF dash 1.5 0.75 pt"},
                          Case{{0, -3}, "PDF_DASH_0_3", "PDF dash 0 3 pt"},
                          Case{{10, -2.5, 0, -2.5}, "PDF_DASH_10_2p5_0_2p5", "PDF dash 10 2.5 0 2.5 pt"},
                          Case{long_pattern, "PDF_DASH_N12_6F3857E1",
                               "PDF dash 12.34 5.67 0.5 5.67 12.34 5.67 0.5 5.67 12.34 5.67 0.5 5.67 pt"}}) {
        EXPECT_EQ(dash_linetype_name(c.pattern), c.name);
        EXPECT_EQ(dash_description(c.pattern), c.description);
    }
    // 1:100: millimetres per point × 100.
    const std::vector<double> dxf = dash_pattern({6, -3}, 25.4 / 72 * 100);
    // The total length comes first, followed by the signed elements. One point is about 35.278
    // units here, so 6 and 3 points give 211.67 and 105.83, which add up to 317.5.
    ASSERT_EQ(dxf.size(), 3u);
    EXPECT_NEAR(dxf[0], 317.5, 1e-9);
    EXPECT_NEAR(dxf[1], 211.67, 0.005);
    EXPECT_NEAR(dxf[2], -105.83, 0.005);
    // A dot stays a zero-length element, and the total counts the gap by its size, giving 3 and
    // not -3.
    const std::vector<double> dots = dash_pattern({0, -3}, 1.0);
    EXPECT_EQ(dots, (std::vector<double>{3, 0, -3}));
}

// The order of the options matters: index 0 is layers, 1 dashes and 2 lineweights, the same order
// in which the InheritFlags values below are written.
TEST(PdfInheritOptions, NamesKeysAndLabels) {
    const auto names = inherit_option_names();
    EXPECT_EQ(names[0], "use_pdf_layers");
    EXPECT_EQ(names[1], "keep_dashes");
    EXPECT_EQ(names[2], "keep_lineweights");
    // The settings key must stay the option's name behind a fixed prefix, so renaming an option
    // also changes the key its setting is stored under.
    for (const InheritOption& o : INHERIT_OPTIONS) {
        EXPECT_EQ(o.settings_key, "pdf_convert/" + std::string(o.name));
        EXPECT_FALSE(o.label.empty());
    }
    EXPECT_EQ(INHERIT_OPTIONS[1].label, "破線の指定を線種として引き継ぐ");
    // Each help text is its lines joined, the first line the summary.
    EXPECT_TRUE(INHERIT_OPTIONS[0].help.starts_with("PDF に書かれたレイヤ (OCG) の名前を、DXF のレイヤ名にします。\n"));
    // The help lists the same characters that the sanitising test above expects to be replaced, so
    // a change to that set needs a change to this text too.
    EXPECT_NE(INHERIT_OPTIONS[0].help.find("(< > / \\ \" : ; ? * | = , `)"), std::string_view::npos);
    // Continuation lines keep their two-space indent when joined, and the text ends without a line
    // break.
    EXPECT_NE(INHERIT_OPTIONS[2].help.find("\n  拡大・縮小しても同じ)"), std::string_view::npos);
    EXPECT_FALSE(INHERIT_OPTIONS[2].help.ends_with("\n"));
}

TEST(PdfInheritReports, SummaryLinesFollowTheCounts) {
    const InheritFlags all{true, true, true};
    struct Case {
        const char* what;
        json stats;
        InheritFlags flags;
        std::vector<std::string> lines;
    };
    // An option that is on gets a line even when its count is zero; one that is off gets none. A
    // recorded error replaces all of this with a single line, whatever the counts or flags. Counts
    // are read leniently: 1234.9 is cut to 1,234, the string "2000" is taken as a number, and
    // "many", null or an array count as zero.
    const Case cases[] = {
        {"all on, empty statistics", json::object(), all,
         {"このページには PDF のレイヤがありませんでした (OFF のときと同じ結果です)",
          "このページには破線の指定のある線がありませんでした", "このページには太さを付ける線がありませんでした"}},
        {"none on", json{{"pdf_layers", 3}}, {}, {}},
        {"failure overrides", json{{"pdf_attributes_error", "KeyError: x"}, {"pdf_layers", 3}}, {},
         {"PDF のレイヤ・線種・太さは付けられませんでした (図形は OFF のときと同じに出ています)"}},
        {"counts", json{{"pdf_layers", 3}, {"pdf_layer_entities", 12345}, {"pdf_layer_unusable_names", 2},
                        {"dash_entities", 1234.9}, {"dash_linetypes", 4}, {"lineweight_entities", "2000"},
                        {"lineweight_thin", 1500}, {"lineweight_zero", 7}},
         all,
         {"PDF のレイヤ 3 個を引き継ぎました (図形 12,345 個)",
          "  レイヤ名として使えない名前の図形 2 個は、OFF のときと同じレイヤに入れました",
          "破線の指定を線種にしました: 1,234 本 (線種 4 種類)",
          "線の太さを付けました: 2,000 本 (0.25mm より細い線 1,500 本・うち 0.00mm 7 本 は、Pelmio の画面では薄く見えます)"}},
        {"thin without zero", json{{"lineweight_entities", 10}, {"lineweight_thin", 3}}, {false, false, true},
         {"線の太さを付けました: 10 本 (0.25mm より細い線 3 本 は、Pelmio の画面では薄く見えます)"}},
        {"unreadable counts", json{{"pdf_layers", "many"}, {"dash_entities", nullptr}, {"lineweight_entities", json::array()}},
         all,
         {"このページには PDF のレイヤがありませんでした (OFF のときと同じ結果です)",
          "このページには破線の指定のある線がありませんでした", "このページには太さを付ける線がありませんでした"}},
    };
    for (const Case& c : cases) EXPECT_EQ(inherit_summary_lines(c.stats, c.flags), c.lines) << c.what;
}

TEST(PdfInheritReports, LogTagAndBatchSummary) {
    struct TagCase {
        json stats;
        InheritFlags flags;
        const char* tag;
    };
    // The tag lists just the options that are on, zero counts included, so with no flags it is
    // empty even when dashes were counted. An error gives one fixed tag in place of the counts.
    for (const TagCase& c :
         {TagCase{json{{"dash_entities", 1234}}, {false, true, false}, " | 破線の線種 1,234 本"},
          TagCase{json::object(), {true, true, true}, " | PDF のレイヤ 0 個 | 破線の線種 0 本 | 線の太さ 0 本"},
          TagCase{json{{"dash_entities", 5}}, {}, ""},
          TagCase{json{{"pdf_attributes_error", "x"}}, {true, false, false}, " | PDF のレイヤ・線種・太さ: 付けられず"}}) {
        EXPECT_EQ(inherit_log_tag(c.stats, c.flags), c.tag);
    }

    // The null entry stands for a page without statistics and still counts as a page. Layers
    // appear on the first and last pages, which leaves two without; dashes add up to 1000 + 500 on
    // two pages, and lineweights to 5 + 1.
    const std::vector<json> pages{json{{"pdf_layers", 2}, {"dash_entities", 1000}, {"lineweight_entities", 5},
                                       {"lineweight_thin", 1}},
                                  nullptr, json{{"dash_entities", 500}, {"lineweight_entities", 1}},
                                  json{{"pdf_layers", 1}}};
    EXPECT_EQ(inherit_batch_summary(pages, {true, true, true}),
              (std::vector<std::string>{"PDF のレイヤ: 2 ページで引き継ぎました / レイヤの無いページ 2",
                                        "破線の線種: 1,500 本 (2 ページ)",
                                        "線の太さ: 6 本 (0.25mm より細い線 1 本は、Pelmio の画面では薄く見えます)"}));
    EXPECT_EQ(inherit_batch_summary(pages, {false, false, true}),
              (std::vector<std::string>{"線の太さ: 6 本 (0.25mm より細い線 1 本は、Pelmio の画面では薄く見えます)"}));
    // With no thin lines the bracketed remark is left out entirely.
    EXPECT_EQ(inherit_batch_summary({json{{"lineweight_entities", 4}}}, {false, false, true}),
              (std::vector<std::string>{"線の太さ: 4 本"}));
    // Without pages there are no lines at all, even with every option on, unlike the single-page
    // summary, which reports zeros.
    EXPECT_TRUE(inherit_batch_summary({}, {true, true, true}).empty());
}

} // namespace
} // namespace pelmio::pdf_layers
