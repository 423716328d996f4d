#pragma once
// What the parts of the drawing front end share (frontend.cpp for the
// dispatch and the simple types, frontend_blocks.cpp for references and
// viewports, frontend_hatch.cpp for hatches); not for use outside dxf/draw.
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "dxf/draw/render_context.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/math/angles.h"
#include "dxf/model/entity.h"

namespace pelmio::dxf::frontend_detail {

/// Half the length drawn for XLINE and RAY.
constexpr double INFINITE_LINE_LENGTH = 1000.0;

/// A number to draw with: the entity's value (stored, else the schema
/// default, else `fallback`), and `fallback` when that is not finite.
inline double finite_double(const Entity& e, const AttrKey& k, double fallback) {
    const double v = e.get_double(k, fallback);
    return std::isfinite(v) ? v : fallback;
}

/// The entity's extrusion; +Z when absent, null or not finite.
inline Vec3 extrusion_or_z(const Entity& e) {
    const Vec3 z = e.get_point(keys::common.EXTRUSION, Z_AXIS);
    return (z.is_null() || !z.is_finite()) ? Z_AXIS : z;
}

/// Leaves a block (or composite entity) entered with push_state and a key on the path.
struct BlockPathGuard {
    std::vector<std::string>& path;
    RenderContext& ctx;
    ~BlockPathGuard() {
        path.pop_back();
        ctx.pop_state();
    }
};

} // namespace pelmio::dxf::frontend_detail
