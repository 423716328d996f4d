#pragma once
// Pages made of plain text lines and segments: dimension lines with their
// labels, written scales and grids, placed where a test wants them.
#include <string>
#include <vector>

#include "modules/pdf/pdf_scale/pdf_scale.h"

namespace pelmio::pdf_scale::test {

inline pdf_backend::TextLine text_line(const std::string& text, double cx, double cy, bool vertical = false,
                                       double height = 6.0, double width = 20.0) {
    pdf_backend::TextLine line;
    line.dir = vertical ? pdf_backend::PagePoint{0, -1} : pdf_backend::PagePoint{1, 0};
    const double w = vertical ? height : width, h = vertical ? width : height;
    pdf_backend::TextSpan span;
    span.text = text;
    span.bbox = {cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2};
    line.bbox = span.bbox;
    line.spans.push_back(span);
    return line;
}

/// A sheet under construction; A3 landscape unless told otherwise.
struct Sheet {
    std::vector<pdf_backend::TextLine> lines;
    std::vector<PageSegment> segments;
    Rect rect{0, 0, 1190.55, 841.89};

    void text(const std::string& t, double cx, double cy, bool vertical = false) {
        lines.push_back(text_line(t, cx, cy, vertical));
    }
    /// A horizontal dimension line of `length_pt` at (x, y) with its label
    /// written 4 pt above its middle.
    void dim(double x, double y, double length_pt, const std::string& label) {
        segments.push_back({x, y, x + length_pt, y});
        text(label, x + length_pt / 2, y - 4);
    }
    /// The same, drawn at `scale` for a real `value` mm.
    void dim_at(double x, double y, double scale, long long value) {
        dim(x, y, value / scale / PT_TO_MM, std::to_string(value));
    }
    ScalePage page() const {
        TextDict dict;
        if (!lines.empty()) dict.blocks.push_back({0, lines});
        return ScalePage(dict, segments, rect);
    }
};

/// Labels at the given scale, one dimension each, 40 pt apart down the sheet.
inline void add_dims(Sheet& s, double scale, const std::vector<long long>& values, double x = 60, double y0 = 60) {
    double y = y0;
    for (long long v : values) {
        s.dim_at(x, y, scale, v);
        y += 40;
    }
}

} // namespace pelmio::pdf_scale::test
