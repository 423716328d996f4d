#pragma once
// A dense drawing page written as a PDF: forms of polylines, rectangles and
// arcs, dashed and solid, under clips, in the mix a drawing has.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "tests/modules/pdf/pdf_backend/pdf_builder.h"

namespace pelmio::bench {

inline std::string num(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", v);
    return buffer;
}

/// One form's content: the mix a drawing has, mostly straight lines in
/// polylines, some rectangles and arcs, dashed and solid, under a clip;
/// `segments` pieces in all.
inline std::string form_content(int seed, int segments) {
    std::string s = "0 0 1000 1000 re W n 0.3 w ";
    int made = 0;
    for (int path = 0; made < segments; ++path) {
        const double x = std::fmod(seed * 37.0 + path * 53.0, 900.0);
        const double y = std::fmod(seed * 91.0 + path * 29.0, 900.0);
        s += path % 3 == 0 ? "[6 3] 0 d " : "[] 0 d ";
        if (path % 10 == 7) {  // a rectangle: four segments
            s += num(x) + " " + num(y) + " 40 25 re S ";
            made += 4;
        } else if (path % 10 == 8) {  // an arc of two curves
            s += num(x) + " " + num(y) + " m " + num(x + 10) + " " + num(y + 20) + " " + num(x + 30) + " " +
                 num(y + 20) + " " + num(x + 40) + " " + num(y) + " c " + num(x + 50) + " " + num(y - 20) + " " +
                 num(x + 70) + " " + num(y - 20) + " " + num(x + 80) + " " + num(y) + " c S ";
            made += 2;
        } else {  // a polyline of ten lines
            s += num(x) + " " + num(y) + " m ";
            for (int k = 1; k <= 10; ++k) s += num(x + 7.0 * k) + " " + num(y + (k % 2 ? 5.0 : -5.0)) + " l ";
            s += "S ";
            made += 10;
        }
    }
    return s;
}

/// A page of `forms` forms of `per_form` segments each, placed over `w` × `h` points.
inline void add_dense_page(pelmio::test::PdfBuilder& pdf, double w, double h, int forms, int per_form,
                    const std::string& text = "") {
    std::string xobjects;
    std::string content;
    const int columns = static_cast<int>(std::ceil(std::sqrt(forms)));
    const double cell_w = w / columns;
    const double cell_h = h / columns;
    for (int i = 0; i < forms; ++i) {
        const double scale = std::min(cell_w, cell_h) / 1000.0;
        const int form = pdf.add_stream(form_content(i, per_form),
                                        "/Type /XObject /Subtype /Form /BBox [0 0 1000 1000] /Matrix [" + num(scale) +
                                            " 0 0 " + num(scale) + " 0 0]");
        xobjects += "/X" + std::to_string(i) + " " + std::to_string(form) + " 0 R ";
        content += "q 1 0 0 1 " + num((i % columns) * cell_w) + " " + num((i / columns) * cell_h) + " cm /X" +
                   std::to_string(i) + " Do Q ";
    }
    const int font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    pdf.add_page(content + text, "/MediaBox [0 0 " + num(w) + " " + num(h) + "] /Resources << /XObject << " + xobjects +
                                     " >> /Font << /F1 " + std::to_string(font) + " 0 R >> >>");
}

} // namespace pelmio::bench
