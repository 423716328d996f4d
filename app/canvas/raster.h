#pragma once
// The canvas's own painting of a large-drawing scene. Qt painting the bundle
// items of such a scene on every pan and zoom would freeze the window, so the
// canvas tells the renderer to make them paint nothing and paints the visible
// part itself into an offscreen image, in slices of about 8 ms on the window
// thread between input events. The last finished image follows the view by a
// transform until the next one is done.
#include <QElapsedTimer>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QTransform>

#include <cstdint>
#include <memory>
#include <optional>

#include "app/canvas/cad_viewport.h"
#include "render/heavy_scene/heavy_scene.h"

class QGraphicsScene;

namespace pelmio {

/// One image being painted. The members go in the reverse of their order:
/// the units, then the painter (ended first), then the image, since an image
/// released under an open painter aborts the process in the toolkit.
struct RasterJob {
    std::uint64_t generation = 0;
    QImage image;
    std::unique_ptr<QPainter> painter;
    std::optional<RasterUnits> units;
    QTransform transform; ///< scene to viewport pixels, scroll included
    QElapsedTimer started;
    std::size_t done = 0;
    std::size_t failed = 0;
    /// What the units point into, as it was when the job began: the job is
    /// dropped when the scene went or its renderer changed or went since.
    QPointer<QGraphicsScene> scene;
    const HeavyScene* heavy = nullptr;
    std::shared_ptr<const bool> heavy_alive;
    std::uint64_t heavy_revision = 0;

    RasterJob() = default;
    RasterJob(const RasterJob&) = delete;
    RasterJob& operator=(const RasterJob&) = delete;
    ~RasterJob();
    /// Ends the painter when it is still open (failures logged).
    void end_painter() noexcept;
    /// Whether the scene and renderer the units point into are unchanged.
    bool still_valid(const QGraphicsScene* current) const;
};

/// What the rasteriser did, for the status line and the tests.
struct RasterCounts {
    int started = 0;  ///< jobs begun
    int finished = 0; ///< jobs whose image was presented
    int dropped = 0;  ///< jobs discarded before their end
    int stale = 0;    ///< of those, dropped because the scene changed or went under them
    int slices = 0;   ///< slices run
    double longest_slice_ms = 0.0;
    /// The longest turn that started a job (listing the visible items, the image).
    double longest_start_ms = 0.0;
};

/// The rasteriser's state on one canvas.
struct CanvasRaster {
    /// Delays in ms: after a view change, after an edit, for a new scene.
    static constexpr int VIEW_DELAY_MS = CadViewport::RASTER_VIEW_DELAY_MS;
    static constexpr int EDIT_DELAY_MS = 30;
    static constexpr int SCENE_DELAY_MS = 0;
    /// A slice ends after the first unit that brings it past this.
    static constexpr double SLICE_MS = 8.0;

    bool enabled = false;
    /// The renderer of the current scene and its life flag (none for ordinary scenes).
    HeavyScene* heavy = nullptr;
    std::shared_ptr<const bool> heavy_alive;
    /// The last finished image and the view transform it was painted with.
    QImage image;
    std::optional<QTransform> image_transform;
    std::unique_ptr<RasterJob> job;
    std::uint64_t generation = 0;
    /// Counts the jobs, so that a slice posted for a dropped job does not
    /// drive the next one.
    std::uint64_t job_serial = 0;
    QTimer timer;
    std::optional<QGraphicsView::ViewportUpdateMode> saved_update_mode;
    RasterCounts counts;
    /// The slice budget; a test sets 0 to get one unit per slice.
    double slice_ms = SLICE_MS;
    /// Whether the renderer read at setup is still there.
    bool heavy_usable() const { return heavy && heavy_alive && *heavy_alive; }
};

/// The large-drawing renderer of `scene` (its "pelmio_heavy_scene" mark), or null.
HeavyScene* heavy_renderer_of(const QGraphicsScene* scene);

/// Adds a canvas to the canvases whose rasteriser stops when the program
/// quits (the registry does not keep a canvas alive).
void register_raster_viewport(CadViewport* canvas);
/// Stops the rasteriser of every registered canvas still alive.
void shutdown_raster_viewports();
/// Connects shutdown_raster_viewports to the application's aboutToQuit,
/// once: at quit time the canvases and the toolkit still stand, which is not
/// so at process exit.
void install_raster_exit_hook();

} // namespace pelmio
