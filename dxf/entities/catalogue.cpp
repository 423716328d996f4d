#include "dxf/entities/catalogue.h"

#include "dxf/entities/hatch.h"
#include "dxf/entities/types.h"

namespace pelmio::dxf {

namespace {

template <class C, const Schema& (*S)()>
ObjectPtr make() {
    return std::make_shared<C>(S());
}

const TypeInfo TYPES[] = {
    {"ELLIPSE", &ellipse_schema, &make<Entity, &ellipse_schema>, true},
    {"SPLINE", &spline_schema, &make<Spline, &spline_schema>, true},
    {"SOLID", &solid_schema, &make<Entity, &solid_schema>, true},
    {"TRACE", &trace_schema, &make<Entity, &trace_schema>, true},
    {"3DFACE", &face3d_schema, &make<Entity, &face3d_schema>, true},
    {"MTEXT", &mtext_schema, &make<MText, &mtext_schema>, true},
    {"SHAPE", &shape_schema, &make<Entity, &shape_schema>, true},
    {"HATCH", &hatch_schema, &make<Hatch, &hatch_schema>, true},
    {"MPOLYGON", &mpolygon_schema, &make<Hatch, &mpolygon_schema>, true},
    {"DIMENSION", &dimension_schema, &make<Dimension, &dimension_schema>, true},
    {"ARC_DIMENSION", &arc_dimension_schema, &make<Dimension, &arc_dimension_schema>, true},
    {"LARGE_RADIAL_DIMENSION", &large_radial_dimension_schema, &make<Dimension, &large_radial_dimension_schema>, true},
    {"LEADER", &leader_schema, &make<Leader, &leader_schema>, true},
    {"IMAGE", &image_schema, &make<Image, &image_schema>, true},
    {"WIPEOUT", &wipeout_schema, &make<Image, &wipeout_schema>, true},
    {"XLINE", &xline_schema, &make<Entity, &xline_schema>, true},
    {"RAY", &ray_schema, &make<Entity, &ray_schema>, true},
    {"MLINE", &mline_schema, &make<MLine, &mline_schema>, true},
    {"TOLERANCE", &tolerance_schema, &make<Entity, &tolerance_schema>, true},
    // Files name the multileader "MULTILEADER"; "MLEADER" (its class name) makes the same entity.
    {"MULTILEADER", &mleader_schema, &make<Entity, &mleader_schema>, true},
    {"MLEADER", &mleader_schema, &make<Entity, &mleader_schema>, true},
};

struct VersionRule {
    std::string_view type;
    DxfVersion min;
    bool copy;
    bool import;
};

const VersionRule RULES[] = {
    {"LINE", R12, true, true},          {"POINT", R12, true, true},       {"CIRCLE", R12, true, true},
    {"ARC", R12, true, true},           {"SOLID", R12, true, true},       {"TRACE", R12, true, true},
    {"3DFACE", R12, true, true},        {"TEXT", R12, true, true},        {"ATTDEF", R12, true, true},
    {"ATTRIB", R12, true, true},        {"INSERT", R12, true, true},      {"POLYLINE", R12, true, true},
    {"VERTEX", R12, true, true},        {"SEQEND", R12, true, true},      {"SHAPE", R12, true, true},
    {"VIEWPORT", R12, true, true},      {"DIMENSION", R12, true, true},   {"LWPOLYLINE", R2000, true, true},
    {"ELLIPSE", R2000, true, true},     {"SPLINE", R2000, true, true},    {"MTEXT", R2000, true, true},
    {"HATCH", R2000, true, true},       {"LEADER", R2000, true, true},    {"XLINE", R2000, true, true},
    {"RAY", R2000, true, true},         {"IMAGE", R2000, true, false},    {"WIPEOUT", R2000, true, false},
    {"MLINE", R2000, true, true},       {"TOLERANCE", R2000, true, true}, {"MPOLYGON", R2000, true, true},
    {"3DSOLID", R2000, false, false},   {"REGION", R2000, false, false},  {"BODY", R2000, false, false},
    {"ARC_DIMENSION", R2004, true, true}, {"LARGE_RADIAL_DIMENSION", R2004, true, true},
    {"MULTILEADER", R2007, true, false}, {"MLEADER", R2007, true, false},    {"ACAD_TABLE", R2007, false, false},
};

const VersionRule* rule(std::string_view t) noexcept {
    for (const VersionRule& r : RULES) {
        if (r.type == t) return &r;
    }
    return nullptr;
}

} // namespace

const TypeInfo* find_catalogue_type(std::string_view dxftype) noexcept {
    for (const TypeInfo& t : TYPES) {
        if (t.dxftype == dxftype) return &t;
    }
    return nullptr;
}

DxfVersion min_version(std::string_view dxftype) noexcept {
    const VersionRule* r = rule(dxftype);
    return r ? r->min : R2000;
}

bool can_copy(std::string_view dxftype) noexcept {
    const VersionRule* r = rule(dxftype);
    return r && r->copy;
}

bool can_import(std::string_view dxftype) noexcept {
    const VersionRule* r = rule(dxftype);
    return r && r->import;
}

bool is_raw_type(std::string_view dxftype) noexcept { return !can_copy(dxftype); }

} // namespace pelmio::dxf
