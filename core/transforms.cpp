/*
 * Shifts an entity by adding the offset to whichever points of a fixed name list it has, then to
 * lightweight polyline vertices, then to its sub-entities by recursion. A separate table lookup
 * turns DXF type names into Japanese words.
 */
#include "core/transforms.h"

#include <map>

#include "core/base/log.h"
#include "dxf/document/entity_types.h"

namespace pelmio {
namespace {

void shift_point(dxf::Entity& e, std::string_view name, double dx, double dy) {
    const dxf::AttrIndex index = e.schema().index_of(name);
    // One name list serves all types because a name the schema lacks is skipped here.
    if (!index) return;
    const std::size_t i = *index;
    if (auto p = e.attribs().get_point(i)) {
        // Passing the flag back keeps a point read without z from being stored with one.
        const bool has_z = e.attribs().point_has_z(i);
        e.attribs().set_point(i, {p->x + dx, p->y + dy, p->z}, has_z);
    }
}

} // namespace

std::string _type_ja(std::string_view dxftype) {
    static const std::map<std::string_view, std::string_view> names = {
        {"LINE", "線"},         {"CIRCLE", "円"},          {"ARC", "円弧"},           {"POINT", "点"},
        {"TEXT", "文字"},       {"MTEXT", "文字"},         {"LWPOLYLINE", "ポリライン"}, {"POLYLINE", "ポリライン"},
        {"INSERT", "ブロック"}, {"ELLIPSE", "楕円"},       {"SPLINE", "スプライン"},   {"HATCH", "ハッチング"},
        {"DIMENSION", "寸法"},  {"ACAD_TABLE", "表"},      {"IMAGE", "画像"}};
    auto it = names.find(dxftype);
    // The lookup is case-sensitive, and a type the table lacks comes back as its DXF name.
    return it != names.end() ? std::string(it->second) : std::string(dxftype);
}

void _move_entity(const EntityPtr& e, double dx, double dy) {
    if (!e) return;
    try {
        for (std::string_view name : {"start", "end", "location", "center", "insert", "align_point", "text_midpoint",
                                      "defpoint", "defpoint2", "defpoint3", "defpoint4", "defpoint5"}) {
            shift_point(*e, name, dx, dy);
        }
        if (auto* lw = dynamic_cast<dxf::LWPolyline*>(e.get())) {
            std::vector<dxf::LwVertex> v = lw->vertices();
            for (dxf::LwVertex& p : v) {
                p.x += dx;
                p.y += dy;
            }
            lw->set_vertices(std::move(v));
        }
        // Each sub-entity has its own catch, so one that fails does not stop its siblings.
        for (const EntityPtr& sub : e->sub_entities()) _move_entity(sub, dx, dy);
    } catch (...) {
        // A move never fails after the fact; an entity it cannot shift stays.
        log_caught("commands", "an entity could not be shifted and stays where it was");
    }
}

} // namespace pelmio
