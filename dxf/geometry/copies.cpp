/*
 * Copies entities, gives copied dimensions a block of their own, and saves and restores
 * attributes. A dimension goes through two stages: copy drops the `geometry` name and keeps the
 * parts as a private picture in WCS, and bind_geometry_block moves that picture into a new
 * anonymous block once the copy is stored in the drawing's database. The snapshot functions are
 * independent of this and work on one object's attributes and type data.
 */
#include "dxf/geometry/copies.h"

#include <iostream>

#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/types.h"
#include "dxf/geometry/attr_access.h"
#include "dxf/geometry/explode.h"
#include "dxf/geometry/transform.h"
#include "dxf/errors.h"
#include "dxf/math/ocs.h"
#include "dxf/model/registry.h"

namespace pelmio::dxf {

namespace {

/// Where a dimension places the entities of its block: at `insert`, through its OCS.
Matrix44 dimension_block_placement(const Entity& dim) {
    // Has to agree with the placement in dimension_parts, because binding undoes it with the
    // inverse.
    Matrix44 m = Matrix44::translate(geometry_detail::point_attr(dim, "insert"));
    const OCS ocs(geometry_detail::extrusion_of(dim));
    if (!ocs.is_wcs()) m = m * ocs.matrix();
    return m;
}

std::string geometry_name(const Entity& dim) {
    if (!dim.is_supported("geometry")) return {};
    const DxfValue v = dim.get_or("geometry", std::string());
    const auto* s = std::get_if<std::string>(&v);
    return s ? *s : std::string();
}

} // namespace

EntityPtr copy(const Entity& entity) {
    if (!can_copy(entity.dxftype())) {
        throw DxfTypeError("an entity of type " + entity.dxftype() + " cannot be copied");
    }
    EntityPtr c = entity.copy_entity();
    if (auto* dim = dynamic_cast<Dimension*>(c.get())) {
        if (!dim->has_picture()) {
            try {
                // The parts are taken from the source, which still names its geometry block.
                dim->set_picture(dimension_parts(entity));
            } catch (const DxfError& e) {
                // a picture that cannot be had is drawn anew when needed
                std::cerr << "[dxf] a copied dimension is left without its picture: " << e.what() << '\n';
            }
        }
        // Runs even when the picture could not be had; otherwise the copy would go on sharing the
        // source's block.
        if (dim->has("geometry")) dim->discard("geometry");
    }
    return c;
}

std::string bind_geometry_block(Entity& entity) {
    auto* dim = dynamic_cast<Dimension*>(&entity);
    if (!dim || !dim->has_picture() || !dim->is_alive()) return {};
    Document* doc = dim->doc();
    // A handle alone is not enough: the database must return this very object for it.
    if (!doc || !dim->handle_value() || doc->entitydb().get(dim->handle_value()).get() != dim) return {};
    if (const std::string own = geometry_name(*dim); !own.empty() && doc->blocks().find(own)) {
        dim->take_picture();
        return {};
    }
    std::vector<EntityPtr> parts = dim->take_picture();
    // the picture is in WCS; the block holds it as the dimension places it
    const Matrix44 placement = dimension_block_placement(*dim);
    const bool identity = placement.is_identity();
    // Example: with `insert` at (10,0,0) a part at x = 12 is stored in the block at x = 2, and the
    // dimension's placement brings it back to 12.
    const Matrix44 to_block = identity ? placement : placement.inverse();
    BlockLayoutPtr block = doc->blocks().new_anonymous_block(AnonymousKind::D);
    for (const EntityPtr& part : parts) {
        if (!part || !part->is_alive()) continue;
        part->set_doc(doc);
        if (!identity) {
            try {
                transform(*part, to_block);
            } catch (const DxfError&) {
                // The transform may have failed halfway, so the part is not added; the others
                // still make up the block.
                continue; // a part the placement cannot hold is left out
            }
        }
        block->add_entity(part);
    }
    dim->set("geometry", block->name());
    return block->name();
}

int bind_geometry_blocks(Document& doc) {
    // binding adds blocks: collect first
    std::vector<EntityPtr> holders;
    for (const BlockLayoutPtr& b : doc.blocks()) {
        for (const EntityPtr& e : *b) {
            if (const auto* d = dynamic_cast<const Dimension*>(e.get()); d && d->has_picture()) holders.push_back(e);
        }
    }
    int bound = 0;
    for (const EntityPtr& e : holders) {
        // An empty name means that nothing was bound, so it does not count.
        if (!bind_geometry_block(*e).empty()) ++bound;
    }
    return bound;
}

Snapshot snapshot(const DxfObject& obj) {
    Snapshot s;
    s.dxftype = obj.dxftype();
    s.attribs = obj.attribs();
    // Only these two classes are cloned; for other objects `data` stays null and the attributes
    // are the whole snapshot.
    if (dynamic_cast<const TypeData*>(&obj) || dynamic_cast<const LWPolyline*>(&obj)) s.data = obj.clone();
    return s;
}

void restore(DxfObject& obj, const Snapshot& snap) {
    // Checked before anything is written, so a mismatch leaves the object as it was.
    if (snap.dxftype != obj.dxftype()) {
        throw DxfTypeError("a snapshot of " + snap.dxftype + " cannot be put back on " + obj.dxftype());
    }
    obj.attribs() = snap.attribs;
    if (!snap.data) return;
    if (auto* td = dynamic_cast<TypeData*>(&obj)) td->assign_data(*snap.data);
    if (auto* lw = dynamic_cast<LWPolyline*>(&obj)) {
        // The static cast relies on the type check above: the data was cloned from an object of
        // the same type.
        lw->set_vertices(static_cast<const LWPolyline&>(*snap.data).vertices());
    }
}

} // namespace pelmio::dxf
