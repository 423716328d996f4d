// The sheet's own scale on small PDFs made for each way sheets write it:
// the heading forms, turned pages and turned text, a title-block column among
// other fractions, several view scales, fonts without character codes,
// architects' inch scales and sheets with no scale at all.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "dxf/io/codec.h"
#include "modules/pdf/pdf_scale/pdf_scale.h"
#include "tests/modules/pdf/ocr_jp/fake_engine.h"
#include "tests/modules/pdf/pdf_backend/test_pdf.h"

namespace pelmio::pdf_scale {
namespace {

using ::pelmio::test::PdfBuilder;
using ::pelmio::test::TempDir;

std::string pt_text(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", v);
    return buffer;
}

/// A composite font whose codes are numbered in the order its characters are
/// first used; with `codes` off it carries no ToUnicode map, as fonts that
/// extract to glyph garbage do.
class CidFont {
public:
    /// The text as a hex string of two-byte codes.
    std::string hex(std::string_view utf8) {
        std::string out = "<";
        for (std::size_t pos = 0; pos < utf8.size();) {
            const char32_t c = dxf::next_code_point(utf8, pos);
            auto [it, added] = _codes.try_emplace(c, static_cast<int>(_codes.size()) + 1);
            char code[8];
            std::snprintf(code, sizeof code, "%04X", it->second);
            out += code;
        }
        return out + ">";
    }
    /// The font objects; call after every text is made.
    int add_to(PdfBuilder& pdf, bool codes) const {
        const int desc = pdf.add(
            "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /MSGothic /CIDSystemInfo << /Registry (Adobe) "
            "/Ordering (Identity) /Supplement 0 >> /FontDescriptor << /Type /FontDescriptor /FontName /MSGothic "
            "/Flags 4 /FontBBox [0 -200 1000 800] /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 "
            "/StemV 80 >> /DW 1000 >>");
        std::string font = "<< /Type /Font /Subtype /Type0 /BaseFont /MSGothic /Encoding /Identity-H "
                           "/DescendantFonts [" +
                           std::to_string(desc) + " 0 R]";
        if (codes) {
            std::string map = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << "
                              "/Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def /CMapName /Adobe-Identity-UCS "
                              "def /CMapType 2 def 1 begincodespacerange <0000> <FFFF> endcodespacerange\n" +
                              std::to_string(_codes.size()) + " beginbfchar\n";
            for (const auto& [c, code] : _codes) {
                char line[48];
                if (c > 0xFFFF) continue;
                std::snprintf(line, sizeof line, "<%04X> <%04X>\n", code, static_cast<unsigned>(c));
                map += line;
            }
            map += "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
            font += " /ToUnicode " + std::to_string(pdf.add_stream(map)) + " 0 R";
        }
        return pdf.add(font + " >>");
    }

private:
    std::map<char32_t, int> _codes;
};

/// One sheet's content: Latin text in Helvetica (F1), any text in the
/// composite font (F2), lines.
struct Content {
    CidFont cid;
    std::string ops = "0.3 w ";

