// The scene's upkeep of the snap engine: built afresh after a redraw
// or a command, updated for the touched entities of a very large drawing,
// taken over from a background open, and emptied while a layout is shown.
#include "app/main_window.h"
#include "app/scene_controller.h"
#include "app/snap/snap_source.h"
#include "app/timing_log.h"

namespace pelmio {

void SceneController::snap_rebuild() {
    if (!snap_source_) return;
    DocumentContext* ctx = window_.context();
    if (!ctx || window_.in_paperspace()) {
        // No object snap in layouts.
        snap_source_->invalidate();
        opened_snap_engine_.reset();
        return;
    }
    if (opened_snap_engine_) {
        snap_source_->install(std::move(opened_snap_engine_), ctx->doc());
        opened_snap_engine_.reset();
        window_.viewport->set_snap_engine(snap_source_);
        return;
    }
    const TimingPhase timing("the snap candidates");
    snap_source_->rebuild(ctx->doc());
}

void SceneController::snap_follow(const std::vector<dxf::EntityPtr>& touched) {
    if (!snap_source_) return;
    DocumentContext* ctx = window_.context();
    if (!ctx || window_.in_paperspace()) {
        snap_source_->invalidate();
        return;
    }
    snap_source_->update(ctx->doc(), touched);
}

} // namespace pelmio
