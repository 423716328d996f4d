/*
 * Turns decoded RGBA pictures into pixmap items for a Qt scene and recolours them to grey
 * afterwards. The pixels are turned upside down, made transparent where clipped and cached by key;
 * the item then gets a transformation that undoes the turn, and a Z from its handle. Making items
 * and turning them grey share one cache, the grey copies lying under a key of their own. Data
 * roles set on each item here are how later calls recognise images and skip those already grey.
 */
#include "render/image_item.h"

#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <list>
#include <stdexcept>
#include <unordered_map>

#include "core/base/log.h"

namespace pelmio {
namespace {

// Handles from here up share one Z. The ceiling is a power of two, so dividing by twice its value
// is exact in a double.
constexpr double HANDLE_CEILING = 1099511627776.0; // 2^40

/// Key → pixmap, least recently used first; window thread only, so no lock.
class PixmapLru {
public:
    std::optional<QPixmap> recall(const std::string& key) {
        auto it = _index.find(key);
        if (it == _index.end()) return std::nullopt;
        // Moving the node to the back marks it as most recently used; splice keeps list iterators
        // valid, so the index needs no update.
        _order.splice(_order.end(), _order, it->second);
        return it->second->second;
    }

    void remember(const std::string& key, const QPixmap& pixmap) {
        // An old entry under the same key goes first, or its bytes would be counted twice and its
        // node would stay in the list without an index entry.
        if (auto it = _index.find(key); it != _index.end()) {
            _bytes -= bytes_of(it->second->second);
            _order.erase(it->second);
            _index.erase(it);
        }
        _order.emplace_back(key, pixmap);
        _index[key] = std::prev(_order.end());
        _bytes += bytes_of(pixmap);
        // The newest pixmap stays even when it exceeds the limit alone, hence the size test. The
        // index entry is erased before the node because its key is read from that node.
        while (_bytes > PIXMAP_CACHE_MAX_BYTES && _order.size() > 1) {
            _bytes -= bytes_of(_order.front().second);
            _index.erase(_order.front().first);
            _order.pop_front();
        }
    }

private:
    static std::size_t bytes_of(const QPixmap& p) { return std::size_t(p.width()) * std::size_t(p.height()) * 4; }

    std::list<std::pair<std::string, QPixmap>> _order;
    std::unordered_map<std::string, std::list<std::pair<std::string, QPixmap>>::iterator> _index;
    std::size_t _bytes = 0;
};

PixmapLru& pixmaps() {
    static PixmapLru lru;
    return lru;
}

/// Makes the clipped part of the picture transparent. The boundary is in
/// array pixels (pixel centres at whole numbers, row 0 at the top); the
/// pixmap is turned over, so row y lies at rows - 1 - y.
QPixmap clipped(const QPixmap& pixmap, const dxf::ImageData& data) {
    // Fewer than two points enclose nothing and leave the picture whole; two points are opposite
    // corners and are widened to a rectangle below.
    if (!data.use_clipping_boundary || data.clip_boundary.size() < 2) return pixmap;
    std::vector<dxf::Vec2> pts = data.clip_boundary;
    if (pts.size() == 2) pts = {pts[0], {pts[1].x, pts[0].y}, pts[1], {pts[0].x, pts[1].y}};
    QPolygonF poly;
    // With 100 rows, the array point (0, 0) lands at (0.5, 99.5), the centre of the first pixel in
    // the bottom pixmap row.
    for (const dxf::Vec2& q : pts) poly << QPointF(q.x + 0.5, data.rows - 0.5 - q.y);
    QPainterPath keep;
    keep.addPolygon(poly);
    keep.closeSubpath();
    QPainterPath all;
    all.addRect(QRectF(0, 0, pixmap.width(), pixmap.height()));
    // An opaque pixmap has no alpha channel to clear, so the image is given one before painting.
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillPath(data.remove_outside ? all.subtracted(keep) : keep, Qt::transparent);
    painter.end();
    return QPixmap::fromImage(image);
}

/// The item transformation: pixmap coordinates (turned over, pixel corners
/// at whole numbers) to array pixels, then the data's transformation.
QTransform item_transform(const dxf::ImageData& data) {
    auto world = [&](double qx, double qy) {
        return data.transform.transform(dxf::Vec3{qx - 0.5, data.rows - 0.5 - qy, 0});
    };
    // Mapping the origin and one unit step along each axis is enough to read off an affine map;
    // the differences are its columns.
    const dxf::Vec3 o = world(0, 0), ex = world(1, 0) - o, ey = world(0, 1) - o;
    return QTransform(ex.x, ex.y, ey.x, ey.y, o.x, o.y);
}

QPixmap grey_of(const QPixmap& pixmap) {
    const QImage source = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    QImage grey = source.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_ARGB32);
    // The grey format drops alpha, so it is put back from the source; otherwise clipped parts
    // would turn opaque.
    if (pixmap.hasAlphaChannel()) grey.setAlphaChannel(source.convertToFormat(QImage::Format_Alpha8));
    return QPixmap::fromImage(grey);
}

} // namespace

