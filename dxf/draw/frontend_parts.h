#pragma once
// What the parts of the drawing front end share (frontend.cpp for the
// dispatch and the simple types, frontend_blocks.cpp for references and
// viewports, frontend_hatch.cpp for hatches); not for use outside dxf/draw.
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "dxf/draw/render_context.h"
#include "dxf/math/angles.h"
#include "dxf/model/entity.h"

namespace pelmio::dxf::frontend_detail {

/// Half the length drawn for XLINE and RAY.
constexpr double INFINITE_LINE_LENGTH = 1000.0;

/// The attributes the front end reads, each looked up once per type it meets.
namespace key {
inline const AttrKey ALIGN_POINT{"align_point"};
inline const AttrKey ATTACHMENT_POINT{"attachment_point"};
inline const AttrKey BULGE{"bulge"};
inline const AttrKey CENTER{"center"};
inline const AttrKey CHAR_HEIGHT{"char_height"};
inline const AttrKey CLIPPING{"clipping"};
inline const AttrKey CLIP_MODE{"clip_mode"};
inline const AttrKey COLUMN_COUNT{"column_count"};
inline const AttrKey COLUMN_SPACING{"column_spacing"};
inline const AttrKey CONST_WIDTH{"const_width"};
inline const AttrKey DEFAULT_END_WIDTH{"default_end_width"};
inline const AttrKey DEFAULT_START_WIDTH{"default_start_width"};
inline const AttrKey ELEVATION{"elevation"};
inline const AttrKey END{"end"};
inline const AttrKey END_ANGLE{"end_angle"};
inline const AttrKey END_PARAM{"end_param"};
inline const AttrKey END_WIDTH{"end_width"};
inline const AttrKey EXTRUSION{"extrusion"};
inline const AttrKey FILENAME{"filename"};
inline const AttrKey FLAGS{"flags"};
inline const AttrKey GEOMETRY{"geometry"};
inline const AttrKey HALIGN{"halign"};
inline const AttrKey HATCH_STYLE{"hatch_style"};
inline const AttrKey HEIGHT{"height"};
inline const AttrKey ID{"id"};
inline const AttrKey IMAGE_DEF_HANDLE{"image_def_handle"};
inline const AttrKey IMAGE_SIZE{"image_size"};
inline const AttrKey INSERT{"insert"};
inline const AttrKey INVISIBLE_EDGE{"invisible_edge"};
inline const AttrKey LINE_SPACING_FACTOR{"line_spacing_factor"};
inline const AttrKey LINE_SPACING_STYLE{"line_spacing_style"};
inline const AttrKey LOCATION{"location"};
inline const AttrKey MAJOR_AXIS{"major_axis"};
inline const AttrKey M_COUNT{"m_count"};
inline const AttrKey NAME{"name"};
inline const AttrKey N_COUNT{"n_count"};
inline const AttrKey OBLIQUE{"oblique"};
inline const AttrKey RADIUS{"radius"};
inline const AttrKey RATIO{"ratio"};
inline const AttrKey ROTATION{"rotation"};
inline const AttrKey ROW_COUNT{"row_count"};
inline const AttrKey ROW_SPACING{"row_spacing"};
inline const AttrKey START{"start"};
inline const AttrKey START_ANGLE{"start_angle"};
inline const AttrKey START_PARAM{"start_param"};
inline const AttrKey START_WIDTH{"start_width"};
inline const AttrKey STATUS{"status"};
inline const AttrKey TAG{"tag"};
inline const AttrKey TEXT{"text"};
inline const AttrKey TEXT_DIRECTION{"text_direction"};
inline const AttrKey TEXT_GENERATION_FLAG{"text_generation_flag"};
inline const AttrKey UNIT_VECTOR{"unit_vector"};
inline const AttrKey U_PIXEL{"u_pixel"};
inline const AttrKey VALIGN{"valign"};
/// Apart from FLAGS, so that a polyline and its vertices do not take turns over one key.
inline const AttrKey VERTEX_FLAGS{"flags"};
inline const AttrKey VIEW_CENTER_POINT{"view_center_point"};
inline const AttrKey VIEW_DIRECTION_VECTOR{"view_direction_vector"};
inline const AttrKey VIEW_HEIGHT{"view_height"};
inline const AttrKey VIEW_TARGET_POINT{"view_target_point"};
inline const AttrKey VIEW_TWIST_ANGLE{"view_twist_angle"};
inline const AttrKey VTX0{"vtx0"};
inline const AttrKey VTX1{"vtx1"};
inline const AttrKey VTX2{"vtx2"};
inline const AttrKey VTX3{"vtx3"};
inline const AttrKey V_PIXEL{"v_pixel"};
inline const AttrKey WIDTH{"width"};
inline const AttrKey XSCALE{"xscale"};
inline const AttrKey YSCALE{"yscale"};
inline const AttrKey ZSCALE{"zscale"};
} // namespace key

/// A number to draw with: the entity's value (stored, else the schema
/// default, else `fallback`), and `fallback` when that is not finite.
inline double finite_double(const Entity& e, const AttrKey& k, double fallback) {
    const double v = e.get_double(k, fallback);
    return std::isfinite(v) ? v : fallback;
}

/// The entity's extrusion; +Z when absent, null or not finite.
inline Vec3 extrusion_or_z(const Entity& e) {
    const Vec3 z = e.get_point(key::EXTRUSION, Z_AXIS);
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
