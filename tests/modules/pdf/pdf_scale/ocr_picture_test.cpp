// The vector conversion's OCR with the real engine, on a page whose written
// scale is only a picture.
#include <cstdlib>

#include <gtest/gtest.h>

#include "modules/pdf/ocr_jp/ocr_jp.h"
#include "modules/pdf/pdf_scale/pdf_scale.h"
#include "tests/modules/pdf/pdf_backend/scanned_plan.h"
#include "tests/modules/pdf/pdf_backend/test_pdf.h"

namespace pelmio::pdf_scale {
namespace {

/// An A3 sheet whose title block says "縮尺 1:50" in a Japanese font, with a
/// frame and a few lines, rendered grey at `dpi`.
cv::Mat title_block_sheet(const ::pelmio::test::TempDir& dir, int dpi) {
    ::pelmio::test::PdfBuilder pdf;
    const int font = pdf.add(
        "<< /Type /Font /Subtype /Type0 /BaseFont /HeiseiMin-W3 /Encoding /UniJIS-UTF16-H /DescendantFonts [<< "
        "/Type /Font /Subtype /CIDFontType0 /BaseFont /HeiseiMin-W3 /CIDSystemInfo << /Registry (Adobe) "
        "/Ordering (Japan1) /Supplement 2 >> /FontDescriptor << /Type /FontDescriptor /FontName /HeiseiMin-W3 "
        "/Flags 4 /FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 700 "
        "/StemV 80 >> >>] >>");
    // 縮尺 1:50, 図面名 平面図
    pdf.add_page("1 w 20 20 1151 802 re S 800 20 m 800 120 l S 800 70 m 1171 70 l S "
                 "BT /F1 16 Tf 820 35 Td <7E2E5C3A00200031003A00350030> Tj ET "
                 "BT /F1 16 Tf 820 85 Td <56F3976A540D00205E73976256F3> Tj ET "
                 "100 300 m 700 300 l S 100 300 m 100 700 l S",
                 "/MediaBox [0 0 1191 842] /Resources << /Font << /F1 " + std::to_string(font) + " 0 R >> >>");
    pdf_backend::PdfDocument doc = pdf_backend::open(dir.write("drawn.pdf", pdf.bytes()));
    const pdf_backend::Pixmap pix = doc[0].get_pixmap(std::nullopt, false, dpi);
    const cv::Mat rgb(pix.height, pix.width, CV_8UC3, const_cast<std::uint8_t*>(pix.samples.data()),
                      static_cast<std::size_t>(pix.stride));
    cv::Mat grey;
    cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
    return grey;
}

TEST(PdfScaleOcrPicture, TheRealEngineReadsAPictureOfTheWrittenScale) {
    ocr_jp::set_engine_factory({});
    unsetenv(ocr_jp::BACKEND_ENV);
    if (!ocr_jp::tesseract_usable()) GTEST_SKIP() << "Tesseract with jpn and eng is not installed";
    const ::pelmio::test::TempDir dir;
    const std::string scan =
        dir.write("scan.pdf", ::pelmio::test::image_only_pdf(title_block_sheet(dir, 300), 300));
    pdf_backend::PdfDocument doc = pdf_backend::open(scan);
    const pdf_backend::PdfPage page = doc[0];
    const ScalePage snapshot(page);
    EXPECT_EQ(decide_scale(snapshot, {}).scale_source, "自動決定失敗 (1:1)");  // no text to read
    ScaleRequest request;
    request.enable_ocr = true;
    const ScaleDecision d = decide_scale(snapshot, request);
    EXPECT_EQ(d.scale_factor, 50) << d.scale_source;
    EXPECT_EQ(d.scale_source, "OCR検出 1/50");
}

} // namespace
} // namespace pelmio::pdf_scale
