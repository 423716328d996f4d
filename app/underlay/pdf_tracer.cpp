#include "app/underlay/pdf_tracer.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <algorithm>

#include "core/base/log.h"
#include "modules/pdf_pages/pdf_pages.h"

namespace pelmio {

namespace {

QString extension(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix.isEmpty() ? QString() : QStringLiteral(".") + suffix;
}

std::string native(const QString& path) { return QFile::encodeName(path).toStdString(); }

QPixmap load_pdf_page(const QString& path, int page, int dpi) {
    const std::optional<pdf_pages::PageImage> image = pdf_pages::render_page(native(path), page, dpi);
    if (!image) return {};
    const QImage view(image->rgb.data(), image->width, image->height, 3 * image->width, QImage::Format_RGB888);
    // The pixels are the page's own until copied; the copy outlives it.
    return QPixmap::fromImage(view.copy());
}

QPixmap load_image(const QString& path) {
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull()) {
        log_line("underlay", (QStringLiteral("the picture ") + path + QStringLiteral(" could not be read: ") +
                              reader.errorString()).toStdString());
        return {};
    }
    return QPixmap::fromImage(image);
}

} // namespace

bool PdfTracer::is_supported(const QString& path) {
    const QString ext = extension(path);
    return !ext.isEmpty() && (ext == SUPPORTED_PDF_EXT || SUPPORTED_IMAGE_EXT.contains(ext));
}

int PdfTracer::page_count(const QString& path) {
    if (extension(path) != SUPPORTED_PDF_EXT) return 1;
    return pdf_pages::page_count(native(path)).value_or(1);
}

QPixmap PdfTracer::load(const QString& path, int page, int dpi) {
    if (!QFileInfo::exists(path) || !is_supported(path)) return {};
    if (extension(path) == SUPPORTED_PDF_EXT) return load_pdf_page(path, page, dpi);
    return load_image(path);
}

UnderlayPlacement underlay_placement(const QRectF& extent, QSize picture) {
    const bool fits = extent.isValid() && extent.width() > 0 && extent.height() > 0 && picture.width() > 0 &&
                      picture.height() > 0;
    if (!fits) return {};
    const double scale = std::min(extent.width() / picture.width(), extent.height() / picture.height());
    return {scale, extent.x() + (extent.width() - picture.width() * scale) / 2.0,
            extent.y() + (extent.height() - picture.height() * scale) / 2.0};
}

} // namespace pelmio
