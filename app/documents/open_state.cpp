#include "app/documents/open_state.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <thread>

#include "app/snap/snap_source.h"
#include "app/support/qt_text.h"
#include "app/support/timing_log.h"
#include "dxf/io/tag_reader.h"
#include "modules/io/dwg/dwg_errors.h"
#include "modules/io/dxf_load/load_dxf.h"
#include "modules/state/layer_visibility/layer_visibility.h"
#include "core/base/log.h"

namespace pelmio {

QString OpenState::phase() const {
    std::lock_guard lock(_mutex);
    return _phase;
}
void OpenState::set_phase(const QString& phase) {
    std::lock_guard lock(_mutex);
    _phase = phase;
}
std::optional<std::pair<long long, long long>> OpenState::progress() const {
    std::lock_guard lock(_mutex);
    return _progress;
}
void OpenState::set_progress(std::optional<std::pair<long long, long long>> progress) {
    std::lock_guard lock(_mutex);
    _progress = progress;
}
QString OpenState::error() const {
    std::lock_guard lock(_mutex);
    return _error;
}
QString OpenState::error_detail() const {
    std::lock_guard lock(_mutex);
    return _error_detail;
}
void OpenState::set_error(const QString& error, const QString& detail) {
    std::lock_guard lock(_mutex);
    _error = error;
    _error_detail = detail;
}
std::shared_ptr<dxf::Document> OpenState::result() const {
    std::lock_guard lock(_mutex);
    return _result;
}
void OpenState::set_result(std::shared_ptr<dxf::Document> doc) {
    std::lock_guard lock(_mutex);
    _result = std::move(doc);
}

std::shared_ptr<HeavyBuild> OpenState::drawing() const {
    std::lock_guard lock(_mutex);
    return _drawing;
}
void OpenState::set_drawing(std::shared_ptr<HeavyBuild> drawing) {
    std::lock_guard lock(_mutex);
    _drawing = std::move(drawing);
}

std::optional<SceneExtent> OpenState::scene_extent() const {
    std::lock_guard lock(_mutex);
    return _scene_extent;
}
void OpenState::set_scene_extent(std::optional<SceneExtent> extent) {
    {
        std::lock_guard lock(_mutex);
        _scene_extent = extent;
    }
    measured = true;
}

std::shared_ptr<SpatialIndex> OpenState::spatial_index() const {
    std::lock_guard lock(_mutex);
    return _spatial_index;
}
void OpenState::set_spatial_index(std::shared_ptr<SpatialIndex> index) {
    std::lock_guard lock(_mutex);
    _spatial_index = std::move(index);
}

std::shared_ptr<SnapEngine> OpenState::snap_engine() const {
    std::lock_guard lock(_mutex);
    return _snap_engine;
}
void OpenState::set_snap_engine(std::shared_ptr<SnapEngine> engine) {
    std::lock_guard lock(_mutex);
    _snap_engine = std::move(engine);
}

std::optional<std::vector<std::string>> OpenState::extra_layers() const {
    std::lock_guard lock(_mutex);
    return _extra_layers;
}
void OpenState::set_extra_layers(std::vector<std::string> names) {
    std::lock_guard lock(_mutex);
    _extra_layers = std::move(names);
}

std::optional<std::optional<dim_autosize::DimSizeHint>> OpenState::dim_size_hint() const {
    std::lock_guard lock(_mutex);
    return _dim_size_hint;
}
void OpenState::set_dim_size_hint(std::optional<dim_autosize::DimSizeHint> hint) {
    std::lock_guard lock(_mutex);
    _dim_size_hint = std::move(hint);
}

OpenPreparation default_open_preparation() {
    OpenPreparation prep;
    prep.build_index = [](dxf::Document& doc, OpenState& state) {
        auto index = std::make_shared<SpatialIndex>();
        index->build_from_doc(
            doc,
            [&state](std::size_t done, std::size_t total) {
                state.set_progress(std::make_pair(static_cast<long long>(done), static_cast<long long>(total)));
                return !state.cancel.load();
            },
            0,
            // The scene's tiles need only the extent: the scene starts while
            // the boxes are filed.
            [&state, &doc](const std::optional<Box>& extent) {
                timing_mark("the drawing's extent is measured");
                state.set_progress(std::nullopt);
                if (state.cancel) return;
                state.set_scene_extent(scene_extent_of(extent));
                // What else the window needs to show the drawing, found while
                // the scene is emitted; the filing goes on after.
                state.set_extra_layers(extra_names(doc));
                state.index_read = true;
            });
        state.set_progress(std::nullopt);
        if (state.cancel) return;
        // The drawing's body is measured here, off the window thread: the
        // scale hint asks for it in the turn that shows the drawing, and over
        // a million boxes the measure takes a few tenths of a second. The
        // index keeps it.
        static_cast<void>(index->core_diagonal());
        // So are the sizes the dimensions and texts suggest, which that hint
        // also asks for (read from up to some hundred thousand entities),
        // with the measures the window would take from this index.
        try {
            if (const std::optional<double> diagonal = index->geometry_diagonal(); diagonal && !state.cancel)
                state.set_dim_size_hint(
                    dim_autosize::infer_dim_sizes(&doc, diagonal, dim_autosize::MAX_SAMPLES, index->core_diagonal()));
        } catch (const std::exception& e) {  // the window finds the sizes itself; the index stands
            log_line("open", std::string("the drawing's dimension sizes could not be inferred: ") + e.what());
        }
        if (!state.cancel) state.set_spatial_index(std::move(index));
    };
    prep.build_snap = [](dxf::Document& doc, OpenState& state) {
        std::shared_ptr<SnapEngine> engine = build_opened_snap_engine(doc, &state.cancel);
        if (!state.cancel) state.set_snap_engine(std::move(engine));
    };
    return prep;
}

std::optional<SceneExtent> scene_extent_of(const std::optional<Box>& box) {
    if (!box) return std::nullopt;
    return SceneExtent{box->xmin, box->ymin, box->xmax, box->ymax};
}

DocumentLoader default_document_loader() {
    return [](const std::string& path, const std::function<bool()>& cancel) { return load_dxf(path, cancel); };
}

namespace {

/// The body of a worker an open leaves running: `build` over the drawing,
/// unless cancelled first; a failure is logged under `tag` and `leave_none`
/// drops what the build may have left.
void run_left_worker(OpenState& state, dxf::Document& doc, const std::function<void(dxf::Document&, OpenState&)>& build,
                     const char* phase, const char* tag, const std::function<void()>& leave_none) {
    try {
        if (build && !state.cancel) {
            const TimingPhase timing(phase);
            build(doc, state);
        }
    } catch (const std::exception& e) {  // boundary: a worker's body; the drawing stays open
        log_line(tag, std::string(phase) + " of the opened drawing could not be made: " + e.what());
        leave_none();
    } catch (...) {  // boundary: a worker's body; the drawing stays open
        log_line(tag, std::string(phase) + " of the opened drawing could not be made: unknown error");
        leave_none();
    }
}

} // namespace

void start_snap_worker(const std::shared_ptr<OpenState>& state, std::shared_ptr<dxf::Document> doc,
                       std::function<void(dxf::Document&, OpenState&)> build_snap) {
    std::thread([state, doc = std::move(doc), build = std::move(build_snap)] {
        while (!(state->shown && state->done) && !state->cancel)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        run_left_worker(*state, *doc, build, "the snap candidates", "snap", [&state] { state->set_snap_engine(nullptr); });
        if (state->cancel) state->set_snap_engine(nullptr);
        state->snapped = true;
    }).detach();
}

void start_index_worker(const std::shared_ptr<OpenState>& state, std::shared_ptr<dxf::Document> doc,
                        std::function<void(dxf::Document&, OpenState&)> build_index) {
    std::thread([state, doc = std::move(doc), build = std::move(build_index)] {
        run_left_worker(*state, *doc, build, "the spatial index", "open", [&state] { state->set_spatial_index(nullptr); });
        state->done = true;
    }).detach();
}

void let_go_of_workers(std::shared_ptr<OpenState>& worker) {
    if (worker) worker->cancel = true;
    worker.reset();
}

void stop_workers(OpenState& state) {
    state.cancel = true;
    // Both builds ask the cancel between entities: the wait is short.
    const auto began = std::chrono::steady_clock::now();
    while (!state.snapped || !(state.index_read || state.done))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
    if (waited > 50) log_line("open", "the workers of a drawing took " + std::to_string(waited) + " ms to stop");
}

void run_open_worker(const std::shared_ptr<OpenState>& shared, const std::string& path, const DocumentLoader& loader,
                     const OpenPreparation& prep) {
    OpenState& state = *shared;
    // Whatever ends the open before the snap worker starts leaves no snap work.
    struct NoSnapUnlessStarted {
        OpenState& state;
        bool started = false;
        ~NoSnapUnlessStarted() {
            if (!started) state.snapped = true;
        }
    } snap_guard{state};
    try {
        std::shared_ptr<dxf::Document> doc;
        {
            // The box follows the bytes read while the file is read.
            const TimingPhase timing("reading");
            const dxf::ReadProgressScope read_progress([&state](std::size_t done, std::size_t total) {
                state.set_progress(std::make_pair(static_cast<long long>(done), static_cast<long long>(total)));
            });
            doc = loader(path, [&state] { return state.cancel.load(); });
        }
        state.set_progress(std::nullopt);
        if (!doc) throw std::runtime_error("図面を読み込めませんでした。");
        // The weight of the model space is estimated here, off the window
        // thread; the window then finds the verdict remembered.
        if (const dxf::LayoutPtr model = doc->layouts().modelspace()) is_heavy_layout(*model);
        if (!state.cancel) {
            state.set_phase(PHASE_INDEX);
            state.set_result(doc);
            // The snap candidates are made once the drawing is shown, and
            // the drawing does not wait for them.
            start_snap_worker(shared, doc, prep.build_snap);
            snap_guard.started = true;
            if (prep.build_index) {
                const TimingPhase timing("the spatial index");
                prep.build_index(*doc, state);
            }
        }
        if (!state.cancel) {
            // What remains of the dialog's wait is the scene.
            state.set_progress(std::nullopt);
            // An index builder that told no extent: the scene takes the one
            // of the index it left, if any.
            if (!state.measured) {
                const std::shared_ptr<SpatialIndex> index = state.spatial_index();
                state.set_scene_extent(index ? scene_extent_of(index->robust_extent()) : std::nullopt);
            }
            if (!state.extra_layers()) state.set_extra_layers(extra_names(*doc));
        }
        if (state.cancel) state.cancelled = true;
    } catch (const DwgCancelled&) {  // boundary: a cancelled conversion is an outcome of the open
        state.cancelled = true;
    } catch (const DwgConvertError& e) {  // boundary: the user reads the explanation, the detail is in the box's details
        const DwgErrorText text = dwg_error_text(e);
        state.set_error(QString::fromStdString(text.text), QString::fromStdString(text.detail));
    } catch (const std::exception& e) {  // boundary: the open worker's error becomes the window's message
        state.set_error(QString::fromUtf8(e.what()));
    } catch (...) {  // boundary: the open worker thread's body
        state.set_error(QStringLiteral("図面を読み込めませんでした。"));
    }
    state.done = true;
}

void run_draw_worker(OpenState& state) {
    std::function<void()> leftovers;
    try {
        const std::shared_ptr<HeavyBuild> drawing = state.drawing();
        state.set_phase(PHASE_DRAW);
        const TimingPhase timing("the large-drawing scene's emission");
        // One processor is left to the window thread, which makes the
        // scene's items and answers the user meanwhile.
        const int threads = std::max(1, heavy_emit_threads() - 1);
        if (drawing && !state.cancel && !drawing->emit_all(threads)) state.cancelled = true;
        if (state.cancel) state.cancelled = true;
        if (drawing) leftovers = drawing->take_leftovers();
    } catch (const std::exception& e) {
        log_line("open", std::string("the drawing could not be drawn: ") + e.what());
        state.set_error(QStringLiteral("図面を描画できませんでした。") + QString::fromUtf8(e.what()));
    } catch (...) {  // boundary: the draw worker thread's body
        log_line("open", "the drawing could not be drawn: unknown error");
        state.set_error(QStringLiteral("図面を描画できませんでした。"));
    }
    state.drawn = true;
    // What the emission left is freed while the window makes the items.
    if (!leftovers) return;
    try {
        leftovers();
    } catch (const std::exception& e) {
        log_line("open", std::string("what the drawing's emission left could not be let go: ") + e.what());
    }
}

long long modelspace_count(const dxf::Document& doc) {
    const dxf::BlockLayout* model = doc.find_modelspace();
    return model ? static_cast<long long>(model->size()) : 0;
}

QString open_progress_label(const QString& file_name, const QString& phase,
                            const std::optional<std::pair<long long, long long>>& progress, int seconds) {
    if (progress && progress->second > 0 && phase == PHASE_READ) {
        // Reading counts bytes, shown in megabytes.
        constexpr double MB = 1024.0 * 1024.0;
        return file_name + QStringLiteral(" — ") + phase + QStringLiteral("中… ") +
               QString::number(static_cast<double>(progress->first) / MB, 'f', 1) + QStringLiteral(" / ") +
               QString::number(static_cast<double>(progress->second) / MB, 'f', 1) + QStringLiteral(" MB");
    }
    if (progress && progress->second > 0)
        return file_name + QStringLiteral(" — ") + phase + QStringLiteral("中… ") + with_thousands(progress->first) +
               QStringLiteral(" / ") + with_thousands(progress->second) + QStringLiteral(" 図形");
    return file_name + QStringLiteral(" — ") + phase + QStringLiteral("中… (") + QString::number(seconds) +
           QStringLiteral(" 秒)");
}

int open_progress_value(long long done, long long total) {
    if (total <= 0) return 1;
    return static_cast<int>(std::clamp<long long>(100 * done / total, 1, 99));
}

} // namespace pelmio