    /// `text` (PDF string syntax inside the brackets) with its baseline at x, y (y up).
    Content& latin(double x, double y, const std::string& text, double size = 8) {
        ops += "BT /F1 " + pt_text(size) + " Tf " + pt_text(x) + " " + pt_text(y) + " Td (" + text + ") Tj ET ";
        return *this;
    }
    Content& any(double x, double y, const std::string& utf8, double size = 8) {
        ops += "BT /F2 " + pt_text(size) + " Tf " + pt_text(x) + " " + pt_text(y) + " Td " + cid.hex(utf8) + " Tj ET ";
        return *this;
    }
    /// Text drawn a quarter turn anticlockwise, reading upward.
    Content& upward(double x, double y, const std::string& utf8, double size = 8) {
        ops += "BT /F2 " + pt_text(size) + " Tf 0 1 -1 0 " + pt_text(x) + " " + pt_text(y) + " Tm " + cid.hex(utf8) + " Tj ET ";
        return *this;
    }
    Content& line(double x1, double y1, double x2, double y2) {
        ops += pt_text(x1) + " " + pt_text(y1) + " m " + pt_text(x2) + " " + pt_text(y2) + " l S ";
        return *this;
    }
    /// The title block's frame in the sheet's lower right corner, as a table
    /// of cells whose rows, like real ones, are not all of one height.
    Content& title_frame() {
        for (double y : {30, 48, 70, 88, 110, 128, 150}) line(880, y, 1160, y);
        for (double x : {880, 940, 1020, 1080, 1160}) line(x, 30, x, 150);
        return *this;
    }
    /// A 910 mm grid drawn at 1:100: a pitch that fits 1:100, 1:200 and more.
    Content& grid() {
        const double p = 9.1 / PT_TO_MM;
        for (int i = 0; i < 12; ++i) {
            line(100 + i * p, 200, 100 + i * p, 780);
            line(60, 200 + i * p, 800, 200 + i * p);
        }
        return *this;
    }
};

struct TableCase {
    const char* name;
    Content content;
    std::string box = "/MediaBox [0 0 1191 842]";
    bool codes = true;  ///< the composite font carries a ToUnicode map
    double scale = 1;
    const char* confidence = "none";
    std::optional<ScaleMark> mark = std::nullopt;
    const char* warning = "";  ///< a part of a warning that must be there
};

ScaleDecision decide(const TableCase& c, const TempDir& dir, const ScaleRequest& request = {}) {
    PdfBuilder pdf;
    Content content = c.content;
    const int latin = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const int any = content.cid.add_to(pdf, c.codes);
    pdf.add_page(content.ops, c.box + " /Resources << /Font << /F1 " + std::to_string(latin) + " 0 R /F2 " +
                                  std::to_string(any) + " 0 R >> >>");
    pdf_backend::PdfDocument doc = pdf_backend::open(dir.write("sheet.pdf", pdf));
    const pdf_backend::PdfPage page = doc[0];
    return decide_scale(ScalePage(page), request);
}

std::vector<TableCase> table() {
    std::vector<TableCase> cases;
    auto add = [&](const char* name, Content content, double scale, const char* confidence,
                   std::optional<ScaleMark> mark, const char* warning = "") {
        TableCase c{name, std::move(content)};
        c.scale = scale, c.confidence = confidence, c.mark = mark, c.warning = warning;
        cases.push_back(std::move(c));
    };
    const auto title = ScaleMark::title_heading;

    // 1. every common way of writing it, in a mechanical title block
    add("SCALE:1:2", Content().title_frame().latin(950, 55, "SCALE:1:2"), 2, "medium", title);
    add("SCALE 1 : 5", Content().title_frame().latin(950, 55, "SCALE 1 : 5"), 5, "medium", title);
    add("Scale 1:2", Content().title_frame().latin(950, 55, "Scale 1:2"), 2, "medium", title);
    add("S=1:50", Content().title_frame().latin(950, 55, "S=1:50"), 50, "medium", title);
    add("S:1/100", Content().title_frame().latin(950, 55, "S:1/100"), 100, "medium", title);
    add("縮尺 1/100", Content().title_frame().any(950, 55, "縮尺 1/100"), 100, "medium", title);
    add("1/100 (A3) alone in a cell", Content().title_frame().latin(950, 55, "1/100 (A3)"), 100, "medium",
        ScaleMark::title_cell);
    add("full width", Content().title_frame().any(950, 55, "縮尺　１：２００"), 200, "medium", title);
    add("full width slash", Content().title_frame().any(950, 55, "Ｓ＝１／３０"), 30, "medium", title);

    // 2. a turned page, and text drawn a quarter turn
    {
        TableCase c{"SCALE 1:1 on a page turned 270", Content().latin(600, 60, "SCALE 1:1")};
        c.box = "/MediaBox [0 0 842 1191] /Rotate 270";
        c.scale = 1, c.confidence = "medium";
        cases.push_back(std::move(c));
    }
    {
        TableCase c{"SCALE 1:1 on a page turned 90", Content().latin(600, 60, "SCALE 1:1")};
        c.box = "/MediaBox [0 0 842 1191] /Rotate 90";
        c.scale = 1, c.confidence = "medium";
        cases.push_back(std::move(c));
    }
    {
        // drawn upside down so that it reads upright, in the turned page's lower right corner
        TableCase c{"a title block on a page turned 180", Content()};
        c.content.ops += "BT /F1 8 Tf -1 0 0 -1 200 780 Tm (SCALE 1 : 50) Tj ET ";
        c.box = "/MediaBox [0 0 1191 842] /Rotate 180";
        c.scale = 50, c.confidence = "medium", c.mark = ScaleMark::title_heading;
        cases.push_back(std::move(c));
    }
    add("a turned heading with its value in the cell below",
        Content().upward(1100, 40, "縮尺").upward(1115, 40, "1/50").latin(100, 700, "1/200"), 50, "medium",
        title, "1:200");

    // 3. a 縮尺 column whose value sits below or beside, among area formulas and a map's 1/1000
    {
        Content sheet;
        sheet.title_frame().any(900, 115, "縮尺").any(900, 95, "1/100").any(960, 115, "図名").any(960, 95, "配置図");
        for (int row = 0; row < 6; ++row)
            sheet.latin(80, 400 - row * 14, std::to_string(row + 1) + "   12.50*8.20*1/2   51.25");
        sheet.latin(620, 760, "1/1000").latin(620, 780, "LOCATION MAP");
        add("a title-block column with the value below", sheet, 100, "medium", title, "1:1000");
    }
    {
        Content sheet;
        sheet.title_frame().any(900, 115, "縮尺").any(950, 115, "1/100");
        for (int row = 0; row < 6; ++row) sheet.any(80, 400 - row * 14, "三角形 a×b×1/2");
        sheet.latin(620, 760, "1/1000");
        add("a title-block row with the value beside", sheet, 100, "medium", title, "1:1000");
    }

    // 4. several view scales and the title block's own, under a heading in another language
    {
        Content sheet;
        sheet.latin(150, 500, "SCALE 1 : 5").latin(450, 500, "SCALE 1 : 2").latin(750, 500, "SCALE 1 : 2");
        sheet.title_frame().latin(900, 115, "Ma\\337stab").latin(900, 95, "1:1");
        add("views and a Maßstab column", sheet, 1, "medium", title, "1:2 ×2 (図ごとの縮尺表記)");
    }
    {
        Content sheet;
        sheet.latin(150, 500, "ECHELLE 1:10").latin(450, 500, "ECHELLE 1:20");
        sheet.title_frame().latin(900, 115, "\\311chelle").latin(965, 115, "1:5");
        add("views and an Échelle row", sheet, 5, "medium", title);
    }
    for (const char* word : {"Escala", "Scala", "Schaal", "Skala"}) {
        Content sheet;
        sheet.latin(450, 500, "1:20");
        sheet.title_frame().latin(900, 115, word).latin(900, 95, "1:10");
        add(word, sheet, 10, "medium", title);
    }
    add("a lone 1:N in the title block without any heading",
        Content().title_frame().latin(900, 115, "DRAWN").latin(900, 95, "1:20").latin(450, 500, "1/2 H"), 20,
        "medium", ScaleMark::title_cell);

    // 6. architects' inch scales, written as text
    const std::pair<const char*, double> inch[] = {{"1/8\" = 1'-0\"", 96},
                                                   {"1/4\" = 1'-0\"", 48},
                                                   {"3/16\" = 1'-0\"", 64},
                                                   {"1 1/2\" = 1'-0\"", 8},
                                                   {"1\" = 20'", 240}};
    for (const auto& [text, n] : inch)
        add(text, Content().title_frame().latin(900, 55, std::string("SCALE: ") + text), n, "medium", title);
    add("primes", Content().title_frame().any(900, 55, "SCALE 3/16″ = 1′-0″"), 64, "medium", title);
    add("full-width inch marks", Content().title_frame().any(900, 55, "SCALE １／４＂＝１＇－０＂"), 48, "medium", title);

    // 7. no scale written: a lighting plot, a part drawn to fit
    add("no scale", Content().title_frame().latin(900, 115, "LIGHTING PLOT").latin(900, 95, "DO NOT SCALE DRAWING")
                        .latin(1000, 75, "Sheet").latin(1000, 55, "1/1").latin(900, 35, "08/07/2021"),
        1, "none", std::nullopt);
    return cases;
}

TEST(PdfScaleWrittenTable, EachWayOfWritingGivesTheSheetsScale) {
    TempDir dir;
    for (const TableCase& c : table()) {
        const ScaleDecision d = decide(c, dir);
        std::string warnings;
        for (const std::string& w : d.warnings) warnings += w + "\n";
        EXPECT_NEAR(d.scale_factor, c.scale, 1e-9) << c.name << ": " << d.scale_source << "\n" << warnings;
        EXPECT_EQ(d.scale_confidence, c.confidence) << c.name << ": " << d.scale_source << "\n" << warnings;
        if (c.mark) {
            EXPECT_EQ(d.written_mark, c.mark) << c.name;
        }
        if (*c.warning) {
            EXPECT_NE(warnings.find("縮尺表記が複数: "), std::string::npos) << c.name << "\n" << warnings;
            EXPECT_NE(warnings.find(c.warning), std::string::npos) << c.name << "\n" << warnings;
        }
    }
}

TEST(PdfScaleWrittenTable, UnreadableTextLeavesTheGridALowGuessUntilOcrReadsTheTitle) {
    TempDir dir;
    Content sheet;
    sheet.grid().title_frame().any(900, 115, "縮尺").any(900, 95, "1/100").any(960, 115, "平面図");
    TableCase c{"a font without character codes", sheet};
    c.codes = false;
    const ScaleDecision plain = decide(c, dir);
    EXPECT_EQ(plain.scale_factor, 100) << plain.scale_source;
    EXPECT_EQ(plain.scale_confidence, "low") << plain.scale_source;
    EXPECT_GT(plain.unreadable_chars, 0);
    bool told = false;
    for (const std::string& w : plain.warnings) told |= w.find("文字コードの無いフォント") != std::string::npos;
    EXPECT_TRUE(told);

    // OCR reads the title band before the grid's guess is taken
    const ::pelmio::test::FakeEngines ocr(::pelmio::test::reads_always("図面名 平面図\n縮尺\n1/200\n1/1000"));
    ScaleRequest request;
    request.enable_ocr = true;
    const ScaleDecision read = decide(c, dir, request);
    EXPECT_EQ(read.scale_factor, 200) << read.scale_source;
    EXPECT_EQ(read.scale_source, "OCR検出 1/200");
}

TEST(PdfScaleWrittenTable, AStrokedSheetIsNoneWithoutOcrAndReadByIt) {
    TempDir dir;
    Content strokes;  // the title block's lettering drawn as strokes, no font at all
    strokes.title_frame();
    for (int i = 0; i < 12; ++i) strokes.line(900 + i * 6, 50, 903 + i * 6, 60);
    TableCase c{"stroked lettering", strokes};
    const ScaleDecision plain = decide(c, dir);
    EXPECT_EQ(plain.scale_factor, 1);
    EXPECT_EQ(plain.scale_confidence, "none");
    EXPECT_EQ(plain.scale_source, "自動決定失敗 (1:1)");

    const ::pelmio::test::FakeEngines ocr(::pelmio::test::reads_always("SHEET A-101\nSCALE: 1/4\" = 1'-0\"\nDATE 2023/11/15"));
    ScaleRequest request;
    request.enable_ocr = true;
    const ScaleDecision read = decide(c, dir, request);
    EXPECT_EQ(read.scale_factor, 48);
    EXPECT_EQ(read.scale_confidence, "low");
}

/// A stand-in engine that reads `band` off a picture narrower than 2,000
/// pixels (the title band of an A3 page at 200 dpi) and `whole` off the page.
::pelmio::test::FakeRead band_and_page(const std::string& band, const std::string& whole) {
    return [band, whole](const cv::Mat& image, const ocr_jp::ReadRequest&) {
        return ::pelmio::test::reads_always(image.cols < 2000 ? band : whole)(image, {});
    };
}

TEST(PdfScaleWrittenTable, OcrReadsTheTitleBandBeforeTheWholePage) {
    TempDir dir;
    Content strokes;
    strokes.title_frame();
    TableCase c{"stroked sheet", strokes};
    ScaleRequest request;
    request.enable_ocr = true;
    {
        // the views' scales come first in the whole page's reading order
        const ::pelmio::test::FakeEngines ocr(band_and_page("SCALE:1:2", "SCALE 1 : 5 SCALE 1 : 2 SCALE:1:2"));
        EXPECT_EQ(decide(c, dir, request).scale_factor, 2);
    }
    {
        const ::pelmio::test::FakeEngines ocr(band_and_page("DRAWN BY", "縮尺 1/50"));
        const ScaleDecision d = decide(c, dir, request);
        EXPECT_EQ(d.scale_factor, 50);
        EXPECT_EQ(d.scale_source, "OCR検出 1/50");
    }
}

} // namespace
} // namespace pelmio::pdf_scale
