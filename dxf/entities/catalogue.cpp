/*
 * Keeps one constant table of entity types and serves it in two ways: looking up a row by its DXF
 * name, and handing the whole table to the registry. A row joins the name to a schema, a creating
 * function and a set of flags. Rows whose creating function is null are types carried as raw tags;
 * registration passes them on, while the lookup hides them. The table has static storage, so a
 * returned row pointer stays valid for the whole run.
 */
#include "dxf/entities/catalogue.h"

#include "dxf/entities/hatch.h"
#include "dxf/entities/types.h"

namespace pelmio::dxf {

namespace {

// constexpr: filled in before any start-up code of another file registers it.
constexpr TypeInfo CATALOGUE_TYPES[] = {
    {"ELLIPSE", &ellipse_schema, &make_on_schema<Entity, &ellipse_schema>, true, R2000, true, true},
    {"SPLINE", &spline_schema, &make_on_schema<Spline, &spline_schema>, true, R2000, true, true},
    {"SOLID", &solid_schema, &make_on_schema<Entity, &solid_schema>, true, R12, true, true},
    {"TRACE", &trace_schema, &make_on_schema<Entity, &trace_schema>, true, R12, true, true},
    {"3DFACE", &face3d_schema, &make_on_schema<Entity, &face3d_schema>, true, R12, true, true},
    {"MTEXT", &mtext_schema, &make_on_schema<MText, &mtext_schema>, true, R2000, true, true},
    {"SHAPE", &shape_schema, &make_on_schema<Entity, &shape_schema>, true, R12, true, true},
    {"HATCH", &hatch_schema, &make_on_schema<Hatch, &hatch_schema>, true, R2000, true, true},
    {"MPOLYGON", &mpolygon_schema, &make_on_schema<Hatch, &mpolygon_schema>, true, R2000, true, true},
    {"DIMENSION", &dimension_schema, &make_on_schema<Dimension, &dimension_schema>, true, R12, true, true},
    {"ARC_DIMENSION", &arc_dimension_schema, &make_on_schema<Dimension, &arc_dimension_schema>, true, R2004, true, true},
    {"LARGE_RADIAL_DIMENSION", &large_radial_dimension_schema, &make_on_schema<Dimension, &large_radial_dimension_schema>, true, R2004, true, true},
    {"LEADER", &leader_schema, &make_on_schema<Leader, &leader_schema>, true, R2000, true, true},
    {"IMAGE", &image_schema, &make_on_schema<Image, &image_schema>, true, R2000, true, false},
    {"WIPEOUT", &wipeout_schema, &make_on_schema<Image, &wipeout_schema>, true, R2000, true, false},
    {"XLINE", &xline_schema, &make_on_schema<Entity, &xline_schema>, true, R2000, true, true},
    {"RAY", &ray_schema, &make_on_schema<Entity, &ray_schema>, true, R2000, true, true},
    {"MLINE", &mline_schema, &make_on_schema<MLine, &mline_schema>, true, R2000, true, true},
    {"TOLERANCE", &tolerance_schema, &make_on_schema<Entity, &tolerance_schema>, true, R2000, true, true},
    // Files name the multileader "MULTILEADER"; "MLEADER" (its class name) makes the same entity.
    {"MULTILEADER", &mleader_schema, &make_on_schema<Entity, &mleader_schema>, true, R2007, true, false},
    {"MLEADER", &mleader_schema, &make_on_schema<Entity, &mleader_schema>, true, R2007, true, false},
    // Kept as their tags: the copier and the older writers leave them out.
    {"3DSOLID", nullptr, nullptr, true, R2000, false, false},
    {"REGION", nullptr, nullptr, true, R2000, false, false},
    {"BODY", nullptr, nullptr, true, R2000, false, false},
    {"ACAD_TABLE", nullptr, nullptr, true, R2007, false, false},
};

} // namespace

// Compares names exactly, row by row. "MLEADER" and "MULTILEADER" find two different rows that
// share one schema, so the dxftype of the returned row is the name that was asked for.
const TypeInfo* find_catalogue_type(std::string_view dxftype) noexcept {
    for (const TypeInfo& t : CATALOGUE_TYPES) {
        // The first match ends the search even when it cannot be built: "REGION" has a null create
        // and gives null, just as an unknown name does.
        if (t.dxftype == dxftype) return t.create ? &t : nullptr;
    }
    return nullptr;
}

// Hands over the rows unfiltered, so the registry also receives entries whose schema and create
// are null.
void register_entity_catalogue() { register_types(CATALOGUE_TYPES); }

} // namespace pelmio::dxf
