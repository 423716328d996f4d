#pragma once
// One page of printing: paper, orientation and margins handed to the printer,
// and the print rectangle of a frame painted onto the page at 1:N. Preview,
// printer and PDF all paint through `paint_print_page`; it needs no window,
// so batch printing paints its sheets through it too.
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QRectF>

#include <optional>

#include "render/print_scene.h"

class QGraphicsScene;
class QPainter;
class QPrinter;

namespace pelmio {

/// What page set-up needs of a printer; a test printer refuses small margins through it.
class PrintPageTarget {
public:
    virtual ~PrintPageTarget() = default;
    virtual void set_page(const QPageSize& size, QPageLayout::Orientation orientation) = 0;
    /// Asks for the margin on all four sides; false when the printer refuses it.
    virtual bool set_margins_mm(double margin) = 0;
    /// The printer's minimum margins in millimetres; none when it cannot tell.
    virtual std::optional<QMarginsF> minimum_margins_mm() = 0;
};

/// A QPrinter as a page target.
class PrinterPageTarget : public PrintPageTarget {
public:
    explicit PrinterPageTarget(QPrinter& printer) : _printer(printer) {}
    void set_page(const QPageSize& size, QPageLayout::Orientation orientation) override;
    bool set_margins_mm(double margin) override;
    std::optional<QMarginsF> minimum_margins_mm() override;

private:
    QPrinter& _printer;
};

/// Hands the paper (standard size and orientation, else a custom portrait
/// page of exactly that size) and the margin to the printer; the margin
/// used, widened to the next tenth of a millimetre the printer can print.
double apply_print_page_setup(PrintPageTarget& printer, double width_mm, double height_mm, double margin_mm);
double apply_print_page_setup(QPrinter& printer, double width_mm, double height_mm, double margin_mm);

/// What a page prints: the source rectangle (drawing units, Y up), N of 1:N
/// (none: the source fills the printable area) and the pens.
struct PrintPageRequest {
    QRectF source;
    std::optional<double> denom;
    double line_scale = 1.0;
    const PenTable* pens = nullptr;
    bool clip = false;
    bool mono = false;
    bool object_lineweights = false;
};

/// Where the page of a printer lies in its painter's device pixels.
struct PageGeometry {
    double px_mm = 0.0;  ///< device pixels per paper millimetre: the resolution / 25.4
    QRectF paper;        ///< the whole sheet
    QRectF printable;    ///< the sheet inside the margins
};
/// The page of `printer` from its resolution and page layout in exact
/// millimetres; `viewport` stands in when the layout cannot be read.
PageGeometry print_page_geometry(const QPrinter& printer, const QRectF& viewport);

/// Paints the current page on an active painter of `printer`: the source
/// onto the printable area at 1:N, upright, pens in paper form.
void paint_print_page(QPainter& painter, QPrinter& printer, QGraphicsScene& scene, const PrintPageRequest& request);
/// One page on a painter of its own; false when the painter did not start
/// (a PDF open elsewhere, a missing folder) or did not end cleanly.
bool print_one_page(QPrinter& printer, QGraphicsScene& scene, const PrintPageRequest& request);

} // namespace pelmio
