// The workers a background open leaves running after its drawing is shown:
// the index of a heavy drawing, filed while the drawing is already on screen,
// and (scene_snap.cpp) the snap candidates. The window looks at them on a
// timer, installs what they made, cancels them when their drawing is no
// longer shown, and stops them before an edit changes the drawing they read.
#include <QTimer>

#include "app/documents/open_state.h"
#include "app/host/document_access.h"
#include "app/window/scene_controller.h"
#include "app/support/timing_log.h"
#include "core/base/log.h"
#include "modules/geom/spatial_index/spatial_index.h"

namespace pelmio {
namespace {

/// How often the window looks at the workers, in milliseconds.
constexpr int WORKER_POLL_MS = 25;

} // namespace

void SceneController::guard_edits(DocumentContext& ctx) {
    // The workers read the drawing: an edit waits until they have stopped.
    ctx.cmd_history.before_change = [snap = std::weak_ptr<OpenState>(snap_worker_),
                                     index = std::weak_ptr<OpenState>(index_worker_)] {
        for (const std::weak_ptr<OpenState>& watched : {snap, index})
            if (const std::shared_ptr<OpenState> worker = watched.lock()) stop_workers(*worker);
    };
}

void SceneController::watch_workers() {
    if (!worker_timer_) {
        worker_timer_ = new QTimer(&receiver_);
        worker_timer_->setInterval(WORKER_POLL_MS);
        QObject::connect(worker_timer_, &QTimer::timeout, &receiver_, [this] {
            poll_index_worker();
            poll_snap_worker();
            if (!index_worker_ && !snap_worker_) worker_timer_->stop();
        });
    }
    worker_timer_->start();
}

void SceneController::take_opened_index_worker(std::shared_ptr<OpenState> worker) {
    opened_index_worker_ = std::move(worker);
}

void SceneController::drop_index_worker() {
    let_go_of_workers(opened_index_worker_);
    let_go_of_workers(index_worker_);
}

void SceneController::poll_index_worker() {
    if (!index_worker_) return;
    DocumentContext* ctx = documents_.context();
    if (!ctx || documents_.in_paperspace() || index_worker_->result() != ctx->doc()) {
        // Closed or no longer shown: the next redraw of it files its own.
        drop_index_worker();
        return;
    }
    if (!index_worker_->done) return;
    if (index_worker_->cancel) {
        // Stopped by an edit: filed again from the drawing as it is now.
        const std::shared_ptr<dxf::Document> doc = ctx->doc();
        index_worker_ = std::make_shared<OpenState>();
        index_worker_->set_result(doc);
        index_worker_->snapped = true;  // no snap candidates to make here
        guard_edits(*ctx);
        start_index_worker(index_worker_, doc, default_open_preparation().build_index);
        return;
    }
    std::shared_ptr<SpatialIndex> index = index_worker_->spatial_index();
    index_worker_->set_spatial_index(nullptr);
    const QString error = index_worker_->error();
    std::optional<std::optional<dim_autosize::DimSizeHint>> dim_hint = index_worker_->dim_size_hint();
    index_worker_.reset();
    if (!index) {
        // The drawing stays shown; it picks nothing.
        log_line("open", "the spatial index of the shown drawing could not be made: " + error.toStdString());
        calls_.update_symbol_scale_hint();
        return;
    }
    spatial_index_ = std::move(index);
    set_spatial_index_owner();
    // The scale hint waited for the index's measures (render_and_show); the
    // worker inferred the dimension sizes for the drawing as it stands.
    if (dim_hint) calls_.take_dim_size_hint(std::move(*dim_hint));
    calls_.update_symbol_scale_hint();
    timing_mark("the spatial index is in place");
}

} // namespace pelmio
