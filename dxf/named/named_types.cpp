#include "dxf/named/named_types.h"

#include "dxf/document/document.h"
#include "dxf/model/registry.h"

#include "dxf/named/groups.h"
#include "dxf/named/images.h"
#include "dxf/named/object_types.h"
#include "dxf/named/sortents.h"
#include "dxf/named/spatial_filter.h"

namespace pelmio::dxf {

namespace {

template <class C>
ObjectPtr make_default() {
    return std::make_shared<C>();
}

/// Objects whose fields are all attributes: a plain object of the schema.
template <const Schema& (*S)()>
ObjectPtr make_plain() {
    return std::make_shared<DxfObject>(S());
}

// constexpr: filled in before any start-up code of another file registers it.
constexpr TypeInfo NAMED_TYPES[] = {
    {"GROUP", &group_schema, &make_default<Group>, false},
    {"SPATIAL_FILTER", &spatial_filter_schema, &make_default<SpatialFilter>, false},
    {"IMAGEDEF", &image_def_schema, &make_default<ImageDef>, false},
    {"IMAGEDEF_REACTOR", &image_def_reactor_schema, &make_plain<&image_def_reactor_schema>, false},
    {"RASTERVARIABLES", &raster_variables_schema, &make_plain<&raster_variables_schema>, false},
    {"SORTENTSTABLE", &sortents_table_schema, &make_default<SortEntsTable>, false},
    {"MLINESTYLE", &mline_style_schema, &make_default<MLineStyle>, false},
    {"DICTIONARYVAR", &dictionary_var_schema, &make_plain<&dictionary_var_schema>, false},
    {"MLEADERSTYLE", &mleader_style_schema, &make_plain<&mleader_style_schema>, false},
    {"PLOTSETTINGS", &plotsettings_schema, &make_plain<&plotsettings_schema>, false},
};

/// MLINE entities name "Standard" (the header's $CMLSTYLE) unless told otherwise.
void add_standard_mline_style(Document& d) {
    add_mline_style(d, "Standard", {{0.5, 256, "BYLAYER"}, {-0.5, 256, "BYLAYER"}});
}

} // namespace

void register_named_types() {
    register_types(NAMED_TYPES);
    set_new_document_objects(&add_standard_mline_style);
}

} // namespace pelmio::dxf
