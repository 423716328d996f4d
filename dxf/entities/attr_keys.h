#pragma once
// The attribute keys of the entity kinds (and of the few table rows and
// objects that code outside dxf/document reads), declared once.
//
// A key remembers its index in the last schema it was looked up in, so each
// kind has key objects of its own: a run of one kind costs one name lookup,
// and kinds drawn in turn do not evict each other's index. Kinds with the
// same attribute names share a key set type, one object per kind, and a
// picker gives the set of an entity's kind. A read over entities of any kind
// uses `common`.
#include "dxf/entities/attr_keys.h"
#include "dxf/model/attribs.h"
#include "dxf/model/type_ids.h"

namespace pelmio::dxf::keys {

/// The attributes every entity has, and the names generic code asks of any kind.
struct CommonKeys {
    AttrKey LAYER{"layer"}, COLOR{"color"}, LINETYPE{"linetype"}, LINEWEIGHT{"lineweight"},
        TRUE_COLOR{"true_color"}, LTSCALE{"ltscale"}, EXTRUSION{"extrusion"}, THICKNESS{"thickness"},
        ELEVATION{"elevation"}, STYLE{"style"}, DIMSTYLE{"dimstyle"}, GEOMETRY{"geometry"};
};
inline const CommonKeys common{};

/// LINE.
struct LineKeys {
    AttrKey START{"start"}, END{"end"}, THICKNESS{"thickness"}, EXTRUSION{"extrusion"};
};
inline const LineKeys line{};

/// RAY and XLINE.
struct RayKeys {
    AttrKey START{"start"}, UNIT_VECTOR{"unit_vector"};
};
inline const RayKeys ray{}, xline{};
inline const RayKeys& ray_keys(TypeId t) noexcept { return t == type_ids::XLINE ? xline : ray; }

/// POINT.
struct PointKeys {
    AttrKey LOCATION{"location"}, ANGLE{"angle"}, THICKNESS{"thickness"}, EXTRUSION{"extrusion"};
};
inline const PointKeys point{};

/// CIRCLE and ARC (a circle has no angles).
struct CircleKeys {
    AttrKey CENTER{"center"}, RADIUS{"radius"}, START_ANGLE{"start_angle"}, END_ANGLE{"end_angle"},
        THICKNESS{"thickness"}, EXTRUSION{"extrusion"};
};
inline const CircleKeys circle{}, arc{};
inline const CircleKeys& circle_keys(TypeId t) noexcept { return t == type_ids::ARC ? arc : circle; }

/// ELLIPSE.
struct EllipseKeys {
    AttrKey CENTER{"center"}, MAJOR_AXIS{"major_axis"}, RATIO{"ratio"}, START_PARAM{"start_param"},
        END_PARAM{"end_param"}, EXTRUSION{"extrusion"};
};
inline const EllipseKeys ellipse{};

/// SPLINE (its knots and points are type data).
struct SplineKeys {
    AttrKey FLAGS{"flags"};
};
inline const SplineKeys spline{};

/// TEXT, ATTRIB and ATTDEF (TAG and FLAGS only in the last two).
struct TextKeys {
    AttrKey TEXT{"text"}, TAG{"tag"}, FLAGS{"flags"}, INSERT{"insert"}, ALIGN_POINT{"align_point"},
        HEIGHT{"height"}, ROTATION{"rotation"}, WIDTH{"width"}, OBLIQUE{"oblique"}, STYLE{"style"},
        HALIGN{"halign"}, VALIGN{"valign"}, TEXT_GENERATION_FLAG{"text_generation_flag"}, THICKNESS{"thickness"},
        EXTRUSION{"extrusion"};
};
inline const TextKeys text{}, attrib{}, attdef{};
inline const TextKeys& text_keys(TypeId t) noexcept {
    return t == type_ids::ATTRIB ? attrib : t == type_ids::ATTDEF ? attdef : text;
}

/// MTEXT.
struct MTextKeys {
    AttrKey TEXT{"text"}, INSERT{"insert"}, CHAR_HEIGHT{"char_height"}, WIDTH{"width"},
        ATTACHMENT_POINT{"attachment_point"}, ROTATION{"rotation"}, TEXT_DIRECTION{"text_direction"},
        LINE_SPACING_STYLE{"line_spacing_style"}, LINE_SPACING_FACTOR{"line_spacing_factor"}, STYLE{"style"},
        EXTRUSION{"extrusion"};
};
inline const MTextKeys mtext{};

/// INSERT.
struct InsertKeys {
    AttrKey NAME{"name"}, INSERT{"insert"}, XSCALE{"xscale"}, YSCALE{"yscale"}, ZSCALE{"zscale"},
        ROTATION{"rotation"}, COLUMN_COUNT{"column_count"}, ROW_COUNT{"row_count"},
        COLUMN_SPACING{"column_spacing"}, ROW_SPACING{"row_spacing"}, EXTRUSION{"extrusion"};
};
inline const InsertKeys insert{};

/// LWPOLYLINE (its vertices are type data, not attributes).
struct LWPolylineKeys {
    AttrKey FLAGS{"flags"}, CONST_WIDTH{"const_width"}, ELEVATION{"elevation"}, THICKNESS{"thickness"},
        EXTRUSION{"extrusion"};
};
inline const LWPolylineKeys lwpolyline{};

/// POLYLINE (ELEVATION is a point here).
struct PolylineKeys {
    AttrKey FLAGS{"flags"}, ELEVATION{"elevation"}, DEFAULT_START_WIDTH{"default_start_width"},
        DEFAULT_END_WIDTH{"default_end_width"}, M_COUNT{"m_count"}, N_COUNT{"n_count"}, EXTRUSION{"extrusion"};
};
inline const PolylineKeys polyline{};

/// VERTEX (VTX0..3 are the face's vertex numbers).
struct VertexKeys {
    AttrKey LOCATION{"location"}, START_WIDTH{"start_width"}, END_WIDTH{"end_width"}, BULGE{"bulge"},
        FLAGS{"flags"}, VTX0{"vtx0"}, VTX1{"vtx1"}, VTX2{"vtx2"}, VTX3{"vtx3"};
};
inline const VertexKeys vertex{};

/// SOLID, TRACE and 3DFACE (VTX0..3 are points here; INVISIBLE_EDGE only
/// in 3DFACE, EXTRUSION only in the other two).
struct FaceKeys {
    AttrKey VTX0{"vtx0"}, VTX1{"vtx1"}, VTX2{"vtx2"}, VTX3{"vtx3"}, INVISIBLE_EDGE{"invisible_edge"},
        EXTRUSION{"extrusion"};
};
inline const FaceKeys solid{}, trace{}, face3d{};
inline const FaceKeys& face_keys(TypeId t) noexcept {
    return t == type_ids::TRACE ? trace : t == type_ids::FACE3D ? face3d : solid;
}

/// HATCH and MPOLYGON.
struct HatchKeys {
    AttrKey HATCH_STYLE{"hatch_style"}, ELEVATION{"elevation"}, EXTRUSION{"extrusion"};
};
inline const HatchKeys hatch{}, mpolygon{};
inline const HatchKeys& hatch_keys(TypeId t) noexcept { return t == type_ids::MPOLYGON ? mpolygon : hatch; }

/// DIMENSION, ARC_DIMENSION and LARGE_RADIAL_DIMENSION (the last two have
/// fewer definition points and no ANGLE).
struct DimensionKeys {
    AttrKey DIMTYPE{"dimtype"}, GEOMETRY{"geometry"}, DIMSTYLE{"dimstyle"}, DEFPOINT{"defpoint"},
        DEFPOINT2{"defpoint2"}, DEFPOINT3{"defpoint3"}, DEFPOINT4{"defpoint4"}, DEFPOINT5{"defpoint5"},
        TEXT_MIDPOINT{"text_midpoint"}, INSERT{"insert"}, TEXT{"text"}, ANGLE{"angle"}, EXTRUSION{"extrusion"};
};
inline const DimensionKeys dimension{}, arc_dimension{}, large_radial_dimension{};
inline const DimensionKeys& dimension_keys(TypeId t) noexcept {
    return t == type_ids::ARC_DIMENSION            ? arc_dimension
           : t == type_ids::LARGE_RADIAL_DIMENSION ? large_radial_dimension
                                                   : dimension;
}

/// IMAGE and WIPEOUT.
struct ImageKeys {
    AttrKey INSERT{"insert"}, U_PIXEL{"u_pixel"}, V_PIXEL{"v_pixel"}, IMAGE_SIZE{"image_size"},
        IMAGE_DEF_HANDLE{"image_def_handle"}, FLAGS{"flags"}, CLIPPING{"clipping"}, BRIGHTNESS{"brightness"},
        CONTRAST{"contrast"}, FADE{"fade"}, CLIP_MODE{"clip_mode"};
};
inline const ImageKeys image{}, wipeout{};
inline const ImageKeys& image_keys(TypeId t) noexcept { return t == type_ids::WIPEOUT ? wipeout : image; }

/// VIEWPORT.
struct ViewportKeys {
    AttrKey CENTER{"center"}, WIDTH{"width"}, HEIGHT{"height"}, ID{"id"}, STATUS{"status"},
        VIEW_CENTER_POINT{"view_center_point"}, VIEW_DIRECTION_VECTOR{"view_direction_vector"},
        VIEW_TARGET_POINT{"view_target_point"}, VIEW_HEIGHT{"view_height"}, VIEW_TWIST_ANGLE{"view_twist_angle"};
};
inline const ViewportKeys viewport{};

/// IMAGEDEF objects.
struct ImageDefKeys {
    AttrKey FILENAME{"filename"};
};
inline const ImageDefKeys image_def{};

/// LAYER table rows.
struct LayerRowKeys {
    AttrKey FLAGS{"flags"}, COLOR{"color"}, LINETYPE{"linetype"};
};
inline const LayerRowKeys layer_row{};

/// BLOCK_RECORD table rows.
struct BlockRecordKeys {
    AttrKey LAYOUT_HANDLE{"layout_handle"};
};
inline const BlockRecordKeys block_record{};

} // namespace pelmio::dxf::keys
