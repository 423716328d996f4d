#pragma once
// Turns a file into a picture to trace over: a page of a PDF, or a raster
// image the toolkit can read. The picture never becomes part of a drawing.
#include <QPixmap>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>

namespace pelmio {

class PdfTracer {
public:
    static inline const QString SUPPORTED_PDF_EXT = QStringLiteral(".pdf");
    static inline const QStringList SUPPORTED_IMAGE_EXT = {
        QStringLiteral(".bmp"), QStringLiteral(".jpg"),  QStringLiteral(".png"),
        QStringLiteral(".tif"), QStringLiteral(".jpeg"), QStringLiteral(".tiff"),
    };
    static constexpr int DEFAULT_DPI = 150;

    /// The picture of `page` (from 0, pulled into the document's pages) of a
    /// PDF, or of an image file; null when the file is missing, of another
    /// type or cannot be read.
    static QPixmap load(const QString& path, int page = 0, int dpi = DEFAULT_DPI);
    /// The pages of a PDF; 1 for any file that cannot be read as one.
    static int page_count(const QString& path);
    /// Whether the extension (in any case) is a PDF or a supported image.
    static bool is_supported(const QString& path);
};

/// Where the underlay goes: drawing units per picture pixel and the drawing
/// coordinates of its lower-left corner.
struct UnderlayPlacement {
    double scale = 1.0;
    double x = 0.0;
    double y = 0.0;
};

/// The picture covering `extent` with its aspect ratio kept, centred on it;
/// without an extent of positive width and height (no drawing, or one with
/// no objects) one unit per pixel at the origin.
UnderlayPlacement underlay_placement(const QRectF& extent, QSize picture);

} // namespace pelmio
