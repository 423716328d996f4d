/*
 * Loads a GEOS STR-tree with one envelope per finite segment and answers box searches from it.
 */
#include "modules/pdf/region_closer/segment_tree.h"

namespace pelmio::region_closer {

SegmentTree::SegmentTree(geos::GeosContext& ctx, const std::vector<Segment>& segments) : _tree(ctx) {
    _envelopes.reserve(segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Segment& s = segments[i];
        // A skipped segment leaves its index unused, so hits still number the caller's vector.
        if (!segment_finite(s)) continue;
        _envelopes.push_back(geos::make_envelope(ctx, dxf::Box::around(s.a, s.b)));
        _tree.insert(_envelopes.back().get(), i);
    }
}

std::vector<std::size_t> SegmentTree::query(const dxf::Box& box) const { return _tree.query_box(box); }

} // namespace pelmio::region_closer
