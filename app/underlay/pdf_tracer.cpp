/*
 * Turns a PDF page or a raster image into a QPixmap and works out where that picture lies over a
 * drawing. PdfTracer::load picks the reader by the extension alone, not by the content. Both
 * readers log a failed read and return a null pixmap instead of throwing, so a caller has to test
 * isNull. underlay_placement is plain arithmetic on the picture's size and keeps no state.
 */
#include "app/underlay/pdf_tracer.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <algorithm>

#include "core/base/log.h"
#include "modules/pdf/pdf_backend/pdf_backend.h"

namespace pelmio {

namespace {

// Only the last suffix counts, lower-cased and with its dot: "plan.v2.PDF" gives ".pdf". A name
// without a suffix gives an empty string, not ".", which is_supported rejects.
QString extension(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix.isEmpty() ? QString() : QStringLiteral(".") + suffix;
}

std::string local_path(const QString& path) { return QFile::encodeName(path).toStdString(); }

/// The largest picture an underlay becomes; a page metres long comes at a
/// lower resolution instead of needing gigabytes.
constexpr double MAX_UNDERLAY_PIXELS = 100e6;

QPixmap load_pdf_page(const QString& path, int page, int dpi) {
    try {
        pdf_backend::PdfDocument doc = pdf_backend::open(local_path(path));
        const int count = doc.page_count();
        if (count < 1) {
            log_line("underlay", "the PDF " + local_path(path) + " has no pages");
            return {};
        }
        // The count check above keeps the clamp's bounds in order. In a document of 3 pages, page
        // 7 becomes 2 and page -1 becomes 0.
        const pdf_backend::PdfPage chosen = doc.load_page(std::clamp(page, 0, count - 1));
        const pdf_backend::Rect shown = chosen.rect();
        const double zoom = pdf_backend::zoom_within(shown.width(), shown.height(), dpi, MAX_UNDERLAY_PIXELS);
        const pdf_backend::Pixmap pix = chosen.get_pixmap(pdf_backend::Matrix::zoom(zoom));
        // The stride is passed because QImage would otherwise assume rows aligned to 4 bytes,
        // which would skew the picture for other row lengths.
        const QImage view(pix.samples.data(), pix.width, pix.height, pix.stride, QImage::Format_RGB888);
        // The pixels are the pixmap's own until copied; the copy outlives it.
        return QPixmap::fromImage(view.copy());
    } catch (const std::exception&) {
        log_caught("underlay", "reading a page of the PDF " + local_path(path));
        return {};
    }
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
    try {
        // At least 1, so a caller can use the result as the upper end of a page range.
        return std::max(1, pdf_backend::open(local_path(path)).page_count());
    } catch (const std::exception&) {
        log_caught("underlay", "counting the pages of " + local_path(path));
        return 1;
    }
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
    // The smaller ratio keeps the whole picture inside the extent, and the slack is split evenly.
    // An extent of 200 x 100 at the origin with a picture of 100 x 100 gives ratios 2 and 1, so
    // scale 1, x 50 and y 0.
    const double scale = std::min(extent.width() / picture.width(), extent.height() / picture.height());
    return {scale, extent.x() + (extent.width() - picture.width() * scale) / 2.0,
            extent.y() + (extent.height() - picture.height() * scale) / 2.0};
}

} // namespace pelmio
