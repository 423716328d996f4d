#pragma once
// Entities of every kind the transform tests move, mirror and scale.
#include <memory>

#include "core/edit/dimension_service.h"
#include "dxf/document/document.h"
#include "dxf/entities/factories.h"
#include "dxf/patterns/patterns.h"

namespace pelmio::testing {

/// Plugs a dimension transform in for one test and takes it out again.
struct DimensionTransformGuard {
    explicit DimensionTransformGuard(DimensionTransform t) { set_dimension_transform(std::move(t)); }
    ~DimensionTransformGuard() { set_dimension_transform({}); }
};

/// A square HATCH of side 1000 at the origin, filled with `pattern` at `scale` and `angle`.
inline std::shared_ptr<dxf::Hatch> patterned_hatch(dxf::Document& doc, double scale, double angle = 0.0,
                                                   const char* pattern = "ANSI31") {
    auto h = dxf::add_hatch(doc.modelspace());
    h->add_polyline_path({{0, 0, 0}, {1000, 0, 0}, {1000, 1000, 0}, {0, 1000, 0}});
    h->set_pattern_fill(pattern, scale, angle, dxf::patterns::pattern_definition(pattern));
    return h;
}

} // namespace pelmio::testing
