/*
 * Shows a hatch sample over a fixed background at an adjustable opacity. A new pattern key starts
 * a timer, whose timeout builds a temporary drawing, renders its hatch into a transparent image
 * and stores that or a message. Painting only combines the stored image with the background, so an
 * opacity change needs no rebuild.
 */
#include "app/styles/hatch_opacity_preview.h"

#include <QGraphicsScene>
#include <QPainter>

#include <algorithm>

#include "core/base/log.h"
#include "core/commands/add_commands.h"
#include "dxf/document/document.h"
#include "modules/draw/hatch_fill/hatch_fill.h"
#include "render/frontend.h"

namespace pelmio {
namespace {

/// Past this many line pieces a pattern is too fine to sample quickly.
constexpr long long MAX_PIECES = 3000;
// Used both as drawing units for the boundary and as pixels for the image, so one unit renders as
// one pixel.
constexpr int SAMPLE_W = 1000;
constexpr int SAMPLE_H = 600;

} // namespace

HatchOpacityPreview::HatchOpacityPreview(QWidget* parent) : QWidget(parent) {
    setMinimumWidth(280);
    setFixedHeight(148);
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &HatchOpacityPreview::_rebuild);
}

HatchOpacityPreview::~HatchOpacityPreview() = default;

void HatchOpacityPreview::set_transparency(double percent) {
    opacity = 1.0 - std::clamp(percent, 0.0, 100.0) / 100.0;
    update();
}

void HatchOpacityPreview::set_pattern(const QString& pattern, double scale, double angle, const QString& color) {
    const Key wanted{pattern, scale, angle, color};
    if (key && *key == wanted) return;
    // Stored before the image exists: until the timer fires, the widget still paints the previous
    // sample.
    key = wanted;
    // Starting a running timer restarts it, so a burst of changes gives one rebuild, 30 ms after
    // the last.
    timer.start(30);
}

void HatchOpacityPreview::_rebuild() {
    // A direct call also cancels a pending timeout, which would only build the same sample again.
    timer.stop();
    const Key k = key.value_or(Key{QStringLiteral("SOLID"), 50.0, 0.0, QStringLiteral("#2980b9")});
    // Cleared first, so that each path below ends with either an image or a message, not both.
    _scene.reset();
    image.reset();
    message.clear();
    try {
        std::shared_ptr<dxf::Document> doc = dxf::new_document(dxf::R2010);
        const std::vector<dxf::Vec3> boundary = {{0, 0, 0}, {SAMPLE_W, 0, 0}, {SAMPLE_W, SAMPLE_H, 0}, {0, SAMPLE_H, 0}};
        const std::string pattern = k.pattern.toStdString();
        // The estimate comes before the hatch is created, so a too fine pattern costs no drawing
        // time. Exactly 3000 pieces are still drawn.
        if (estimate_hatch_segments(*doc, pattern, k.scale, k.angle, boundary) > MAX_PIECES) {
            message = QStringLiteral("模様が細かすぎます。スケールを大きくしてください");
        } else {
            AddHatchCommand add(doc.get(), boundary, pattern, k.scale, "0", k.angle);
            add.execute();
            const QColor colour(k.color);
            // Packs the colour as 0xRRGGBB: #2980b9 is 41, 128, 185 and gives 2719929. An invalid
            // colour string leaves the attribute unset.
            if (add.entity && colour.isValid())
                add.entity->set("true_color", (std::int64_t{colour.red()} << 16) | (std::int64_t{colour.green()} << 8) |
                                                  colour.blue());
            _scene = render_to_scene(*doc, QStringLiteral("#ffffff"));
            // Without a brush only the hatch is painted, and the image stays transparent between
            // its lines.
            _scene->setBackgroundBrush(Qt::NoBrush);
            QImage out(SAMPLE_W, SAMPLE_H, QImage::Format_ARGB32_Premultiplied);
            out.fill(Qt::transparent);
            {
                // The inner scope ends the painter before the image is read for mirroring.
                QPainter painter(&out);
                painter.setRenderHint(QPainter::Antialiasing);
                _scene->render(&painter, QRectF(0, 0, SAMPLE_W, SAMPLE_H), QRectF(0, 0, SAMPLE_W, SAMPLE_H));
            }
            // The scene keeps the drawing's y axis; the image is read with y up.
            image = out.mirrored(false, true);
        }
    } catch (const std::exception& e) {
        log_line("styles", std::string("the transparency sample could not be built: ") + e.what());
        image.reset();
        message = QStringLiteral("この模様の見本を表示できません");
    }
    update();
}

void HatchOpacityPreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    // The box covers y 14 to 118, which leaves room for the caption at 123 within the fixed height
    // of 148.
    const QRect box(18, 14, std::max(1, width() - 36), 105);
    p.fillRect(QRect(box.left(), box.top(), box.width() / 2, box.height()), QColor(QStringLiteral("#dbeafe")));
    p.setPen(QPen(QColor(QStringLiteral("#303030")), 2));
    p.drawLine(box.left(), box.center().y(), box.right(), box.center().y());
    p.drawLine(box.center().x(), box.top(), box.center().x(), box.bottom());
    p.drawText(box.adjusted(5, 3, -5, -3), Qt::AlignTop | Qt::AlignLeft, QStringLiteral("下の線・文字"));
    if (image) {
        // Applies to the sample alone; it is set back to 1 so that the frame and caption stay
        // solid.
        p.setOpacity(opacity);
        p.drawImage(box, *image);
        p.setOpacity(1.0);
    }
    p.setPen(QPen(QColor(QStringLiteral("#64748b")), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(box);
    p.setPen(QColor(QStringLiteral("#303030")));
    p.drawText(QRect(4, 123, width() - 8, 22), Qt::AlignCenter,
               message.isEmpty() ? QStringLiteral("透け方の見本（背景の線・文字に重ねて表示）") : message);
}

} // namespace pelmio

// Meta-object code, compiled in this file's batch (see app/CMakeLists.txt).
#include "moc_hatch_opacity_preview.cpp"
