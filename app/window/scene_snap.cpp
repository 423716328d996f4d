// The scene's upkeep of the snap engine: built afresh after a redraw
// or a command, updated for the touched entities of a very large drawing,
// taken over from a background open (at once, or from its snap worker once
// that ends), and emptied while a layout is shown.
#include "app/canvas/cad_viewport.h"
#include "app/documents/open_state.h"
#include "app/host/document_access.h"
#include "app/window/scene_controller.h"
#include "app/snap/snap_source.h"
#include "app/support/timing_log.h"

namespace pelmio {
void SceneController::take_opened_snap_worker(std::shared_ptr<OpenState> worker) {
    opened_snap_worker_ = std::move(worker);
}

void SceneController::drop_snap_worker() {
    let_go_of_workers(opened_snap_worker_);
    let_go_of_workers(snap_worker_);
}

bool SceneController::snap_worker_serves_shown() {
    if (opened_snap_worker_) {
        let_go_of_workers(snap_worker_);
        snap_worker_ = std::move(opened_snap_worker_);
    }
    if (!snap_worker_) return false;
    DocumentContext* ctx = documents_.context();
    if (!ctx || documents_.in_paperspace() || snap_worker_->result() != ctx->doc()) {
        drop_snap_worker();
        return false;
    }
    if (snap_worker_->cancel && !snap_worker_->snapped) {
        // Stopped by an edit that has not ended yet: nothing to start now.
        return true;
    }
    if (snap_worker_->cancel) {
        // Stopped by an edit: its candidates would miss the change.
        const std::shared_ptr<dxf::Document> doc = ctx->doc();
        snap_worker_ = std::make_shared<OpenState>();
        snap_worker_->set_result(doc);
        snap_worker_->shown = true;
        snap_worker_->done = true;  // no index to file here
        start_snap_worker(snap_worker_, doc, default_open_preparation().build_snap);
    }
    await_snap_worker(*ctx);
    return true;
}

void SceneController::await_snap_worker(DocumentContext& ctx) {
    // Nothing snaps until the engine comes: the old one is of another drawing.
    snap_source_->invalidate();
    guard_edits(ctx);
    watch_workers();
}

void SceneController::poll_snap_worker() {
    if (!snap_worker_) return;
    DocumentContext* ctx = documents_.context();
    if (!ctx || documents_.in_paperspace() || snap_worker_->result() != ctx->doc()) {
        // Closed or no longer shown: the next redraw of it builds its own.
        drop_snap_worker();
        return;
    }
    if (!snap_worker_->snapped) return;
    if (snap_worker_->cancel) {
        // Stopped by an edit whose refresh did not start it again.
        snap_worker_serves_shown();
        return;
    }
    std::shared_ptr<SnapEngine> engine = snap_worker_->snap_engine();
    snap_worker_.reset();
    if (!engine) return;  // the failure is logged; the drawing snaps to nothing
    snap_source_->install(std::move(engine), ctx->doc());
    canvas_->set_snap_engine(snap_source_);
    timing_mark("the snap candidates are in place");
}

void SceneController::snap_rebuild() {
    if (!snap_source_) return;
    DocumentContext* ctx = documents_.context();
    if (!ctx || documents_.in_paperspace()) {
        // No object snap in layouts.
        snap_source_->invalidate();
        opened_snap_engine_.reset();
        drop_snap_worker();
        return;
    }
    if (opened_snap_engine_) {
        drop_snap_worker();
        snap_source_->install(std::move(opened_snap_engine_), ctx->doc());
        opened_snap_engine_.reset();
        canvas_->set_snap_engine(snap_source_);
        return;
    }
    if (snap_worker_serves_shown()) return;
    const TimingPhase timing("the snap candidates");
    snap_source_->rebuild(ctx->doc());
}

void SceneController::snap_follow(const std::vector<dxf::EntityPtr>& touched) {
    if (!snap_source_) return;
    DocumentContext* ctx = documents_.context();
    if (!ctx || documents_.in_paperspace()) {
        snap_source_->invalidate();
        return;
    }
    // Candidates still being made take the edit by being made again.
    if (snap_worker_serves_shown()) return;
    snap_source_->update(ctx->doc(), touched);
}

} // namespace pelmio
