#pragma once
// The stroked line work of a PDF page as the region stages see it: lines,
// rectangle and quad edges and flattened curves, page points turned into
// millimetres at 1:scale with y upward. A stand-in for the converter's line
// records while tests read real pages.
#include <algorithm>
#include <cmath>
#include <vector>

#include "modules/pdf/pdf_backend/pdf_backend.h"
#include "modules/pdf/region_closer/region_types.h"

namespace pelmio::region_closer::test {

inline Vec2 page_mm(pdf_backend::PagePoint p, double scale) {
    const double k = 25.4 / 72.0 * scale;
    return {p.x * k, -p.y * k};
}

inline std::vector<Segment> page_segments(const pdf_backend::PageAccess& page, double scale) {
    using pdf_backend::PathItem;
    std::vector<Segment> out;
    const auto add = [&](pdf_backend::PagePoint a, pdf_backend::PagePoint b) {
        const Vec2 p = page_mm(a, scale), q = page_mm(b, scale);
        if (p != q) out.push_back({p, q});
    };
    for (const pdf_backend::Drawing& d : page.get_drawings()) {
        if (!d.color) continue;
        for (const PathItem& it : d.items) {
            switch (it.kind) {
            case PathItem::Kind::line:
                add(it.p[0], it.p[1]);
                break;
            case PathItem::Kind::curve: {
                // Chords of about 3 points of the control polygon, 2 to 32 of them.
                double reach = 0;
                for (int i = 0; i < 3; ++i) reach += std::hypot(it.p[i + 1].x - it.p[i].x, it.p[i + 1].y - it.p[i].y);
                const int n = std::clamp(static_cast<int>(std::ceil(reach / 3.0)), 2, 32);
                pdf_backend::PagePoint prev = it.p[0];
                for (int k = 1; k <= n; ++k) {
                    const double t = double(k) / n, s = 1 - t;
                    const double a = s * s * s, b = 3 * s * s * t, c = 3 * s * t * t, e = t * t * t;
                    const pdf_backend::PagePoint q{a * it.p[0].x + b * it.p[1].x + c * it.p[2].x + e * it.p[3].x,
                                               a * it.p[0].y + b * it.p[1].y + c * it.p[2].y + e * it.p[3].y};
                    add(prev, q);
                    prev = q;
                }
                break;
            }
            case PathItem::Kind::rect: {
                const pdf_backend::Rect r = it.rect();
                add({r.x0, r.y0}, {r.x1, r.y0});
                add({r.x1, r.y0}, {r.x1, r.y1});
                add({r.x1, r.y1}, {r.x0, r.y1});
                add({r.x0, r.y1}, {r.x0, r.y0});
                break;
            }
            case PathItem::Kind::quad: {
                const pdf_backend::Quad q = it.quad();
                add(q.ul, q.ur);
                add(q.ur, q.lr);
                add(q.lr, q.ll);
                add(q.ll, q.ul);
                break;
            }
            }
        }
    }
    return out;
}

} // namespace pelmio::region_closer::test
