#pragma once
// The one Qt item every render path makes for an attached image (plain
// render, levels of detail, the per-layer cache, the large-drawing scene,
// printing): its pixmap cached by the pixels' cache key, stacked below all
// line work in the order of entity handles; the grey version for
// monochrome printing; and the switch that keeps Qt from painting an item.
// Window thread only.
#include <QGraphicsPixmapItem>
#include <QList>
#include <QPixmap>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dxf/draw/backend.h"

class QGraphicsScene;

namespace pelmio {

/// Item data: true on every image item.
inline constexpr int IMAGE_ITEM_ROLE = Qt::UserRole + 60;
/// Item data: true once the item's pixmap was turned grey.
inline constexpr int IMAGE_MONO_ROLE = Qt::UserRole + 61;
/// Item data: the pixmap-cache key of the item (only when it has one).
inline constexpr int IMAGE_KEY_ROLE = Qt::UserRole + 62;
/// The lowest Z of an image item; every image lies between it and -1.5.
inline constexpr double IMAGE_Z = -2.0;
inline constexpr std::size_t PIXMAP_CACHE_MAX_BYTES = 402'653'184;

/// A new pixmap item for the front end's image data; the pixmap is taken
/// from (and kept in) the pixmap cache under the data's key when it has one.
/// Raises for pixels that are not RGBA.
QGraphicsPixmapItem* make_image_item(const dxf::ImageData& data, const std::optional<std::string>& handle = std::nullopt);

/// IMAGE_Z + handle / 2^41, the handle read as hexadecimal and limited to
/// 0..2^40 (an unreadable one counts 0): later images lie on top, whatever
/// order they were drawn in.
double z_for_handle(const std::optional<std::string>& handle);

/// A pixmap of rows × cols RGBA bytes (first row at the top), turned over so
/// that it stands upright in a scene whose Y points up. Opaque pixels give
/// the faster RGB32 format. Raises "RGBA の配列ではありません" for any other array.
QPixmap pixmap_from_array(const std::vector<std::uint8_t>& bytes, int rows, int cols);

bool is_image_item(const QGraphicsItem* item);
/// Every image item of the scene, children of groups included.
QList<QGraphicsItem*> image_items(const QGraphicsScene* scene);
/// Turns the pixmap of every image item grey once; the number changed
/// (0 on a second call, so a print preview may call it on every repaint).
int to_grayscale(QGraphicsScene* scene);
/// Sets or clears Qt's no-contents flag (the canvas paints the item itself).
void set_no_contents(QGraphicsItem* item, bool flag);

} // namespace pelmio
