#pragma once
// Pictures of a scene for comparing the large-drawing road with the light
// road: the same view drawn into images of the same size, and the pixels of
// one that no pixel of the other matches up to antialiasing and one-pixel
// shifts.
#include <QColor>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>

#include <cstdlib>

#include "render/frontend.h"

namespace pelmio::test {

/// A channel apart by more than this is a different colour (antialiased edges
/// of the same stroke stay below it more often than not; the dilation takes
/// the rest).
inline constexpr int CHANNEL_TOLERANCE = 60;

inline QImage picture(QGraphicsScene& scene, const QRectF& view, int side) {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(QColor(BG_COLOR));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    scene.render(&painter, QRectF(0, 0, side, side), view, Qt::KeepAspectRatio);
    painter.end();
    return image;
}

inline bool near(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= CHANNEL_TOLERANCE && std::abs(qGreen(a) - qGreen(b)) <= CHANNEL_TOLERANCE &&
           std::abs(qBlue(a) - qBlue(b)) <= CHANNEL_TOLERANCE;
}

/// Pixels of `a` that no pixel of `b` within one pixel matches.
inline int unmatched(const QImage& a, const QImage& b) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy)
                for (int dx = -1; dx <= 1 && !found; ++dx) {
                    const int u = x + dx, v = y + dy;
                    found = u >= 0 && v >= 0 && u < b.width() && v < b.height() && near(p, b.pixel(u, v));
                }
            count += !found;
        }
    return count;
}

/// Pixels that differ from the background.
inline int inked(const QImage& a) {
    const QRgb bg = QColor(BG_COLOR).rgb();
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) count += a.pixel(x, y) != bg;
    return count;
}

} // namespace pelmio::test
