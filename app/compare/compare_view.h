#pragma once
// The picture of a comparison: dragged with the hand, zoomed about the point
// under the mouse, antialiased lines on white, the Y axis up. Over large
// drawings Qt painting every piece of both scenes at each toggle, scroll or
// zoom would hold the window for a large part of a second, so the view has
// the scenes' items paint nothing and paints the visible part itself into an
// image, in slices of a few milliseconds between input events; until the
// new image is done the last one follows the view.
#include <QGraphicsView>
#include <QImage>
#include <QTimer>
#include <QTransform>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace pelmio {

class HeavyScene;

class CompareView : public QGraphicsView {
public:
    /// Zoom factors of one wheel step forward and back, and the scale
    /// factors the view keeps strictly between.
    static constexpr double ZOOM_IN = 1.25, ZOOM_OUT = 0.8, MIN_SCALE = 1e-8, MAX_SCALE = 1e8;
    /// A slice of painting ends after the piece that brings it past this.
    static constexpr double SLICE_MS = 8.0;
    /// Changes within this many milliseconds start one new picture.
    static constexpr int SETTLE_MS = 20;

    explicit CompareView(QWidget* parent = nullptr);
    ~CompareView() override;
    /// Fits a valid rectangle, keeping the aspect ratio and the Y axis up.
    void fit_rect(const QRectF& rect);
    /// The large-drawing scenes whose items this view paints itself (none:
    /// Qt paints the items). Their items paint nothing while set; an empty
    /// list gives them back before the scenes go.
    void set_renderers(std::vector<HeavyScene*> renderers);
    /// The items shown or hidden changed: the picture is painted again.
    void picture_changed();
    /// True while a new picture is being painted or waits to be.
    bool painting() const;

protected:
    void wheelEvent(QWheelEvent* event) override;
    void drawBackground(QPainter* painter, const QRectF& rect) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Job;
    void _schedule();
    void _start();
    void _slice();
    void _drop_job();

    std::vector<HeavyScene*> _renderers;
    QImage _image;
    std::optional<QTransform> _image_transform; // scene → pixels of the image
    std::unique_ptr<Job> _job;
    QTimer _settle, _slices;
};

} // namespace pelmio
