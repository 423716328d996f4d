#pragma once
// The picture of a comparison: dragged with the hand, zoomed about the point
// under the mouse, antialiased lines on white, the Y axis up.
#include <QGraphicsView>

namespace pelmio {

class CompareView : public QGraphicsView {
public:
    /// Zoom factors of one wheel step forward and back, and the scale
    /// factors the view keeps strictly between.
    static constexpr double ZOOM_IN = 1.25, ZOOM_OUT = 0.8, MIN_SCALE = 1e-8, MAX_SCALE = 1e8;

    explicit CompareView(QWidget* parent = nullptr);
    /// Fits a valid rectangle, keeping the aspect ratio and the Y axis up.
    void fit_rect(const QRectF& rect);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

} // namespace pelmio
