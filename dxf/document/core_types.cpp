/*
 * Lists the types a drawing needs at its core and hands them to the type registry in one call.
 * Each row ties a DXF type name to its schema function and to a factory that builds the matching
 * class on that schema, so the two mentions of a schema within a row must agree. Entity rows carry
 * true after the factory, dictionaries and other objects false. Nothing is registered until
 * register_core_types() runs.
 */
#include "dxf/document/core_types.h"

#include "dxf/document/entity_types.h"
#include "dxf/document/objects.h"
#include "dxf/document/tables.h"
#include "dxf/model/registry.h"

namespace pelmio::dxf {

namespace {

// Its address stands twice in the LAYOUT row, as the schema and as the factory's template
// argument, so both ways lead to layout_schema().
const Schema& layout_s() { return layout_schema(); }

// constexpr: filled in before any start-up code of another file registers it.
constexpr TypeInfo CORE_TYPES[] = {
    {"LINE", &line_schema, &make_on_schema<Line, &line_schema>, true, R12, true, true},
    {"POINT", &point_schema, &make_on_schema<Entity, &point_schema>, true, R12, true, true},
    {"CIRCLE", &circle_schema, &make_on_schema<Entity, &circle_schema>, true, R12, true, true},
    {"ARC", &arc_schema, &make_on_schema<Entity, &arc_schema>, true, R12, true, true},
    {"TEXT", &text_schema, &make_on_schema<Entity, &text_schema>, true, R12, true, true},
    {"ATTRIB", &attrib_schema, &make_on_schema<Entity, &attrib_schema>, true, R12, true, true},
    {"ATTDEF", &attdef_schema, &make_on_schema<Entity, &attdef_schema>, true, R12, true, true},
    {"INSERT", &insert_schema, &make_on_schema<Insert, &insert_schema>, true, R12, true, true},
    {"LWPOLYLINE", &lwpolyline_schema, &make_on_schema<LWPolyline, &lwpolyline_schema>, true, R2000, true, true},
    {"POLYLINE", &polyline_schema, &make_on_schema<Polyline, &polyline_schema>, true, R12, true, true},
    {"VERTEX", &vertex_schema, &make_on_schema<Vertex, &vertex_schema>, true, R12, true, true},
    {"SEQEND", &seqend_schema, &make_on_schema<Entity, &seqend_schema>, true, R12, true, true},
    {"BLOCK", &block_schema, &make_on_schema<Entity, &block_schema>, true},
    {"ENDBLK", &endblk_schema, &make_on_schema<Entity, &endblk_schema>, true},
    {"VIEWPORT", &viewport_schema, &make_on_schema<Viewport, &viewport_schema>, true, R12, true, true},
    {"DICTIONARY", &dictionary_schema, &make_on_schema<Dictionary, &dictionary_schema>, false},
    {"ACDBDICTIONARYWDFLT", &dictionary_wdflt_schema, &make_on_schema<Dictionary, &dictionary_wdflt_schema>, false},
    {"XRECORD", &xrecord_schema, &make_on_schema<XRecord, &xrecord_schema>, false},
    {"LAYOUT", &layout_s, &make_on_schema<DxfObject, &layout_s>, false},
    {"ACDBPLACEHOLDER", &placeholder_schema, &make_on_schema<DxfObject, &placeholder_schema>, false},
};

} // namespace

// The table has static storage, so its rows stay valid for the whole run even where pointers to
// them are kept.
void register_core_types() { register_types(CORE_TYPES); }

} // namespace pelmio::dxf
