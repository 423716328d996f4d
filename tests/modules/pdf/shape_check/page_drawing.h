#pragma once
// A converted drawing made straight from a page's own paths, as the
// converter writes lines: the measure of what a faithful conversion of a real
// page looks like to the checks that read converted drawings.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "dxf/document/blocks.h"
#include "dxf/entities/factories.h"
#include "dxf/math/flatten.h"
#include "modules/pdf/pdf_backend/pdf_backend.h"

namespace pelmio::test {

/// Every stroked path of the page as lines on its PDF_RRGGBB_www layer, at 1:`n`.
inline void draw_page_paths(const pdf_backend::PageAccess& page, dxf::BlockLayout& ms, double n) {
    const pdf_backend::Matrix rot = page.rotation_matrix();
    const double h = page.rect().height();
    const double mm = 25.4 / 72.0;
    const auto to_world = [&](pdf_backend::PagePoint p) {
        const pdf_backend::PagePoint d = p * rot;
        return dxf::Vec3{d.x * mm * n, (h - d.y) * mm * n, 0};
    };
    for (const pdf_backend::Drawing& d : page.get_drawings()) {
        if (!d.color || d.type == "f") continue;
        char layer[32];
        const auto byte = [](double c) { return int(std::lround(std::clamp(c, 0.0, 1.0) * 255)); };
        const double width_pt = (d.width > 0 ? d.width : 0.1) * d.width_scale;
        std::snprintf(layer, sizeof layer, "PDF_%02X%02X%02X_%03d", byte((*d.color)[0]), byte((*d.color)[1]),
                      byte((*d.color)[2]), int(std::lround(width_pt * mm * 100)));
        const dxf::DxfAttribs a{{"layer", std::string(layer)}};
        for (const pdf_backend::PathItem& item : d.items) {
            using Kind = pdf_backend::PathItem::Kind;
            if (item.kind == Kind::line) {
                dxf::add_line(ms, to_world(item.p[0]), to_world(item.p[1]), a);
            } else if (item.kind == Kind::curve) {
                std::vector<dxf::Vec3> pts{to_world(item.p[0])};
                dxf::flatten_cubic_bezier(pts[0], to_world(item.p[1]), to_world(item.p[2]), to_world(item.p[3]),
                                          0.05 * n, 4, pts);
                dxf::PointList list;
                for (const dxf::Vec3& p : pts) list.push_back({p.x, p.y});
                dxf::add_lwpolyline(ms, list, "xy", false, a);
            } else {
                const pdf_backend::Rect r = item.rect();
                const pdf_backend::Quad q = item.kind == Kind::rect
                                                ? pdf_backend::Quad{{r.x0, r.y0}, {r.x1, r.y0}, {r.x0, r.y1}, {r.x1, r.y1}}
                                                : item.quad();
                const pdf_backend::PagePoint ring[] = {q.ul, q.ur, q.lr, q.ll, q.ul};
                for (int k = 0; k < 4; ++k) dxf::add_line(ms, to_world(ring[k]), to_world(ring[k + 1]), a);
            }
        }
    }
}

} // namespace pelmio::test
