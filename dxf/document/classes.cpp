/*
 * Supplies class records for object types and keeps the list of classes that a document declares.
 * A fixed table answers what the record for a known type looks like, while the list is filled
 * either from file tags by load or one record at a time by add. The two are not linked here:
 * looking a type up in the table does not put it on the list.
 */
#include "dxf/document/classes.h"

#include <algorithm>

namespace pelmio::dxf {

// The table is built on the first call and lives until the program ends, so the returned pointer
// stays valid. The match is exact, including case, and an unknown type gives null, which callers
// must test.
const DxfClass* registered_class(std::string_view dxftype) {
    static const std::vector<DxfClass> known = {
        {"ACDBDICTIONARYWDFLT", "AcDbDictionaryWithDefault", "ObjectDBX Classes", 0, 0, 0, 0},
        {"ACDBPLACEHOLDER", "AcDbPlaceHolder", "ObjectDBX Classes", 0, 0, 0, 0},
        {"LAYOUT", "AcDbLayout", "ObjectDBX Classes", 0, 0, 0, 0},
        {"DICTIONARYVAR", "AcDbDictionaryVar", "ObjectDBX Classes", 0, 0, 0, 0},
        {"TABLESTYLE", "AcDbTableStyle", "ObjectDBX Classes", 4095, 0, 0, 0},
        {"MATERIAL", "AcDbMaterial", "ObjectDBX Classes", 1153, 0, 0, 0},
        {"VISUALSTYLE", "AcDbVisualStyle", "ObjectDBX Classes", 4095, 0, 0, 0},
        {"SCALE", "AcDbScale", "ObjectDBX Classes", 1153, 0, 0, 0},
        {"MLEADERSTYLE", "AcDbMLeaderStyle", "ACDB_MLEADERSTYLE_CLASS", 4095, 0, 0, 0},
        {"CELLSTYLEMAP", "AcDbCellStyleMap", "ObjectDBX Classes", 1152, 0, 0, 0},
        {"XRECORD", "AcDbXrecord", "AutoCAD 2000", 0, 0, 0, 0},
        {"IMAGE", "AcDbRasterImage", "ISM", 2175, 0, 0, 1},
        {"IMAGEDEF", "AcDbRasterImageDef", "ISM", 0, 0, 0, 0},
        {"IMAGEDEF_REACTOR", "AcDbRasterImageDefReactor", "ISM", 1, 0, 0, 0},
        {"WIPEOUT", "AcDbWipeout", "WipeOut", 127, 0, 0, 1},
        {"WIPEOUTVARIABLES", "AcDbWipeoutVariables", "WipeOut", 0, 0, 0, 0},
        {"MULTILEADER", "AcDbMLeader", "ACDB_MLEADER_CLASS", 1025, 0, 0, 1},
        {"ARC_DIMENSION", "AcDbArcDimension", "ObjectDBX Classes", 1025, 0, 0, 1},
        {"LARGE_RADIAL_DIMENSION", "AcDbRadialDimensionLarge", "ObjectDBX Classes", 1025, 0, 0, 1},
        {"SORTENTSTABLE", "AcDbSortentsTable", "ObjectDBX Classes", 0, 0, 0, 0},
        {"SPATIAL_FILTER", "AcDbSpatialFilter", "ObjectDBX Classes", 0, 0, 0, 0},
        {"PLOTSETTINGS", "AcDbPlotSettings", "ObjectDBX Classes", 0, 0, 0, 0},
        {"SUN", "AcDbSun", "SCENEOE", 1153, 0, 0, 0},
        {"GEODATA", "AcDbGeoData", "ObjectDBX Classes", 4095, 0, 0, 0},
        {"PDFDEFINITION", "AcDbPdfDefinition", "ObjectDBX Classes", 1153, 0, 0, 0},
        {"PDFUNDERLAY", "AcDbPdfReference", "ObjectDBX Classes", 4095, 0, 0, 1},
        {"RASTERVARIABLES", "AcDbRasterVariables", "ISM", 0, 0, 0, 0},
        {"FIELD", "AcDbField", "ObjectDBX Classes", 1152, 0, 0, 0},
        {"FIELDLIST", "AcDbFieldList", "ObjectDBX Classes", 1152, 0, 0, 0},
        {"ACAD_TABLE", "AcDbTable", "ObjectDBX Classes", 1025, 0, 0, 1},
        {"MESH", "AcDbSubDMesh", "ObjectDBX Classes", 0, 0, 0, 1},
        {"HELIX", "AcDbHelix", "ObjectDBX Classes", 4095, 0, 0, 1},
        {"ACDBDETAILVIEWSTYLE", "AcDbDetailViewStyle", "ObjectDBX Classes", 1025, 0, 0, 0},
        {"ACDBSECTIONVIEWSTYLE", "AcDbSectionViewStyle", "ObjectDBX Classes", 1025, 0, 0, 0},
    };
    for (const DxfClass& c : known) {
        if (c.name == dxftype) return &c;
    }
    return nullptr;
}

bool Classes::has(std::string_view name) const {
    return std::any_of(_classes.begin(), _classes.end(), [&](const DxfClass& c) { return c.name == name; });
}

// Appends without looking for a record of the same name; call has first where a name may occur
// only once.
void Classes::add(DxfClass c) { _classes.push_back(std::move(c)); }

// Reads one record from the tags in the range from `begin` up to, but not including, `end`. A
// range with nothing after its first tag still appends a record, with all fields at their
// defaults.
void Classes::load(const Tags& tags, std::size_t begin, std::size_t end) {
    DxfClass c;
    // Starts one past `begin`, so the tag that opens the record is not read as a field.
    for (std::size_t i = begin + 1; i < end; ++i) {
        const Tag& t = tags[i];
        // a broken number keeps the field's default
        switch (t.code) {
        case 1: c.name = t.value; break;
        case 2: c.cpp_class = t.value; break;
        case 3: c.app_name = t.value; break;
        // When a code repeats, the last readable number wins: 90 with 1153 and then 90 with
        // unreadable text leaves 1153. The other numeric fields work the same way.
        case 90: c.flags = t.parsed_int().value_or(c.flags); break;
        case 91: c.instance_count = t.parsed_int().value_or(c.instance_count); break;
        case 280: c.was_proxy = t.parsed_int().value_or(c.was_proxy); break;
        case 281: c.is_entity = t.parsed_int().value_or(c.is_entity); break;
        // Other codes are passed over, so additional tags do not stop the record from loading.
        default: break;
        }
    }
    _classes.push_back(std::move(c));
}

} // namespace pelmio::dxf
