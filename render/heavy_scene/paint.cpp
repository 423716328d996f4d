// Painting a heavy scene in small work units for the canvas's background
// raster: large bundles are culled fragment by fragment against the view.
#include <QGraphicsPathItem>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <algorithm>

#include "core/base/log.h"
#include "render/heavy_scene/heavy_scene.h"

namespace pelmio {

bool _seg_hits(double x1, double y1, double x2, double y2, double x0, double y0, double xr, double yb) {
    return !(std::max(x1, x2) < x0 || std::min(x1, x2) > xr || std::max(y1, y2) < y0 || std::min(y1, y2) > yb);
}

void _paint_frags(QPainter& painter, const Bundle& bundle, const std::vector<const Fragment*>& fragments,
                  const QRectF& visible) {
    const QRectF r = visible.normalized();
    const double x0 = r.left(), y0 = r.top(), x1 = r.right(), y1 = r.bottom();
    painter.setPen(bundle.pen);
    if (bundle.kind == BundleKind::FILL) {
        painter.setPen(Qt::NoPen); // fills carry no outline, as their items
        painter.setBrush(bundle.brush ? *bundle.brush : QBrush(Qt::NoBrush));
        for (const Fragment* f : fragments) {
            if (const auto* path = std::get_if<QPainterPath>(f); path && path->boundingRect().intersects(r)) {
                painter.drawPath(*path);
            } else if (const auto* glyphs = std::get_if<GlyphRun>(f); glyphs && glyph_run_rect(*glyphs).intersects(r)) {
                QPainterPath text;
                text.setFillRule(Qt::WindingFill);
                append_glyph_run(text, *glyphs);
                painter.drawPath(text);
            }
        }
        return;
    }
    painter.setBrush(Qt::NoBrush);
    QPainterPath collected;
    for (const Fragment* f : fragments) {
        if (const auto* run = std::get_if<FlatRun>(f)) {
            for (std::size_t i = 0; i + 3 < run->size(); i += 4) {
                const double* s = run->data() + i;
                if (!_seg_hits(s[0], s[1], s[2], s[3], x0, y0, x1, y1)) continue;
                collected.moveTo(s[0], s[1]);
                collected.lineTo(s[2], s[3]);
            }
        } else if (const auto* path = std::get_if<QPainterPath>(f)) {
            // A path of no width or height still counts when it lies in view.
            const QRectF b = path->controlPointRect();
            if (_seg_hits(b.left(), b.top(), b.right(), b.bottom(), x0, y0, x1, y1)) collected.addPath(*path);
        }
    }
    if (!collected.isEmpty()) painter.drawPath(collected);
}

void paint_bundle(QPainter& painter, const Bundle& bundle) {
    // The paths go to the painter as one path made for this paint: a path
    // drawn on its own keeps a converted copy of itself for later paints,
    // which would double what the scene holds and cost an allocation each.
    QPainterPath paths;
    const bool fill = bundle.kind == BundleKind::FILL;
    if (fill) paths.setFillRule(Qt::WindingFill); // fills are ready for the winding rule
    painter.setPen(fill ? QPen(Qt::NoPen) : bundle.pen); // fills carry no outline, as in the light render path
    painter.setBrush(fill && bundle.brush ? *bundle.brush : QBrush(Qt::NoBrush));
    static_assert(sizeof(QLineF) == 4 * sizeof(double), "a flat run is read as lines");
    const QTransform to_device = painter.worldTransform();
    bundle.for_each_fragment([&painter, &paths, &to_device](const Fragment& f) {
        if (const auto* run = std::get_if<FlatRun>(&f)) {
            painter.drawLines(reinterpret_cast<const QLineF*>(run->data()), static_cast<int>(run->size() / 4));
        } else if (const auto* path = std::get_if<QPainterPath>(&f)) {
            paths.addPath(*path);
        } else if (const auto* glyphs = std::get_if<GlyphRun>(&f)) {
            // A text smaller than a pixel shows as its box: the same dot at
            // most, without laying out every outline of a whole drawing.
            const QRectF box = glyph_run_rect(*glyphs);
            const QRectF on_screen = to_device.mapRect(box);
            if (on_screen.width() < 1.0 && on_screen.height() < 1.0) paths.addRect(box);
            else append_glyph_run(paths, *glyphs);
        }
    });
    if (!paths.isEmpty()) painter.drawPath(paths);
}

void paint_item(QPainter& painter, QGraphicsItem& item) {
    if (auto* bundle_item = dynamic_cast<BundleItem*>(&item)) {
        bundle_item->paint(&painter, nullptr);
        return;
    }
    if (auto* path = dynamic_cast<QGraphicsPathItem*>(&item)) {
        painter.setPen(path->pen());
        painter.setBrush(path->brush());
        painter.drawPath(path->path());
        return;
    }
    if (auto* points = dynamic_cast<PointsItem*>(&item)) {
        points->paint(&painter, nullptr);
        return;
    }
    painter.save();
    try {
        painter.setTransform(item.sceneTransform(), true);
        QStyleOptionGraphicsItem option;
        item.paint(&painter, &option);
    } catch (const std::exception& err) {
        log_caught("heavy", std::string("an item could not be painted: ") + err.what());
    }
    painter.restore();
}

RasterUnits::RasterUnits(const HeavyScene* heavy, std::vector<QGraphicsItem*> items, QRectF visible,
                         double view_scale, bool contentless_only)
    : _heavy(heavy), _items(std::move(items)), _visible(visible),
      _limit(CULL_LIMIT_PX / std::max(view_scale, 1e-12)), _contentless_only(contentless_only) {}

std::optional<WorkUnit> RasterUnits::next() {
    _last_count = 0;
    if (_bundle && _at < _frags.size()) {
        const std::size_t end = std::min(_frags.size(), _at + CULL_CHUNK);
        std::vector<const Fragment*> chunk(_frags.begin() + static_cast<std::ptrdiff_t>(_at),
                                           _frags.begin() + static_cast<std::ptrdiff_t>(end));
        _at = end;
        _last_count = chunk.size();
        const Bundle* b = _bundle;
        const QRectF visible = _visible;
        return WorkUnit([b, chunk = std::move(chunk), visible](QPainter& p) { _paint_frags(p, *b, chunk, visible); });
    }
    _bundle = nullptr;
    _frags.clear();
    QGraphicsItem* item = nullptr;
    while (!item && _item < _items.size()) {
        QGraphicsItem* candidate = _items[_item++];
        if (!_contentless_only ||
            (candidate->isVisible() && (candidate->flags() & QGraphicsItem::ItemHasNoContents)))
            item = candidate;
    }
    if (!item) return std::nullopt;
    const Bundle* bundle = _heavy ? _heavy->bundle_of_item(item) : nullptr;
    const QRectF box = item->sceneBoundingRect();
    if (!bundle || bundle->kind == BundleKind::POINTS || !(box.width() > _limit || box.height() > _limit))
        return WorkUnit([item](QPainter& p) { paint_item(p, *item); });
    // The bundle's fragments are listed only now that its item is reached.
    _bundle = bundle;
    _at = 0;
    _frags.reserve(bundle->fragment_count());
    bundle->for_each_fragment([this](const Fragment& f) { _frags.push_back(&f); });
    return next();
}

RasterUnits raster_units(const HeavyScene* heavy, std::vector<QGraphicsItem*> items, QRectF visible,
                         double view_scale, bool contentless_only) {
    return RasterUnits(heavy, std::move(items), visible, view_scale, contentless_only);
}

} // namespace pelmio
