#pragma once
// The record that a background open shares between its workers and the
// window thread. Every field has one writer: the window writes only `cancel`
// and the drawing; the open worker writes the rest and sets `done` last, the
// draw worker sets `drawn` last, the snap worker leaves the engine and sets
// `snapped` last. The snap worker outlives the open: the drawing is shown
// without waiting for it, and the window takes the engine when it comes.
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dxf/document/document.h"
#include "modules/geom/dim_autosize/dim_sizes.h"
#include "modules/geom/snap/snap_engine.h"
#include "modules/geom/spatial_index/spatial_index.h"
#include "render/lod.h"

namespace pelmio {

/// Phases of a background open, in their order.
inline const QString PHASE_READ = QStringLiteral("読み込み");
inline const QString PHASE_INDEX = QStringLiteral("索引");
inline const QString PHASE_DRAW = QStringLiteral("描画");

/// Reads a drawing file; `cancel` is asked where the reader can stop.
using DocumentLoader =
    std::function<std::unique_ptr<dxf::Document>(const std::string& path, const std::function<bool()>& cancel)>;

/// The reader the window starts with: load_dxf.
DocumentLoader default_document_loader();

class OpenState {
public:
    QString phase() const;
    void set_phase(const QString& phase);
    /// (entities done, entities in all), or nothing.
    std::optional<std::pair<long long, long long>> progress() const;
    void set_progress(std::optional<std::pair<long long, long long>> progress);
    QString error() const;
    /// The technical detail of the failure, for the box's details; may be empty.
    QString error_detail() const;
    void set_error(const QString& error, const QString& detail = {});
    std::shared_ptr<dxf::Document> result() const;
    void set_result(std::shared_ptr<dxf::Document> doc);
    /// The large-drawing scene of the result while it is emitted off the
    /// window thread, or none; set by the window before the draw worker starts.
    std::shared_ptr<HeavyBuild> drawing() const;
    void set_drawing(std::shared_ptr<HeavyBuild> drawing);
    /// The rectangle the tiles of the result's scene cover, as the index
    /// measured it; nothing when the drawing has no extent.
    std::optional<SceneExtent> scene_extent() const;
    /// Leaves the extent in the record and then sets `measured`.
    void set_scene_extent(std::optional<SceneExtent> extent);
    /// The spatial index built for the result, or none.
    std::shared_ptr<SpatialIndex> spatial_index() const;
    void set_spatial_index(std::shared_ptr<SpatialIndex> index);
    /// The snap engine built for the result, or none.
    std::shared_ptr<SnapEngine> snap_engine() const;
    void set_snap_engine(std::shared_ptr<SnapEngine> engine);
    /// The layer names the result's entities use beyond its layer table
    /// (extra_names), found off the window thread; nothing until found.
    std::optional<std::vector<std::string>> extra_layers() const;
    void set_extra_layers(std::vector<std::string> names);
    /// The sizes the drawing's dimensions and texts suggest, found with the
    /// index's measures once it is filed; nothing until then.
    std::optional<std::optional<dim_autosize::DimSizeHint>> dim_size_hint() const;
    void set_dim_size_hint(std::optional<dim_autosize::DimSizeHint> hint);

