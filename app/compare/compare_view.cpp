/*
 * Paints the visible part of the renderers' scenes into an off-screen image and shows it as the
 * view's background. Scrolling, zooming, resizing and changed contents go through _schedule(),
 * which discards the running job and restarts the settle timer. When that fires, _start() collects
 * the visible items into a job, and _slice() works through it in short turns, handing control back
 * to the event loop between them. Only a finished job replaces the image and its transform, so a
 * half-painted picture is not shown. Without renderers no job is started.
 */
#include "app/compare/compare_view.h"

#include <QElapsedTimer>
#include <QGraphicsItem>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <exception>
#include <tuple>

#include "core/base/log.h"
#include "render/heavy_scene/heavy_scene.h"

namespace pelmio {

/// One picture being painted: the runs of painting units in stacking order.
/// The painter ends before the image goes.
struct CompareView::Job {
    QImage image;
    std::unique_ptr<QPainter> painter;
    QTransform transform;
    std::vector<RasterUnits> runs;
    // Index of the run being painted; the job is done when it reaches runs.size().
    std::size_t run = 0;

    ~Job() {
        if (painter && painter->isActive()) painter->end();
    }
};

CompareView::CompareView(QWidget* parent) : QGraphicsView(parent) {
    setDragMode(QGraphicsView::ScrollHandDrag);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setResizeAnchor(QGraphicsView::AnchorViewCenter);
    setRenderHint(QPainter::Antialiasing, true);
    setBackgroundBrush(Qt::white);
    scale(1, -1);
    _settle.setSingleShot(true);
    _settle.setInterval(SETTLE_MS);
    connect(&_settle, &QTimer::timeout, this, [this] { _start(); });
    _slices.setSingleShot(true);
    _slices.setInterval(0);
    connect(&_slices, &QTimer::timeout, this, [this] { _slice(); });
}

CompareView::~CompareView() { _drop_job(); }

void CompareView::fit_rect(const QRectF& rect) {
    if (!rect.isValid()) return;
    fitInView(rect, Qt::KeepAspectRatio);
    // A positive m22 means the scene's Y axis points down the screen. Mirroring without this test
    // would turn an upright view over.
    if (transform().m22() > 0) scale(1, -1);
    _schedule();
}

void CompareView::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    if (delta != 0) {
        const double factor = delta > 0 ? ZOOM_IN : ZOOM_OUT;
        // The length of the mapped X unit vector is the scale, unaffected by the mirrored Y axis.
        // At 9e7 a step forward would give 1.125e8 and is dropped, while a step back to 7.2e7 is
        // taken.
        const double now = std::hypot(transform().m11(), transform().m12());
        const double next = now * factor;
        if (next > MIN_SCALE && next < MAX_SCALE) {
            scale(factor, factor);
            _schedule();
        }
    }
    event->accept();
}

void CompareView::set_renderers(std::vector<HeavyScene*> renderers) {
    // The job's units were made from the old renderers, so it goes before the list changes.
    _drop_job();
    // Giving back the old scenes before disabling the new ones leaves a scene that is in both
    // lists disabled, as it must be.
    for (HeavyScene* heavy : _renderers) heavy->set_paint_disabled(false);
    _renderers = std::move(renderers);
    for (HeavyScene* heavy : _renderers) heavy->set_paint_disabled(true);
    // Qt lists and sorts every item a frame exposes, painted or not, through
    // its index: over the thousands of bundle items of two large drawings
    // that is most of a repaint. Without an index it walks its list and
    // passes over the items without contents at once.
    if (scene() && !_renderers.empty()) scene()->setItemIndexMethod(QGraphicsScene::NoIndex);
    _image = QImage();
    _image_transform.reset();
    _schedule();
}

void CompareView::picture_changed() { _schedule(); }

bool CompareView::painting() const { return _job || _settle.isActive(); }

void CompareView::scrollContentsBy(int dx, int dy) {
    QGraphicsView::scrollContentsBy(dx, dy);
    _schedule();
}

void CompareView::resizeEvent(QResizeEvent* event) {
    QGraphicsView::resizeEvent(event);
    _schedule();
}

