/*
 * Rewrites existing entities in place from values handed over at construction: execute writes the
 * new ones, undo the old ones. For polylines, write_points checks and writes the vertices; _write
 * wraps it with a restore and a yes/no result, while write_both pairs it with the closed flag
 * under a rollback. The remaining commands each set a single attribute and let errors pass to the
 * caller.
 */
#include "core/commands/geometry_commands.h"

#include <cmath>
#include <exception>

#include "core/base/log.h"
#include "core/history/edit_transaction.h"
#include "dxf/errors.h"

namespace pelmio {
namespace {

// A null pointer, another entity type and a destroyed entity all raise here. The cast yields null
// for a null entity, so is_alive is not reached in that case.
dxf::LWPolyline& lwpolyline_of(const EntityPtr& entity) {
    auto* pl = dynamic_cast<dxf::LWPolyline*>(entity.get());
    if (!pl || !entity->is_alive()) throw dxf::DxfValueError("the polyline to edit is not a live LWPOLYLINE");
    return *pl;
}

// A missing attribute, or one that holds no integer, counts as 0, meaning no flag is set.
std::int64_t flags_of(const dxf::Entity& e) {
    const auto v = e.get("flags");
    const std::int64_t* n = v ? std::get_if<std::int64_t>(&*v) : nullptr;
    return n ? *n : 0;
}

// Bit 1 marks a closed polyline whatever else is set: 129 (128 + 1) is closed, 128 is open.
bool is_closed(const dxf::LWPolyline& pl) { return (flags_of(pl) & 1) != 0; }

} // namespace

// ---------------------------------------------------------- SetPolylinePoints

SetPolylinePointsCommand::SetPolylinePointsCommand(EntityPtr entity_, PolylinePoints new_points_,
                                                     PolylinePoints old_points_)
    : entity(std::move(entity_)), new_points(std::move(new_points_)), old_points(std::move(old_points_)) {}

// Every vertex is checked before the first write, so a NaN or infinity in the last one still
// leaves the polyline as it was.
void SetPolylinePointsCommand::write_points(const PolylinePoints& points) {
    dxf::LWPolyline& pl = lwpolyline_of(entity);
    for (const dxf::LwVertex& v : points) {
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.start_width) ||
            !std::isfinite(v.end_width) || !std::isfinite(v.bulge))
            throw dxf::DxfValueError("a polyline vertex must have finite numbers");
    }
    pl.set_vertices(points);
}

// Changes bit 1 alone and keeps the others: closing turns 128 into 129, opening turns 129 back
// into 128.
void SetPolylinePointsCommand::write_closed(bool closed) {
    dxf::LWPolyline& pl = lwpolyline_of(entity);
    const std::int64_t flags = flags_of(pl);
    pl.set("flags", closed ? (flags | 1) : (flags & ~std::int64_t{1}));
}

// Turns an exception into false after logging it and writing back the vertices read at the start.
// For an entity that is no LWPOLYLINE there is nothing to restore, and write_points raises.
bool SetPolylinePointsCommand::_write(const PolylinePoints& points) {
    auto* pl = dynamic_cast<dxf::LWPolyline*>(entity.get());
    const PolylinePoints found = pl ? pl->vertices() : PolylinePoints{};
    try {
        write_points(points);
        return true;
    } catch (const std::exception&) {
        log_caught("commands", "the vertices of a polyline could not be written");
        if (pl) pl->set_vertices(found);
        return false;
    }
}

// The cause is already in the log; the caller gets one fixed message in its place.
void SetPolylinePointsCommand::execute() {
    if (!_write(new_points)) throw dxf::DxfValueError("ポリラインの頂点を書き換えられませんでした。");
}

void SetPolylinePointsCommand::undo() {
    if (!_write(old_points)) throw dxf::DxfValueError("ポリラインの頂点を元に戻せませんでした。");
}

// ---------------------------------------------------------------- PlineEdit

PlineEditCommand::PlineEditCommand(EntityPtr entity_, PolylinePoints new_points_, PolylinePoints old_points_,
                                     bool new_closed_, bool old_closed_, std::string description_)
    : SetPolylinePointsCommand(std::move(entity_), std::move(new_points_), std::move(old_points_)),
      new_closed(new_closed_), old_closed(old_closed_), _description(std::move(description_)) {}

// Calls write_points directly instead of _write, so the original exception reaches the caller. The
// current vertices and flag are read first, since a rollback must return to what was found, which
// need not equal `old_points`.
void PlineEditCommand::write_both(const PolylinePoints& points, bool closed) {
    dxf::LWPolyline& pl = lwpolyline_of(entity);
    const PolylinePoints found = pl.vertices();
    const bool was_closed = is_closed(pl);
    write_points(points);  // raises with nothing changed
    // A vertex list never stays without its matching closed flag.
    EditTransaction edit("commands");
    // The lambda captures by reference; `pl`, `found` and `was_closed` are declared before `edit`
    // and so outlive it.
    edit.on_rollback("the vertices and closed flag of a polyline", [&] {
        pl.set_vertices(found);
        write_closed(was_closed);
    });
    write_closed(closed);
    edit.commit();
}

void PlineEditCommand::execute() { write_both(new_points, new_closed); }

void PlineEditCommand::undo() { write_both(old_points, old_closed); }

// ---------------------------------------------------------- SetVertexLocation

SetVertexLocationCommand::SetVertexLocationCommand(EntityPtr entity_, EntityPtr vertex_, dxf::Vec3 new_location_,
                                                     dxf::Vec3 old_location_)
    : entity(std::move(entity_)), vertex(std::move(vertex_)), new_location(new_location_),
      old_location(old_location_) {}

// Only the vertex entity is written; `entity` is not touched here.
void SetVertexLocationCommand::execute() { vertex->set("location", new_location); }

void SetVertexLocationCommand::undo() { vertex->set("location", old_location); }

// ------------------------------------------------------ SetLineEndpoint / ArcAngle

SetLineEndpointCommand::SetLineEndpointCommand(EntityPtr entity_, std::string which_, dxf::Vec3 new_point,
                                                 dxf::Vec3 old_point)
    : SetLineEndpointCommand(std::move(entity_), std::move(which_), dxf::DxfValue(new_point),
                              dxf::DxfValue(old_point), 0) {}

// The unnamed int is never read. It sets this signature apart from the Vec3 one, which delegates
// here, as SetArcAngleCommand does.
SetLineEndpointCommand::SetLineEndpointCommand(EntityPtr entity_, std::string which_, dxf::DxfValue new_value_,
                                                 dxf::DxfValue old_value_, int)
    : entity(std::move(entity_)), which(std::move(which_)), new_value(std::move(new_value_)),
      old_value(std::move(old_value_)) {}

// The value is a DxfValue, so this one line writes a point for a line end and a number for an arc
// angle.
void SetLineEndpointCommand::execute() { entity->set(attribute(), new_value); }

void SetLineEndpointCommand::undo() { entity->set(attribute(), old_value); }

// Only wraps the angles; execute and undo are inherited.
SetArcAngleCommand::SetArcAngleCommand(EntityPtr entity_, std::string which_, double new_angle, double old_angle)
    : SetLineEndpointCommand(std::move(entity_), std::move(which_), dxf::DxfValue(new_angle),
                              dxf::DxfValue(old_angle), 0) {}

} // namespace pelmio
