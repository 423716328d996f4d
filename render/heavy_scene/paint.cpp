// Painting a heavy scene in small work units for the canvas's background
// raster: large bundles are culled fragment by fragment against the view.
#include <QGraphicsPathItem>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <algorithm>

#include "core/base/log.h"
#include "render/heavy_scene/heavy_scene.h"

namespace pelmio {

bool segment_box_meets(double x1, double y1, double x2, double y2, double x0, double y0, double xr, double yb) {
    return !(std::max(x1, x2) < x0 || std::min(x1, x2) > xr || std::max(y1, y2) < y0 || std::min(y1, y2) > yb);
}

namespace {

/// The fragments of a work unit, each mapped by `map` when given (a
/// placement's pieces), culled against the rectangle x0..x1, y0..y1.
void paint_culled(QPainter& painter, const Bundle& bundle, const std::vector<const Fragment*>& fragments,
                  const QRectF& r, const QTransform* map, QPainterPath& collected) {
    const double x0 = r.left(), y0 = r.top(), x1 = r.right(), y1 = r.bottom();
    for (const Fragment* f : fragments) {
        if (const auto* placed = std::get_if<Placed>(f)) {
            // A whole placement in a list of world fragments: its pieces, mapped.
            std::vector<const Fragment*> pieces;
            pieces.reserve(placed->at->pieces->fragments.size());
            for (const Fragment& piece : placed->at->pieces->fragments) pieces.push_back(&piece);
            paint_culled(painter, bundle, pieces, r, &placed->at->map, collected);
            continue;
        }
        if (bundle.kind == BundleKind::FILL) {
            if (const auto* path = std::get_if<QPainterPath>(f)) {
                const QRectF box = map ? map->mapRect(path->boundingRect()) : path->boundingRect();
                if (box.intersects(r)) painter.drawPath(map ? map->map(*path) : *path);
            } else if (const auto* glyphs = std::get_if<GlyphRun>(f)) {
                const GlyphRun placed_glyphs = map ? mapped_glyph_run(*glyphs, *map) : GlyphRun();
                const GlyphRun& run = map ? placed_glyphs : *glyphs;
                if (!glyph_run_rect(run).intersects(r)) continue;
                QPainterPath text;
                text.setFillRule(Qt::WindingFill);
                append_glyph_run(text, run);
                painter.drawPath(text);
            }
            continue;
        }
        if (const auto* run = std::get_if<FlatRun>(f)) {
            for (std::size_t i = 0; i + 3 < run->size(); i += 4) {
                const double* s = run->data() + i;
                QPointF a(s[0], s[1]), b(s[2], s[3]);
                if (map) {
                    a = map->map(a);
                    b = map->map(b);
                }
                if (!segment_box_meets(a.x(), a.y(), b.x(), b.y(), x0, y0, x1, y1)) continue;
                collected.moveTo(a);
                collected.lineTo(b);
            }
        } else if (const auto* path = std::get_if<QPainterPath>(f)) {
            // A path of no width or height still counts when it lies in view.
            const QRectF b = map ? map->map(QPolygonF(path->controlPointRect())).boundingRect()
                                 : path->controlPointRect();
            if (segment_box_meets(b.left(), b.top(), b.right(), b.bottom(), x0, y0, x1, y1))
                collected.addPath(map ? map->map(*path) : *path);
        }
    }
}

/// Whether a fragment's rectangle meets the view (touching counts).
bool rect_hits(const QRectF& box, const QRectF& r) {
    return segment_box_meets(box.left(), box.top(), box.right(), box.bottom(), r.left(), r.top(), r.right(), r.bottom());
}

} // namespace

void paint_fragments(QPainter& painter, const Bundle& bundle, const std::vector<const Fragment*>& fragments,
                  const QRectF& visible, const QTransform* map) {
    const QRectF r = visible.normalized();
    painter.setPen(bundle.pen);
    if (bundle.kind == BundleKind::FILL) {
        painter.setPen(Qt::NoPen); // fills carry no outline, as their items
        painter.setBrush(bundle.brush ? *bundle.brush : QBrush(Qt::NoBrush));
    } else {
        painter.setBrush(Qt::NoBrush);
    }
    QPainterPath collected;
    paint_culled(painter, bundle, fragments, r, map, collected);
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
    auto add_glyphs = [&paths, &to_device](const GlyphRun& glyphs) {
        // A text smaller than a pixel shows as its box: the same dot at
        // most, without laying out every outline of a whole drawing.
        const QRectF box = glyph_run_rect(glyphs);
        const QRectF on_screen = to_device.mapRect(box);
        if (on_screen.width() < 1.0 && on_screen.height() < 1.0) paths.addRect(box);
        else append_glyph_run(paths, glyphs);
    };
    bundle.for_each_fragment([&painter, &paths, &to_device, &add_glyphs](const Fragment& f) {
        if (const auto* run = std::get_if<FlatRun>(&f)) {
            painter.drawLines(reinterpret_cast<const QLineF*>(run->data()), static_cast<int>(run->size() / 4));
        } else if (const auto* path = std::get_if<QPainterPath>(&f)) {
            paths.addPath(*path);
        } else if (const auto* glyphs = std::get_if<GlyphRun>(&f)) {
            add_glyphs(*glyphs);
        } else if (const auto* placed = std::get_if<Placed>(&f)) {
            // Segment runs are drawn through the placement's map (cosmetic
            // pens keep their width); paths join the one path, mapped.
            const BlockPlacement& at = *placed->at;
            bool mapped = false;
            for (const Fragment& piece : at.pieces->fragments) {
                if (const auto* piece_run = std::get_if<FlatRun>(&piece)) {
                    if (!mapped) painter.setWorldTransform(at.map * to_device);
                    mapped = true;
                    painter.drawLines(reinterpret_cast<const QLineF*>(piece_run->data()),
                                      static_cast<int>(piece_run->size() / 4));
                } else if (const auto* piece_path = std::get_if<QPainterPath>(&piece)) {
                    paths.addPath(at.map.map(*piece_path));
                } else if (const auto* piece_glyphs = std::get_if<GlyphRun>(&piece)) {
                    add_glyphs(mapped_glyph_run(*piece_glyphs, at.map));
                }
            }
            if (mapped) painter.setWorldTransform(to_device);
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
    const QRectF visible = _visible;
    while (_bundle && _at < _frags.size()) {
        const Bundle* b = _bundle;
        if (const auto* placed = std::get_if<Placed>(_frags[_at])) {
            // A placement's pieces are cut into chunks of their own; one out
            // of view gives no unit at all.
            const BlockPlacement* at = placed->at.get();
            const std::vector<Fragment>& pieces = at->pieces->fragments;
            if (_inner == 0 && !rect_hits(fragment_rect(*_frags[_at]), visible.normalized())) {
                ++_at;
                continue;
            }
            const std::size_t end = std::min(pieces.size(), _inner + CULL_CHUNK);
            std::vector<const Fragment*> chunk;
            chunk.reserve(end - _inner);
            for (std::size_t i = _inner; i < end; ++i) chunk.push_back(&pieces[i]);
            _inner = end;
            if (_inner >= pieces.size()) {
                _inner = 0;
                ++_at;
            }
            _last_count = chunk.size();
            if (chunk.empty()) continue;
            return WorkUnit([b, chunk = std::move(chunk), visible, at](QPainter& p) {
                paint_fragments(p, *b, chunk, visible, &at->map);
            });
        }
        // World fragments up to the chunk size or the next placement.
        std::vector<const Fragment*> chunk;
        while (_at < _frags.size() && chunk.size() < CULL_CHUNK && !std::holds_alternative<Placed>(*_frags[_at]))
            chunk.push_back(_frags[_at++]);
        _last_count = chunk.size();
        return WorkUnit([b, chunk = std::move(chunk), visible](QPainter& p) { paint_fragments(p, *b, chunk, visible); });
    }
    _bundle = nullptr;
    _frags.clear();
    _inner = 0;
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
