#pragma once
// The scene and the painting of an exported image. The scene is drawn like
// the print scene (tagged items, bundled for a large model space) so that the
// same pen passes thicken its lines, but white lines keep the colour rules of
// the chosen background. Window thread only.
#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

#include <memory>
#include <optional>

#include "render/print_scene.h"

class QGraphicsScene;

namespace pelmio {

/// A layout (model space when null) drawn for export on the background `bg`,
/// with the `shown` layers (nothing: the drawing's own layer states); the
/// layer table is never changed. A large model space is drawn bundled; with
/// `part`, the part of it the picture shows (drawing units), only what can
/// reach that part is drawn.
std::unique_ptr<QGraphicsScene> render_to_image_scene(const dxf::Document& doc, const QString& bg,
                                                      const dxf::Layout* layout = nullptr, const ShownInput& shown = {},
                                                      bool screen_contrast = false,
                                                      const std::optional<QRectF>& part = std::nullopt);

/// Paints `source` (drawing units, Y up) of the scene stretched over a
/// width × height image on `bg`; a null image when a size is not positive,
/// the memory is not there or the painter does not start.
QImage paint_scene_to_image(QGraphicsScene& scene, const QRectF& source, int width, int height, const QColor& bg);

} // namespace pelmio
