#include "render/image_scene.h"

#include <QGraphicsScene>
#include <QPainter>

namespace pelmio {

std::unique_ptr<QGraphicsScene> render_to_image_scene(const dxf::Document& doc, const QString& bg,
                                                      const dxf::Layout* layout, const ShownInput& shown,
                                                      bool screen_contrast) {
    return render_to_print_scene(doc, bg, layout, {}, shown, TaggedStyle{/*white_to_black=*/false, screen_contrast});
}

QImage paint_scene_to_image(QGraphicsScene& scene, const QRectF& source, int width, int height, const QColor& bg) {
    if (width <= 0 || height <= 0) return {};
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) return {};
    image.fill(bg);
    QPainter painter;
    if (!painter.begin(&image)) return {};
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    const QRectF target(0, 0, width, height);
    painter.setClipRect(target);
    // The scene has Y up like the drawing, the image Y down.
    painter.translate(0, height);
    painter.scale(1, -1);
    scene.render(&painter, target, source, Qt::IgnoreAspectRatio);
    painter.end();
    return image;
}

} // namespace pelmio
