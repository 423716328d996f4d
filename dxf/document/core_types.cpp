#include "dxf/document/core_types.h"

#include "dxf/document/entity_types.h"
#include "dxf/document/objects.h"
#include "dxf/document/tables.h"
#include "dxf/model/registry.h"

namespace pelmio::dxf {

namespace {

template <class C, const Schema& (*S)()>
ObjectPtr make() {
    return std::make_shared<C>(S());
}

const Schema& layout_s() { return layout_schema(); }

// constexpr: filled in before any start-up code of another file registers it.
constexpr TypeInfo TYPES[] = {
    {"LINE", &line_schema, &make<Line, &line_schema>, true, R12, true, true},
    {"POINT", &point_schema, &make<Entity, &point_schema>, true, R12, true, true},
    {"CIRCLE", &circle_schema, &make<Entity, &circle_schema>, true, R12, true, true},
    {"ARC", &arc_schema, &make<Entity, &arc_schema>, true, R12, true, true},
    {"TEXT", &text_schema, &make<Entity, &text_schema>, true, R12, true, true},
    {"ATTRIB", &attrib_schema, &make<Entity, &attrib_schema>, true, R12, true, true},
    {"ATTDEF", &attdef_schema, &make<Entity, &attdef_schema>, true, R12, true, true},
    {"INSERT", &insert_schema, &make<Insert, &insert_schema>, true, R12, true, true},
    {"LWPOLYLINE", &lwpolyline_schema, &make<LWPolyline, &lwpolyline_schema>, true, R2000, true, true},
    {"POLYLINE", &polyline_schema, &make<Polyline, &polyline_schema>, true, R12, true, true},
    {"VERTEX", &vertex_schema, &make<Vertex, &vertex_schema>, true, R12, true, true},
    {"SEQEND", &seqend_schema, &make<Entity, &seqend_schema>, true, R12, true, true},
    {"BLOCK", &block_schema, &make<Entity, &block_schema>, true},
    {"ENDBLK", &endblk_schema, &make<Entity, &endblk_schema>, true},
    {"VIEWPORT", &viewport_schema, &make<Viewport, &viewport_schema>, true, R12, true, true},
    {"DICTIONARY", &dictionary_schema, &make<Dictionary, &dictionary_schema>, false},
    {"ACDBDICTIONARYWDFLT", &dictionary_wdflt_schema, &make<Dictionary, &dictionary_wdflt_schema>, false},
    {"XRECORD", &xrecord_schema, &make<XRecord, &xrecord_schema>, false},
    {"LAYOUT", &layout_s, &make<DxfObject, &layout_s>, false},
    {"ACDBPLACEHOLDER", &placeholder_schema, &make<DxfObject, &placeholder_schema>, false},
};

} // namespace

void register_core_types() { register_types(TYPES); }

} // namespace pelmio::dxf
