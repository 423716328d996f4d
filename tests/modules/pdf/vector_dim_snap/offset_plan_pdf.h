#pragma once
// An A3 plan at 1:100 written as a PDF, its axes drawn at 0, 3,650 and
// 7,290 mm under the labels 3,640, 3,640 and 7,280 (a chain of two bays and
// its overall dimension, each 10 mm off what is written): the page the
// dimension snap is tried on, alone and inside a whole conversion.
#include <string>

#include "tests/modules/pdf/pdf_backend/test_pdf.h"

namespace pelmio::test {

inline PdfBuilder offset_plan_pdf() {
    constexpr double pt_to_mm = 25.4 / 72;
    const double k = 1 / (pt_to_mm * 100);  // points per world mm
    const auto n = [](double v) { return std::to_string(v); };
    std::string content = "0 G 0.5 w ";
    const double x0 = 100, y0 = 150;
    for (double a : {0.0, 3650.0, 7290.0})  // axes, 120 mm long on paper
        content += n(x0 + a * k) + " " + n(y0) + " m " + n(x0 + a * k) + " " + n(y0 + 120 / pt_to_mm) + " l S ";
    const double chain = y0 + 140 / pt_to_mm, overall = chain + 10 / pt_to_mm;
    const auto dim = [&](double a, double b, double y, const std::string& label) {
        content += n(x0 + a * k) + " " + n(y) + " m " + n(x0 + b * k) + " " + n(y) + " l S ";
        content += "BT /F1 7 Tf " + n(x0 + (a + b) / 2 * k - 9) + " " + n(y + 2) + " Td (" + label + ") Tj ET ";
    };
    dim(0, 3650, chain, "3,640");
    dim(3650, 7290, chain, "3,640");
    dim(0, 7290, overall, "7,280");
    PdfBuilder pdf;
    const int font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    pdf.add_page(content, "/MediaBox [0 0 1190.55 841.89] /Resources << /Font << /F1 " + std::to_string(font) +
                              " 0 R >> >>");
    return pdf;
}

} // namespace pelmio::test
