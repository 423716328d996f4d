/*
 * Turns drawing primitives into items of a QGraphicsScene, the caller's or one made here. A vector
 * draw call builds a QPainterPath from the x and y of its points, dropping z, and takes its pen or
 * brush from a cache keyed by the properties. Strokes get a pen only; fills get a brush and no
 * pen. The finished item goes through add_item, which tags it and gives it to the scene.
 */
#include "render/qt_backend.h"

#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QPainterPath>
#include <cmath>

#include "core/base/log.h"
#include "render/image_item.h"

namespace pelmio {
namespace {

// Reads two hex digits as 0 to 255, or gives -1 when either is no hex digit: "8f" is 8 * 16 + 15 =
// 143. The caller must make sure that at + 1 is inside the string.
int hex_pair(const std::string& s, std::size_t at) {
    auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    const int hi = digit(s[at]), lo = digit(s[at + 1]);
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

} // namespace

double pen_width_px(double lineweight_mm) {
    constexpr double PIXELS_PER_MM = 96.0 / 25.4;
    // The negated comparison also catches NaN, along with zero and negative weights. 0.3 itself
    // still gives 0, 0.35 mm gives about 1.32 pixels, and any finite weight from 3.175 mm up is
    // held at 12.
    if (!(lineweight_mm > 0.3) || !std::isfinite(lineweight_mm)) return 0.0;
    return std::min(lineweight_mm * PIXELS_PER_MM, 12.0);
}

QPen screen_pen(const std::string& color, double lineweight_mm) {
    QPen pen(qcolor_of(color));
    pen.setWidthF(pen_width_px(lineweight_mm));
    pen.setCosmetic(true);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

QColor qcolor_of(const std::string& color) {
    if (color.size() < 7 || color[0] != '#') return QColor(Qt::black);
    const int r = hex_pair(color, 1), g = hex_pair(color, 3), b = hex_pair(color, 5);
    if (r < 0 || g < 0 || b < 0) return QColor(Qt::black);
    // A missing or unreadable alpha leaves the colour opaque instead of turning it black; in
    // "#1020304" the odd last digit is ignored.
    int a = 255;
    if (color.size() >= 9) {
        const int parsed = hex_pair(color, 7);
        if (parsed >= 0) a = parsed;
    }
    return QColor(r, g, b, a);
}

QPainterPath to_qpainter_path(const dxf::Path& path, bool close_sub_paths) {
    QPainterPath out;
    append_qpainter_path(out, path, close_sub_paths);
    return out;
}

void append_qpainter_path(QPainterPath& out, const dxf::Path& path, bool close_sub_paths) {
    out.moveTo(path.start().x, path.start().y);
    for (const dxf::PathCommand& c : path.commands()) {
        switch (c.type) {
        case dxf::PathCommandType::MOVE_TO:
            // Closes the contour that ends here; the last one has no MOVE_TO after it and is
            // closed below the loop.
            if (close_sub_paths) out.closeSubpath();
            out.moveTo(c.end.x, c.end.y);
            break;
        case dxf::PathCommandType::LINE_TO: out.lineTo(c.end.x, c.end.y); break;
        case dxf::PathCommandType::CURVE3_TO: out.quadTo(c.ctrl1.x, c.ctrl1.y, c.end.x, c.end.y); break;
        case dxf::PathCommandType::CURVE4_TO:
            out.cubicTo(c.ctrl1.x, c.ctrl1.y, c.ctrl2.x, c.ctrl2.y, c.end.x, c.end.y);
            break;
        }
    }
    if (close_sub_paths) out.closeSubpath();
}

PelmioQtBackend::PelmioQtBackend(QGraphicsScene* scene) : _scene(scene) {
    if (!_scene) {
        _owned = std::make_unique<QGraphicsScene>();
        _scene = _owned.get();
    }
}

// Defined here because unique_ptr needs the whole QGraphicsScene type to delete it, and the header
// only declares the class.
PelmioQtBackend::~PelmioQtBackend() = default;

// _scene keeps pointing at the scene handed over, so the back end can go on drawing only while the
// new owner keeps it alive.
std::unique_ptr<QGraphicsScene> PelmioQtBackend::take_scene() { return std::move(_owned); }

void PelmioQtBackend::set_background(const std::string& color) {
    _background = color;
    _scene->setBackgroundBrush(qcolor_of(color));
}

// Lineweights of equal pixel width share a pen: 0.13 and 0.25 mm in red both use the key
// "#ff0000/0". The reference points into the hash and may not survive a later insert, so callers
// pass it straight to setPen, which copies it.
const QPen& PelmioQtBackend::pen_for(const dxf::BackendProperties& props) {
    const double width = pen_width_px(props.lineweight);
    const QString k = QString::fromStdString(props.color) + QLatin1Char('/') + QString::number(width);
    auto it = _pens.find(k);
    if (it != _pens.end()) return *it;
    return *_pens.insert(k, screen_pen(props.color, props.lineweight));
}

const QBrush& PelmioQtBackend::brush_for(const dxf::BackendProperties& props) {
    const QString k = QString::fromStdString(props.color);
    auto it = _brushes.find(k);
    if (it != _brushes.end()) return *it;
    return *_brushes.insert(k, QBrush(qcolor_of(props.color)));
}

void PelmioQtBackend::add_item(QGraphicsItem* item, const dxf::BackendProperties& props) {
    if (!item) return;
    item->setData(ITEM_HANDLE_KEY, QString::fromStdString(props.handle));
    const QString raw = QString::fromStdString(props.layer);
    auto it = _layer_names.find(raw);
    // Keeps one QString for each layer name, so the tags of a layer's items share its character
    // data.
    if (it == _layer_names.end()) it = _layer_names.insert(raw, raw);
    item->setData(ITEM_LAYER_KEY, *it);
    _scene->addItem(item);
}

void PelmioQtBackend::draw_point(const dxf::Vec3& pos, const dxf::BackendProperties& props) {
    QPainterPath p;
    p.moveTo(pos.x, pos.y);
    p.lineTo(pos.x, pos.y); // a cosmetic pen draws a zero-length line as one dot
    auto* item = new QGraphicsPathItem(p);
    item->setPen(pen_for(props));
    add_item(item, props);
}

void PelmioQtBackend::draw_line(const dxf::Vec3& start, const dxf::Vec3& end, const dxf::BackendProperties& props) {
    QPainterPath p;
    p.moveTo(start.x, start.y);
    p.lineTo(end.x, end.y);
    auto* item = new QGraphicsPathItem(p);
    item->setPen(pen_for(props));
    add_item(item, props);
}

void PelmioQtBackend::draw_solid_lines(const dxf::LinePairs& lines, const dxf::BackendProperties& props) {
    if (lines.empty()) return;
    QPainterPath p;
    for (const auto& [a, b] : lines) {
        p.moveTo(a.x, a.y);
        p.lineTo(b.x, b.y);
    }
    auto* item = new QGraphicsPathItem(p);
    item->setPen(pen_for(props));
    add_item(item, props);
}

void PelmioQtBackend::draw_path(const dxf::Path& path, const dxf::BackendProperties& props) {
    if (path.empty()) return;
    auto* item = new QGraphicsPathItem(to_qpainter_path(path));
    item->setPen(pen_for(props));
    add_item(item, props);
}

void PelmioQtBackend::draw_filled_paths(const std::vector<dxf::Path>& paths, const dxf::BackendProperties& props) {
    QPainterPath all;
    // All paths go into one item because the even-odd rule works across the contours of a single
    // path: a contour inside another becomes a hole.
    all.setFillRule(Qt::OddEvenFill);
    for (const dxf::Path& p : paths)
        if (!p.empty()) all.addPath(to_qpainter_path(p, true));
    if (all.isEmpty()) return;
    auto* item = new QGraphicsPathItem(all);
    item->setPen(Qt::NoPen);
    item->setBrush(brush_for(props));
    add_item(item, props);
}

void PelmioQtBackend::draw_filled_polygon(const std::vector<dxf::Vec3>& points, const dxf::BackendProperties& props) {
    if (points.size() < 3) return;
    QPainterPath p;
    p.moveTo(points[0].x, points[0].y);
    for (std::size_t i = 1; i < points.size(); ++i) p.lineTo(points[i].x, points[i].y);
    p.closeSubpath();
    auto* item = new QGraphicsPathItem(p);
    item->setPen(Qt::NoPen);
    item->setBrush(brush_for(props));
    add_item(item, props);
}

void PelmioQtBackend::draw_image(const dxf::ImageData& image, const dxf::BackendProperties& props) {
    QGraphicsItem* item = nullptr;
    try {
        item = make_image_item(image, props.handle);
    } catch (const std::exception& err) {
        log_line("render", std::string("an image item could not be made: ") + err.what());
    }
    if (item) add_item(item, props);
}

QGraphicsItem* PelmioQtBackend::make_image_item(const dxf::ImageData& image, const std::string& handle) {
    // The pelmio:: is needed since the member of the same name hides the free function. An empty
    // handle is passed on as no handle.
    return pelmio::make_image_item(image, handle.empty() ? std::nullopt : std::optional<std::string>(handle));
}

// Deletes the items but keeps the cached pens, brushes and layer names, which do not depend on the
// scene.
void PelmioQtBackend::clear() { _scene->clear(); }

} // namespace pelmio
