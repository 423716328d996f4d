// What a conversion tells about its scale, end to end on made PDFs: every
// written scale and which one won, an honest "none" with its file marker, and
// a page whose font carries no character codes: said so, no "?" texts written.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "modules/pdf/pdf_convert/confidence_marker.h"
#include "modules/pdf/pdf_convert/summary.h"
#include "modules/pdf/pdf_scale/pdf_scale.h"
#include "tests/modules/pdf/pdf_backend/test_pdf.h"
#include "tests/modules/pdf/pdf_vectorizer/pipeline_helpers.h"

namespace pelmio::pdf_convert {
namespace {

using pdf_vectorizer::Converted;

std::string all_lines(const std::vector<std::string>& lines) {
    // Each line ends in a newline, the last one too, so a search text that ends in "\n" also
    // proves that the line ends there, and one spanning two lines proves their order.
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

/// A sheet with `content`, Helvetica as F1 and, as F2, a composite font
/// without a ToUnicode map: its glyph numbers say nothing of their characters.
std::string sheet(const test::TempDir& dir, const std::string& content) {
    // The fonts are added before the page because add() returns the object number that the later
    // objects refer to. The page is 1191 × 842 points, A3 laid flat, which puts text near x = 950,
    // y = 60 in the lower right corner.
    test::PdfBuilder pdf;
    const int helvetica = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const int cid = pdf.add(
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /NoMap /CIDSystemInfo << /Registry (Adobe) /Ordering "
        "(Identity) /Supplement 0 >> /FontDescriptor << /Type /FontDescriptor /FontName /NoMap /Flags 4 /FontBBox "
        "[0 -200 1000 800] /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 >> /DW 1000 >>");
    // Identity-H reads the string two bytes at a time as glyph numbers, so four hex digits in the
    // content are one character. The unreadable counts in the last test rest on this.
    const int no_map = pdf.add("<< /Type /Font /Subtype /Type0 /BaseFont /NoMap /Encoding /Identity-H "
                               "/DescendantFonts [" + std::to_string(cid) + " 0 R] >>");
    pdf.add_page(content, "/MediaBox [0 0 1191 842] /Resources << /Font << /F1 " + std::to_string(helvetica) +
                              " 0 R /F2 " + std::to_string(no_map) + " 0 R >> >>");
    return dir.write("sheet.pdf", pdf);
}

TEST(ScaleSummary, ViewScalesAreListedAndTheTitleBlocksWins) {
    test::TempDir dir;
    // Two captions stand side by side in the drawing area and one scale in the title block corner.
    // The formula holds a "1/2" that looks like a scale but must not be taken for one.
    const std::string pdf = sheet(dir, "BT /F1 8 Tf 150 500 Td (SCALE 1 : 5) Tj ET BT /F1 8 Tf 450 500 Td "
                                       "(SCALE 1 : 2) Tj ET BT /F1 8 Tf 950 60 Td (SCALE:1:2) Tj ET "
                                       "BT /F1 8 Tf 100 300 Td (A = a*b*1/2) Tj ET");
    const Converted c = pdf_vectorizer::run(pdf, dir.dir / "parts.dxf");
    ASSERT_TRUE(c.result.success);
    EXPECT_EQ(c.result.scale_factor, 2);
    EXPECT_EQ(c.result.scale_confidence, "medium");
    const std::string all = all_lines(summary_lines(c.result, "parts_(中).dxf", false, {}));
    // Searching for both lines as one text checks that the list of written scales follows directly
    // on the scale line.
    EXPECT_NE(all.find("スケール: 1:2.0  (タイトルブロック 1/2)\n縮尺表記:\n"), std::string::npos) << all;
    EXPECT_NE(all.find("  1:2 「SCALE:1:2」 (表題欄の縮尺欄) — 採用\n"), std::string::npos) << all;
    EXPECT_NE(all.find("  1:5 「SCALE 1 : 5」 (図ごとの縮尺表記) — 不採用: 表題欄の縮尺欄を優先\n"), std::string::npos)
        << all;
    // This caption has the same value as the winner and is still listed as not used: each written
    // scale is judged by its place, and equal values are not merged.
    EXPECT_NE(all.find("  1:2 「SCALE 1 : 2」 (図ごとの縮尺表記) — 不採用: 表題欄の縮尺欄を優先\n"), std::string::npos)
        << all;
    EXPECT_EQ(all.find("a*b*1/2"), std::string::npos) << "the area formula's 1/2 is no scale\n" << all;
}

TEST(ScaleSummary, NoScaleIsSaidAndMarkedAsNone) {
    test::TempDir dir;
    // The word SCALE stands in the title block but without a ratio, so it must not count as a
    // written scale. The line gives the page something to convert.
    const std::string pdf =
        sheet(dir, "1 w 100 100 m 500 100 l S BT /F1 8 Tf 950 60 Td (DO NOT SCALE DRAWING) Tj ET");
    const Converted c = pdf_vectorizer::run(pdf, dir.dir / "part.dxf");
    ASSERT_TRUE(c.result.success);
    EXPECT_EQ(c.result.scale_confidence, "none");
    // The drawing itself carries the factor and the grade, so a 1:1 output that was merely a
    // fallback can still be told from a real 1:1 after the file is renamed.
    EXPECT_EQ(c.doc->header().custom_get("PELMIO_SCALE"), std::optional<std::string>("1|none|||"));
    const std::vector<std::string> lines = summary_lines(c.result, "part_(ー).dxf", false, {});
    EXPECT_NE(std::find(lines.begin(), lines.end(), "スケール: 縮尺不明 — 1:1 で出力  (自動決定失敗 (1:1))"), lines.end())
        << all_lines(lines);
    EXPECT_EQ(all_lines(lines).find("縮尺表記:"), std::string::npos);
    EXPECT_EQ(std::filesystem::path(marked_path((dir.dir / "part.dxf").string(), c.result.scale_confidence,
                                                std::nullopt))
                  .filename()
                  .string(),
              "part_(ー).dxf");
    // Without a trusted scale none is offered for opening the drawing, although the factor written
    // to the file is 1.
    EXPECT_FALSE(converted_drawing_scale(c.result));
}

TEST(ScaleSummary, TextWithoutCharacterCodesIsCountedNotWrittenAsPlaceholders) {
    test::TempDir dir;
    std::string content = "0.3 w ";
    // At 1:100 a 910 mm spacing is 9.1 mm on paper; dividing by the millimetres in a point gives
    // about 25.8 points between lines.
    const double p = 9.1 / pdf_scale::PT_TO_MM;  // a 910 mm grid at 1:100
    for (int i = 0; i < 12; ++i) {
        // The same number serves as x of a vertical and as y of a horizontal line, so the grid has
        // one pitch both ways.
        const std::string at = std::to_string(100 + i * p);
        content += at + " 200 m " + at + " 780 l S 60 " + at + " m 800 " + at + " l S ";
    }
    // Eight columns by five rows. Each string has twelve hex digits, which makes three characters.
    for (int i = 0; i < 40; ++i)  // room names and labels: glyph numbers only
        content += "BT /F2 8 Tf " + std::to_string(120 + (i % 8) * 80) + " " + std::to_string(220 + (i / 8) * 100) +
                   " Td <001200340056> Tj ET ";
    // One more unreadable string of five characters stands in the title block, beside the one
    // readable text, "A-101". In total 41 strings and 40 × 3 + 5 = 125 characters cannot be read.
    content += "BT /F2 8 Tf 950 60 Td <00230045006700890011> Tj ET BT /F1 8 Tf 950 40 Td (A-101) Tj ET";
    const std::string pdf = sheet(dir, content);
    const std::filesystem::path out = dir.dir / "plan.dxf";
    const Converted c = pdf_vectorizer::run(pdf, out);
    ASSERT_TRUE(c.result.success);
    // the grid alone is a low guess
    EXPECT_EQ(c.result.scale_factor, 100);
    EXPECT_EQ(c.result.scale_confidence, "low");
    EXPECT_EQ(c.result.stats["unreadable_text_runs"], 41);
    EXPECT_EQ(c.result.stats["unreadable_text_chars"], 125);
    int texts = 0;
    for (const dxf::EntityPtr& e : c.doc->modelspace()) {
        if (e->dxftype() != "TEXT") continue;
        ++texts;
        const std::string t = std::get<std::string>(*e->get("text"));
        // The check also fails on an empty text, since all_of holds for an empty range. Text
        // entities without content are caught as well as placeholders.
        EXPECT_FALSE(std::all_of(t.begin(), t.end(), [](char ch) { return ch == '?' || ch == ' '; })) << t;
    }
    // Just "A-101" may become a text entity; the 41 unreadable strings are counted but leave
    // nothing in the drawing.
    EXPECT_EQ(texts, 1);
    const std::string all = all_lines(summary_lines(c.result, "plan_(低).dxf", false, {}));
    EXPECT_NE(all.find("文字: ページの文字 125 個が読めません (文字コードの無いフォント)"), std::string::npos) << all;
    EXPECT_NE(all.find("読めない文字列: 41 件 (125 文字) は書き出していません\n"), std::string::npos) << all;

    if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no independent reader";
    const std::filesystem::path manifest = dir.dir / "manifest.txt";
    // The stream is a temporary and closes at the end of this statement, so the manifest is
    // complete on disk before the reader starts. It holds one line, the PDF and its DXF separated
    // by a tab.
    std::ofstream(manifest) << pdf << '\t' << out.string() << '\n';
    const int status = pdf_vectorizer::independent_reader_status(manifest);
    if (status == 77) GTEST_SKIP() << "the independent reader is not installed";
    EXPECT_EQ(status, 0);
}

} // namespace
} // namespace pelmio::pdf_convert