void CompareView::_schedule() {
    // Starting an active timer restarts it: changes at 0, 15 and 30 ms lead to one picture, begun
    // at about 50 ms.
    if (_renderers.empty()) return;
    _drop_job();
    _settle.start();
}

void CompareView::_drop_job() {
    _slices.stop();
    _job.reset();
}

void CompareView::_start() {
    _drop_job();
    const QSize size = viewport()->size();
    if (_renderers.empty() || size.isEmpty()) return;
    auto job = std::make_unique<Job>();
    job->image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    job->image.fill(Qt::white);
    // Unlike transform(), this includes the scroll position, so the image's pixels match those of
    // the viewport.
    job->transform = viewportTransform();
    job->painter = std::make_unique<QPainter>(&job->image);
    job->painter->setRenderHint(QPainter::Antialiasing, renderHints().testFlag(QPainter::Antialiasing));
    job->painter->setTransform(job->transform);
    const QRectF visible = mapToScene(viewport()->rect()).boundingRect();
    const double view_scale = std::hypot(job->transform.m11(), job->transform.m12());
    // The shown items of every scene, bottom first; consecutive items of
    // one scene make one run of units.
    std::vector<std::tuple<double, std::size_t, QGraphicsItem*>> items;
    for (std::size_t r = 0; r < _renderers.size(); ++r)
        for (const std::unique_ptr<Bundle>& b : _renderers[r]->bundles())
            if (b && b->item && b->item->isVisible() && b->item->sceneBoundingRect().intersects(visible))
                items.emplace_back(b->item->zValue(), r, b->item);
    // The sort is stable: at equal Z values items keep the order of collection, so those of a
    // later renderer are painted over those of an earlier one.
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
    std::size_t i = 0;
    // Items from renderers 0, 0, 1, 0 make three runs. Joining the last one to the first two would
    // paint it beneath the item of renderer 1.
    while (i < items.size()) {
        const std::size_t r = std::get<1>(items[i]);
        std::vector<QGraphicsItem*> run;
        for (; i < items.size() && std::get<1>(items[i]) == r; ++i) run.push_back(std::get<2>(items[i]));
        job->runs.push_back(raster_units(_renderers[r], std::move(run), visible, view_scale));
    }
    _job = std::move(job);
    _slice();
}

void CompareView::_slice() {
    if (!_job) return;
    QElapsedTimer clock;
    clock.start();
    while (_job->run < _job->runs.size()) {
        std::optional<WorkUnit> unit = _job->runs[_job->run].next();
        if (!unit) {
            ++_job->run;
            continue;
        }
        // A piece that throws is logged and skipped, and the rest of the picture is still painted.
        try {
            (*unit)(*_job->painter);
        } catch (const std::exception& err) {
            log_line("compare", std::string("a piece of the picture could not be painted: ") + err.what());
        }
        // The clock is read after a piece, so each turn with pieces left paints at least one and
        // the job moves forward however slow they are.
        if (static_cast<double>(clock.nsecsElapsed()) / 1e6 >= SLICE_MS) {
            _slices.start();
            return;
        }
    }
    // The painter must let go of the image before it is moved out of the job.
    _job->painter->end();
    _image = std::move(_job->image);
    _image_transform = _job->transform;
    _job.reset();
    viewport()->update();
}

void CompareView::drawBackground(QPainter* painter, const QRectF& rect) {
    painter->fillRect(rect, Qt::white);
    if (_renderers.empty() || !_image_transform || _image.isNull()) return;
    // The last picture, carried from the view it was painted for to this one.
    bool invertible = false;
    const QTransform image_to_scene = _image_transform->inverted(&invertible);
    if (!invertible) return;
    painter->save();
    // The left factor applies first: image pixels go to the scene, then to the current view. If
    // the view has doubled its scale since, the old picture appears at twice its size until the
    // new one is done.
    painter->setWorldTransform(image_to_scene * painter->worldTransform());
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->drawImage(QPointF(0, 0), _image);
    painter->restore();
}

} // namespace pelmio
