/*
 * Maps a dxftype to the schema and factory that build its object. A lookup tries the table here
 * first, then the catalogue, then the named types, so an earlier source hides a later one of the
 * same name. Creation goes through that lookup and falls back to a generic schema. Only the
 * generic schemas are shared mutable state, and one mutex guards them.
 */
#include "dxf/registry.h"

#include <mutex>
#include <unordered_map>

#include "dxf/entities/catalogue.h"
#include "dxf/entity_types.h"
#include "dxf/errors.h"
#include "dxf/named/named_types.h"
#include "dxf/objects.h"
#include "dxf/tables.h"

namespace pelmio::dxf {

namespace {

// S is a template argument, so each pair of class and schema becomes a plain function that fits
// the create pointer in TypeInfo.
template <class C, const Schema& (*S)()>
ObjectPtr make() {
    return std::make_shared<C>(S());
}

const Schema& layout_s() { return layout_schema(); }

// Each row names its schema function twice, as the schema and inside make. The two must agree, or
// created objects would carry another schema than the one reported. A row flagged true must build
// a class derived from Entity, because create_entity casts without a check.
const TypeInfo TYPES[] = {
    {"LINE", &line_schema, &make<Line, &line_schema>, true},
    {"POINT", &point_schema, &make<Entity, &point_schema>, true},
    {"CIRCLE", &circle_schema, &make<Entity, &circle_schema>, true},
    {"ARC", &arc_schema, &make<Entity, &arc_schema>, true},
    {"TEXT", &text_schema, &make<Entity, &text_schema>, true},
    {"ATTRIB", &attrib_schema, &make<Entity, &attrib_schema>, true},
    {"ATTDEF", &attdef_schema, &make<Entity, &attdef_schema>, true},
    {"INSERT", &insert_schema, &make<Insert, &insert_schema>, true},
    {"LWPOLYLINE", &lwpolyline_schema, &make<LWPolyline, &lwpolyline_schema>, true},
    {"POLYLINE", &polyline_schema, &make<Polyline, &polyline_schema>, true},
    {"VERTEX", &vertex_schema, &make<Vertex, &vertex_schema>, true},
    {"SEQEND", &seqend_schema, &make<Entity, &seqend_schema>, true},
    {"BLOCK", &block_schema, &make<Entity, &block_schema>, true},
    {"ENDBLK", &endblk_schema, &make<Entity, &endblk_schema>, true},
    {"VIEWPORT", &viewport_schema, &make<Viewport, &viewport_schema>, true},
    {"DICTIONARY", &dictionary_schema, &make<Dictionary, &dictionary_schema>, false},
    {"ACDBDICTIONARYWDFLT", &dictionary_wdflt_schema, &make<Dictionary, &dictionary_wdflt_schema>, false},
    {"XRECORD", &xrecord_schema, &make<XRecord, &xrecord_schema>, false},
    {"LAYOUT", &layout_s, &make<DxfObject, &layout_s>, false},
    {"ACDBPLACEHOLDER", &placeholder_schema, &make<DxfObject, &placeholder_schema>, false},
};

struct GenericSchemas {
    std::mutex mutex;
    // The two kinds have separate maps, so one name can own both an entity schema and an object
    // schema.
    std::unordered_map<std::string, std::unique_ptr<Schema>> entities;
    std::unordered_map<std::string, std::unique_ptr<Schema>> objects;
};

GenericSchemas& generics() {
    static GenericSchemas g;
    return g;
}

} // namespace

// Names are compared exactly, so "line" does not match the "LINE" row.
const TypeInfo* find_type(std::string_view dxftype) noexcept {
    for (const TypeInfo& t : TYPES) {
        if (t.dxftype == dxftype) return &t;
    }
    if (const TypeInfo* t = find_catalogue_type(dxftype)) return t;
    return find_named_type(dxftype);
}

const Schema& generic_schema(std::string_view dxftype, bool entity) {
    GenericSchemas& g = generics();
    // Held from lookup to insertion, so two threads asking for the same new name get the same
    // Schema.
    std::lock_guard lock(g.mutex);
    auto& map = entity ? g.entities : g.objects;
    auto it = map.find(std::string(dxftype));
    if (it != map.end()) return *it->second;
    std::unique_ptr<Schema> s;
    if (entity) s = std::make_unique<Schema>(make_entity_schema(std::string(dxftype), {}));
    else s = std::make_unique<Schema>(std::string(dxftype), std::vector<Schema::Group>{Schema::Group{{""}, {}}});
    // Taken before the move empties s. The Schema itself stays where it is, and entries are never
    // removed, so the reference remains valid after the lock is released.
    const Schema& ref = *s;
    map.emplace(std::string(dxftype), std::move(s));
    return ref;
}

// For example, "DICTIONARY" with entity = true finds a row whose is_entity is false, skips its
// factory and yields a generic Entity of that name.
ObjectPtr create_object(std::string_view dxftype, bool entity) {
    // A type in the wrong place (an object among entities) loads as a generic one of the right kind.
    if (const TypeInfo* t = find_type(dxftype); t && t->is_entity == entity) return t->create();
    if (entity) return std::make_shared<Entity>(generic_schema(dxftype, true));
    return std::make_shared<DxfObject>(generic_schema(dxftype, false));
}

EntityPtr create_entity(std::string_view dxftype) {
    const TypeInfo* t = find_type(dxftype);
    // Without this check create_object would quietly turn a registered object type into a generic
    // entity.
    if (t && !t->is_entity) throw DxfTypeError(std::string(dxftype) + " is not an entity type");
    // The cast relies on create_object returning an Entity on both of its paths when asked for
    // one.
    return std::static_pointer_cast<Entity>(create_object(dxftype, true));
}

} // namespace pelmio::dxf
