/*
 * Wraps GEOS calls so that a failure surfaces as a C++ exception and a result has one owner. The
 * context registers a handler that stores GEOS's message in _error, and the wrappers call fail
 * when a pointer or status comes back zero. Geometries and trees are freed through the same
 * context handle, so the context has to outlive them. A tree is filled with insert first and
 * queried afterwards, since GEOS packs an STR-tree at its first query.
 */
#include "modules/geom/geos_handle/geos_handle.h"

#include <algorithm>

namespace pelmio::geos {

GeosContext::GeosContext() : _h(GEOS_init_r()) {
    if (!_h) throw GeosError("GEOS_init_r: GEOS could not start");
    // The handler receives this as its data pointer, so the object must stay at one address; the
    // deleted copy operations keep it there.
    GEOSContext_setErrorMessageHandler_r(_h, &GeosContext::on_error, this);
}

GeosContext::~GeosContext() {
    if (_h) GEOS_finish_r(_h);
}

void GeosContext::on_error(const char* message, void* self) {
    static_cast<GeosContext*>(self)->_error = message ? message : "";
}

void GeosContext::fail(const char* what) const {
    throw GeosError(std::string(what) + (_error.empty() ? std::string(" failed") : ": " + _error));
}

GeomPtr own(GeosContext& ctx, GEOSGeometry* g, const char* what) {
    if (!g) ctx.fail(what);
    return GeomPtr(g, GeomDeleter{ctx.handle()});
}

GeomPtr make_linestring(GeosContext& ctx, const std::vector<dxf::Vec2>& pts) {
    std::vector<double> buf;
    buf.reserve(pts.size() * 2);
    for (const dxf::Vec2& p : pts) {
        buf.push_back(p.x);
        buf.push_back(p.y);
    }
    GEOSCoordSequence* seq =
        GEOSCoordSeq_copyFromBuffer_r(ctx.handle(), buf.data(), static_cast<unsigned>(pts.size()), 0, 0);
    if (!seq) ctx.fail("GEOSCoordSeq_copyFromBuffer_r");
    // The line string takes over the sequence, so seq is not destroyed here.
    return own(ctx, GEOSGeom_createLineString_r(ctx.handle(), seq), "GEOSGeom_createLineString_r");
}

GeomPtr make_point(GeosContext& ctx, double x, double y) {
    return own(ctx, GEOSGeom_createPointFromXY_r(ctx.handle(), x, y), "GEOSGeom_createPointFromXY_r");
}

GeomPtr make_envelope(GeosContext& ctx, const dxf::Box& box) {
    return make_linestring(ctx, {{box.xmin, box.ymin}, {box.xmax, box.ymax}});
}

std::vector<dxf::Vec2> coords_of(GeosContext& ctx, const GEOSGeometry* g) {
    const GEOSCoordSequence* seq = GEOSGeom_getCoordSeq_r(ctx.handle(), g);
    if (!seq) ctx.fail("GEOSGeom_getCoordSeq_r");
    unsigned n = 0;
    if (!GEOSCoordSeq_getSize_r(ctx.handle(), seq, &n)) ctx.fail("GEOSCoordSeq_getSize_r");
    std::vector<double> buf(static_cast<std::size_t>(n) * 2);
    // An empty sequence skips the copy, as an empty vector may have no buffer to point to.
    if (n && !GEOSCoordSeq_copyToBuffer_r(ctx.handle(), seq, buf.data(), 0, 0)) ctx.fail("GEOSCoordSeq_copyToBuffer_r");
    std::vector<dxf::Vec2> out(n);
    for (unsigned i = 0; i < n; ++i) out[i] = {buf[2 * i], buf[2 * i + 1]};
    return out;
}

dxf::Box bounds_of(GeosContext& ctx, const GEOSGeometry* g) {
    dxf::Box b;
    if (!GEOSGeom_getExtent_r(ctx.handle(), g, &b.xmin, &b.ymin, &b.xmax, &b.ymax)) ctx.fail("GEOSGeom_getExtent_r");
    return b;
}

StrTree::StrTree(GeosContext& ctx, std::size_t node_capacity) : _ctx(ctx) {
    _tree = GEOSSTRtree_create_r(ctx.handle(), node_capacity);
    if (!_tree) ctx.fail("GEOSSTRtree_create_r");
}

StrTree::~StrTree() {
    if (_tree) GEOSSTRtree_destroy_r(_ctx.handle(), _tree);
}

void StrTree::insert(const GEOSGeometry* g, std::size_t index) {
    // Entries are numbered from 1 inside the tree: a null item is no entry.
    GEOSSTRtree_insert_r(_ctx.handle(), _tree, g, reinterpret_cast<void*>(index + 1));
    ++_size;
}

void StrTree::query(const GEOSGeometry* g, const std::function<void(std::size_t)>& visit) const {
    if (_size == 0) return;
    // The C callback gets one untyped pointer, so the visitor travels in a local struct that lives
    // until the query returns; the callback undoes the shift by one made in insert.
    struct Call {
        const std::function<void(std::size_t)>* visit;
    } call{&visit};
    GEOSSTRtree_query_r(
        _ctx.handle(), _tree, g,
        [](void* item, void* data) {
            (*static_cast<Call*>(data)->visit)(reinterpret_cast<std::size_t>(item) - 1);
        },
        &call);
}

std::vector<std::size_t> StrTree::query_box(const dxf::Box& box) const {
    std::vector<std::size_t> out;
    if (_size == 0) return out;
    const GeomPtr env = make_envelope(_ctx, box);
    query(env.get(), [&out](std::size_t i) { out.push_back(i); });
    // The tree reports hits in its own order; sorting makes the result independent of how the
    // nodes were packed.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace pelmio::geos
