#pragma once
// Calibration by hand: the page is shown, the user clicks both ends of a
// dimension whose real length is known and types that length. The view
// zooms under the mouse and pans with the middle button, so that the ends
// can be hit precisely on a sheet of any size.
#include <QDialog>
#include <QGraphicsItem>
#include <QGraphicsView>
#include <QImage>
#include <QPixmap>
#include <QPointF>

#include <optional>
#include <vector>

#include "modules/pdf/pdf_scale/pdf_scale.h"

class QGraphicsEllipseItem;
class QGraphicsItem;
class QGraphicsLineItem;
class QGraphicsScene;
class QLabel;
class QPushButton;

namespace pelmio {

class ExprDoubleSpinBox;

/// A page picture drawn from the level of a picture pyramid nearest the
/// view's zoom, and only where the view asks for it: a sheet of 30
/// megapixels repaints as fast at its overview as in a close-up.
class PagePictureItem : public QGraphicsItem {
public:
    explicit PagePictureItem(QImage picture);
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    /// The pyramid below the full picture, each level half the one before.
    const std::vector<QPixmap>& levels() const { return _levels; }

private:
    QImage _full;
    std::vector<QPixmap> _levels;
    QRectF _rect;
};

/// The calibration view: wheel zoom anchored under the mouse, middle-button
/// pan, a cross cursor; a left click signals its scene position.
class CalibrationView : public QGraphicsView {
    Q_OBJECT
public:
    explicit CalibrationView(QGraphicsScene* scene, QWidget* parent = nullptr);
    static constexpr double WHEEL_STEP = 1.15;

signals:
    void point_clicked(double x, double y);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool _panning = false;
    QPoint _pan_last;
};

class TwoPointCalibrationDialog : public QDialog {
    Q_OBJECT
public:
    /// The resolution the page is shown at, unless the picture would pass
    /// MAX_PIXELS; then the zoom is lowered and clicks are read by that zoom.
    static constexpr double DPI = 200.0;
    static constexpr double MAX_PIXELS = 100e6;
    static constexpr double DEFAULT_REAL_MM = 5500.0;

    /// Renders page `page_index` of the PDF within `max_pixels`; throws the
    /// access layer's UserError when the file or the page cannot be read.
    TwoPointCalibrationDialog(const QString& pdf_path, int page_index, QWidget* parent = nullptr,
                              double max_pixels = MAX_PIXELS);

    /// The two points in page points (the page as displayed) and the real
    /// distance; nothing unless two points were picked and OK was pressed.
    std::optional<pdf_scale::TwoPointCalibration> get_calibration() const;

    /// Pixels of the shown picture per page point.
    double zoom() const { return _zoom; }
    /// A click at an image position; a third one is ignored.
    void add_point(QPointF pixel);
    /// Forgets both points and their marks.
    void reset_points();
    void fit_all();

    CalibrationView* view() const { return _view; }
    QLabel* status_label() const { return _status; }
    ExprDoubleSpinBox* distance_field() const { return _distance; }
    QPushButton* ok_button() const { return _ok; }
    QGraphicsScene* scene() const { return _scene; }

    void accept() override;

private:
    void update_status();

    QGraphicsScene* _scene = nullptr;
    CalibrationView* _view = nullptr;
    QLabel* _status = nullptr;
    ExprDoubleSpinBox* _distance = nullptr;
    QPushButton* _ok = nullptr;
    QPushButton* _reset = nullptr;
    double _zoom = DPI / 72.0;
    std::vector<QPointF> _points;
    std::vector<QGraphicsItem*> _marks;
    std::optional<double> _real_mm;
};

/// The stored last real distance; 5500 when absent, unreadable or not positive.
double last_calibration_distance();

} // namespace pelmio
