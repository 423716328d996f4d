// The main window's upkeep of the snap engine: built afresh after a redraw
// or a command, updated for the touched entities of a very large drawing,
// taken over from a background open, and emptied while a layout is shown.
#include "app/main_window.h"
#include "app/snap/snap_source.h"
#include "app/timing_log.h"

namespace pelmio {

void MainWindow::_install_snap_source() {
    _snap_source = std::make_shared<EngineSnapSource>();
    viewport->set_snap_engine(_snap_source);
}

void MainWindow::_snap_rebuild() {
    if (!_snap_source) return;
    DocumentContext* ctx = _ctx();
    if (!ctx || _in_paperspace()) {
        // No object snap in layouts.
        _snap_source->invalidate();
        _opened_snap_engine.reset();
        return;
    }
    if (_opened_snap_engine) {
        _snap_source->install(std::move(_opened_snap_engine), ctx->doc());
        _opened_snap_engine.reset();
        viewport->set_snap_engine(_snap_source);
        return;
    }
    const TimingPhase timing("the snap candidates");
    _snap_source->rebuild(ctx->doc());
}

void MainWindow::_snap_follow(const std::vector<dxf::EntityPtr>& touched) {
    if (!_snap_source) return;
    DocumentContext* ctx = _ctx();
    if (!ctx || _in_paperspace()) {
        _snap_source->invalidate();
        return;
    }
    _snap_source->update(ctx->doc(), touched);
}

} // namespace pelmio
