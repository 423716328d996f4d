/*
 * Draws small triangles and chevrons in a given colour and keeps them as PNG files that a style
 * sheet can name by path. glyph_path takes the folder checked by glyph_folder, reuses a regular
 * file found there, and otherwise draws, encodes and writes one. A failed step is logged and gives
 * an empty string; an empty folder passed on gives an empty path without drawing.
 */
#include "app/theme/theme_images.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include "core/base/log.h"
#include "platform/program_paths.h"

namespace pelmio {

QImage draw_glyph(Glyph glyph, const QString& color) {
    const QColor colour(color);
    const bool chevrons = glyph == Glyph::OverflowChevrons;
    QImage image(chevrons ? QSize(12, 12) : QSize(10, 6), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before the painter blends soft edges
    // onto it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    if (!painter.isActive()) return {};
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (chevrons) {
        QPen pen(colour, 1.8);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Two open strokes, the second 4.5 px to the right. Its tip lies at x = 10, and half of
        // the 1.8 px pen takes it to 10.9, still inside the 12 px image.
        for (const double x : {1.5, 6.0}) {
            QPainterPath path(QPointF(x, 2.0));
            path.lineTo(x + 4.0, 6.0);
            path.lineTo(x, 10.0);
            painter.drawPath(path);
        }
        return image;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    QPainterPath path;
    if (glyph == Glyph::DownTriangle) {
        path.moveTo(0.5, 0.5);
        path.lineTo(9.5, 0.5);
        path.lineTo(5.0, 5.5);
    } else {
        path.moveTo(0.5, 5.5);
        path.lineTo(9.5, 5.5);
        path.lineTo(5.0, 0.5);
    }
    path.closeSubpath();
    painter.drawPath(path);
    return image;
}

// "#b8bcc6" as a down triangle gives "combo_arrow_b8bcc6.png". A new colour thus gets its own
// file, while a changed shape needs a new name to replace pictures already stored.
QString glyph_file_name(Glyph glyph, const QString& color) {
    const QString digits = color.startsWith(QLatin1Char('#')) ? color.mid(1) : color;
    switch (glyph) {
    case Glyph::DownTriangle:
        return QStringLiteral("combo_arrow_") + digits + QStringLiteral(".png");
    case Glyph::UpTriangle:
        return QStringLiteral("combo_arrow_up_") + digits + QStringLiteral(".png");
    case Glyph::OverflowChevrons:
        break;
    }
    return QStringLiteral("toolbar_ext_") + digits + QStringLiteral(".png");
}

QString glyph_folder(const QString& root) {
    if (root.isEmpty()) return {};
    const QString folder = QDir(root).filePath(QStringLiteral("pelmio_ui"));
    QFileInfo info(folder);
    // exists() is false for a dangling link, so isSymLink() is asked as well: mkdir is then
    // skipped and the check below refuses the link. Only one level is made, so `root` must exist.
    if (!info.exists() && !info.isSymLink() && !QDir(root).mkdir(QStringLiteral("pelmio_ui"))) {
        log_line("theme", "the image folder could not be made: " + folder.toStdString());
        return {};
    }
    // QFileInfo may remember its answers from before mkdir; without the refresh a folder just made
    // could look missing.
    info.refresh();
    if (info.isSymLink() || !info.isDir()) {
        log_line("theme", "the image folder is no real folder: " + folder.toStdString());
        return {};
    }
    return QDir::fromNativeSeparators(folder);
}

QString glyph_path(const QString& folder, Glyph glyph, const QString& color) {
    if (folder.isEmpty()) return {};
    const QString name = glyph_file_name(glyph, color);
    const QString path = QDir::fromNativeSeparators(QDir(folder).filePath(name));
    const QFileInfo info(path);
    if (info.isFile() && !info.isSymLink()) return path;
    // A link or other entry by that name is not trusted: it goes, and the
    // image is written in its place.
    if ((info.exists() || info.isSymLink()) && !QFile::remove(path)) {
        log_line("theme", "an entry that is no image file stands in the way: " + path.toStdString());
        return {};
    }
    const QImage image = draw_glyph(glyph, color);
    QByteArray png;
    QBuffer buffer(&png);
    if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        log_line("theme", "the image could not be drawn: " + name.toStdString());
        return {};
    }
    if (const QString error = platform::replace_file(folder, name, png); !error.isEmpty()) {
        log_line("theme", "the image could not be written: " + path.toStdString() + " (" + error.toStdString() + ")");
        return {};
    }
    return path;
}

} // namespace pelmio
