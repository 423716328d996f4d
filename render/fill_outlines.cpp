#include "render/fill_outlines.h"

#include <QList>
#include <QPolygonF>
#include <QRectF>

#include <cmath>
#include <utility>
#include <vector>

namespace pelmio {

namespace {

/// Element ranges [begin, end) of each sub-path.
std::vector<std::pair<int, int>> subpath_ranges(const QPainterPath& path) {
    std::vector<std::pair<int, int>> out;
    const int n = path.elementCount();
    for (int i = 0; i < n; ++i) {
        if (path.elementAt(i).isMoveTo() || out.empty()) out.emplace_back(i, i + 1);
        else out.back().second = i + 1;
    }
    return out;
}

double polygon_area2(const QPolygonF& o) {
    double area2 = 0;
    for (qsizetype k = 0; k < o.size(); ++k) {
        const QPointF& a = o[k];
        const QPointF& b = o[(k + 1) % o.size()];
        area2 += a.x() * b.y() - b.x() * a.y();
    }
    return area2;
}

/// Appends elements [begin, end) of `path` to `out`, reversed when asked.
void append_subpath(QPainterPath& out, const QPainterPath& path, int begin, int end, bool reversed) {
    if (!reversed) {
        for (int i = begin; i < end; ++i) {
            const QPainterPath::Element e = path.elementAt(i);
            if (e.isMoveTo()) {
                out.moveTo(e.x, e.y);
            } else if (e.isLineTo()) {
                out.lineTo(e.x, e.y);
            } else if (e.isCurveTo() && i + 2 < end) {
                const QPainterPath::Element c2 = path.elementAt(i + 1), to = path.elementAt(i + 2);
                out.cubicTo(e.x, e.y, c2.x, c2.y, to.x, to.y);
                i += 2;
            }
        }
        return;
    }
    // Walk the segments backwards: each ends where the one before it starts.
    std::vector<int> starts; // first element of each segment after the move
    for (int i = begin + 1; i < end;) {
        starts.push_back(i);
        i += path.elementAt(i).isCurveTo() ? 3 : 1;
    }
    const QPainterPath::Element last = path.elementAt(end - 1);
    out.moveTo(last.x, last.y);
    for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
        const int s = *it;
        const QPainterPath::Element from = path.elementAt(s - 1);
        const QPointF before(from.x, from.y);
        const QPainterPath::Element e = path.elementAt(s);
        if (e.isCurveTo() && s + 2 < end) {
            const QPainterPath::Element c2 = path.elementAt(s + 1);
            out.cubicTo(c2.x, c2.y, e.x, e.y, before.x(), before.y());
        } else {
            out.lineTo(before);
        }
    }
}

/// The outlines of `polygons` (non-crossing) each with its wanted turn:
/// counter-clockwise at even depth.
std::vector<bool> needs_reversal(const QList<QPolygonF>& polygons) {
    std::vector<QRectF> boxes;
    boxes.reserve(polygons.size());
    for (const QPolygonF& o : polygons) boxes.push_back(o.boundingRect());
    std::vector<bool> out(polygons.size(), false);
    for (qsizetype i = 0; i < polygons.size(); ++i) {
        const QPolygonF& o = polygons[i];
        if (o.size() < 3) continue;
        // Outlines do not cross, so one point of an edge tells how deep the
        // outline lies; the middle of the first edge avoids shared corners.
        const QPointF probe = (o[0] + o[1]) / 2;
        int depth = 0;
        for (qsizetype j = 0; j < polygons.size(); ++j)
            if (j != i && boxes[j].contains(probe) && polygons[j].containsPoint(probe, Qt::OddEvenFill)) ++depth;
        const bool counter_clockwise = polygon_area2(o) > 0;
        out[i] = counter_clockwise != (depth % 2 == 0);
    }
    return out;
}

} // namespace

QPainterPath reversed_outlines(const QPainterPath& path) {
    QPainterPath out;
    out.setFillRule(path.fillRule());
    for (const auto& [begin, end] : subpath_ranges(path)) append_subpath(out, path, begin, end, true);
    return out;
}

QPainterPath oriented_outlines(const QPainterPath& path) {
    const std::vector<std::pair<int, int>> ranges = subpath_ranges(path);
    QList<QPolygonF> polygons;
    polygons.reserve(static_cast<qsizetype>(ranges.size()));
    for (const auto& [begin, end] : ranges) {
        QPainterPath one;
        append_subpath(one, path, begin, end, false);
        polygons.append(one.toFillPolygon());
    }
    const std::vector<bool> reverse = needs_reversal(polygons);
    QPainterPath out;
    out.setFillRule(Qt::WindingFill);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        append_subpath(out, path, ranges[i].first, ranges[i].second, reverse[i]);
        out.closeSubpath();
    }
    return out;
}

QPainterPath winding_outlines(const QPainterPath& path) {
    // Simplifying leaves outlines that neither cross nor overlap but keeps
    // whatever direction each was drawn in, and a hatch boundary's direction
    // is arbitrary: a hole drawn like its outer outline would be filled.
    const QList<QPolygonF> outlines = path.simplified().toSubpathPolygons();
    const std::vector<bool> reverse = needs_reversal(outlines);
    QPainterPath out;
    out.setFillRule(Qt::WindingFill);
    for (qsizetype i = 0; i < outlines.size(); ++i) {
        const QPolygonF& o = outlines[i];
        if (o.size() < 3) continue;
        if (reverse[static_cast<std::size_t>(i)]) out.addPolygon(QPolygonF(o.rbegin(), o.rend()));
        else out.addPolygon(o);
        out.closeSubpath();
    }
    return out;
}

QPainterPath glyph_outlines(QPainterPath glyph) {
    if (glyph.isEmpty()) return glyph;
    glyph.setFillRule(Qt::WindingFill);
    // Outlines that neither cross nor overlap cover the same area under both
    // rules; a font may also build a glyph from overlapping strokes.
    auto area = [](const QPainterPath& p) {
        double a = 0;
        for (const QPolygonF& o : p.simplified().toSubpathPolygons()) a += std::abs(polygon_area2(o));
        return a;
    };
    QPainterPath even_odd = glyph;
    even_odd.setFillRule(Qt::OddEvenFill);
    const double winding = area(glyph), odd = area(even_odd);
    if (std::abs(winding - odd) <= 1e-3 * std::max(winding, 1.0)) return oriented_outlines(glyph);
    return winding_outlines(glyph);
}

} // namespace pelmio
