// The spatial index of the shown drawing: which document it belongs to, when
// it is filed again, and the extents it lends the large-drawing scene and,
// for a drawing read from JWW, zoom to fit.
#include <QLocale>
#include <exception>
#include <vector>

#include "app/documents/busy_notice.h"
#include "app/documents/open_state.h"
#include "app/host/document_access.h"
#include "app/window/scene_controller.h"
#include "core/base/log.h"
#include "modules/io/jww_reader/jww_paper.h"
#include "modules/geom/pick_geom/extents.h"
#include "modules/geom/spatial_index/spatial_index.h"

namespace pelmio {

DocumentContext* SceneController::spatial_index_owner() const {
    const std::shared_ptr<dxf::Document> doc = spatial_index_doc_.lock();
    if (!doc) return nullptr;
    for (const auto& ctx : open_documents_)
        if (ctx->doc() == doc) return ctx.get();
    return nullptr;
}

void SceneController::set_spatial_index_owner() {
    const DocumentContext* ctx = documents_.context();
    spatial_index_doc_ = ctx ? ctx->doc() : nullptr;
}

void SceneController::clear_foreign_spatial_index() {
    // Entities of a closed drawing must not stay reachable through the index.
    const DocumentContext* owner = spatial_index_owner();
    if (!owner || owner != documents_.context()) spatial_index_->clear();
}

void SceneController::rebuild_spatial_index(bool busy) {
    const dxf::Document* doc = documents_.document();
    if (!doc) return;
    std::optional<BusyNotice> notice;
    if (busy) notice.emplace(status_, QStringLiteral("大規模図面の索引を作成中…"));
    spatial_index_->build_from_doc(*doc);
    set_spatial_index_owner();
}

std::optional<SceneExtent> SceneController::index_scene_extent() const {
    if (spatial_index_owner() != documents_.context()) return std::nullopt;
    return scene_extent_of(spatial_index_->robust_extent());
}

std::optional<WorldBox> SceneController::jww_fit_extent() const {
    try {
        const dxf::Document* doc = documents_.document();
        if (!doc) return std::nullopt;
        const std::optional<JwwStats> stats = jww_stats(*doc);
        if (!stats) return std::nullopt;
        // The boxes the spatial index holds; measured here while the index
        // belongs to another drawing or is still being filed (it stands
        // empty until then, and a paper fit of no boxes would show the
        // whole drawing instead of its paper).
        std::vector<Box> boxes;
        boxes.reserve(doc->modelspace().size());
        const bool filed_here = spatial_index_ && spatial_index_owner() == documents_.context() &&
                                (spatial_index_->_bbox_by_id().size() > 0 || doc->modelspace().size() == 0);
        if (filed_here) {
            const BoxById& filed = spatial_index_->_bbox_by_id();
            for (const dxf::EntityPtr& e : doc->modelspace()) {
                if (const Box* box = filed.find(e.get())) boxes.push_back(*box);
            }
        } else {
            ExtentCache cache;
            for (const dxf::EntityPtr& e : doc->modelspace()) {
                if (const std::optional<Box> box = _entity_bbox(*e, cache)) boxes.push_back(*box);
            }
        }
        const std::optional<Box> extent = paper_fit_extent(boxes, stats);
        if (!extent) return std::nullopt;
        return WorldBox{extent->xmin, extent->ymin, extent->xmax, extent->ymax};
    } catch (const std::exception& e) {
        log_line("jww", std::string("no paper extent: ") + e.what());
        return std::nullopt;
    }
}

} // namespace pelmio