    /// The open worker has finished: read and index (the snap candidates
    /// follow on a worker of their own). A heavy drawing is shown before:
    /// the window waits for its index after the open.
    std::atomic<bool> done{false};
    /// The window has taken the outcome of the open: the snap worker, which
    /// waits for this and `done` (or a cancel) so as to take no processor
    /// from the open, may begin.
    std::atomic<bool> shown{false};
    /// The index's build reads the drawing no more (its boxes are measured,
    /// the layer names found); it may still be filing them.
    std::atomic<bool> index_read{false};
    /// The snap worker has finished and reads the drawing no more: the
    /// engine is in the record, or none after a cancel or failure.
    std::atomic<bool> snapped{false};
    /// The result and its scene's extent are in the record: the scene may be
    /// emitted while the index files the boxes it measured and the snap
    /// candidates are still being made.
    std::atomic<bool> measured{false};
    /// The draw worker has finished.
    std::atomic<bool> drawn{false};
    std::atomic<bool> cancel{false};
    std::atomic<bool> cancelled{false};

private:
    mutable std::mutex _mutex;
    QString _phase = PHASE_READ;
    std::optional<std::pair<long long, long long>> _progress;
    QString _error;
    QString _error_detail;
    std::shared_ptr<dxf::Document> _result;
    std::shared_ptr<HeavyBuild> _drawing;
    std::optional<SceneExtent> _scene_extent;
    std::shared_ptr<SpatialIndex> _spatial_index;
    std::shared_ptr<SnapEngine> _snap_engine;
    std::optional<std::vector<std::string>> _extra_layers;
    std::optional<std::optional<dim_autosize::DimSizeHint>> _dim_size_hint;
};

/// The work done off the window thread after the read.
struct OpenPreparation {
    std::function<void(dxf::Document&, OpenState&)> build_index;
    std::function<void(dxf::Document&, OpenState&)> build_snap;
};

/// The preparation the window starts with: `build_index` files the model
/// space into a new spatial index, telling its progress and stopping on a
/// cancel, leaves the extent for the scene in the record as soon as the boxes
/// are measured and the index once it stands; `build_snap` builds the snap
/// engine, stopping on a cancel, and leaves it there too.
OpenPreparation default_open_preparation();

/// The rectangle of `box` for the tiles of a large-drawing scene, or nothing.
std::optional<SceneExtent> scene_extent_of(const std::optional<Box>& box);

/// The worker body: reads `path`, then starts the snap candidates on a
/// worker of their own (start_snap_worker, which begins once the window has
/// taken the open) and builds the spatial index. Once
/// the index has measured the drawing's extent, `measured` is set (the result
/// is in `state` by then), so that the scene can start before the index is
/// done. Leaves the outcome in `state` (result, error text or cancelled),
/// setting `done` last without waiting for the snap candidates. Never throws.
void run_open_worker(const std::shared_ptr<OpenState>& state, const std::string& path, const DocumentLoader& loader,
                     const OpenPreparation& prep);

/// Runs `build_snap` over `doc` on a detached worker that holds both the
/// record and the drawing, so that either may be let go by the window first.
/// The worker begins once `shown` and `done` are set (the drawing on screen
/// and its index filed, so that it takes neither processors nor memory from
/// them), or `cancel`.
/// The worker leaves the engine in `state` (none on a cancel) and sets
/// `snapped` last; a failure is logged and leaves no engine: the drawing
/// stays open and snaps to nothing.
void start_snap_worker(const std::shared_ptr<OpenState>& state, std::shared_ptr<dxf::Document> doc,
                       std::function<void(dxf::Document&, OpenState&)> build_snap);


/// Runs `build_index` over `doc` on a detached worker that holds both the
/// record and the drawing; the worker leaves the index in `state` (a
/// failure is logged and leaves none) and sets `done` last.
void start_index_worker(const std::shared_ptr<OpenState>& state, std::shared_ptr<dxf::Document> doc,
                        std::function<void(dxf::Document&, OpenState&)> build_index);

/// Cancels the workers of `worker`, if any, and lets go of it; they hold
/// the drawing and the record themselves and end on their own.
void let_go_of_workers(std::shared_ptr<OpenState>& worker);

/// Cancels every worker of `state` (the snap candidates and the index) and
/// returns once none reads the drawing any more (`snapped`, and
/// `index_read` or `done`): an index still filing what it measured is not
/// waited for.
void stop_workers(OpenState& state);

/// The draw worker: emits the record's drawing (phase PHASE_DRAW) and leaves
/// the outcome in `state` (cancelled or error text), setting `drawn` last.
/// The window relays its cancel to the drawing. Never throws.
void run_draw_worker(OpenState& state);

/// The dialog's label while the open runs: with known progress
/// "<name> — <phase>中… 1,234 / 5,678 図形", else "<name> — <phase>中… (3 秒)".
QString open_progress_label(const QString& file_name, const QString& phase,
                            const std::optional<std::pair<long long, long long>>& progress, int seconds);
/// The bar's value for known progress: 100 × done ÷ total, held in 1..99.
int open_progress_value(long long done, long long total);

/// The number of model-space entities; 0 when they cannot be counted.
long long modelspace_count(const dxf::Document& doc);

} // namespace pelmio