// Throws unless there are exactly four bytes per pixel, which keeps the row copies within the
// array. Rows are copied in reverse, and a fully opaque picture is stored without alpha.
QPixmap pixmap_from_array(const std::vector<std::uint8_t>& bytes, int rows, int cols) {
    if (rows <= 0 || cols <= 0 || bytes.size() != std::size_t(rows) * std::size_t(cols) * 4)
        throw std::invalid_argument("RGBA の配列ではありません");
    const std::size_t stride = std::size_t(cols) * 4;
    QImage image(cols, rows, QImage::Format_RGBA8888);
    bool opaque = true;
    for (int r = 0; r < rows; ++r) {
        const std::uint8_t* src = bytes.data() + std::size_t(rows - 1 - r) * stride;
        std::memcpy(image.scanLine(r), src, stride);
        for (std::size_t i = 3; opaque && i < stride; i += 4) opaque = src[i] == 255;
    }
    if (!image.isNull() && opaque) image = image.convertToFormat(QImage::Format_RGB32);
    return QPixmap::fromImage(std::move(image));
}

// The result lies between IMAGE_Z and IMAGE_Z + 0.5, larger handles higher: "8000000000" is 2^39,
// half the ceiling, and adds 0.25. A missing handle, or one with trailing non-hexadecimal
// characters, counts as 0.
double z_for_handle(const std::optional<std::string>& handle) {
    double h = 0;
    if (handle && !handle->empty()) {
        try {
            std::size_t used = 0;
            const unsigned long long v = std::stoull(*handle, &used, 16);
            if (used == handle->size()) h = static_cast<double>(v);
        } catch (const std::out_of_range&) { // error value: too long to be a handle: above the ceiling
            h = HANDLE_CEILING; // more hexadecimal digits than fit: far above the ceiling
        } catch (const std::invalid_argument&) { // error value: not a handle at all
            h = 0;
        }
    }
    return IMAGE_Z + std::clamp(h, 0.0, HANDLE_CEILING) / (2 * HANDLE_CEILING);
}

// The pixmap is cached after clipping, so a key must stand for the pixels and their clipping
// together. On a cache hit the pixels are not needed; without them a miss throws. The caller owns
// the returned item.
QGraphicsPixmapItem* make_image_item(const dxf::ImageData& data, const std::optional<std::string>& handle) {
    const std::optional<std::string> key = data.key && !data.key->empty() ? data.key : std::nullopt;
    std::optional<QPixmap> pixmap;
    if (key) pixmap = pixmaps().recall(*key);
    if (!pixmap) {
        if (!data.pixels) throw std::invalid_argument("RGBA の配列ではありません");
        pixmap = clipped(pixmap_from_array(*data.pixels, data.rows, data.cols), data);
        if (key) pixmaps().remember(*key, *pixmap);
    }
    auto* item = new QGraphicsPixmapItem(*pixmap);
    item->setTransformationMode(Qt::SmoothTransformation);
    item->setTransform(item_transform(data));
    item->setZValue(z_for_handle(handle));
    item->setData(IMAGE_ITEM_ROLE, true);
    if (key) item->setData(IMAGE_KEY_ROLE, QString::fromStdString(*key));
    return item;
}

bool is_image_item(const QGraphicsItem* item) { return item && item->data(IMAGE_ITEM_ROLE).toBool(); }

QList<QGraphicsItem*> image_items(const QGraphicsScene* scene) {
    QList<QGraphicsItem*> out;
    if (!scene) return out;
    // items() lists children of groups as well.
    for (QGraphicsItem* item : scene->items())
        if (is_image_item(item)) out.append(item);
    return out;
}

// Returns how many items changed in this call. One that fails is logged and left unmarked, so a
// later call tries it again.
int to_grayscale(QGraphicsScene* scene) {
    int changed = 0;
    for (QGraphicsItem* item : image_items(scene)) {
        if (item->data(IMAGE_MONO_ROLE).toBool()) continue;
        auto* pixmap_item = dynamic_cast<QGraphicsPixmapItem*>(item);
        if (!pixmap_item) continue;
        try {
            const QString key = item->data(IMAGE_KEY_ROLE).toString();
            const std::optional<std::string> grey_key =
                key.isEmpty() ? std::nullopt : std::optional<std::string>(key.toStdString() + "|mono");
            std::optional<QPixmap> grey;
            if (grey_key) grey = pixmaps().recall(*grey_key);
            if (!grey) {
                grey = grey_of(pixmap_item->pixmap());
                if (grey_key) pixmaps().remember(*grey_key, *grey);
            }
            pixmap_item->setPixmap(*grey);
            item->setData(IMAGE_MONO_ROLE, true);
            ++changed;
        } catch (const std::exception&) {
            log_caught("render", "an image could not be turned grey");
        }
    }
    return changed;
}

// Painting with `contentless_only` picks out visible items carrying this flag.
void set_no_contents(QGraphicsItem* item, bool flag) {
    if (item) item->setFlag(QGraphicsItem::ItemHasNoContents, flag);
}

} // namespace pelmio
