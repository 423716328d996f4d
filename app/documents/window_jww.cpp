// The window's side of drawings read from JWW: zoom to fit on the paper's
// drawing rather than on stray far-away lines.
#include <exception>
#include <vector>

#include "app/main_window.h"
#include "app/status_bar.h"
#include "core/base/log.h"
#include "modules/jww_reader/jww_paper.h"
#include "modules/pick_geom/extents.h"
#include "modules/spatial_index/spatial_index.h"

namespace pelmio {

std::optional<WorldBox> MainWindow::_jww_fit_extent() const {
    try {
        const dxf::Document* doc = _doc();
        if (!doc) return std::nullopt;
        const std::optional<JwwStats> stats = jww_stats(*doc);
        if (!stats) return std::nullopt;
        // The boxes the spatial index holds; measured here only while the
        // index belongs to another drawing.
        std::vector<Box> boxes;
        boxes.reserve(doc->modelspace().size());
        if (_spatial_index && _spatial_index_owner() == _ctx()) {
            const BoxById& filed = _spatial_index->_bbox_by_id();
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
