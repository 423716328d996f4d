// The canvas's own layers around the scene's items: under them the canvas
// colour, the grid and the tracing underlay; over them the print frame with
// its label. Each layer is one small step that catches its own failures, so a
// broken layer is only left out of that frame and painting never fails.
#include "app/canvas/cad_viewport.h"

#include <QPainter>
#include <QVector>
#include <algorithm>
#include <cmath>
#include <exception>

#include "core/base/log.h"

namespace pelmio {

namespace {

constexpr int GRID_MAX_LINES = 600;

QPen cosmetic_pen(const QColor& colour, Qt::PenStyle style = Qt::SolidLine) {
    QPen pen(colour, 1, style);
    pen.setCosmetic(true);
    return pen;
}

QRectF to_qrect(const WorldBox& r) { return QRectF(r.xmin, r.ymin, r.width(), r.height()); }

} // namespace

GridDisplayPitch CadViewport::grid_display_pitch() const {
    return pelmio::grid_display_pitch(grid_snap_pitch, _world_per_pixel, GRID_MIN_PX);
}

bool CadViewport::canvas_is_light() const { return backgroundBrush().color().lightness() > 128; }

void CadViewport::drawBackground(QPainter* painter, const QRectF& rect) {
    QGraphicsView::drawBackground(painter, rect);
    if (grid_enabled) _draw_grid(painter, rect);
    _draw_underlay(painter);
    _draw_raster(painter);
}

void CadViewport::drawForeground(QPainter* painter, const QRectF& rect) {
    QGraphicsView::drawForeground(painter, rect);
    _draw_print_frame(painter);
}

void CadViewport::_draw_grid(QPainter* painter, const QRectF& rect) {
    try {
        const GridDisplayPitch pitch = grid_display_pitch();
        const QRectF area = rect.normalized();
        const std::vector<GridLine> xs = grid_lines(area.left(), area.right(), pitch.minor, pitch.major, GRID_MAX_LINES);
        const std::vector<GridLine> ys = grid_lines(area.top(), area.bottom(), pitch.minor, pitch.major, GRID_MAX_LINES);
        if (xs.empty() || ys.empty()) return;
        QVector<QLineF> minor_lines, major_lines;
        for (const GridLine& x : xs)
            (x.major ? major_lines : minor_lines).push_back(QLineF(x.at, area.top(), x.at, area.bottom()));
        for (const GridLine& y : ys)
            (y.major ? major_lines : minor_lines).push_back(QLineF(area.left(), y.at, area.right(), y.at));
        const bool light = canvas_is_light();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(cosmetic_pen(QColor(light ? "#e3e6ea" : "#26292f")));
        painter->drawLines(minor_lines);
        painter->setPen(cosmetic_pen(QColor(light ? "#d0d5db" : "#31353d")));
        painter->drawLines(major_lines);
        painter->restore();
    } catch (const std::exception&) {
        log_caught("canvas", "the grid could not be drawn");
    }
}

const QPixmap& CadViewport::underlay_level(int level) {
    if (_underlay_levels_key != underlay_picture.cacheKey() || _underlay_levels.empty()) {
        _underlay_levels = {underlay_picture};
        _underlay_levels_key = underlay_picture.cacheKey();
    }
    while (static_cast<int>(_underlay_levels.size()) <= level) {
        const QPixmap& last = _underlay_levels.back();
        if (last.width() < 2 || last.height() < 2) break;
        _underlay_levels.push_back(
            last.scaled(last.width() / 2, last.height() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    return _underlay_levels[static_cast<std::size_t>(std::min<int>(level, static_cast<int>(_underlay_levels.size()) - 1))];
}

void CadViewport::_draw_underlay(QPainter* painter) {
    if (underlay_picture.isNull()) {
        _underlay_levels.clear();  // a cleared picture lets go of its copies too
        return;
    }
    try {
        // Opacity 0 hides the picture without removing it.
        if (!(underlay_opacity > 0.0) || !(underlay_scale > 0.0) || !std::isfinite(underlay_scale)) return;
        const double w = underlay_picture.width() * underlay_scale;
        const double h = underlay_picture.height() * underlay_scale;
        // A large picture seen small is drawn from a halved copy near its
        // on-screen size: sampling the whole picture every frame is slow and
        // leaves most of its pixels unused anyway.
        const double device_per_pixel = std::abs(painter->worldTransform().m11()) * underlay_scale;
        int level = 0;
        if (device_per_pixel > 0 && device_per_pixel < 0.5)
            level = std::min(16, static_cast<int>(std::floor(std::log2(1.0 / device_per_pixel))));
        const QPixmap& source = level > 0 ? underlay_level(level) : underlay_picture;
        painter->save();
        painter->setOpacity(std::min(underlay_opacity, 1.0));
        // Upright in the Y-up view: the picture's top row goes to the top edge.
        painter->translate(underlay_x, underlay_y + h);
        painter->scale(1.0, -1.0);
        painter->drawPixmap(QRectF(0, 0, w, h), source, QRectF(source.rect()));
        painter->restore();
    } catch (const std::exception&) {
        log_caught("canvas", "the underlay could not be drawn");
    }
}

void CadViewport::_draw_print_frame(QPainter* painter) {
    if (!print_frame) return;
    try {
        if (!print_frame->is_visible()) return;
        const bool light = canvas_is_light();
        const QColor colour(light ? "#c2410c" : "#fb923c");
        const QRectF paper = to_qrect(print_frame->paper_rect());
        const QRectF printable = to_qrect(print_frame->print_rect());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);  // crisp one-pixel edges
        painter->setBrush(Qt::NoBrush);
        painter->setPen(cosmetic_pen(colour));
        painter->drawRect(paper);
        if (printable.width() > 0 && printable.height() > 0) {
            painter->setPen(cosmetic_pen(colour, Qt::DashLine));
            painter->drawRect(printable);
        }

        // The label sits above the paper's upper-left corner, in pixels.
        const QPoint corner = mapFromScene(QPointF(paper.left(), paper.bottom()));
        painter->resetTransform();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setRenderHint(QPainter::TextAntialiasing, true);
        QFont font = this->font();
        font.setPointSizeF(9.0);
        font.setBold(true);
        painter->setFont(font);
        const QString text = QStringLiteral(" %1 ").arg(
            QString::fromStdString(print_frame->label(print_frame_base_denom)));
        const QFontMetricsF metrics(font);
        const double box_w = std::max(metrics.horizontalAdvance(text), 0.55 * metrics.height() * text.size()) + 4;
        const double box_h = metrics.height() + 4;
        const double vw = viewport()->width();
        const double x = std::max(0.0, std::min<double>(corner.x(), vw - box_w));
        double y = corner.y() - box_h - 2;
        if (y < 0) y = corner.y() + 2;
        const QRectF box(x, y, box_w, box_h);
        painter->setPen(cosmetic_pen(colour));
        painter->setBrush(light ? QColor(255, 255, 255, 225) : QColor(30, 30, 30, 225));
        painter->drawRoundedRect(box, 3, 3);
        painter->drawText(box, Qt::AlignCenter, text);
        painter->restore();
    } catch (const std::exception&) {
        log_caught("canvas", "the print frame could not be drawn");
    }
}

} // namespace pelmio
