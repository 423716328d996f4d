// The background rasteriser of the canvas: setting up for a scene, the
// single-shot timer that a burst of view changes keeps pushing back, the job
// that paints the visible items in slices, and drawing the last image under
// the scene's items.
#include "app/canvas/raster.h"

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QResizeEvent>

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "core/base/log.h"

namespace pelmio {

namespace {

constexpr const char* TAG = "raster";

std::vector<QPointer<CadViewport>>& raster_viewports() {
    static std::vector<QPointer<CadViewport>> canvases;
    return canvases;
}

} // namespace

HeavyScene* heavy_renderer_of(const QGraphicsScene* scene) {
    if (!scene) return nullptr;
    return static_cast<HeavyScene*>(scene->property("pelmio_heavy_scene").value<void*>());
}

// ------------------------------------------------------------------ job

RasterJob::~RasterJob() {
    end_painter();
    units.reset();
    painter.reset();
}

void RasterJob::end_painter() noexcept {
    if (!painter || !painter->isActive()) return;
    try {
        painter->end();
    } catch (...) {  // boundary: noexcept, for the job's destructor
        log_caught(TAG, "the painter of a background image could not be ended");
    }
}

bool RasterJob::still_valid(const QGraphicsScene* current) const {
    if (!scene || scene.data() != current) return false;
    if (!heavy_alive || !*heavy_alive) return false;
    return heavy->revision() == heavy_revision;
}

// ------------------------------------------------------------- registry

void register_raster_viewport(CadViewport* canvas) {
    try {
        auto& canvases = raster_viewports();
        std::erase_if(canvases, [](const QPointer<CadViewport>& c) { return c.isNull(); });
        canvases.emplace_back(canvas);
        install_raster_exit_hook();
    } catch (const std::exception&) {
        log_caught(TAG, "a canvas could not be registered for the stop at exit");
    }
}

void shutdown_raster_viewports() {
    for (const QPointer<CadViewport>& canvas : raster_viewports()) {
        if (!canvas) continue;
        try {
            canvas->raster_shutdown();
        } catch (...) {  // boundary: the slot of the application's last signal
            log_caught(TAG, "a canvas's rasteriser could not be stopped at exit");
        }
    }
}

void install_raster_exit_hook() {
    static bool installed = false;
    QCoreApplication* app = QCoreApplication::instance();
    if (installed || !app) return;
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { shutdown_raster_viewports(); });
    installed = true;
}

// ------------------------------------------------------------- the canvas

const CanvasRaster& CadViewport::raster() const { return *_raster; }
CanvasRaster& CadViewport::raster() { return *_raster; }

void CadViewport::_init_raster() {
    _raster = std::make_unique<CanvasRaster>();
    _raster->timer.setSingleShot(true);
    connect(&_raster->timer, &QTimer::timeout, this, [this] { _start_raster_job(); });
    register_raster_viewport(this);
}

void CadViewport::_raster_setup(QGraphicsScene* scene) {
    CanvasRaster& r = *_raster;
    HeavyScene* heavy = heavy_renderer_of(scene);
    ++r.generation;
    _raster_cancel();
    r.image = QImage();
    r.image_transform.reset();
    r.heavy = heavy;
    r.heavy_alive = heavy ? heavy->alive_flag() : nullptr;
    r.enabled = heavy != nullptr;
    if (heavy) {
        try {
            heavy->set_paint_disabled(true);
        } catch (const std::exception&) {
            log_caught(TAG, "the scene's items could not be kept from painting; Qt paints them");
            // Qt then finds the items a frame shows through its own index.
            if (scene) scene->setItemIndexMethod(QGraphicsScene::BspTreeIndex);
            r.enabled = false;
            r.heavy = nullptr;
            r.heavy_alive.reset();
            return;
        }
    }
    if (r.enabled) {
        if (!r.saved_update_mode) r.saved_update_mode = viewportUpdateMode();
        // Every image changes the whole background.
        setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
        // Qt still lists and sorts every item a frame exposes, painted or
        // not: over the tens of thousands of bundle items of a large drawing
        // that alone costs a tenth of a second per frame. Without an index
        // it walks its sorted top-level list and passes over items without
        // contents at once; only the start of a job pays for a full scan.
        scene->setItemIndexMethod(QGraphicsScene::NoIndex);
        _schedule_raster(CanvasRaster::SCENE_DELAY_MS);
    } else {
        // set_scene has just chosen the update mode this scene needs, which
        // for an ordinary scene without OpenGL is the one in force before
        // rastering began: putting the remembered one back would undo the
        // full updates a scene of many items needs.
        r.saved_update_mode.reset();
    }
}

