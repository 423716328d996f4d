// The main window's spatial index: which document it belongs to, when it is
// filed again, and the extent it lends the large-drawing scene.
#include <QLocale>

#include "app/documents/busy_notice.h"
#include "app/main_window.h"
#include "app/status_bar.h"

namespace pelmio {

DocumentContext* MainWindow::_spatial_index_owner() const {
    const std::shared_ptr<dxf::Document> doc = _spatial_index_doc.lock();
    if (!doc) return nullptr;
    for (const auto& ctx : _docs)
        if (ctx->doc() == doc) return ctx.get();
    return nullptr;
}

void MainWindow::_set_spatial_index_owner() {
    const DocumentContext* ctx = _ctx();
    _spatial_index_doc = ctx ? ctx->doc() : nullptr;
}

void MainWindow::_clear_foreign_spatial_index() {
    // Entities of a closed drawing must not stay reachable through the index.
    const DocumentContext* owner = _spatial_index_owner();
    if (!owner || owner != _ctx()) _spatial_index->clear();
}

void MainWindow::_rebuild_spatial_index(bool busy) {
    const dxf::Document* doc = _doc();
    if (!doc) return;
    std::optional<BusyNotice> notice;
    if (busy) notice.emplace(status, QStringLiteral("大規模図面の索引を作成中…"));
    _spatial_index->build_from_doc(*doc);
    _set_spatial_index_owner();
}

std::optional<SceneExtent> MainWindow::_index_scene_extent() const {
    if (_spatial_index_owner() != _ctx()) return std::nullopt;
    return scene_extent_of(_spatial_index->robust_extent());
}

} // namespace pelmio
