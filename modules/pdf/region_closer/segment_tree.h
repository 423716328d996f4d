#pragma once
// The given segments in a GEOS STR-tree. Hits come back in segment order, so
// that the first of equally good candidates is the same on every run.
#include <cstddef>
#include <vector>

#include "dxf/math/shapes.h"
#include "modules/geom/geos_handle/geos_handle.h"
#include "modules/pdf/region_closer/region_types.h"

namespace pelmio::region_closer {

class SegmentTree {
public:
    /// Files every finite segment under its envelope; `ctx` must outlive the tree.
    SegmentTree(geos::GeosContext& ctx, const std::vector<Segment>& segments);
    /// Indices of the segments whose envelopes meet `box`, ascending.
    std::vector<std::size_t> query(const dxf::Box& box) const;

private:
    std::vector<geos::GeomPtr> _envelopes;  // the tree keeps pointers to these
    geos::StrTree _tree;
};

/// The box around a and b grown by `pad` on every side.
inline dxf::Box padded_box(Vec2 a, Vec2 b, double pad) {
    dxf::Box box = dxf::Box::around(a, b);
    box.xmin -= pad;
    box.ymin -= pad;
    box.xmax += pad;
    box.ymax += pad;
    return box;
}

} // namespace pelmio::region_closer
