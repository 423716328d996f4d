#pragma once
// GEOS through its reentrant C API: one context per call that keeps the
// last error message, and owners for geometries, coordinate lists and
// STR-trees. A null return from GEOS means failure and is turned into a
// GeosError carrying the kept message.
#define GEOS_USE_ONLY_R_API
#include <geos_c.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dxf/math/shapes.h"
#include "dxf/math/vec.h"

namespace pelmio::geos {

/// A failed GEOS call, with GEOS's own message when it gave one.
class GeosError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// One reentrant GEOS context; not shared between threads.
class GeosContext {
public:
    /// Throws GeosError when GEOS cannot start.
    GeosContext();
    ~GeosContext();
    GeosContext(const GeosContext&) = delete;
    GeosContext& operator=(const GeosContext&) = delete;

    GEOSContextHandle_t handle() const { return _h; }
    /// Throws GeosError naming `what` and the last message.
    [[noreturn]] void fail(const char* what) const;

private:
    static void on_error(const char* message, void* self);
    GEOSContextHandle_t _h = nullptr;
    std::string _error;
};

struct GeomDeleter {
    GEOSContextHandle_t ctx = nullptr;
    void operator()(GEOSGeometry* g) const {
        if (g) GEOSGeom_destroy_r(ctx, g);
    }
};
/// An owned geometry.
using GeomPtr = std::unique_ptr<GEOSGeometry, GeomDeleter>;

/// Takes ownership of `g`; throws GeosError for null.
GeomPtr own(GeosContext& ctx, GEOSGeometry* g, const char* what);

/// A line string through the points (at least 2).
GeomPtr make_linestring(GeosContext& ctx, const std::vector<dxf::Vec2>& pts);
GeomPtr make_point(GeosContext& ctx, double x, double y);
/// A geometry whose envelope is the box (a two-point line string over its diagonal).
GeomPtr make_envelope(GeosContext& ctx, const dxf::Box& box);
/// The points of a line string, ring or point.
std::vector<dxf::Vec2> coords_of(GeosContext& ctx, const GEOSGeometry* g);
/// The bounds of a non-empty geometry.
dxf::Box bounds_of(GeosContext& ctx, const GEOSGeometry* g);

/// An STR-tree of numbered entries keyed by the envelopes of geometries.
class StrTree {
public:
    explicit StrTree(GeosContext& ctx, std::size_t node_capacity = 10);
    ~StrTree();
    StrTree(const StrTree&) = delete;
    StrTree& operator=(const StrTree&) = delete;

    /// Files entry `index` under the envelope of `g`.
    void insert(const GEOSGeometry* g, std::size_t index);
    /// Calls `visit` with every entry whose envelope meets the envelope of `g`.
    void query(const GEOSGeometry* g, const std::function<void(std::size_t)>& visit) const;
    /// The entries whose envelopes meet the box, in ascending order.
    std::vector<std::size_t> query_box(const dxf::Box& box) const;
    std::size_t size() const { return _size; }

private:
    GeosContext& _ctx;
    GEOSSTRtree* _tree = nullptr;
    std::size_t _size = 0;
};

} // namespace pelmio::geos
