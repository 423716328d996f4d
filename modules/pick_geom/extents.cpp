/*
 * Reduces the library's bounding box of an entity to its XY part, and gives none when the box
 * holds no data or a bound is not finite.
 */
#include "modules/pick_geom/extents.h"

#include <cmath>
#include <cstdio>
#include <exception>

#include "dxf/geometry/bbox.h"

namespace pelmio {

std::optional<Box> _entity_bbox(const dxf::Entity& e) noexcept {
    // The library's quick extents until every type has a rule of its own.
    try {
        const dxf::BoundingBox b = dxf::bbox(e, true);
        if (!b.has_data()) return std::nullopt;
        const Box box{b.extmin().x, b.extmin().y, b.extmax().x, b.extmax().y};
        if (!std::isfinite(box.xmin) || !std::isfinite(box.ymin) || !std::isfinite(box.xmax) ||
            !std::isfinite(box.ymax))
            return std::nullopt;
        return box;
    } catch (const std::exception& ex) {
        // An exception leaving a noexcept function would end the program, so a standard one
        // becomes a message.
        std::fprintf(stderr, "[pick_geom] box of %s failed: %s\n", e.dxftype().c_str(), ex.what());
        return std::nullopt;
    }
}

} // namespace pelmio