void CadViewport::_schedule_raster(int delay_ms) {
    CanvasRaster& r = *_raster;
    if (!r.enabled) return;
    ++r.generation;
    r.timer.start(std::max(0, delay_ms));
}

void CadViewport::raster_invalidate() { _schedule_raster(CanvasRaster::EDIT_DELAY_MS); }

void CadViewport::raster_shutdown() {
    CanvasRaster& r = *_raster;
    try {
        r.timer.stop();
    } catch (const std::exception&) {
        log_caught(TAG, "the raster timer could not be stopped");
    }
    ++r.generation;
    _raster_cancel();
}

void CadViewport::_raster_cancel() {
    // Every discarded job goes through here: its painter is ended before the
    // units, the painter and the image are released, in that order.
    std::unique_ptr<RasterJob> job = std::move(_raster->job);
    if (!job) return;
    ++_raster->counts.dropped;
    job->end_painter();
    job->units.reset();
    job->painter.reset();
    job->image = QImage();
}

void CadViewport::_start_raster_job() {
    CanvasRaster& r = *_raster;
    if (!r.enabled || !_scene || !r.heavy_usable()) return;
    QWidget* port = viewport();
    if (port->width() <= 0 || port->height() <= 0) return;
    QElapsedTimer start_turn;
    start_turn.start();
    try {
        double ratio = port->devicePixelRatioF();
        if (!(ratio > 0)) ratio = 1.0;
        const QTransform view = viewportTransform();
        const QRectF visible = mapToScene(port->rect()).boundingRect();

        QList<QGraphicsItem*> found;
        try {
            found = _scene->items(visible, Qt::IntersectsItemBoundingRect, Qt::AscendingOrder);
        } catch (const std::exception&) {
            log_caught(TAG, "the visible items could not be listed; every item is painted");
            found = _scene->items(Qt::AscendingOrder);
        }
        // Only the items kept from painting are the canvas's; the units pass
        // over the others as they reach them, not all of them in this turn.
        std::vector<QGraphicsItem*> candidates(found.begin(), found.end());
        found.clear();

        _raster_cancel();
        auto job = std::make_unique<RasterJob>();
        const int w = std::max(1, static_cast<int>(port->width() * ratio));
        const int h = std::max(1, static_cast<int>(port->height() * ratio));
        job->image = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
        job->image.setDevicePixelRatio(ratio);
        job->image.fill(Qt::transparent);
        job->painter = std::make_unique<QPainter>(&job->image);
        job->painter->setRenderHint(QPainter::Antialiasing, false);
        job->painter->setTransform(view);
        const double scale = view.m11() != 0.0 ? std::abs(view.m11()) : 1.0;
        try {
            job->units.emplace(raster_units(r.heavy, std::move(candidates), visible, scale, true));
        } catch (const std::exception&) {
            log_caught(TAG, "the painting of the visible items could not be planned");
            job->end_painter();
            return;
        }
        ++r.generation;
        job->generation = r.generation;
        job->transform = view;
        job->started.start();
        job->scene = _scene.data();
        job->heavy = r.heavy;
        job->heavy_alive = r.heavy_alive;
        job->heavy_revision = r.heavy->revision();
        r.job = std::move(job);
        ++r.job_serial;
        ++r.counts.started;
    } catch (const std::exception& e) {
        log_line(TAG, std::string("a background image could not be started: ") + e.what());
        _raster_cancel();
        return;
    }
    const double start_ms = static_cast<double>(start_turn.nsecsElapsed()) / 1e6;
    r.counts.longest_start_ms = std::max(r.counts.longest_start_ms, start_ms);
    // Listing and sorting the visible items of a large drawing already takes
    // most of a frame: the first slice waits for the next turn, so that input
    // and painting come between the two.
    _post_raster_step();
}

