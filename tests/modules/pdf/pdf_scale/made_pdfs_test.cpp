// The decision on small PDFs made for the purpose: turned pages, sideways
// labels, a grid without text, two label groups, outlined text and a page
// that is only a picture.
#include <cmath>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "modules/pdf/pdf_scale/pdf_scale.h"
#include "tests/modules/pdf/ocr_jp/fake_engine.h"
#include "tests/modules/pdf/pdf_backend/test_pdf.h"

namespace pelmio::pdf_scale {
namespace {

// Writes fixed notation with three decimals, because PDF content has no exponent form for numbers.
std::string num(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f", v);
    return buffer;
}

/// Dimension lines drawn at 1:`scale` with their labels, in page content
/// (y up), `vertical` ones read bottom to top.
std::string dims(double scale, const std::vector<long long>& values, bool vertical, double x0 = 80, double y0 = 80) {
    std::string s = "0.25 w ";
    double at = 0;
    for (long long v : values) {
        // The value over the scale is the length on paper in mm, then turned into points: 1820 at
        // 1:100 is 18.2 mm, about 51.6 pt.
        const double len = v / scale / PT_TO_MM;
        if (vertical) {
            const double x = x0 + at, y = y0;
            s += num(x) + " " + num(y) + " m " + num(x) + " " + num(y + len) + " l S ";
            // The matrix 0 1 -1 0 turns the text a quarter turn anticlockwise, so it reads
            // upwards. The label stands 2 pt left of its line, and starting 9 pt before the middle
            // centres it, as four Helvetica digits at 8 pt are about 18 pt wide.
            s += "BT /F1 8 Tf 0 1 -1 0 " + num(x - 2) + " " + num(y + len / 2 - 9) + " Tm (" + std::to_string(v) +
                 ") Tj ET ";
        } else {
            const double x = x0, y = y0 + at;
            s += num(x) + " " + num(y) + " m " + num(x + len) + " " + num(y) + " l S ";
            // Td moves relative to the text origin, but each BT resets that origin, so these are
            // plain page coordinates.
            s += "BT /F1 8 Tf " + num(x + len / 2 - 9) + " " + num(y + 2) + " Td (" + std::to_string(v) + ") Tj ET ";
        }
        // The 45 pt step keeps each label much nearer to its own line (2 pt) than to the next one.
        at += 45;
    }
    return s;
}

// Draws `n` vertical and `n` horizontal lines, all starting the count at 100 pt. The pitch is in
// mm on paper, so 9.1 stands for 910 at 1:100, but just as well for 1820 at 1:200.
std::string grid(double pitch_mm, int n) {
    std::string s = "0.3 w ";
    const double p = pitch_mm / PT_TO_MM;
    for (int i = 0; i < n; ++i) {
        s += num(100 + i * p) + " 60 m " + num(100 + i * p) + " 780 l S ";
        s += "60 " + num(100 + i * p) + " m 1100 " + num(100 + i * p) + " l S ";
    }
    return s;
}

// Multiples of 910 from 2 to 7, all different, so the fit rests on six distinct values.
const std::vector<long long> VALUES = {1820, 2730, 3640, 4550, 5460, 6370};

struct MadeCase {
    const char* name;
    std::string content;
    std::string box;  ///< MediaBox and /Rotate
    double scale;
    const char* confidence;
    // Just the beginning is compared, because the full text goes on with figures of the fit.
    const char* source_start;
};

TEST(PdfScaleMadePdfs, EachPageGetsItsScale) {
    const std::string a3 = "/MediaBox [0 0 1191 842]";
    // The turned page is portrait in its MediaBox and shown landscape by /Rotate 90. Its labels
    // read upwards in the content and so stand upright once the page is turned. In the page with
    // two groups, five labels at 1:100 outvote three at 1:50.
    const MadeCase cases[] = {
        {"upright labels", dims(100, VALUES, false), a3, 100, "high", "寸法ラベル自動校正"},
        {"sideways labels", dims(50, VALUES, true), a3, 50, "high", "寸法ラベル自動校正"},
        {"a turned page with labels along its long side", dims(100, VALUES, true),
         "/MediaBox [0 0 842 1191] /Rotate 90", 100, "high", "寸法ラベル自動校正"},
        // a pitch fits several scales: never more than a low guess
        {"a 910 grid without text", grid(9.1, 12), a3, 100, "low", "グリッドピッチ検出 1/100"},
        {"two label groups", dims(100, {1820, 2730, 3640, 4550, 5460}, false) +
                                 dims(50, {1000, 1500, 2000}, false, 700, 80),
         a3, 100, "high", "寸法ラベル自動校正"},
        {"outlined text only", "0.5 w 100 100 m 110 130 120 130 130 100 c S 140 100 m 150 130 l S", a3, 1, "none",
         "自動決定失敗 (1:1)"},
    };
    ::pelmio::test::TempDir dir;
    for (const MadeCase& c : cases) {
        ::pelmio::test::PdfBuilder pdf;
        // The font goes in first because its object number is needed in the page's resources.
        const int font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
        pdf.add_page(c.content, c.box + " /Resources << /Font << /F1 " + std::to_string(font) + " 0 R >> >>");
        pdf_backend::PdfDocument doc = pdf_backend::open(dir.write("page.pdf", pdf));
        const pdf_backend::PdfPage page = doc[0];
        const ScalePage snapshot(page);
        const ScaleDecision d = decide_scale(snapshot, {});
        // The coordinates are rounded to 0.001 pt, which moves a plain fit by more than this
        // tolerance. The label cases meet it because the fitted scale is snapped to the standard
        // one.
        EXPECT_NEAR(d.scale_factor, c.scale, 1e-6) << c.name << ": " << d.scale_source;
        EXPECT_EQ(d.scale_confidence, c.confidence) << c.name << ": " << d.scale_source;
        EXPECT_TRUE(d.scale_source.starts_with(c.source_start)) << c.name << ": " << d.scale_source;
    }
}

TEST(PdfScaleMadePdfs, APictureOnlyPageLeavesItToOcr) {
    ::pelmio::test::TempDir dir;
    ::pelmio::test::PdfBuilder pdf;
    // The length 4 is needed because the data contains zero bytes, at which a plain C string would
    // end. Four bytes are 2 x 2 pixels of 8-bit grey.
    const int image = pdf.add_stream(std::string("\xff\x00\x00\xff", 4),
                                     "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                                     "/BitsPerComponent 8");
    // An image fills the unit square, so the matrix makes it 800 x 500 pt with its lower left
    // corner at (100, 100).
    pdf.add_page("q 800 0 0 500 100 100 cm /Im1 Do Q",
                 "/MediaBox [0 0 1191 842] /Resources << /XObject << /Im1 " + std::to_string(image) + " 0 R >> >>");
    pdf_backend::PdfDocument doc = pdf_backend::open(dir.write("picture.pdf", pdf));
    const pdf_backend::PdfPage page = doc[0];
    const ScalePage snapshot(page);
    const ScaleDecision plain = decide_scale(snapshot, {});
    EXPECT_EQ(plain.scale_source, "自動決定失敗 (1:1)");

    // a stand-in engine that reads a written scale off the picture
    const ::pelmio::test::FakeEngines engines(::pelmio::test::reads_always("S=1/100"));
    ScaleRequest request;
    request.enable_ocr = true;
    // The same snapshot is decided again, now with OCR allowed. The scale read is used, but graded
    // "low".
    const ScaleDecision read = decide_scale(snapshot, request);
    EXPECT_EQ(read.scale_factor, 100);
    EXPECT_EQ(read.scale_source, "OCR検出 1/100");
    EXPECT_EQ(read.scale_confidence, "low");
}

} // namespace
} // namespace pelmio::pdf_scale
