#pragma once
// The walls of a real plan's vector conversion placed on its scanned copy
// (scanned_plan.h, A3 at 300 dpi, the plan at 1:100): what the raster paths
// are measured against.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dxf/document/blocks.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/math/shapes.h"
#include "modules/io/dxf_load/load_dxf.h"
#include "modules/pdf/pdf_backend/pdf_backend.h"
#include "modules/pdf/pdf_vectorizer/pdf_vectorizer.h"
#include "tests/modules/pdf/pdf_backend/scanned_plan.h"

namespace pelmio::test {

inline constexpr int WALLS_DPI = 300;
inline constexpr double WALLS_SCALE = 100.0;

/// A wall of the vector conversion in scan pixels: its two faces over the
/// stretch where they run side by side, and the line midway between them.
struct Wall {
    dxf::Segment face_a, face_b, centre;
};

/// Where the helper that made the scan put the page: scan pixel of a page point.
struct PagePlacement {
    double zoom = 1.0, ox = 0.0, oy = 0.0, page_h_pt = 0.0;
    dxf::Vec2 pixel_of_mm(const dxf::Vec2& mm) const {
        const double k = 1.0 / (pdf_backend::PT_TO_MM * WALLS_SCALE);
        return {ox + mm.x * k * zoom, oy + (page_h_pt - mm.y * k) * zoom};
    }
};

inline PagePlacement placement(const std::string& pdf) {
    pdf_backend::PdfDocument doc = pdf_backend::open(pdf);
    const pdf_backend::Rect r = doc.load_page(0).rect();
    const cv::Size sheet = a3_pixels(WALLS_DPI);
    PagePlacement p;
    p.zoom = std::min(sheet.width / r.width(), sheet.height / r.height());
    p.ox = (sheet.width - std::min(sheet.width, static_cast<int>(std::lround(r.width() * p.zoom)))) / 2;
    p.oy = (sheet.height - std::min(sheet.height, static_cast<int>(std::lround(r.height() * p.zoom)))) / 2;
    p.page_h_pt = r.height();
    return p;
}

/// The horizontal and vertical lines over `min_mm` real millimetres of a
/// vector conversion already written to `dxf_path`, in scan pixels, each
/// from its lower coordinate along its axis.
inline std::vector<dxf::Segment> vector_axis_lines(const std::string& pdf, const std::string& dxf_path, double min_mm) {
    const PagePlacement at = placement(pdf);
    std::vector<dxf::Segment> lines;
    const auto doc = load_dxf(dxf_path);
    for (const dxf::EntityPtr& e : doc->modelspace()) {
        if (e->dxftype() != "LINE") continue;
        const dxf::Vec2 a = e->get_point(dxf::keys::line.START).xy(), b = e->get_point(dxf::keys::line.END).xy();
        if (a.distance(b) <= min_mm || (std::abs(a.x - b.x) > 1e-6 && std::abs(a.y - b.y) > 1e-6)) continue;
        dxf::Segment px{at.pixel_of_mm(a), at.pixel_of_mm(b)};
        if (px.b.x + px.b.y < px.a.x + px.a.y) std::swap(px.a, px.b);
        lines.push_back(px);
    }
    return lines;
}

/// The walls of the vector conversion on the scan: horizontal and vertical
/// lines over 500 real millimetres paired with the nearest parallel line
/// 40 to 400 real millimetres beside them (4 to 48 px) that runs alongside
/// for at least half of the shorter one. The conversion is left in `folder`
/// as "vector.dxf".
inline std::vector<Wall> vector_walls(const std::string& pdf, const std::string& folder) {
    pdf_vectorizer::ConvertOptions options;
    options.scale_override = WALLS_SCALE;
    options.shape_check = false;
    const std::string out = (std::filesystem::path(folder) / "vector.dxf").string();
    const pdf_vectorizer::ConversionResult r = pdf_vectorizer::PdfVectorizer().convert(pdf, out, options);
    EXPECT_TRUE(r.success) << r.error.value_or("");
    const std::vector<dxf::Segment> lines = vector_axis_lines(pdf, out, 500.0);
    std::vector<Wall> walls;
    for (const dxf::Segment& l : lines) {
        const bool horizontal = std::abs(l.a.y - l.b.y) < 1e-6;
        const auto along = [&](const dxf::Vec2& p) { return horizontal ? p.x : p.y; };
        const auto across = [&](const dxf::Vec2& p) { return horizontal ? p.y : p.x; };
        const dxf::Segment* best = nullptr;
        double best_gap = 1e9;
        for (const dxf::Segment& m : lines) {
            if ((std::abs(m.a.y - m.b.y) < 1e-6) != horizontal) continue;
            const double gap = across(m.a) - across(l.a);  // only partners on the far side: each wall once
            const double overlap = std::min(along(l.b), along(m.b)) - std::max(along(l.a), along(m.a));
            const double shorter = std::min(l.length(), m.length());
            if (gap < 4.0 || gap > 48.0 || overlap < 0.5 * shorter || gap >= best_gap) continue;
            best = &m;
            best_gap = gap;
        }
        if (!best) continue;
        const double lo = std::max(along(l.a), along(best->a)), hi = std::min(along(l.b), along(best->b));
        const auto point = [&](double t, double c) { return horizontal ? dxf::Vec2{t, c} : dxf::Vec2{c, t}; };
        const double ca = across(l.a), cb = across(best->a);
        walls.push_back({{point(lo, ca), point(hi, ca)}, {point(lo, cb), point(hi, cb)},
                         {point(lo, (ca + cb) / 2), point(hi, (ca + cb) / 2)}});
    }
    return walls;
}

} // namespace pelmio::test