void CadViewport::_post_raster_step() {
    const std::uint64_t serial = _raster->job_serial;
    QTimer::singleShot(0, this, [this, serial] {
        if (_raster->job && _raster->job_serial == serial) _raster_step();
    });
}

void CadViewport::_raster_step() {
    CanvasRaster& r = *_raster;
    RasterJob* job = r.job.get();
    if (!job) return;
    if (job->generation != r.generation) {
        _raster_cancel();
        return;
    }
    if (!job->still_valid(_scene.data())) {
        // An update freed what the units point into, or the scene went: its
        // units must not run. A change nobody announced still gets an image.
        ++r.counts.stale;
        _raster_cancel();
        if (r.enabled && _scene && r.heavy_usable()) raster_invalidate();
        return;
    }
    QElapsedTimer slice;
    slice.start();
    const auto budget_ns = static_cast<qint64>(r.slice_ms * 1e6);
    bool finished = false;
    while (true) {
        std::optional<WorkUnit> unit;
        try {
            unit = job->units->next();
        } catch (const std::exception&) {
            log_caught(TAG, "the next piece of a background image did not come");
        }
        if (!unit) {
            finished = true;
            break;
        }
        try {
            (*unit)(*job->painter);
            ++job->done;
        } catch (const std::exception&) {
            if (job->failed++ == 0) log_caught(TAG, "a piece of a background image could not be painted");
        }
        if (slice.nsecsElapsed() > budget_ns) break;
    }
    ++r.counts.slices;
    r.counts.longest_slice_ms = std::max(r.counts.longest_slice_ms, static_cast<double>(slice.nsecsElapsed()) / 1e6);
    if (!finished) {
        // Input and painting run before the next slice.
        _post_raster_step();
        return;
    }
    if (job->failed > 0)
        log_line(TAG, std::to_string(job->failed) + " pieces of a background image were left out");
    job->end_painter();
    r.image = job->image;
    r.image_transform = job->transform;
    r.job.reset();
    ++r.counts.finished;
    _present_raster();
}

void CadViewport::_present_raster() {
    if (_scene) _scene->invalidate(QRectF(), QGraphicsScene::BackgroundLayer);
    resetCachedContent();
    viewport()->update();
    // An OpenGL viewport may keep the previous frame until something else
    // forces a repaint.
    if (_opengl) viewport()->repaint();
}

void CadViewport::_draw_raster(QPainter* painter) {
    const CanvasRaster& r = *_raster;
    if (!r.enabled || !_scene || r.image.isNull() || !r.image_transform) return;
    bool invertible = false;
    const QTransform back = r.image_transform->inverted(&invertible);
    if (!invertible) return;
    try {
        painter->save();
        painter->setTransform(back * viewportTransform());
        painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter->drawImage(QPointF(0, 0), r.image);
        painter->restore();
    } catch (const std::exception&) {
        log_caught(TAG, "the background image could not be drawn");
    }
}

// ---------------------------------------------------- view events and paint

void CadViewport::scrollContentsBy(int dx, int dy) {
    QGraphicsView::scrollContentsBy(dx, dy);
    _schedule_raster();
}

void CadViewport::resizeEvent(QResizeEvent* event) {
    QGraphicsView::resizeEvent(event);
    _schedule_raster();
}

} // namespace pelmio
