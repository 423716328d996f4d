/*
 * Copies entities whose type allows it, and saves an object's attributes and type data so they can
 * be put back later on an object of the same type.
 */
#include "dxf/entities/copies.h"

#include "dxf/entities/catalogue.h"
#include "dxf/entities/types.h"
#include "dxf/entity_types.h"
#include "dxf/errors.h"

namespace pelmio::dxf {

EntityPtr copy(const Entity& entity) {
    if (!can_copy(entity.dxftype())) {
        throw DxfTypeError("an entity of type " + entity.dxftype() + " cannot be copied");
    }
    return entity.copy_entity();
}

Snapshot snapshot(const DxfObject& obj) {
    Snapshot s;
    s.dxftype = obj.dxftype();
    s.attribs = obj.attribs();
    // For other classes `data` stays null, and restore stops after the attributes.
    if (dynamic_cast<const TypeData*>(&obj) || dynamic_cast<const LWPolyline*>(&obj)) s.data = obj.clone();
    return s;
}

void restore(DxfObject& obj, const Snapshot& snap) {
    if (snap.dxftype != obj.dxftype()) {
        throw DxfTypeError("a snapshot of " + snap.dxftype + " cannot be put back on " + obj.dxftype());
    }
    obj.attribs() = snap.attribs;
    if (!snap.data) return;
    if (auto* td = dynamic_cast<TypeData*>(&obj)) td->assign_data(*snap.data);
    if (auto* lw = dynamic_cast<LWPolyline*>(&obj)) {
        // The unchecked cast relies on the type comparison at the top of restore.
        lw->set_vertices(static_cast<const LWPolyline&>(*snap.data).vertices());
    }
}

} // namespace pelmio::dxf
